#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// 8-bit metafile text (EXTTEXTOUTA, WMF TEXTOUT and EXTTEXTOUT) in the code pages
// of font charsets other than the system's own: the double-byte Asian code pages,
// the other Windows code pages, and the Symbol font's own encoding.
struct CharsetText {
    QString text;
    QVector<double> dx; // one advance per UTF-16 unit (a double-byte character takes both bytes' advances)
};

// Fonts whose codes are their own (SYMBOL_CHARSET): Symbol and the faces laid out like it,
// Microsoft's dingbat faces, MathType's MT Extra, and the others we have no table for.
enum class SymbolFont { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings, MtExtra, Other };
SymbolFont symbolFont(const QString &face, int charset);
// The character a symbol font's code 0x20..0xFF stands for; 0 when none is known.
char32_t symbolUnicode(SymbolFont font, uchar code);
// Text in a symbol font (its codes as U+F0xx, as Windows writes them in wide text, or
// U+0020..U+00FF) as it is drawn: the face's own codes (U+F0xx) when an installed face has a
// glyph for each code of the run, else each code as the character it stands for, U+F0xx
// where none is known. Other characters, and other fonts' text, are left as they are.
// dx (per UTF-16 unit, two values each with pdy) follows: a character outside the first
// plane takes two units, the second with no advance.
QString symbolText(const QString &text, const QString &face, int charset, QVector<double> *dx = nullptr,
                   bool pdy = false);
// The same when the caller knows which symbol font the face is.
QString symbolText(const QString &text, SymbolFont font, const QString &face, QVector<double> *dx = nullptr,
                   bool pdy = false);
// 8-bit text in a symbol font as its codes (U+F0xx; control bytes as they are), for symbolText.
QString symbolCodes(const QByteArray &bytes);
// A symbol font's codes (U+F0xx) as the characters they stand for, whichever way the run was
// drawn: what the page says, for its text layer. unitOf gets, for each unit of the result,
// the unit of text it came from. Other fonts' text comes back as it is.
QString symbolReadable(const QString &text, const QString &face, QVector<int> *unitOf);

// Decodes bytes written with a font of lfCharSet charset and face. byteDx holds one
// advance per byte, or is empty. Returns false for the charsets the caller decodes
// itself (ANSI, DEFAULT, RUSSIAN, OEM); symbol fonts decode here whatever their charset.
bool decodeCharsetText(const QByteArray &bytes, int charset, const QString &face,
                       const QVector<double> &byteDx, CharsetText *out);

// Text as 8-bit records of a font of lfCharSet charset hold it: the system's code page (1251)
// for RUSSIAN and DEFAULT, the charset's own code page for the others we know, 1252 for the
// rest (ANSI, OEM, ...): the code pages the text is read back with. A character the code page
// has no code for becomes '?'; *unencodable (when given) counts them.
QByteArray encodeCharsetText(const QString &text, int charset, int *unencodable = nullptr);

// A face name whose bytes were stored in the font's 8-bit charset and widened one byte to
// a character ("\u00CB\u00CE\u00CC\u00E5" is SimSun's name in GB2312): decoded by that charset.
// Names that are already text, or that the charset cannot read, come back as they are.
QString decodeFaceName(const QString &face, int charset);
