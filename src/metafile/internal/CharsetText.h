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
// Wingdings, Webdings, and the others we have no table for.
enum class SymbolFont { None, Symbol, Wingdings, Webdings, Other };
SymbolFont symbolFont(const QString &face, int charset);
// What a symbol font's code 0x20..0xFF is drawn as: Symbol's codes as the Unicode they
// stand for; Wingdings through the font itself where an installed face has the glyph, else
// as Unicode; the rest keep the code as Windows writes it in wide text (U+F0xx).
QChar symbolChar(const QString &face, int charset, uchar code);
// Wide text in a symbol font (codes as U+F0xx or U+00xx) as symbolChar gives it; other
// fonts' text as it is.
QString symbolText(const QString &text, const QString &face, int charset);

// Decodes bytes written with a font of lfCharSet charset and face. byteDx holds one
// advance per byte, or is empty. Returns false for the charsets the caller decodes
// itself (ANSI, DEFAULT, RUSSIAN, OEM); symbol fonts decode here whatever their charset.
bool decodeCharsetText(const QByteArray &bytes, int charset, const QString &face,
                       const QVector<double> &byteDx, CharsetText *out);

// A face name whose bytes were stored in the font's 8-bit charset and widened one byte to
// a character ("\u00CB\u00CE\u00CC\u00E5" is SimSun's name in GB2312): decoded by that charset.
// Names that are already text, or that the charset cannot read, come back as they are.
QString decodeFaceName(const QString &face, int charset);
