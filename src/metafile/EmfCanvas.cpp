/*
 * Records a report page as an enhanced metafile. EmfCanvas's public calls forward to Impl, which
 * writes records through a RecordWriter. Before each drawing record, Impl creates, selects and
 * deletes font, pen and brush objects only when the requested ones differ from those already
 * selected. DC attributes are written only when they change. Every drawing call grows an ink box,
 * clipped to the current clip, that becomes the header's bounds. save and restore mirror SAVEDC
 * and RESTOREDC while tracking handles a saved state still uses. finishBytes closes the recording
 * and prepends a header built from the ink box, record count and peak handle count. After that,
 * drawing calls record nothing.
 */
#include "Canvas.h"
#include "CanvasText.h"
#include "EmfRecords.h"

#include "platform/ScreenMetrics.h"

#include <QHash>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

using namespace emf;

namespace
{

// Stock object handles carry the high bit. finishBytes selects them back so the recording's own
// objects can be deleted while none of them is selected.
constexpr quint32 StockWhiteBrush = 0x80000000;
constexpr quint32 StockBlackPen = 0x80000007;
constexpr quint32 StockSystemFont = 0x8000000D;

quint32 colorRef(const QColor &c)
{
    // Packs a COLORREF as 0x00BBGGRR; alpha is dropped.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

quint32 penStyleValue(CanvasPenStyle s)
{
    switch (s) {
    case CanvasPenStyle::Solid:
        return 0;
    case CanvasPenStyle::Dash:
        return 1;
    case CanvasPenStyle::Dot:
        return 2;
    case CanvasPenStyle::DashDot:
        return 3;
    case CanvasPenStyle::DashDotDot:
        return 4;
    case CanvasPenStyle::Null:
        return 5;
    case CanvasPenStyle::InsideFrame:
        return 6;
    }
    return 0;
}

// An inclusive box of device pixels, empty while nothing was drawn.
struct InkBox {
    bool empty = true;
    int l = 0, t = 0, r = -1, b = -1;
    void add(int x0, int y0, int x1, int y1)
    {
        // A box whose far corner lies before its near corner adds nothing, so degenerate shapes
        // leave the ink box empty.
        if (x1 < x0 || y1 < y0)
            return;
        if (empty) {
            l = x0, t = y0, r = x1, b = y1, empty = false;
        } else {
            l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
        }
    }
    void add(const InkBox &o)
    {
        if (!o.empty)
            add(o.l, o.t, o.r, o.b);
    }
    void clipTo(const QRect &c)
    {
        if (empty)
            return;
        // Both the box and the clip are inclusive. When they do not overlap, the box becomes empty
        // again instead of inverted.
        l = std::max(l, c.left()), t = std::max(t, c.top()), r = std::min(r, c.right()),
        b = std::min(b, c.bottom());
        if (r < l || b < t)
            *this = InkBox();
    }
};

} // namespace

struct EmfCanvas::Impl {
    ScreenMetrics ref;
    QSize page;
    RecordWriter out;
    // Slot i is true while handle i is in use; slot 0 stays taken so that the recording never
    // hands out handle 0.
    QVector<bool> handles{true}; // index 0 is the metafile itself
    // The highest table size ever reached; the header records it as the number of handles a player
    // must provide.
    int peakHandles = 1;
    bool finished = false;

    CanvasFont font;
    CanvasPen pen;
    CanvasBrush brush;
    // Objects as selected into the recording DC; 0 = none of ours (stock object selected).
    quint32 fontHandle = 0, penHandle = 0, brushHandle = 0;
    CanvasFont fontRecorded;
    CanvasPen penRecorded;
    CanvasBrush brushRecorded;
    // True after a set call changed the object. Together with the comparison against the recorded
    // object, this avoids new records when a value is set back to what is already selected.
    bool fontDirty = true, penDirty = true, brushDirty = true;
    // DC attributes as last recorded (-1: never).
    qint64 textColor = -1, bkColor = -1, bkMode = -1, textAlign = -1, polyFillMode = -1;

