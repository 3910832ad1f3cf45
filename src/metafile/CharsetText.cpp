/*
 * Turns text recorded in legacy encodings into Unicode. symbolFont classifies a face as a symbol
 * font or not. symbolChar and symbolText map a symbol font's byte codes to Unicode or to its
 * private 0xF000-based codes. decodeCharsetText decodes bytes of a charset through a Qt codec and
 * carries per-byte advances over to the characters. decodeFaceName repairs face names that arrive
 * as bytes widened to Latin-1.
 */
#include "CharsetText.h"
#include "FontResolver.h"

#include "platform/Cp1251.h"

#include <QStringDecoder>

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

// Maps a LOGFONT charset number to a codec name that QStringDecoder understands. Charsets not
// listed, including ANSI, default and Russian, give nullptr, so callers fall back to their own
// handling.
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

// Wingdings codes 0x20..0xFF that have a symbol of their own in Unicode's first plane
// (0 = none; the font's own code is kept).
char16_t wingdingsChar(uchar c)
{
    // A plain linear table searched on every call; codes not listed fall through to 0, meaning the
    // caller keeps the font's own code.
    static const struct {
        uchar code;
        char16_t u;
    } known[] = {
        {0x21, 0x270F}, {0x22, 0x2702}, {0x23, 0x2701}, {0x28, 0x260E}, {0x29, 0x2706}, {0x2A, 0x2709},
        {0x36, 0x231B}, {0x37, 0x2328}, {0x3E, 0x2707}, {0x3F, 0x270D}, {0x41, 0x270C}, {0x45, 0x261C},
        {0x46, 0x261E}, {0x47, 0x261D}, {0x48, 0x261F}, {0x4A, 0x263A}, {0x4C, 0x2639}, {0x4E, 0x2620},
        {0x4F, 0x2690}, {0x51, 0x2708}, {0x52, 0x263C}, {0x54, 0x2744}, {0x56, 0x271E}, {0x58, 0x2720},
        {0x59, 0x2721}, {0x5A, 0x262A}, {0x5B, 0x262F}, {0x5C, 0x0950}, {0x5D, 0x2638}, {0x5E, 0x2648},
        {0x5F, 0x2649}, {0x60, 0x264A}, {0x61, 0x264B}, {0x62, 0x264C}, {0x63, 0x264D}, {0x64, 0x264E},
        {0x65, 0x264F}, {0x66, 0x2650}, {0x67, 0x2651}, {0x68, 0x2652}, {0x69, 0x2653}, {0x6C, 0x25CF},
        {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x71, 0x2751}, {0x72, 0x2752}, {0x73, 0x2B27},
        {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25}, {0x78, 0x2327}, {0x79, 0x2353},
        {0x7A, 0x2318}, {0x7B, 0x2740}, {0x7C, 0x273F}, {0x7D, 0x275D}, {0x7E, 0x275E}, {0x80, 0x24EA},
        {0x81, 0x2460}, {0x82, 0x2461}, {0x83, 0x2462}, {0x84, 0x2463}, {0x85, 0x2464}, {0x86, 0x2465},
        {0x87, 0x2466}, {0x88, 0x2467}, {0x89, 0x2468}, {0x8A, 0x2469}, {0x8B, 0x24FF}, {0x8C, 0x2776},
        {0x8D, 0x2777}, {0x8E, 0x2778}, {0x8F, 0x2779}, {0x90, 0x277A}, {0x91, 0x277B}, {0x92, 0x277C},
        {0x93, 0x277D}, {0x94, 0x277E}, {0x95, 0x277F}, {0x9E, 0x00B7}, {0x9F, 0x2022}, {0xA0, 0x25AA},
        {0xA1, 0x25CB}, {0xA4, 0x25C9}, {0xA5, 0x25CE}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xAA, 0x2726},
        {0xAB, 0x2605}, {0xAC, 0x2736}, {0xAD, 0x2734}, {0xAE, 0x2739}, {0xAF, 0x2735}, {0xB1, 0x2316},
        {0xB2, 0x27E1}, {0xB3, 0x2311}, {0xB5, 0x272A}, {0xB6, 0x2730}, {0xD5, 0x232B}, {0xD6, 0x2326},
        {0xD8, 0x27A2}, {0xDC, 0x27B2}, {0xE8, 0x2794}, {0xEF, 0x21E6}, {0xF0, 0x21E8}, {0xF1, 0x21E7},
        {0xF2, 0x21E9}, {0xF3, 0x2B04}, {0xF4, 0x21F3}, {0xF9, 0x25AD}, {0xFA, 0x25AB}, {0xFB, 0x2717},
        {0xFC, 0x2713}, {0xFD, 0x2612}, {0xFE, 0x2611},
    };
    // Each code appears at most once, so the first match is the only match.
    for (const auto &k : known)
        if (k.code == c)
            return k.u;
    return 0;
}

} // namespace

