// EMF to WMF: pictures. Device-independent bitmaps go out as they are, with the
// destination mapped into output units.

#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

// The BITMAPINFO and the bits a record points to (offBmi, cbBmi, offBits, cbBits at off) as one
// packed DIB; empty when there is none or it lies outside the record.
QByteArray Converter::packedDib(EmfFields &f, qint64 off)
{
    const quint32 offBmi = f.u32(off), cbBmi = f.u32(off + 4), offBits = f.u32(off + 8),
                  cbBits = f.u32(off + 12);
    if (!f.ok() || !cbBmi || !f.has(offBmi, cbBmi) || !f.has(offBits, cbBits))
        return {};
    return QByteArray(f.data() + offBmi, cbBmi) + QByteArray(f.data() + offBits, cbBits);
}

void Converter::bitmap(const Record &r)
{
    const quint32 type = r.type, size = r.f.size();
    EmfFields &f = r.f;
    auto destRect = [&](qint32 x, qint32 y, qint32 w, qint32 h) {
        const QPointF a = pt(x, y), b = pt(double(x) + w, double(y) + h);
        return QRectF(a, b); // extents may be negative: a mirrored picture stays mirrored
    };
    // Source extent and origin, then the destination's, in the WMF's order.
    auto blitFields = [&](qint32 xs, qint32 ys, qint32 cxs, qint32 cys, const QRectF &d) {
        out.i16(c16(cys)).i16(c16(cxs)).i16(c16(ys)).i16(c16(xs));
        out.i16(c16(d.height())).i16(c16(d.width())).i16(c16(d.top())).i16(c16(d.left()));
    };
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        if (size < 76)
            return;
        const qint32 xd = f.i32(24), yd = f.i32(28), xs = f.i32(32), ys = f.i32(36);
        const qint32 cxs = f.i32(40), cys = f.i32(44);
        const QByteArray dib = packedDib(f, 48);
        if (dib.isEmpty())
            return;
        quint32 rop = gdi::SRCCOPY;
        qint32 cxd = cxs, cyd = cys;
        if (type == EMR_STRETCHDIBITS && size >= 80)
            rop = f.u32(68), cxd = f.i32(72), cyd = f.i32(76);
        out.begin(META_STRETCHDIB).u32(rop).u16(quint16(f.u32(64)));
        blitFields(xs, ys, cxs, cys, destRect(xd, yd, cxd, cyd));
        out.raw(dib).end();
        return;
    }
    // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
    if (size < 100)
        return;
    const qint32 xd = f.i32(24), yd = f.i32(28), cxd = f.i32(32), cyd = f.i32(36);
    quint32 rop = f.u32(40);
    const qint32 xs = f.i32(44), ys = f.i32(48);
    const QByteArray dib = packedDib(f, 84);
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
        cxs = f.i32(100), cys = f.i32(104);
    if (type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT)
        rop = gdi::SRCCOPY;
    out.begin(META_DIBSTRETCHBLT).u32(rop);
    blitFields(xs, ys, cxs, cys, d);
    out.raw(dib).end();
}

} // namespace emftowmf