    QPoint position;
    // A full copy of the object and attribute state, pushed by save and popped by restore, in step
    // with the SAVEDC and RESTOREDC records.
    struct Saved {
        CanvasFont font;
        CanvasPen pen;
        CanvasBrush brush;
        quint32 fontHandle, penHandle, brushHandle;
        CanvasFont fontRecorded;
        CanvasPen penRecorded;
        CanvasBrush brushRecorded;
        bool fontDirty, penDirty, brushDirty;
        qint64 textColor, bkColor, bkMode, textAlign, polyFillMode;
        QPoint position;
        std::optional<QRect> clip;
    };
    QVector<Saved> saved;
    std::optional<QRect> clip;
    // Objects still needed because a saved state refers to them.
    QVector<quint32> pendingDelete;
    InkBox ink;

    quint32 allocHandle()
    {
        // Reuses the lowest free slot before growing. Example: with handles 1 and 3 in use and 2
        // free, the next object gets 2.
        for (int i = 1; i < handles.size(); ++i)
            if (!handles[i]) {
                handles[i] = true;
                return quint32(i);
            }
        handles.append(true);
        peakHandles = std::max(peakHandles, int(handles.size()));
        return quint32(handles.size() - 1);
    }
    bool referencedBySaved(quint32 h) const
    {
        for (const Saved &s : saved)
            if (s.fontHandle == h || s.penHandle == h || s.brushHandle == h)
                return true;
        return false;
    }
    void releaseHandle(quint32 h)
    {
        if (h == 0)
            return;
        // A handle that a saved state still refers to is not deleted, because RESTOREDC would
        // select it again; it is queued until no saved state holds it.
        if (referencedBySaved(h)) {
            if (!pendingDelete.contains(h))
                pendingDelete.append(h);
            return;
        }
        out.begin(EMR_DELETEOBJECT).u32(h).end();
        handles[int(h)] = false;
        pendingDelete.removeAll(h);
    }
    void flushPendingDeletes()
    {
        // Walks backwards so that removing an entry does not shift entries not yet visited.
        // Handles that are selected again are skipped and stay queued.
        for (int i = pendingDelete.size() - 1; i >= 0; --i) {
            const quint32 h = pendingDelete[i];
            if (h != fontHandle && h != penHandle && h != brushHandle && !referencedBySaved(h)) {
                out.begin(EMR_DELETEOBJECT).u32(h).end();
                handles[int(h)] = false;
                pendingDelete.remove(i);
            }
        }
    }

    void setAttr(qint64 &cur, quint32 value, quint32 type)
    {
        if (cur == qint64(value))
            return;
        cur = value;
        out.begin(type).u32(value).end();
    }

