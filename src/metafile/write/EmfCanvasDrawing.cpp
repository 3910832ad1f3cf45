/*
 * Records drawing calls as EMF records while growing a running ink box of the device pixels they
 * touch. Each public call does nothing once `finished` is set. Otherwise it realizes the pen, the
 * brush or both (and the font for text), so that matching objects are selected before the record
 * that uses them. It then passes an estimated bounding box to addInk and writes the record.
 * Polygons and polylines use 16-bit records when every point fits, and text goes out as one
 * EXTTEXTOUTW carrying per-character advances.
 */
#include "write/CanvasText.h"
#include "write/EmfCanvasState.h"

using namespace emf;
using emfcanvas::InkBox;

void EmfCanvas::Impl::addInk(InkBox box)
{
    if (clip)
        box.clipTo(*clip);
    // Bounds every contribution to the square from -1,000,000 to 999,999, so the accumulated box
    // stays in that range even when no clip is set.
    box.clipTo(QRect(-1000000, -1000000, 2000000, 2000000));
    ink.add(box);
}

// Normalizes the corners, then widens by the pen: w/2 goes out on the left and top, and on the
// right and bottom the excluded edge becomes inclusive (r-1) plus (w-1)/2, plus one more when w >
// 1. For example, l=10, r=20, w=3 gives 9..21; with w=0 it gives 10..19.
InkBox EmfCanvas::Impl::shapeBox(int l, int t, int r, int b, bool outlined) const
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    InkBox box;
    const bool pen_ = outlined && pen.style != CanvasPenStyle::Null;
    // A pen of width 0 or less still counts as one pixel, while InsideFrame and unoutlined shapes
    // add no width at all.
    const int w = pen_ && pen.style != CanvasPenStyle::InsideFrame ? std::max(pen.width, 1) : 0;
    box.add(l - w / 2, t - w / 2, r - 1 + (w - 1) / 2 + (w > 1 ? 1 : 0),
            b - 1 + (w - 1) / 2 + (w > 1 ? 1 : 0));
    return box;
}

InkBox EmfCanvas::Impl::pointsBox(const QVector<QPoint> &pts) const
{
    InkBox box;
    // Each point grows by w/2 on every side: w=3 gives ±1, and w=1 gives just the point.
    const int w = pen.style == CanvasPenStyle::Null ? 0 : std::max(pen.width, 1);
    for (const QPoint &p : pts)
        box.add(p.x() - w / 2, p.y() - w / 2, p.x() + w / 2, p.y() + w / 2);
    return box;
}

void EmfCanvas::Impl::poly(quint32 type16, quint32 type32, const QVector<QPoint> &pts, const InkBox &box)
{
    // A single coordinate outside the int16 range forces the 32-bit record for the whole list.
    bool small = true;
    for (const QPoint &p : pts)
        if (p.x() < -32768 || p.x() > 32767 || p.y() < -32768 || p.y() > 32767)
            small = false;
    out.begin(small ? type16 : type32);
    // An empty box is written as the bounds (0,0,-1,-1).
    rectl(out, box.empty ? InkBox{false, 0, 0, -1, -1} : box);
    out.u32(quint32(pts.size()));
    for (const QPoint &p : pts) {
        if (small)
            out.i16(qint16(p.x())).i16(qint16(p.y()));
        else
            out.i32(p.x()).i32(p.y());
    }
    out.end();
}

void EmfCanvas::Impl::text(const QRect *clipRect, int x, int y, const QString &s, int align,
                           const QVector<int> *dxIn)
{
    // Realizing the brush also sets the background colour and mode, which an opaque clipped text
    // uses.
    realizeFont();
    realizeBrush();
    // Only the low five bits of the alignment are recorded, and setAttr writes a record only when
    // the value changes.
    setAttr(textAlign, quint32(align & 0x1F), EMR_SETTEXTALIGN);
    const CanvasTextMetrics tm(font, ref.dpiY);
    QVector<int> dx = tm.advances(s);
    // Caller advances replace the computed ones up to the shorter of the two lengths; any extra
    // characters keep the font's advance.
    if (dxIn)
        for (int i = 0; i < dx.size() && i < dxIn->size(); ++i)
            dx[i] = (*dxIn)[i];
    const QRect cell = tm.textBox(x, y, dx, align);
    InkBox box;
    if (!s.isEmpty())
        box.add(cell.left(), cell.top(), cell.right(), cell.bottom());
    quint32 options = 0;
    if (clipRect) {
        options |= 4; // ETO_CLIPPED
        // The text is made opaque only under a solid brush, and then the whole clip rectangle
        // counts as ink because the background fills it.
        if (brush.style == CanvasBrushStyle::Solid)
            options |= 2; // ETO_OPAQUE
        box.clipTo(*clipRect);
        if (options & 2)
            box.add(clipRect->left(), clipRect->top(), clipRect->right(), clipRect->bottom());
    }
    addInk(box);
    const qsizetype n = s.size();
    // Fixed part before the string: 8 header + 16 bounds + 4 mode + 8 scales + 8 reference + 4
    // count + 4 offString + 4 options + 16 rectangle + 4 offDx = 76.
    const quint32 offString = 76;
    // UTF-16 bytes rounded up to a multiple of four: n=3 gives 6, then 8.
    const quint32 strBytes = quint32((n * 2 + 3) & ~qsizetype(3));
    out.begin(EMR_EXTTEXTOUTW);
    rectl(out, box.empty ? InkBox{false, 0, 0, -1, -1} : box);
    out.u32(1); // GM_COMPATIBLE
    // Hundredths of a millimetre per reference pixel, horizontally here and vertically on the next
    // line.
    out.f32(float(100.0 * ref.sizeMillimeters.width() / ref.sizePixels.width()));
    out.f32(float(100.0 * ref.sizeMillimeters.height() / ref.sizePixels.height()));
    out.i32(x).i32(y).u32(quint32(n)).u32(offString).u32(options);
    if (clipRect)
        rectl(out, *clipRect);
    else
        out.i32(0).i32(0).i32(-1).i32(-1);
    // The advances start right after the padded string, matching the align4 below.
    out.u32(offString + strBytes);
    out.utf16(s);
    out.align4();
    for (int d : dx)
        out.i32(d);
    out.end();
}

