/*
 * Converts text between Windows font charsets and Unicode. Symbol-layout fonts are recognised by
 * face name, and their byte codes go through the Symbol table or the dingbat tables. Other
 * charsets go through Qt's string converters, with the cp1251 helpers for charsets 204 and 1.
 * While decoding and remapping, the per-character advances (dx) are kept aligned with the output
 * UTF-16 units, padding with zeros where one input unit becomes several.
 */
#include "text/CharsetText.h"
#include "text/FontResolver.h"
#include "text/SymbolTables.h"

#include "platform/Cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace
{

// The Symbol font's encoding, 0x20..0xFF, as Unicode (0 = not mapped; the byte stays).
const char16_t SymbolTable[224] = {
    // 0x20
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B,
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    // 0x30
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    // 0x40
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393,
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    // 0x50
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9,
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    // 0x60
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3,
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    // 0x70
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9,
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0,
    // 0x80
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x90
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0xA0
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663,
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    // 0xB0
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022,
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    // 0xC0
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229,
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    // 0xD0
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5,
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    // 0xE0
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C,
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    // 0xF0
    0,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F,
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0,
};

// Charsets not listed, including 204 and 1 which callers handle through cp1251, give nullptr.
// decodeCharsetText then fails, decodeFaceName returns the face unchanged, and encodeCharsetText
// uses windows-1252.
const char *codecFor(int charset)
{
    switch (charset) {
    case 128:
        return "Shift_JIS";
    case 129:
        return "windows-949";
    case 130:
        return "x-johab";
    case 134:
        return "GBK";
    case 136:
        return "Big5";
    case 161:
        return "windows-1253";
    case 162:
        return "windows-1254";
    case 163:
        return "windows-1258";
    case 177:
        return "windows-1255";
    case 178:
        return "windows-1256";
    case 186:
        return "windows-1257";
    case 222:
        return "windows-874";
    case 238:
        return "windows-1250";
    default:
        return nullptr;
    }
}

} // namespace

SymbolFont symbolFont(const QString &face, int charset)
{
    // Matching ignores case and surrounding blanks. Example: " Symbol MT " becomes "symbol mt" and
    // gives Symbol.
    const QString key = face.trimmed().toLower();
    static const char *const symbolLayout[] = {"symbol",    "euclid symbol",      "mt symbol",
                                               "symbol mt", "standard symbols l", "standard symbols ps"};
    for (const char *n : symbolLayout)
        if (key == QLatin1String(n))
            return SymbolFont::Symbol;
    static const struct {
        const char *name;
        SymbolFont font;
    } dingbats[] = {{"wingdings", SymbolFont::Wingdings},
                    {"wingdings 2", SymbolFont::Wingdings2},
                    {"wingdings 3", SymbolFont::Wingdings3},
                    {"webdings", SymbolFont::Webdings},
                    {"mt extra", SymbolFont::MtExtra}};
    for (const auto &d : dingbats)
        if (key == QLatin1String(d.name))
            return d.font;
    static const char *const others[] = {"marlett", "euclid extra", "euclid math one", "euclid math two"};
    for (const char *n : others)
        if (key == QLatin1String(n))
            return SymbolFont::Other;
    // A face outside every list counts as a symbol font only with charset 2. Example: "Foo Symbol"
    // gives Symbol with charset 2 and None with charset 0.
    if (charset == 2) // SYMBOL_CHARSET with a face we do not know
        return key.contains(QLatin1String("symbol")) ? SymbolFont::Symbol : SymbolFont::Other;
    return SymbolFont::None;
}

char32_t symbolUnicode(SymbolFont font, uchar code)
{
    // Codes 0x20..0xFF index the table's 224 entries as code - 0x20. Lower codes, a table entry of
    // 0, and every SymbolFont::Other font give 0, which callers read as no mapping.
    if (code < 0x20)
        return 0;
    switch (font) {
    case SymbolFont::Symbol:
        return SymbolTable[code - 0x20];
    case SymbolFont::Wingdings:
        return dingbatChar(Dingbats::Wingdings, code);
    case SymbolFont::Wingdings2:
        return dingbatChar(Dingbats::Wingdings2, code);
    case SymbolFont::Wingdings3:
        return dingbatChar(Dingbats::Wingdings3, code);
    case SymbolFont::Webdings:
        return dingbatChar(Dingbats::Webdings, code);
    case SymbolFont::MtExtra:
        return dingbatChar(Dingbats::MtExtra, code);
    default:
        return 0;
    }
}