    void realizeFont()
    {
        // The text colour is checked on every call, independent of the dirty flag, because setAttr
        // writes only on a change.
        setAttr(textColor, colorRef(font.color), EMR_SETTEXTCOLOR);
        if (!fontDirty && fontHandle)
            return;
        fontDirty = false;
        // A font set away and back again finds fontRecorded equal, so the selected object is
        // reused and no record is written.
        if (fontHandle && fontRecorded == font)
            return;
        const quint32 h = allocHandle();
        const CanvasTextMetrics tm(font, ref.dpiY);
        out.begin(EMR_EXTCREATEFONTINDIRECTW).u32(h);
        // LOGFONTW
        out.i32(tm.lfHeight()).i32(0).i32(0).i32(0).i32(font.bold ? 700 : 400);
        out.u8(font.italic ? 1 : 0)
            .u8(font.underline ? 1 : 0)
            .u8(font.strikeOut ? 1 : 0)
            .u8(quint8(font.charset));
        out.u8(0).u8(0).u8(0).u8(0); // precision, clip precision, quality, pitch and family
        out.utf16Fixed(font.face, 32);
        // The rest of EXTLOGFONTW (full name, style, version, match, vendor, culture, panose): zero.
        out.zeros(320 - 92);
        out.end();
        // The new font is selected before the old one is released, so the deleted handle is never
        // the one selected in the recording.
        out.begin(EMR_SELECTOBJECT).u32(h).end();
        const quint32 old = fontHandle;
        fontHandle = h;
        fontRecorded = font;
        releaseHandle(old);
    }
    void realizePen()
    {
        if (!penDirty && penHandle)
            return;
        penDirty = false;
        if (penHandle && penRecorded == pen)
            return;
        const quint32 h = allocHandle();
        out.begin(EMR_CREATEPEN)
            .u32(h)
            .u32(penStyleValue(pen.style))
            .i32(std::max(pen.width, 0))
            .i32(0)
            .u32(colorRef(pen.color))
            .end();
        out.begin(EMR_SELECTOBJECT).u32(h).end();
        const quint32 old = penHandle;
        penHandle = h;
        penRecorded = pen;
        releaseHandle(old);
    }
    void realizeBrush()
    {
        // Background as a report canvas sets it with its brush: opaque in the
        // brush colour for a solid brush, transparent otherwise.
        if (brush.style == CanvasBrushStyle::Solid) {
            setAttr(bkColor, colorRef(brush.color), EMR_SETBKCOLOR);
            setAttr(bkMode, 2, EMR_SETBKMODE);
        } else {
            // Non-solid brushes record the bitwise complement of the brush colour as background
            // colour, together with the transparent background mode.
            setAttr(bkColor, ~colorRef(brush.color) & 0xFFFFFF, EMR_SETBKCOLOR);
            setAttr(bkMode, 1, EMR_SETBKMODE);
        }
        if (!brushDirty && brushHandle)
            return;
        brushDirty = false;
        if (brushHandle && brushRecorded == brush)
            return;
        quint32 style = 0, hatch = 0;
        switch (brush.style) {
        case CanvasBrushStyle::Solid:
            style = 0;
            break;
        case CanvasBrushStyle::Clear:
            style = 1;
            break;
        default:
            style = 2;
            // Relies on the six hatch enumerators from Horizontal to DiagCross keeping GDI's HS_
            // order, so Horizontal gives 0 and DiagCross gives 5.
            hatch = quint32(int(brush.style) - int(CanvasBrushStyle::Horizontal));
            break;
        }
        const quint32 h = allocHandle();
        out.begin(EMR_CREATEBRUSHINDIRECT).u32(h).u32(style).u32(colorRef(brush.color)).u32(hatch).end();
        out.begin(EMR_SELECTOBJECT).u32(h).end();
        const quint32 old = brushHandle;
        brushHandle = h;
        brushRecorded = brush;
        releaseHandle(old);
    }

    void addInk(InkBox box)
    {
        if (clip)
            box.clipTo(*clip);
        // Limits ink to a square of two million pixels around the origin so that later header
        // bounds fit well inside 32 bits.
        box.clipTo(QRect(-1000000, -1000000, 2000000, 2000000));
        ink.add(box);
    }
    // Box of a shape outlined with the current pen: GDI rectangle (l,t,r,b), right/bottom excluded.
    InkBox shapeBox(int l, int t, int r, int b, bool outlined) const
    {
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
        InkBox box;
        const bool pen_ = outlined && pen.style != CanvasPenStyle::Null;
        const int w = pen_ && pen.style != CanvasPenStyle::InsideFrame ? std::max(pen.width, 1) : 0;
        // Half the pen lies outside the outline. Example: rectangle 10,10 to 20,20 with a 3-pixel
        // pen gives ink 9,9 to 21,21; a 1-pixel pen gives 10,10 to 19,19; InsideFrame counts as
        // width 0 and stays within 10..19.
        box.add(l - w / 2, t - w / 2, r - 1 + (w - 1) / 2 + (w > 1 ? 1 : 0),
                b - 1 + (w - 1) / 2 + (w > 1 ? 1 : 0));
        return box;
    }
    InkBox pointsBox(const QVector<QPoint> &pts) const
    {
        InkBox box;
        // Each vertex grows by half the pen width on every side, for example 1 pixel for a 3-pixel
        // pen; a null pen adds no margin.
        const int w = pen.style == CanvasPenStyle::Null ? 0 : std::max(pen.width, 1);
        for (const QPoint &p : pts)
            box.add(p.x() - w / 2, p.y() - w / 2, p.x() + w / 2, p.y() + w / 2);
        return box;
    }
    static void rectl(RecordWriter &o, const InkBox &b) { o.i32(b.l).i32(b.t).i32(b.r).i32(b.b); }
    // Converts an inclusive QRect into the exclusive RECTL that GDI records expect.
    static void rectl(RecordWriter &o, const QRect &r)
    {
        o.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
    }

