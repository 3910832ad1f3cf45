#pragma once
#include <QByteArray>
#include <QString>

// Windows code page 1251, the single-byte encoding of the system's texts and
// export files. Characters outside it become '?'.
namespace cp1251
{
QString decode(const QByteArray &bytes);
QString decode(const char *data, qsizetype len);
QChar toUnicode(unsigned char c);
QByteArray encode(const QString &text);
} // namespace cp1251
