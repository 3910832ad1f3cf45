#pragma once
#include <QtEndian>

// Little-endian values at p, read without a bounds check: for code that has checked the
// bytes are there (EmfFields and WmfReader::Record check each read with these).
namespace le
{
inline quint8 u8(const char *p)
{
    return quint8(*p);
}
inline quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
inline qint16 i16(const char *p)
{
    return qFromLittleEndian<qint16>(p);
}
inline quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
inline qint32 i32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}
} // namespace le