    void poly(quint32 type16, quint32 type32, const QVector<QPoint> &pts, const InkBox &box)
    {
        bool small = true;
        // The 16-bit record variant is used only when every coordinate fits in a signed 16-bit
        // value; a single outlier switches the whole record to 32-bit points.
        for (const QPoint &p : pts)
            if (p.x() < -32768 || p.x() > 32767 || p.y() < -32768 || p.y() > 32767)
                small = false;
        out.begin(small ? type16 : type32);
        // An empty ink box is written as the bounds 0,0,-1,-1, the same value the header uses for
        // an empty picture.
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

    void text(const QRect *clipRect, int x, int y, const QString &s, int align, const QVector<int> *dxIn)
    {
        realizeFont();
        realizeBrush();
        // Only the low five bits of align, the TA_ flags defined for text, are recorded.
        setAttr(textAlign, quint32(align & 0x1F), EMR_SETTEXTALIGN);
        const CanvasTextMetrics tm(font, ref.dpiY);
        QVector<int> dx = tm.advances(s);
        // Caller advances replace the measured ones entry by entry; when the caller's list is
        // shorter, the remaining entries keep the font's advances.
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
            // Opaque filling of the clip rectangle happens only for clipped text with a solid
            // brush. Unclipped text gets its background from the background mode that realizeBrush
            // set.
            if (brush.style == CanvasBrushStyle::Solid)
                options |= 2; // ETO_OPAQUE
            box.clipTo(*clipRect);
            if (options & 2)
                box.add(clipRect->left(), clipRect->top(), clipRect->right(), clipRect->bottom());
        }
        addInk(box);
        const qsizetype n = s.size();
        // 76 is the offset of the string from the record start: 36 bytes of record header, bounds,
        // graphics mode and scales, then 40 bytes of the text structure.
        const quint32 offString = 76;
        // The string is padded to a multiple of 4 bytes. Example: 3 characters take 6 bytes,
        // padded to 8, so the advances start at 84.
        const quint32 strBytes = quint32((n * 2 + 3) & ~qsizetype(3));
        out.begin(EMR_EXTTEXTOUTW);
        rectl(out, box.empty ? InkBox{false, 0, 0, -1, -1} : box);
        out.u32(1); // GM_COMPATIBLE
        // Scale factors are hundredths of a millimetre per reference pixel.
        out.f32(float(100.0 * ref.sizeMillimeters.width() / ref.sizePixels.width()));
        out.f32(float(100.0 * ref.sizeMillimeters.height() / ref.sizePixels.height()));
        out.i32(x).i32(y).u32(quint32(n)).u32(offString).u32(options);
        if (clipRect)
            rectl(out, *clipRect);
        else
            out.i32(0).i32(0).i32(-1).i32(-1);
        out.u32(offString + strBytes);
        out.utf16(s);
        out.align4();
        for (int d : dx)
            out.i32(d);
        out.end();
    }

