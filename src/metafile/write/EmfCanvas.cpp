/*
 * Records canvas drawing as EMF records in a RecordWriter and builds the header when finished.
 * Setters only store a changed font, pen or brush and mark it dirty; save and restore snapshot
 * that state alongside EMR_SAVEDC and EMR_RESTOREDC and release handles the restore leaves
 * unselected. Text metrics come from CanvasTextMetrics at the reference device's vertical dpi, the
 * layout the painter canvas uses too. After finishBytes, clip, save and restore calls are ignored.
 */
#include "write/CanvasText.h"
#include "write/EmfCanvasState.h"

#include <cmath>

using namespace emf;
using emfcanvas::InkBox;

namespace
{

// Stock object indices, selected back before the canvas's own objects are released.
constexpr quint32 StockWhiteBrush = 0x80000000;
constexpr quint32 StockBlackPen = 0x80000007;
constexpr quint32 StockSystemFont = 0x8000000D;

} // namespace

// A reference device with any non-positive size is replaced by the fixed 96-dpi one, so the frame
// conversion never divides by zero; negative page sizes become 0.
EmfCanvas::EmfCanvas(int widthPx, int heightPx) : d(std::make_unique<Impl>())
{
    d->ref = screenMetrics();
    if (d->ref.sizePixels.width() <= 0 || d->ref.sizePixels.height() <= 0 ||
        d->ref.sizeMillimeters.width() <= 0 || d->ref.sizeMillimeters.height() <= 0)
        d->ref = ScreenMetrics::fixed96();
    d->page = QSize(std::max(widthPx, 0), std::max(heightPx, 0));
}

EmfCanvas::~EmfCanvas() = default;

QByteArray EmfCanvas::finishBytes()
{
    // The closing records are written only on the first call; later calls rebuild just the header
    // around the same record stream.
    if (!d->finished) {
        // Leave the DC as it was given: stock objects selected, ours deleted.
        while (!d->saved.isEmpty())
            restore();
        if (d->fontHandle || d->penHandle || d->brushHandle) {
            const quint32 f = d->fontHandle, p = d->penHandle, b = d->brushHandle;
            // Stock objects are selected before the handles are released, so none of the released
            // objects is still selected.
            if (b)
                d->out.begin(EMR_SELECTOBJECT).u32(StockWhiteBrush).end();
            if (p)
                d->out.begin(EMR_SELECTOBJECT).u32(StockBlackPen).end();
            if (f)
                d->out.begin(EMR_SELECTOBJECT).u32(StockSystemFont).end();
            d->fontHandle = d->penHandle = d->brushHandle = 0;
            d->releaseHandle(f);
            d->releaseHandle(p);
            d->releaseHandle(b);
        }
        d->flushPendingDeletes();
        d->out.begin(EMR_EOF).u32(0).u32(16).u32(20).end(); // no palette; nSizeLast
        d->finished = true;
    }
    const ScreenMetrics &r = d->ref;
    RecordWriter h;
    h.begin(EMR_HEADER);
    const InkBox &ink = d->ink;
    // An empty ink box is written as the bounds 0,0,-1,-1.
    if (ink.empty)
        h.i32(0).i32(0).i32(-1).i32(-1);
    else
        h.i32(ink.l).i32(ink.t).i32(ink.r).i32(ink.b);
    // Frame: the page in 0.01 mm through the reference device's pixels per millimetre.
    auto toFrame = [](int px, int mm, int refPx) {
        return int(std::llround(double(px) * mm * 100.0 / refPx));
    };
    h.i32(0)
        .i32(0)
        .i32(toFrame(d->page.width(), r.sizeMillimeters.width(), r.sizePixels.width()))
        .i32(toFrame(d->page.height(), r.sizeMillimeters.height(), r.sizePixels.height()));
    h.u32(Metafile::EmfSignature).u32(0x10000);
    // nBytes counts the 108-byte header record plus the stream, and nRecords adds 1 for the
    // header.
    const quint32 total = 108 + quint32(d->out.bytes().size());
    h.u32(total).u32(quint32(d->out.records() + 1));
    h.u16(quint16(d->peakHandles)).u16(0);
    h.u32(0).u32(0); // no description
    h.u32(0);        // nPalEntries
    h.i32(r.sizePixels.width()).i32(r.sizePixels.height());
    h.i32(r.sizeMillimeters.width()).i32(r.sizeMillimeters.height());
    h.u32(0).u32(0).u32(0); // cbPixelFormat, offPixelFormat, bOpenGL
    // The reference size again, in micrometres: millimetres times 1000.
    h.i32(r.sizeMillimeters.width() * 1000).i32(r.sizeMillimeters.height() * 1000);
    h.end();
    return h.bytes() + d->out.bytes();
}

