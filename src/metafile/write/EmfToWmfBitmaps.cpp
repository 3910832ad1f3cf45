// EMF to WMF: pictures. Device-independent bitmaps go out as their records carry them, with
// the destination mapped into output units.

#include "write/WmfWriter.h"

using enum wmf::Function;

namespace emftowmf
{
namespace
{
// Source extent and origin, then the destination's, in the WMF's order.
void blitFields(wmf::RecordWriter &out, const QRectF &s, const QRectF &d)
{
    out.i16(c16(s.height())).i16(c16(s.width())).i16(c16(s.y())).i16(c16(s.x()));
    out.i16(c16(d.height())).i16(c16(d.width())).i16(c16(d.top())).i16(c16(d.left()));
}
} // namespace

void WmfWriter::stretchDIBits(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop)
{
    const QByteArray dib = bitmap.packed();
    if (dib.isEmpty())
        return;
    out.begin(META_STRETCHDIB).u32(rop).u16(quint16(bitmap.usage));
    // Extents may be negative: a mirrored picture stays mirrored.
    blitFields(out, source, QRectF(pt(dest.topLeft()), pt(dest.bottomRight())));
    out.raw(dib).end();
}

void WmfWriter::stretchImage(const BitmapRef &bitmap, const QRectF &source, const QRectF &dest, quint32 rop)
{
    const QByteArray dib = bitmap.packed();
    if (dib.isEmpty())
        return;
    out.begin(META_DIBSTRETCHBLT).u32(rop);
    blitFields(out, source, QRectF(pt(dest.topLeft()), pt(dest.bottomRight())));
    out.raw(dib).end();
}

// A pattern fill with the selected brush.
void WmfWriter::patBlt(const QRectF &dest, quint32 rop)
{
    const QRectF d(pt(dest.topLeft()), pt(dest.bottomRight()));
    out.begin(META_PATBLT)
        .u32(rop)
        .i16(c16(d.height()))
        .i16(c16(d.width()))
        .i16(c16(d.top()))
        .i16(c16(d.left()))
        .end();
}

} // namespace emftowmf
