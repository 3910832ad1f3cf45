/*
 * Recognises a byte buffer as an EMF or a placeable WMF and fills a Metafile with its bounds, its
 * frame in 0.01 mm, a reference device size and a size in pixels. fromBytes tests for an EMF
 * first, through the header type, signature and declared length. If that fails it tests for a
 * placeable WMF, through the key and the checksum. Anything else throws EInvalidMetafile. Both
 * paths derive the pixel size with mulDiv: an EMF from its own device metrics, a WMF from the
 * screen's DPI.
 */
#include "metafile/Metafile.h"

#include "metafile/MetafileRecords.h"
#include "platform/ScreenMetrics.h"
#include "read/EmfRecordFields.h"
#include "read/LittleEndian.h"
#include "read/WmfRecordFields.h"

#include <cstdlib>

using namespace emf;
using namespace le;
using Header = emr::Header;
using Placeable = wmr::Placeable;

namespace
{
// The four little-endian ints are left, top, right and bottom. They become the corner points as
// stored.
QRect rectAt(const char *p)
{
    return QRect(QPoint(i32(p), i32(p + 4)), QPoint(i32(p + 8), i32(p + 12)));
}
QSize sizeAt(const char *p)
{
    return QSize(i32(p), i32(p + 4));
}

// The platform's MulDiv: a * b / c rounded to the nearest, halves away from zero.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    // A zero divisor gives -1 rather than a fault. Example: a=7, b=1, c=2 gives n=7 and
    // q=(7+1)/2=4, so 3.5 rounds to 4. With a=-7 the result is -4.
    if (c == 0)
        return -1;
    const qint64 n = a * b;
    const qint64 q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return int(((n < 0) != (c < 0)) ? -q : q);
}
} // namespace

qint64 Metafile::emfLength(const char *data, qint64 avail)
{
    // The check needs more than 100 bytes before it reads any header field. The returned nBytes is
    // only what the header declares, and fromBytes compares it with the buffer.
    if (avail <= 100 || u32(data + emr::Record::iType) != EMR_HEADER ||
        u32(data + Header::dSignature) != EmfSignature)
        return -1;
    return u32(data + Header::nBytes);
}

quint16 Metafile::placeableChecksum(const char *h)
{
    quint16 sum = 0;
    // XORs the ten 16-bit words at byte offsets 0..18, which is everything before the stored
    // checksum.
    for (int i = 0; i < Placeable::Checksum; i += 2)
        sum ^= u16(h + i);
    return sum;
}

bool Metafile::isPlaceableWmf(const char *data, qint64 avail)
{
    return avail >= PlaceableHeaderSize && u32(data + Placeable::Key) == PlaceableKey &&
           placeableChecksum(data) == u16(data + Placeable::Checksum);
}

Metafile Metafile::fromBytes(const QByteArray &data)
{
    Metafile m;
    const char *p = data.constData();
    const qint64 len = emfLength(p, data.size());
    // A non-negative len means the EMF type and signature matched. From here on, a bad declared
    // length throws instead of falling through to the WMF test.
    if (len >= 0) {
        if (len < Header::sizeThroughMillimeters || len > data.size())
            throw EInvalidMetafile(
                len > data.size() ? "Invalid metafile: the EMF header declares more bytes than are present"
                                  : "Invalid metafile: the EMF header declares a length shorter than itself");
        m.m_kind = Kind::Emf;
        // Any bytes after the declared length are dropped.
        m.m_bytes = data.left(len);
        m.m_bounds = rectAt(p + Header::rclBounds);
        m.m_frame = rectAt(p + Header::rclFrame);
        m.m_refPixels = sizeAt(p + Header::szlDevice);
        m.m_refMillimeters = sizeAt(p + Header::szlMillimeters);
        const qint64 fw = qint64(m.m_frame.right()) - m.m_frame.left();
        const qint64 fh = qint64(m.m_frame.bottom()) - m.m_frame.top();
        // The frame is in 0.01 mm, so pixels = frame × device pixels / (device mm × 100). Example:
        // a frame 21000 wide on 1920 px over 480 mm gives 21000×1920/48000 = 840. A zero
        // millimetre size makes mulDiv return -1.
        m.m_width = mulDiv(fw, m.m_refPixels.width(), qint64(m.m_refMillimeters.width()) * 100);
        m.m_height = mulDiv(fh, m.m_refPixels.height(), qint64(m.m_refMillimeters.height()) * 100);
        return m;
    }
    if (isPlaceableWmf(p, data.size())) {
        m.m_kind = Kind::Wmf;
        // The whole input is kept, placeable header included.
        m.m_bytes = data;
        const int l = i16(p + Placeable::Left), t = i16(p + Placeable::Top);
        const int r = i16(p + Placeable::Right), b = i16(p + Placeable::Bottom);
        m.m_bounds = QRect(QPoint(l, t), QPoint(r, b));
        m.m_unitsPerInch = u16(p + Placeable::Inch);
        // A stored units-per-inch of 0 is kept in m_unitsPerInch, but 1440 is used for the sizes.
        // Example: r-l = 1440 at 1440 per inch gives a frame of 2540 (25.4 mm) and 96 pixels at 96
        // DPI.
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