namespace
{
// A symbol font's code in a text unit: U+F020..U+F0FF as Windows writes them, or U+0020..U+00FF.
int symbolCode(char16_t u)
{
    // Example: U+F041 and U+0041 both give 0x41. U+0100 and control characters below 0x20 give -1
    // and pass through unchanged.
    if (u >= 0xF020 && u <= 0xF0FF)
        return u - 0xF000;
    if (u >= 0x20 && u <= 0xFF)
        return u;
    return -1;
}

QString unitsOf(char32_t c)
{
    // A code point above U+FFFF becomes two UTF-16 units, which is why callers size dx by
    // piece.size().
    return QString::fromUcs4(&c, 1);
}
} // namespace

QString symbolText(const QString &text, const QString &face, int charset, QVector<double> *dx, bool pdy)
{
    return symbolText(text, symbolFont(face, charset), face, dx, pdy);
}

QString symbolText(const QString &text, SymbolFont font, const QString &face, QVector<double> *dx, bool pdy)
{
    // The check is by name only: plain letters such as 'A' (0x41) also count as symbol codes and
    // are remapped.
    if (font == SymbolFont::None)
        return text;
    // The installed face draws the run only when it has every code: it is a symbol face,
    // and Qt finds no other font for what it lacks.
    bool own = !fontmap::symbolFaceFamily(face).isEmpty();
    for (qsizetype i = 0; own && i < text.size(); ++i) {
        const int code = symbolCode(text[i].unicode());
        if (code >= 0 && !fontmap::hasSymbolGlyph(face, char16_t(0xF000 + code)))
            own = false;
    }
    // With pdy each input unit owns two dx entries, otherwise one. A dx shorter than that is left
    // untouched and ignored.
    const int per = pdy ? 2 : 1;
    const bool withDx = dx && dx->size() >= text.size() * per;
    QString out;
    out.reserve(text.size());
    QVector<double> outDx;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int code = symbolCode(text[i].unicode());
        QString piece(text[i]);
        if (code >= 0) {
            // When the installed face has every glyph, each code is written as U+F000 + code so
            // that face draws it. Otherwise the font's Unicode is used, and a code with no mapping
            // keeps its U+F0xx form.
            const char32_t u = own ? 0 : symbolUnicode(font, uchar(code));
            piece = u ? unitsOf(u) : QString(QChar(char16_t(0xF000 + code)));
        }
        out += piece;
        if (withDx) {
            for (int k = 0; k < per; ++k)
                outDx.append((*dx)[i * per + k]);
            // The extra units of a piece get zero advances. Example: a surrogate pair with per = 2
            // keeps its two values and appends two zeros.
            for (qsizetype k = per; k < piece.size() * per; ++k)
                outDx.append(0);
        }
    }
    if (withDx)
        *dx = outDx;
    return out;
}

QString symbolReadable(const QString &text, const QString &face, QVector<int> *unitOf)
{
    // Charset 0 is passed, so only faces named in symbolFont's lists are mapped. Only
    // U+F020..U+F0FF units are replaced.
    const SymbolFont font = symbolFont(face, 0);
    // For each output unit, unitOf receives the index of the input unit it came from. Example: a
    // pair made from input 3 adds 3, 3. The pointer is dereferenced, so it must not be null.
    unitOf->clear();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const char32_t c = (u >= 0xF020 && u <= 0xF0FF) ? symbolUnicode(font, uchar(u - 0xF000)) : 0;
        const QString piece = c ? unitsOf(c) : QString(text[i]);
        out += piece;
        for (qsizetype k = 0; k < piece.size(); ++k)
            unitOf->append(int(i));
    }
    return out;
}