Metafile EmfCanvas::finish()
{
    return Metafile::fromBytes(finishBytes());
}

QSize EmfCanvas::size() const
{
    return d->page;
}
int EmfCanvas::fontDpi() const
{
    return d->ref.dpiY;
}

void EmfCanvas::setFont(const CanvasFont &font)
{
    // Only a different font sets the dirty flag, so setting the current font again changes
    // nothing.
    if (!(font == d->font)) {
        d->font = font;
        d->fontDirty = true;
    }
}
void EmfCanvas::setPen(const CanvasPen &pen)
{
    if (!(pen == d->pen)) {
        d->pen = pen;
        d->penDirty = true;
    }
}
void EmfCanvas::setBrush(const CanvasBrush &brush)
{
    if (!(brush == d->brush)) {
        d->brush = brush;
        d->brushDirty = true;
    }
}
CanvasFont EmfCanvas::font() const
{
    return d->font;
}
CanvasPen EmfCanvas::pen() const
{
    return d->pen;
}
CanvasBrush EmfCanvas::brush() const
{
    return d->brush;
}

QVector<int> EmfCanvas::advances(const QString &text) const
{
    // A new CanvasTextMetrics per call, so the result always follows the current font.
    return CanvasTextMetrics(d->font, d->ref.dpiY).advances(text);
}
int EmfCanvas::textAscent() const
{
    return CanvasTextMetrics(d->font, d->ref.dpiY).ascent();
}
int EmfCanvas::textDescent() const
{
    return CanvasTextMetrics(d->font, d->ref.dpiY).descent();
}

void EmfCanvas::setClipRect(const QRect &r)
{
    if (d->finished)
        return;
    // Clips replace each other rather than combine: the region is reset first, then intersected
    // with r. d->clip mirrors it for save and restore.
    d->out.begin(EMR_EXTSELECTCLIPRGN).u32(0).u32(5).end(); // RGN_COPY with no region: no clip
    d->out.begin(EMR_INTERSECTCLIPRECT);
    Impl::rectl(d->out, r);
    d->out.end();
    d->clip = r;
}

void EmfCanvas::clearClip()
{
    if (d->finished)
        return;
    d->out.begin(EMR_EXTSELECTCLIPRGN).u32(0).u32(5).end();
    d->clip.reset();
}

void EmfCanvas::save()
{
    if (d->finished)
        return;
    Impl &s = *d;
    // Snapshots everything restore brings back, handles and dirty flags included, then writes
    // EMR_SAVEDC so the player saves its DC at the same point.
    s.saved.append({s.font, s.pen, s.brush, s.fontHandle, s.penHandle, s.brushHandle, s.fontRecorded,
                    s.penRecorded, s.brushRecorded, s.fontDirty, s.penDirty, s.brushDirty, s.textColor,
                    s.bkColor, s.bkMode, s.textAlign, s.polyFillMode, s.position, s.clip});
    s.out.begin(EMR_SAVEDC).end();
}

void EmfCanvas::restore()
{
    // A restore with no matching save writes nothing.
    if (d->finished || d->saved.isEmpty())
        return;
    Impl &s = *d;
    const Impl::Saved v = s.saved.takeLast();
    // -1 restores the most recent save, matching takeLast.
    s.out.begin(EMR_RESTOREDC).i32(-1).end();
    // Objects created since the save are deselected by the restore.
    const quint32 curF = s.fontHandle, curP = s.penHandle, curB = s.brushHandle;
    s.font = v.font, s.pen = v.pen, s.brush = v.brush;
    s.fontHandle = v.fontHandle, s.penHandle = v.penHandle, s.brushHandle = v.brushHandle;
    s.fontRecorded = v.fontRecorded, s.penRecorded = v.penRecorded, s.brushRecorded = v.brushRecorded;
    s.fontDirty = v.fontDirty, s.penDirty = v.penDirty, s.brushDirty = v.brushDirty;
    s.textColor = v.textColor, s.bkColor = v.bkColor, s.bkMode = v.bkMode, s.textAlign = v.textAlign;
    s.polyFillMode = v.polyFillMode, s.position = v.position, s.clip = v.clip;
    // A handle selected before the restore but absent from the restored state is released; one
    // still in use afterwards is kept.
    for (quint32 h : {curF, curP, curB})
        if (h && h != s.fontHandle && h != s.penHandle && h != s.brushHandle)
            s.releaseHandle(h);
    s.flushPendingDeletes();
}