SymbolFont symbolFont(const QString &face, int charset)
{
    // Face matching ignores case and surrounding spaces. The named layouts are checked before the
    // charset, so a known symbol face wins even when the record's charset is not symbol.
    const QString key = face.trimmed().toLower();
    static const char *const symbolLayout[] = {"symbol",    "euclid symbol",      "mt symbol",
                                               "symbol mt", "standard symbols l", "standard symbols ps"};
    for (const char *n : symbolLayout)
        if (key == QLatin1String(n))
            return SymbolFont::Symbol;
    if (key == QLatin1String("wingdings"))
        return SymbolFont::Wingdings;
    if (key == QLatin1String("webdings"))
        return SymbolFont::Webdings;
    static const char *const others[] = {"wingdings 2",  "wingdings 3",     "mt extra",       "marlett",
                                         "euclid extra", "euclid math one", "euclid math two"};
    for (const char *n : others)
        if (key == QLatin1String(n))
            return SymbolFont::Other;
    // With the symbol charset and an unknown face, a face containing "symbol" is treated as the
    // Symbol layout and any other face as an unmapped symbol font.
    if (charset == 2) // SYMBOL_CHARSET with a face we do not know
        return key.contains(QLatin1String("symbol")) ? SymbolFont::Symbol : SymbolFont::Other;
    return SymbolFont::None;
}

QChar symbolChar(const QString &face, int charset, uchar code)
{
    const QChar own(char16_t(0xF000 + code)); // the font's own code, as Windows writes it in wide text
    // Control codes below 0x20 pass through unchanged for every kind of font, because the lookup
    // tables start at 0x20.
    if (code < 0x20)
        return QChar(char16_t(code));
    switch (symbolFont(face, charset)) {
    case SymbolFont::Symbol:
        // The table is indexed from 0x20, so code 0x41 reads entry 0x21; an entry of 0 keeps the
        // private code rather than producing U+0000.
        return SymbolTable[code - 0x20] ? QChar(SymbolTable[code - 0x20]) : own;
    case SymbolFont::Wingdings:
        // When hasSymbolGlyph reports a glyph for the private code in this face, that code is
        // kept, so the font draws its own shape; only otherwise is a standalone Unicode symbol
        // used.
        if (fontmap::hasSymbolGlyph(face, own.unicode()))
            return own;
        return wingdingsChar(code) ? QChar(wingdingsChar(code)) : own;
    case SymbolFont::None:
        return QChar(char16_t(code));
    default:
        // Webdings and the other symbol faces have no table and always keep the private code
        // 0xF000 + code.
        return own;
    }
}

QString symbolText(const QString &text, const QString &face, int charset)
{
    // Text in ordinary fonts is returned untouched, so only symbol-font text pays for the
    // per-character mapping.
    if (symbolFont(face, charset) == SymbolFont::None)
        return text;
    QString out = text;
    for (QChar &ch : out) {
        const char16_t u = ch.unicode();
        // Both forms are accepted: wide text that already carries 0xF020..0xF0FF private codes,
        // and text holding the raw byte values 0x20..0xFF. Each is passed to symbolChar as its
        // byte code.
        if (u >= 0xF020 && u <= 0xF0FF)
            ch = symbolChar(face, charset, uchar(u - 0xF000));
        else if (u >= 0x20 && u <= 0xFF)
            ch = symbolChar(face, charset, uchar(u));
    }
    return out;
}

namespace
{
} // namespace

bool decodeCharsetText(const QByteArray &bytes, int charset, const QString &face,
                       const QVector<double> &byteDx, CharsetText *out)
{
    // Advances are used only when there is at least one per byte; a shorter list is ignored
    // completely and out->dx stays empty.
    const bool withDx = byteDx.size() >= bytes.size();
    out->text.clear();
    out->dx.clear();
    // Symbol fonts map one byte to exactly one character, so each advance is copied straight
    // across.
    if (symbolFont(face, charset) != SymbolFont::None) {
        // A symbol font's codes are its own, whatever charset the record names.
        for (int i = 0; i < bytes.size(); ++i) {
            out->text.append(symbolChar(face, charset, uchar(bytes[i])));
            if (withDx)
                out->dx.append(byteDx[i]);
        }
        return true;
    }
    const char *codec = codecFor(charset);
    if (!codec)
        return false;
    QStringDecoder decoder(codec);
    // QStringDecoder is invalid when the Qt build has no converter for that name; false then tells
    // the caller to decode some other way.
    if (!decoder.isValid())
        return false;
    // Byte by byte, so that each character gets the advances of the bytes it took.
    double pending = 0;
    // The decoder keeps state between calls, so a lead byte yields nothing and its advance is held
    // in pending until the trailing byte completes the character. Example: bytes with advances 8
    // and 0 form one character whose advance is 8.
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
            // When one decoded piece spans several UTF-16 units, such as a surrogate pair, the
            // extra units get 0, so dx keeps one entry per unit of text.
            for (int k = 1; k < piece.size(); ++k)
                out->dx.append(0);
            pending = 0;
        }
    }
    // Flushing with an empty view emits any character the decoder still holds, for example from a
    // dangling lead byte. The first unit it produces takes the leftover pending advance.
    const QString rest = decoder.decode(QByteArrayView());
    out->text += rest;
    if (withDx)
        for (int k = 0; k < rest.size(); ++k)
            out->dx.append(k == 0 ? pending : 0);
    return true;
}

QString decodeFaceName(const QString &face, int charset)
{
    bool high = false;
    // A face with any unit above 0xFF is already Unicode; a face entirely below 0x80 is plain
    // ASCII. Only a face of high Latin-1 units is treated as raw bytes.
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
    // If the decoder reports an error or produces a replacement character, the original face is
    // returned instead of a partly garbled one.
    if (decoder.hasError() || decoded.contains(QChar::ReplacementCharacter))
        return face;
    return decoded;
}