void EmfCanvas::textOut(int x, int y, const QString &text, int align, const QVector<int> *dx)
{
    if (!d->finished)
        d->text(nullptr, x, y, text, align, dx);
}

void EmfCanvas::textRect(const QRect &clip, int x, int y, const QString &text, int align,
                         const QVector<int> *dx)
{
    if (!d->finished)
        d->text(&clip, x, y, text, align, dx);
}

void EmfCanvas::rectangle(const QRect &r)
{
    if (d->finished)
        return;
    d->realizePen();
    d->realizeBrush();
    // QRect's inclusive right and bottom become GDI's excluded edge, which shapeBox expects.
    d->addInk(d->shapeBox(r.left(), r.top(), r.right() + 1, r.bottom() + 1, true));
    d->out.begin(EMR_RECTANGLE);
    Impl::rectl(d->out, r);
    d->out.end();
}

void EmfCanvas::ellipse(const QRect &r)
{
    if (d->finished)
        return;
    d->realizePen();
    d->realizeBrush();
    d->addInk(d->shapeBox(r.left(), r.top(), r.right() + 1, r.bottom() + 1, true));
    d->out.begin(EMR_ELLIPSE);
    Impl::rectl(d->out, r);
    d->out.end();
}

void EmfCanvas::roundRect(const QRect &r, int cw, int ch)
{
    if (d->finished)
        return;
    d->realizePen();
    d->realizeBrush();
    d->addInk(d->shapeBox(r.left(), r.top(), r.right() + 1, r.bottom() + 1, true));
    d->out.begin(EMR_ROUNDRECT);
    Impl::rectl(d->out, r);
    d->out.i32(cw).i32(ch).end();
}

void EmfCanvas::polygon(const QVector<QPoint> &points)
{
    if (d->finished || points.isEmpty())
        return;
    d->realizePen();
    d->realizeBrush();
    // Polygons always record ALTERNATE fill mode before drawing.
    d->setAttr(d->polyFillMode, 1, EMR_SETPOLYFILLMODE); // ALTERNATE
    const InkBox box = d->pointsBox(points);
    d->addInk(box);
    d->poly(EMR_POLYGON16, EMR_POLYGON, points, box);
}

void EmfCanvas::polyline(const QVector<QPoint> &points)
{
    if (d->finished || points.isEmpty())
        return;
    d->realizePen();
    const InkBox box = d->pointsBox(points);
    // A Null pen paints nothing, so it adds no ink, but the record is still written.
    if (d->pen.style != CanvasPenStyle::Null)
        d->addInk(box);
    d->poly(EMR_POLYLINE16, EMR_POLYLINE, points, box);
}

void EmfCanvas::moveTo(int x, int y)
{
    if (d->finished)
        return;
    // Kept so that lineTo can bound the segment from here.
    d->position = QPoint(x, y);
    d->out.begin(EMR_MOVETOEX).i32(x).i32(y).end();
}

void EmfCanvas::lineTo(int x, int y)
{
    if (d->finished)
        return;
    d->realizePen();
    if (d->pen.style != CanvasPenStyle::Null)
        d->addInk(d->pointsBox({d->position, QPoint(x, y)}));
    d->position = QPoint(x, y);
    d->out.begin(EMR_LINETO).i32(x).i32(y).end();
}

void EmfCanvas::fillRect(const QRect &r)
{
    if (d->finished || r.isEmpty())
        return;
    d->realizeBrush();
    // A clear brush fills nothing, so neither ink nor record is added, although realizeBrush has
    // already recorded any attribute or brush changes.
    if (d->brush.style == CanvasBrushStyle::Clear)
        return;
    // A pattern blit with the selected brush, as GDI records FillRect.
    InkBox box;
    box.add(r.left(), r.top(), r.right(), r.bottom());
    d->addInk(box);
    d->out.begin(EMR_BITBLT);
    Impl::rectl(d->out, box);
    // Destination origin and size, followed by the raster operation and the empty source fields.
    d->out.i32(r.left()).i32(r.top()).i32(r.width()).i32(r.height());
    d->out.u32(0x00F00021);                           // PATCOPY
    d->out.i32(0).i32(0);                             // xSrc, ySrc
    d->out.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0); // xformSrc
    d->out.u32(0).u32(0);                             // crBkColorSrc, iUsageSrc
    d->out.u32(0).u32(0).u32(0).u32(0);               // no source bitmap
    d->out.end();
}