    void embed(const QRect &dest, const Metafile &mf);
    void image(const QRect &dest, const QImage &img);
};

EmfCanvas::EmfCanvas(int widthPx, int heightPx) : d(std::make_unique<Impl>())
{
    // Falls back to fixed 96-dpi metrics when the screen reports a zero size, which would
    // otherwise divide by zero in the frame and scale calculations.
    d->ref = screenMetrics();
    if (d->ref.sizePixels.width() <= 0 || d->ref.sizePixels.height() <= 0 ||
        d->ref.sizeMillimeters.width() <= 0 || d->ref.sizeMillimeters.height() <= 0)
        d->ref = ScreenMetrics::fixed96();
    d->page = QSize(std::max(widthPx, 0), std::max(heightPx, 0));
}

EmfCanvas::~EmfCanvas() = default;

QByteArray EmfCanvas::finishBytes()
{
    if (!d->finished) {
        // Leave the DC as it was given: stock objects selected, ours deleted.
        while (!d->saved.isEmpty())
            restore();
        if (d->fontHandle || d->penHandle || d->brushHandle) {
            const quint32 f = d->fontHandle, p = d->penHandle, b = d->brushHandle;
            if (b)
                d->out.begin(EMR_SELECTOBJECT).u32(StockWhiteBrush).end();
            if (p)
                d->out.begin(EMR_SELECTOBJECT).u32(StockBlackPen).end();
            if (f)
                d->out.begin(EMR_SELECTOBJECT).u32(StockSystemFont).end();
            // The handle fields are cleared before release so that flushPendingDeletes no longer
            // sees these handles as selected.
            d->fontHandle = d->penHandle = d->brushHandle = 0;
            d->releaseHandle(f);
            d->releaseHandle(p);
            d->releaseHandle(b);
        }
        d->flushPendingDeletes();
        d->out.begin(EMR_EOF).u32(0).u32(16).u32(20).end(); // no palette; nSizeLast
        d->finished = true;
    }
    // The header is rebuilt on every call, while records are finished only once, so repeated calls
    // return the same bytes.
    const ScreenMetrics &r = d->ref;
    RecordWriter h;
    h.begin(EMR_HEADER);
    const InkBox &ink = d->ink;
    if (ink.empty)
        h.i32(0).i32(0).i32(-1).i32(-1);
    else
        h.i32(ink.l).i32(ink.t).i32(ink.r).i32(ink.b);
    // Frame: the page in 0.01 mm through the reference device's pixels per millimetre.
    auto toFrame = [](int px, int mm, int refPx) {
        // Example: 96 px against a 960-pixel, 254-mm reference screen gives 96 * 254 * 100 / 960 =
        // 2540 hundredths of a millimetre.
        return int(std::llround(double(px) * mm * 100.0 / refPx));
    };
    h.i32(0)
        .i32(0)
        .i32(toFrame(d->page.width(), r.sizeMillimeters.width(), r.sizePixels.width()))
        .i32(toFrame(d->page.height(), r.sizeMillimeters.height(), r.sizePixels.height()));
    h.u32(Metafile::EmfSignature).u32(0x10000);
    // 108 is the length of the header record built here, so the total counts the header plus all
    // recorded bytes.
    const quint32 total = 108 + quint32(d->out.bytes().size());
    // The record count adds one for the header.
    h.u32(total).u32(quint32(d->out.records() + 1));
    h.u16(quint16(d->peakHandles)).u16(0);
    h.u32(0).u32(0); // no description
    h.u32(0);        // nPalEntries
    h.i32(r.sizePixels.width()).i32(r.sizePixels.height());
    h.i32(r.sizeMillimeters.width()).i32(r.sizeMillimeters.height());
    h.u32(0).u32(0).u32(0); // cbPixelFormat, offPixelFormat, bOpenGL
    // Reference size in micrometres, derived from the whole millimetres.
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
    // Only a different font marks it dirty. Nothing is recorded here; the next text call does the
    // recording.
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
    // Each call builds a fresh QFont and QFontMetrics from the current font at the reference
    // screen's dpi, the same basis text() uses, so measurement and recording agree.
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
    // Shape boxes are exclusive on the right and bottom, so the inclusive QRect is widened by one
    // before the pen margin is added.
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
    // Records the alternate (even-odd) fill mode; setAttr writes it only when it differs from the
    // recorded value.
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
    // The record is written even with a null pen, but it adds no ink to the bounds.
    if (d->pen.style != CanvasPenStyle::Null)
        d->addInk(box);
    d->poly(EMR_POLYLINE16, EMR_POLYLINE, points, box);
}

void EmfCanvas::moveTo(int x, int y)
{
    if (d->finished)
        return;
    d->position = QPoint(x, y);
    // The position is kept locally as well, because lineTo needs both ends of a segment for its
    // ink box.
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
    // The background attributes for a clear brush are still recorded before returning, though no
    // fill record follows.
    if (d->brush.style == CanvasBrushStyle::Clear)
        return;
    // A pattern blit with the selected brush, as GDI records FillRect.
    InkBox box;
    box.add(r.left(), r.top(), r.right(), r.bottom());
    d->addInk(box);
    d->out.begin(EMR_BITBLT);
    Impl::rectl(d->out, box);
    // Destination x, y, width and height; the raster operation takes its colour from the selected
    // brush, so no source bitmap is attached.
    d->out.i32(r.left()).i32(r.top()).i32(r.width()).i32(r.height());
    d->out.u32(0x00F00021);                           // PATCOPY
    d->out.i32(0).i32(0);                             // xSrc, ySrc
    d->out.f32(1).f32(0).f32(0).f32(1).f32(0).f32(0); // xformSrc
    d->out.u32(0).u32(0);                             // crBkColorSrc, iUsageSrc
    d->out.u32(0).u32(0).u32(0).u32(0);               // no source bitmap
    d->out.end();
}

void EmfCanvas::Impl::image(const QRect &dest, const QImage &src)
{
    if (src.isNull() || dest.isEmpty())
        return;
    // 24-bit bottom-up DIB; transparency is flattened on white, which is what
    // the page would show under it.
    QImage img(src.size(), QImage::Format_RGB888);
    // Painting the source over white flattens alpha, so every pixel written is opaque.
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, src);
    }
    const int w = img.width(), h = img.height();
    // DIB rows are padded to 4 bytes. Example: 5 pixels need 15 bytes, padded to 16.
    const int stride = (w * 3 + 3) & ~3;
    InkBox box;
    box.add(dest.left(), dest.top(), dest.right(), dest.bottom());
    addInk(box);
    out.begin(EMR_STRETCHDIBITS);
    rectl(out, box);
    out.i32(dest.left()).i32(dest.top()).i32(0).i32(0).i32(w).i32(h);
    // Offsets from the record start: the 40-byte bitmap header sits at 80, right after the fixed
    // fields, and the pixels at 120. The last value is the pixel byte count.
    out.u32(80).u32(40).u32(120).u32(quint32(stride) * quint32(h));
    out.u32(0);          // DIB_RGB_COLORS
    out.u32(0x00CC0020); // SRCCOPY
    out.i32(dest.width()).i32(dest.height());
    // BITMAPINFOHEADER
    out.u32(40)
        .i32(w)
        .i32(h)
        .u16(1)
        .u16(24)
        .u32(0)
        .u32(quint32(stride) * quint32(h))
        .i32(3780)
        .i32(3780)
        .u32(0)
        .u32(0);
    QByteArray row(stride, '\0');
    // Rows are written from the bottom up, and each pixel's RGB order is swapped to the BGR order
    // DIBs use.
    for (int y = h - 1; y >= 0; --y) {
        const uchar *s = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = char(s[3 * x + 2]);
            row[3 * x + 1] = char(s[3 * x + 1]);
            row[3 * x + 2] = char(s[3 * x]);
        }
        out.raw(row);
    }
    out.end();
}

