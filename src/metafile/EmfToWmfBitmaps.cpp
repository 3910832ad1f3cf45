// EMF to WMF: pictures. Device-independent bitmaps go out as they are, with the
// destination mapped into output units.

#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::bitmap(quint32 type, qint64 at, quint32 size)
{
    auto dibAt = [&](quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits) -> QByteArray {
        if (!cbBmi || offBmi + qint64(cbBmi) > size || offBits + qint64(cbBits) > size)
            return {};
        return QByteArray(p + at + offBmi, cbBmi) + QByteArray(p + at + offBits, cbBits);
    };
    auto destRect = [&](qint32 x, qint32 y, qint32 w, qint32 h) {
        const QPointF a = pt(x, y), b = pt(double(x) + w, double(y) + h);
        return QRectF(a, b); // extents may be negative: a mirrored picture stays mirrored
    };
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) { // STRETCHDIBITS, SETDIBITSTODEVICE
        if (size < 76)
            return;
        const qint32 xd = rdi32(at + 24), yd = rdi32(at + 28), xs = rdi32(at + 32), ys = rdi32(at + 36);
        const qint32 cxs = rdi32(at + 40), cys = rdi32(at + 44);
        const QByteArray dib = dibAt(rd32(at + 48), rd32(at + 52), rd32(at + 56), rd32(at + 60));
        if (dib.isEmpty())
            return;
        quint32 rop = 0x00CC0020;
        qint32 cxd = cxs, cyd = cys;
        if (type == EMR_STRETCHDIBITS && size >= 80)
            rop = rd32(at + 68), cxd = rdi32(at + 72), cyd = rdi32(at + 76);
        const QRectF d = destRect(xd, yd, cxd, cyd);
        out.begin(META_STRETCHDIB)
            .u32(rop)
            .u16(quint16(rd32(at + 64)))
            .i16(c16(cys))
            .i16(c16(cxs))
            .i16(c16(ys))
            .i16(c16(xs))
            .i16(c16(d.height()))
            .i16(c16(d.width()))
            .i16(c16(d.top()))
            .i16(c16(d.left()))
            .raw(dib)
            .end();
        return;
    }
    // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
    if (size < 100)
        return;
    const qint32 xd = rdi32(at + 24), yd = rdi32(at + 28), cxd = rdi32(at + 32), cyd = rdi32(at + 36);
    quint32 rop = rd32(at + 40);
    const qint32 xs = rdi32(at + 44), ys = rdi32(at + 48);
    const QByteArray dib = dibAt(rd32(at + 84), rd32(at + 88), rd32(at + 92), rd32(at + 96));
    const QRectF d = destRect(xd, yd, cxd, cyd);
    if (dib.isEmpty()) {
        if (type != EMR_BITBLT)
            return;
        // A pattern fill with the selected brush.
        out.begin(META_PATBLT)
            .u32(rop)
            .i16(c16(d.height()))
            .i16(c16(d.width()))
            .i16(c16(d.top()))
            .i16(c16(d.left()))
            .end();
        return;
    }
    qint32 cxs = cxd, cys = cyd;
    if (type != EMR_BITBLT && size >= 108)
        cxs = rdi32(at + 100), cys = rdi32(at + 104);
    if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)
        rop = 0x00CC0020;
    out.begin(META_DIBSTRETCHBLT)
        .u32(rop)
        .i16(c16(cys))
        .i16(c16(cxs))
        .i16(c16(ys))
        .i16(c16(xs))
        .i16(c16(d.height()))
        .i16(c16(d.width()))
        .i16(c16(d.top()))
        .i16(c16(d.left()))
        .raw(dib)
        .end();
}

} // namespace emftowmf
