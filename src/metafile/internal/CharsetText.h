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

// Decodes bytes written with a font of lfCharSet charset and face. byteDx holds one
// advance per byte, or is empty. Returns false for the charsets the caller decodes
// itself (ANSI, DEFAULT, RUSSIAN, OEM, and symbol fonts other than Symbol).
bool decodeCharsetText(const QByteArray &bytes, int charset, const QString &face,
                       const QVector<double> &byteDx, CharsetText *out);

// A face name whose bytes were stored in the font's 8-bit charset and widened one byte to
// a character ("\u00CB\u00CE\u00CC\u00E5" is SimSun's name in GB2312): decoded by that charset.
// Names that are already text, or that the charset cannot read, come back as they are.
QString decodeFaceName(const QString &face, int charset);