void EmfCanvas::stretchDraw(const QRect &dest, const QImage &image)
{
    if (!d->finished)
        d->image(dest, image);
}

void EmfCanvas::stretchDraw(const QRect &dest, const Metafile &picture)
{
    if (!d->finished && !picture.isNull() && !dest.isEmpty())
        d->embed(dest, picture);
}

void EmfCanvas::setClipRect(const QRect &r)
{
    if (d->finished)
        return;
    // The clip is reset before intersecting, so setClipRect replaces the clip instead of narrowing
    // the previous one.
    d->out.begin(EMR_EXTSELECTCLIPRGN).u32(0).u32(5).end(); // RGN_COPY with no region: no clip
    d->out.begin(EMR_INTERSECTCLIPRECT);
    Impl::rectl(d->out, r);
    d->out.end();
    // The clip is kept locally so that later ink boxes can be clipped the same way the player
    // clips drawing.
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
    // Dirty flags and recorded objects are saved along with the selected handles, so after a
    // restore the next drawing call compares against exactly what RESTOREDC selects again.
    s.saved.append({s.font, s.pen, s.brush, s.fontHandle, s.penHandle, s.brushHandle, s.fontRecorded,
                    s.penRecorded, s.brushRecorded, s.fontDirty, s.penDirty, s.brushDirty, s.textColor,
                    s.bkColor, s.bkMode, s.textAlign, s.polyFillMode, s.position, s.clip});
    s.out.begin(EMR_SAVEDC).end();
}