QString symbolCodes(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (const char c : bytes)
        s.append(uchar(c) < 0x20 ? QChar(char16_t(uchar(c))) : QChar(char16_t(0xF000 + uchar(c))));
    return s;
}

bool decodeCharsetText(const QByteArray &bytes, int charset, const QString &face,
                       const QVector<double> &byteDx, CharsetText *out)
{
    // Advances are used only when byteDx covers every byte.
    const bool withDx = byteDx.size() >= bytes.size();
    out->text.clear();
    out->dx.clear();
    // The symbol path always succeeds and gives one unit per byte, so the byte advances line up
    // with the text before symbolText remaps it.
    if (symbolFont(face, charset) != SymbolFont::None) {
        // A symbol font's codes are its own, whatever charset the record names.
        QVector<double> dx = byteDx;
        out->text = symbolText(symbolCodes(bytes), face, charset, withDx ? &dx : nullptr);
        if (withDx)
            out->dx = dx;
        return true;
    }
    const char *codec = codecFor(charset);
    if (!codec)
        return false;
    QStringDecoder decoder(codec);
    if (!decoder.isValid())
        return false;
    // Byte by byte, so that each character gets the advances of the bytes it took.
    double pending = 0;
    // The decoder keeps its state between calls, so a lead byte yields an empty piece. Its advance
    // is held in pending and added to the character that completes it. Example: two bytes with dx
    // 6 and 6 that form one character give that character a dx of 12.
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const QString piece = decoder.decode(QByteArrayView(&c, 1));
        if (withDx)
            pending += byteDx[i];
        if (piece.isEmpty())
            continue;
        out->text += piece;
        if (withDx) {
            out->dx.append(pending);
            for (int k = 1; k < piece.size(); ++k)
                out->dx.append(0);
            pending = 0;
        }
    }
    // Text returned by the final empty decode call gets the advance still pending on its first
    // unit and zero on the rest.
    const QString rest = decoder.decode(QByteArrayView());
    out->text += rest;
    if (withDx)
        for (int k = 0; k < rest.size(); ++k)
            out->dx.append(k == 0 ? pending : 0);
    return true;
}

QByteArray encodeCharsetText(const QString &text, int charset, int *unencodable)
{
    QByteArray bytes;
    // Charsets 204 and 1 always use the cp1251 encoder. An encoder that Qt cannot create falls
    // back to it too.
    if (charset == 204 || charset == 1) {
        bytes = cp1251::encode(text);
    } else {
        const char *codec = codecFor(charset);
        QStringEncoder encoder(codec ? codec : "windows-1252");
        bytes = encoder.isValid() ? encoder.encode(text) : cp1251::encode(text);
    }
    // Some converters put SUB (0x1A) for a character they have no code for: '?' as everywhere.
    if (!text.contains(QChar(0x1A)))
        bytes.replace('\x1A', '?');
    // '?' is no trail byte of the double-byte code pages: each one more than the text had is a loss.
    if (unencodable)
        *unencodable = std::max(0, int(bytes.count('?') - text.count(QLatin1Char('?'))));
    return bytes;
}

QString decodeFaceName(const QString &face, int charset)
{
    // The face is treated as raw bytes held one per unit. Any unit above 0xFF means it is already
    // Unicode, and pure ASCII needs no decoding.
    bool high = false;
    for (QChar c : face) {
        if (c.unicode() > 0xFF)
            return face; // already text
        high |= c.unicode() >= 0x80;
    }
    if (!high)
        return face;
    if (charset == 204 || charset == 1) // RUSSIAN, and DEFAULT: the system's code page
        return cp1251::decode(face.toLatin1());
    const char *codec = codecFor(charset);
    if (!codec)
        return face;
    QStringDecoder decoder(codec);
    if (!decoder.isValid())
        return face;
    const QString decoded = decoder.decode(face.toLatin1());
    // A decode error or a replacement character returns the face as it came in, rather than a
    // partly wrong name.
    if (decoder.hasError() || decoded.contains(QChar::ReplacementCharacter))
        return face;
    return decoded;
}
