/*
 * Draws GDI-style canvas operations (shapes, lines, text, images and nested metafiles) onto a
 * QPainter. The set* methods only store the font, pen and brush in Impl; each drawing call turns
 * them into Qt pens and brushes just before it draws, with antialiasing off and a transparent
 * background. save and restore keep this state on a stack in step with the painter's own save and
 * restore. Text is measured and placed through CanvasTextMetrics at the dpi chosen when the canvas
 * is built.
 */
#include "devices/PainterDevice.h"
#include "metafile/Canvas.h"
#include "read/EmfRecords.h"
#include "write/CanvasPlayback.h"
#include "write/CanvasText.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

namespace
{

// Maps a canvas brush style to Qt's built-in pattern; a value outside the enum falls back to
// solid.
Qt::BrushStyle qtHatch(CanvasBrushStyle s)
{
    switch (s) {
    case CanvasBrushStyle::Solid:
        return Qt::SolidPattern;
    case CanvasBrushStyle::Clear:
        return Qt::NoBrush;
    case CanvasBrushStyle::Horizontal:
        return Qt::HorPattern;
    case CanvasBrushStyle::Vertical:
        return Qt::VerPattern;
    case CanvasBrushStyle::FDiagonal:
        return Qt::FDiagPattern;
    case CanvasBrushStyle::BDiagonal:
        return Qt::BDiagPattern;
    case CanvasBrushStyle::Cross:
        return Qt::CrossPattern;
    case CanvasBrushStyle::DiagCross:
        return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

// Alpha is forced to 255, so a canvas colour always covers fully, whatever alpha it arrives with.
QColor opaque(QColor c)
{
    c.setAlpha(255);
    return c;
}

} // namespace

struct PainterCanvas::Impl {
    QPainter &p;
    int dpi;
    CanvasFont font;
    CanvasPen pen;
    CanvasBrush brush;
    QPoint position;
    struct Saved {
        CanvasFont font;
        CanvasPen pen;
        CanvasBrush brush;
        QPoint position;
    };
    // Pushed by save and popped by restore; each entry pairs with one QPainter::save.
    QVector<Saved> saved;

    Impl(QPainter &painter, int d) : p(painter), dpi(d) {}

    QPen qpen() const
    {
        if (pen.style == CanvasPenStyle::Null)
            return Qt::NoPen;
        // A width below 1 (such as 0) is drawn as 1 pixel.
        const int w = std::max(pen.width, 1);
        QPen q(opaque(pen.color), w);
        q.setCapStyle(w > 1 ? Qt::RoundCap : Qt::FlatCap);
        q.setJoinStyle(w > 1 ? Qt::RoundJoin : Qt::MiterJoin);
        // Styled pens are dashed only when one pixel wide, as GDI draws them.
        if (w == 1) {
            // Qt dash lengths are multiples of the pen width; at width 1 they are pixels, so Dash
            // is 18 on and 6 off.
            switch (pen.style) {
            case CanvasPenStyle::Dash:
                q.setDashPattern({18, 6});
                break;
            case CanvasPenStyle::Dot:
                q.setDashPattern({3, 3});
                break;
            case CanvasPenStyle::DashDot:
                q.setDashPattern({9, 6, 3, 6});
                break;
            case CanvasPenStyle::DashDotDot:
                q.setDashPattern({9, 3, 3, 3, 3, 3});
                break;
            default:
                break;
            }
        }
        return q;
    }
    QBrush qbrush() const
    {
        if (brush.style == CanvasBrushStyle::Solid || brush.style == CanvasBrushStyle::Clear)
            return QBrush(opaque(brush.color), qtHatch(brush.style));
        // The hatch index is the style's distance from Horizontal (Horizontal 0, Vertical 1 and so
        // on), so this relies on the enum keeping the hatch styles in that order.
        return QBrush(hatchTile(int(brush.style) - int(CanvasBrushStyle::Horizontal), opaque(brush.color)));
    }
    // GDI's 8 x 8 hatch patterns (the device context's), anchored at the device origin, background left
    // alone.
    static QImage hatchTile(int hatch, const QColor &fg)
    {
        return PainterDevice::hatchTile(hatch, fg, QColor());
    }
    void prepare(bool withPen, bool withBrush)
    {
        // Called before every shape because text drawing sets the painter's pen to the font
        // colour.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(withPen ? qpen() : QPen(Qt::NoPen));
        p.setBrush(withBrush ? qbrush() : QBrush(Qt::NoBrush));
        p.setBackgroundMode(Qt::TransparentMode);
    }
    // The outline rectangle of a GDI shape box (l, t, r, b exclusive), inside-frame pens drawn within it.
    QRect shapeRect(const QRect &r) const
    {
        QRect q = r.normalized();
        // A GDI box excludes its right and bottom edges, while drawRect with a 1-pixel pen covers
        // width + 1 pixels; a box (0, 0, 10, 10) becomes QRect(0, 0, 9, 9).
        q = QRect(q.left(), q.top(), q.width() - 1, q.height() - 1);
        if (pen.style == CanvasPenStyle::InsideFrame && pen.width > 1) {
            // An inside-frame pen 5 wide gives h = 2, pulling every side in by 2 so the stroke
            // stays inside the box.
            const int h = pen.width / 2;
            q.adjust(h, h, -h, -h);
        }
        return q;
    }

    void text(const QRect *clip, int x, int y, const QString &s, int align, const QVector<int> *dxIn)
    {
        const CanvasTextMetrics tm(font, dpi);
        QVector<int> dx = tm.advances(s);
        // Caller advances replace the measured ones only where both exist; a shorter list leaves
        // the remaining characters at their measured advances.
        if (dxIn)
            for (int i = 0; i < dx.size() && i < dxIn->size(); ++i)
                dx[i] = (*dxIn)[i];
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        if (clip) {
            // The clip narrows any clip already set rather than widening it; save and restore
            // below drop it again.
            p.setClipRect(*clip, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            // With a solid brush the whole clip rectangle is filled as an opaque background before
            // the text box.
            if (brush.style == CanvasBrushStyle::Solid)
                p.fillRect(*clip, opaque(brush.color));
        }
        if (brush.style == CanvasBrushStyle::Solid && !s.isEmpty())
            p.fillRect(tm.textBox(x, y, dx, align), opaque(brush.color));
        p.setFont(tm.qfont());
        p.setPen(opaque(font.color));
        const QPoint o = tm.origin(x, y, dx, align);
        int cx = o.x();
        for (qsizetype i = 0; i < s.size(); ++i) {
            qsizetype len = 1;
            // A surrogate pair is drawn as one glyph but moves the pen by both of its entries,
            // since dx holds one advance per UTF-16 unit.
            if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
                len = 2;
            p.drawText(QPoint(cx, o.y()), s.mid(i, len));
            for (qsizetype k = 0; k < len; ++k)
                cx += dx[i + k];
            i += len - 1;
        }
        p.restore();
    }
};

// The text dpi is the one given if positive, else the device's logical vertical dpi, else 96 when
// the painter has no device.
PainterCanvas::PainterCanvas(QPainter &painter, int fontDpi)
    : d(std::make_unique<Impl>(painter, fontDpi > 0        ? fontDpi
                                        : painter.device() ? painter.device()->logicalDpiY()
                                                           : 96))
{
}

PainterCanvas::~PainterCanvas() = default;

QSize PainterCanvas::size() const
{
    const QPaintDevice *dev = d->p.device();
    // An empty size when the painter has no device.
    return dev ? QSize(dev->width(), dev->height()) : QSize();
}
int PainterCanvas::fontDpi() const
{
    return d->dpi;
}
void PainterCanvas::setFont(const CanvasFont &font)
{
    d->font = font;
}
void PainterCanvas::setPen(const CanvasPen &pen)
{
    d->pen = pen;
}
void PainterCanvas::setBrush(const CanvasBrush &brush)
{
    d->brush = brush;
}
CanvasFont PainterCanvas::font() const
{
    return d->font;
}
CanvasPen PainterCanvas::pen() const
{
    return d->pen;
}
CanvasBrush PainterCanvas::brush() const
{
    return d->brush;
}

QVector<int> PainterCanvas::advances(const QString &text) const
{
    // A fresh metrics object each call, so the answer follows the font set most recently.
    return CanvasTextMetrics(d->font, d->dpi).advances(text);
}
int PainterCanvas::textAscent() const
{
    return CanvasTextMetrics(d->font, d->dpi).ascent();
}
int PainterCanvas::textDescent() const
{
    return CanvasTextMetrics(d->font, d->dpi).descent();
}

void PainterCanvas::textOut(int x, int y, const QString &text, int align, const QVector<int> *dx)
{
    d->text(nullptr, x, y, text, align, dx);
}

void PainterCanvas::textRect(const QRect &clip, int x, int y, const QString &text, int align,
                             const QVector<int> *dx)
{
    d->text(&clip, x, y, text, align, dx);
}

void PainterCanvas::rectangle(const QRect &r)
{
    d->prepare(true, true);
    d->p.drawRect(d->shapeRect(r));
}

void PainterCanvas::ellipse(const QRect &r)
{
    d->prepare(true, true);
    d->p.drawEllipse(d->shapeRect(r));
}

void PainterCanvas::roundRect(const QRect &r, int cw, int ch)
{
    d->prepare(true, true);
    // GDI's corner sizes are full ellipse diameters while Qt wants radii, so each is halved; the
    // sign is dropped.
    d->p.drawRoundedRect(d->shapeRect(r), std::abs(cw) / 2.0, std::abs(ch) / 2.0, Qt::AbsoluteSize);
}

void PainterCanvas::polygon(const QVector<QPoint> &points)
{
    if (points.isEmpty())
        return;
    d->prepare(true, true);
    // Always even-odd filling; the canvas carries no fill mode.
    d->p.drawPolygon(points.constData(), int(points.size()), Qt::OddEvenFill);
}

void PainterCanvas::polyline(const QVector<QPoint> &points)
{
    if (points.isEmpty())
        return;
    // A polyline is open, so it is drawn with the pen only.
    d->prepare(true, false);
    d->p.drawPolyline(points.constData(), int(points.size()));
}

void PainterCanvas::moveTo(int x, int y)
{
    d->position = QPoint(x, y);
}

void PainterCanvas::lineTo(int x, int y)
{
    d->prepare(true, false);
    d->p.drawLine(d->position, QPoint(x, y));
    // The end point becomes the new position, so successive lineTo calls chain.
    d->position = QPoint(x, y);
}

void PainterCanvas::fillRect(const QRect &r)
{
    // A clear brush or an empty rectangle draws nothing; otherwise only the brush is used, with no
    // outline.
    if (d->brush.style == CanvasBrushStyle::Clear || r.isEmpty())
        return;
    d->p.fillRect(r, d->qbrush());
}

void PainterCanvas::stretchDraw(const QRect &dest, const QImage &image)
{
    if (image.isNull() || dest.isEmpty())
        return;
    // The image is flattened onto white first, so transparent pixels come out white rather than
    // showing what lies beneath.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter fp(&flat);
        fp.drawImage(0, 0, image);
    }
    d->p.save();
    // Smoothing is off, so scaling repeats pixels instead of blending them.
    d->p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    d->p.drawImage(dest, flat);
    d->p.restore();
}

void PainterCanvas::stretchDraw(const QRect &dest, const Metafile &picture)
{
    if (picture.isNull() || dest.isEmpty())
        return;
    drawPictureForCanvas(d->p, picture, dest);
}

void PainterCanvas::setClipRect(const QRect &r)
{
    // The rectangle replaces any earlier clip instead of narrowing it.
    d->p.setClipRect(r, Qt::ReplaceClip);
}
void PainterCanvas::clearClip()
{
    d->p.setClipping(false);
}

void PainterCanvas::save()
{
    d->saved.append({d->font, d->pen, d->brush, d->position});
    d->p.save();
}

void PainterCanvas::restore()
{
    // A restore with nothing saved is ignored and does not call QPainter::restore, keeping the two
    // stacks matched.
    if (d->saved.isEmpty())
        return;
    const Impl::Saved s = d->saved.takeLast();
    d->font = s.font, d->pen = s.pen, d->brush = s.brush, d->position = s.position;
    d->p.restore();
}