void EmfCanvas::restore()
{
    if (d->finished || d->saved.isEmpty())
        return;
    Impl &s = *d;
    const Impl::Saved v = s.saved.takeLast();
    // -1 restores the most recently saved state, matching the Saved entry just popped.
    s.out.begin(EMR_RESTOREDC).i32(-1).end();
    // Objects created since the save are deselected by the restore.
    const quint32 curF = s.fontHandle, curP = s.penHandle, curB = s.brushHandle;
    s.font = v.font, s.pen = v.pen, s.brush = v.brush;
    s.fontHandle = v.fontHandle, s.penHandle = v.penHandle, s.brushHandle = v.brushHandle;
    s.fontRecorded = v.fontRecorded, s.penRecorded = v.penRecorded, s.brushRecorded = v.brushRecorded;
    s.fontDirty = v.fontDirty, s.penDirty = v.penDirty, s.brushDirty = v.brushDirty;
    s.textColor = v.textColor, s.bkColor = v.bkColor, s.bkMode = v.bkMode, s.textAlign = v.textAlign;
    s.polyFillMode = v.polyFillMode, s.position = v.position, s.clip = v.clip;
    // An object created after the save and not selected again is no longer selected in the player,
    // so it can be deleted now unless an older saved state still uses it.
    for (quint32 h : {curF, curP, curB})
        if (h && h != s.fontHandle && h != s.penHandle && h != s.brushHandle)
            s.releaseHandle(h);
    s.flushPendingDeletes();
}

