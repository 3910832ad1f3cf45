#include "metafile/Metafile.h"

#include "platform/ScreenMetrics.h"

#include <QtEndian>
#include <cstdlib>

namespace
{
quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
qint32 i32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}
quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
qint16 i16(const char *p)
{
    return qFromLittleEndian<qint16>(p);
}

// The platform's MulDiv: a * b / c rounded to the nearest, halves away from zero.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return -1;
    const qint64 n = a * b;
    const qint64 q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return int(((n < 0) != (c < 0)) ? -q : q);
}
} // namespace

qint64 Metafile::emfLength(const char *data, qint64 avail)
{
    if (avail <= 100 || u32(data) != 1 || u32(data + 40) != EmfSignature)
        return -1;
    return u32(data + 48);
}

quint16 Metafile::placeableChecksum(const char *h)
{
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= u16(h + 2 * i);
    return sum;
}

bool Metafile::isPlaceableWmf(const char *data, qint64 avail)
{
    return avail >= PlaceableHeaderSize && u32(data) == PlaceableKey &&
           placeableChecksum(data) == u16(data + 20);
}

Metafile Metafile::fromBytes(const QByteArray &data)
{
    Metafile m;
    const char *p = data.constData();
    const qint64 len = emfLength(p, data.size());
    if (len >= 0) {
        if (len < 88 || len > data.size())
            throw EInvalidMetafile(
                len > data.size() ? "Invalid metafile: the EMF header declares more bytes than are present"
                                  : "Invalid metafile: the EMF header declares a length shorter than itself");
        m.m_kind = Kind::Emf;
        m.m_bytes = data.left(len);
        m.m_bounds = QRect(QPoint(i32(p + 8), i32(p + 12)), QPoint(i32(p + 16), i32(p + 20)));
        m.m_frame = QRect(QPoint(i32(p + 24), i32(p + 28)), QPoint(i32(p + 32), i32(p + 36)));
        m.m_refPixels = QSize(i32(p + 72), i32(p + 76));
        m.m_refMillimeters = QSize(i32(p + 80), i32(p + 84));
        const qint64 fw = qint64(m.m_frame.right()) - m.m_frame.left();
        const qint64 fh = qint64(m.m_frame.bottom()) - m.m_frame.top();
        m.m_width = mulDiv(fw, m.m_refPixels.width(), qint64(m.m_refMillimeters.width()) * 100);
        m.m_height = mulDiv(fh, m.m_refPixels.height(), qint64(m.m_refMillimeters.height()) * 100);
        return m;
    }
    if (isPlaceableWmf(p, data.size())) {
        m.m_kind = Kind::Wmf;
        m.m_bytes = data;
        const int l = i16(p + 6), t = i16(p + 8), r = i16(p + 10), b = i16(p + 12);
        m.m_bounds = QRect(QPoint(l, t), QPoint(r, b));
        m.m_unitsPerInch = u16(p + 14);
        const int inch = m.m_unitsPerInch ? m.m_unitsPerInch : 1440;
        m.m_frame = QRect(QPoint(0, 0), QPoint(mulDiv(r - l, 2540, inch), mulDiv(b - t, 2540, inch)));
        const ScreenMetrics sm = screenMetrics();
        m.m_refPixels = sm.sizePixels;
        m.m_refMillimeters = sm.sizeMillimeters;
        m.m_width = mulDiv(r - l, sm.dpiX, inch);
        m.m_height = mulDiv(b - t, sm.dpiY, inch);
        return m;
    }
    throw EInvalidMetafile(
        "Invalid metafile: the bytes are neither an enhanced metafile nor a placeable Windows metafile");
}