void EmfCanvas::Impl::embed(const QRect &dest, const Metafile &mf)
{
    // Non-enhanced pictures are always rasterised, because only EMF records can be copied across.
    if (!mf.enhanced()) {
        image(dest, rasterizeForEmbedding(mf, dest.size()));
        return;
    }
    const QByteArray &b = mf.bytes();
    const char *p = b.constData();
    const qint64 n = b.size();
    // Records that change the mapping would defeat the transform we place the
    // picture with; such pictures go in as an image.
    QVector<QPair<qint64, quint32>> recs;
    qint64 off = 0;
    bool simple = true;
    // Stops at the first record whose size is below 8, not a multiple of 4, or past the end, so a
    // damaged tail is ignored rather than copied.
    while (off + 8 <= n) {
        const quint32 type = qFromLittleEndian<quint32>(p + off);
        const quint32 size = qFromLittleEndian<quint32>(p + off + 4);
        if (size < 8 || size % 4 || off + size > n)
            break;
        if (!embeddableRecord(type))
            simple = false;
        recs.append({off, size});
        off += size;
        if (type == EMR_EOF)
            break;
    }
    if (!simple) {
        image(dest, rasterizeForEmbedding(mf, dest.size()));
        return;
    }
    const QRect frame = mf.frame();
    const double pxPerMmX =
        double(mf.referencePixels().width()) / std::max(1, mf.referenceMillimeters().width());
    const double pxPerMmY =
        double(mf.referencePixels().height()) / std::max(1, mf.referenceMillimeters().height());
    // The frame is in hundredths of a millimetre and is converted to the picture's reference
    // pixels. Example: 2540 on a 960-pixel, 254-mm device is 96 pixels.
    const double fx = frame.left() * pxPerMmX / 100, fy = frame.top() * pxPerMmY / 100;
    const double fw = (double(frame.right()) - frame.left()) * pxPerMmX / 100;
    const double fh = (double(frame.bottom()) - frame.top()) * pxPerMmY / 100;
    if (fw <= 0 || fh <= 0)
        return;
    // Example: a 96-pixel-wide frame drawn into a 192-pixel destination gives sx = 2.
    const double sx = dest.width() / fw, sy = dest.height() / fh;
    InkBox box;
    box.add(dest.left(), dest.top(), dest.right(), dest.bottom());
    addInk(box);

    // SAVEDC before the clip and transform, and RESTOREDC after the copied records, undo the
    // picture's clip, transform and selections in one step.
    out.begin(EMR_SAVEDC).end();
    out.begin(EMR_INTERSECTCLIPRECT);
    rectl(out, dest);
    out.end();
    out.begin(EMR_MODIFYWORLDTRANSFORM)
        .f32(float(sx))
        .f32(0)
        .f32(0)
        .f32(float(sy))
        .f32(float(dest.left() - fx * sx))
        .f32(float(dest.top() - fy * sy))
        .u32(2) // MWT_LEFTMULTIPLY
        .end();
    QHash<quint32, quint32> map;
    for (const auto &[roff, size] : recs) {
        const quint32 type = qFromLittleEndian<quint32>(p + roff);
        if (type == EMR_HEADER || type == EMR_EOF)
            continue;
        QByteArray rec(p + roff, qsizetype(size));
        const int at = handleOffset(type);
        if (at >= 0 && at + 4 <= int(size)) {
            const quint32 ih = qFromLittleEndian<quint32>(rec.constData() + at);
            quint32 mapped = ih;
            // Stock handles with the high bit set are copied unchanged. Other handles are
            // renumbered into this recording's handle table, so the picture's objects cannot
            // collide with the canvas's own objects.
            if (!(ih & 0x80000000)) {
                if (createsObject(type)) {
                    if (map.contains(ih))
                        handles[int(map[ih])] = true; // re-created without delete: keep the old slot taken
                    mapped = allocHandle();
                    map[ih] = mapped;
                } else if (map.contains(ih)) {
                    mapped = map[ih];
                } else {
                    // Dropping the record avoids pointing a player at a slot that belongs to the
                    // canvas.
                    continue; // refers to an object the picture never made
                }
            }
            qToLittleEndian<quint32>(mapped, rec.data() + at);
            if (type == EMR_DELETEOBJECT && !(ih & 0x80000000)) {
                handles[int(mapped)] = false;
                map.remove(ih);
            }
        }
        out.record(rec);
    }
    out.begin(EMR_RESTOREDC).i32(-1).end();
    // Objects the picture created but never deleted are deleted after RESTOREDC, when they are no
    // longer selected, and their slots are freed for reuse.
    for (quint32 h : map) {
        out.begin(EMR_DELETEOBJECT).u32(h).end();
        handles[int(h)] = false;
    }
}
