/*
 * Draws lines, polylines, Béziers, boxes, arcs, pixels and gradient fills, converting logical
 * points to output coordinates with toOut. Outside a path bracket, each result goes to
 * strokeOutput or fillOutput. Inside a bracket it is appended to m_path, either as a separate
 * figure (strokeFigure, drawShape, arc) or as a continuation of the open figure from the current
 * position (strokeFromCurrent, addToPath); m_pathOpen tells which applies. m_dc.currentPos stays
 * in logical units and is advanced by the calls that draw from it. For axis-aligned mappings,
 * outputBox first rounds boxes to whole output coordinates; otherwise the logical shape is built
 * and then mapped whole.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"

#include <QtMath>
#include <cmath>

using namespace gdisupport;

// ---------------------------------------------------------------- lines

void GdiContext::addToPath(const QPainterPath &outPath, bool connect)
{
    // The first connected piece after a break opens a figure at its own start point. Later pieces
    // skip that point, because it is where the previous piece ended.
    if (connect && !m_pathOpen) {
        // outPath starts at the current position as it was before the record
        if (outPath.elementCount() > 0)
            m_path.moveTo(outPath.elementAt(0).x, outPath.elementAt(0).y);
        m_pathOpen = true;
    }
    if (connect) {
        // continue the open figure with outPath's elements (first element is its start)
        for (int i = 1; i < outPath.elementCount(); ++i) {
            const QPainterPath::Element e = outPath.elementAt(i);
            if (e.type == QPainterPath::LineToElement)
                m_path.lineTo(e.x, e.y);
            else if (e.type == QPainterPath::CurveToElement && i + 2 < outPath.elementCount()) {
                const auto c2 = outPath.elementAt(i + 1), ep = outPath.elementAt(i + 2);
                m_path.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(ep.x, ep.y));
                i += 2;
            } else if (e.type == QPainterPath::MoveToElement)
                m_path.moveTo(e.x, e.y);
        }
    } else {
        // A separate figure ends the open one, so the next connected piece opens a new figure.
        m_path.addPath(outPath);
        m_pathOpen = false;
    }
}

void GdiContext::moveTo(const QPointF &p)
{
    m_dc.currentPos = p;
    // moveTo draws nothing, but inside a path it breaks the figure so that the next line starts a
    // new one.
    if (m_inPath)
        m_pathOpen = false;
}

void GdiContext::lineTo(const QPointF &p)
{
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    path.lineTo(toOut(p));
    // The position is advanced before drawing and stays in logical units.
    m_dc.currentPos = p;
    strokeFromCurrent(path);
}

// The points as one open figure in output coordinates.
QPainterPath GdiContext::outputPolyline(const QPolygonF &pts) const
{
    QPainterPath path;
    path.moveTo(toOut(pts[0]));
    for (int i = 1; i < pts.size(); ++i)
        path.lineTo(toOut(pts[i]));
    return path;
}

// A figure of its own: stroked, or added to the open path as a separate figure.
void GdiContext::strokeFigure(const QPainterPath &path)
{
    if (m_inPath) {
        m_path.addPath(path);
        m_pathOpen = false;
    } else {
        strokeOutput(path);
    }
}

// A figure drawn on from the current position: stroked, or continuing the open path's figure.
void GdiContext::strokeFromCurrent(const QPainterPath &path)
{
    if (m_inPath)
        addToPath(path, true);
    else
        strokeOutput(path);
}

void GdiContext::polyline(const QPolygonF &pts)
{
    if (pts.size() < 2 || tooMany(pts.size()))
        return;
    QPainterPath path = outputPolyline(pts);
    strokeFigure(path);
}

void GdiContext::polylineTo(const QPolygonF &pts)
{
    // One point is enough, since the line starts at the current position.
    if (pts.isEmpty() || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    for (const QPointF &p : pts)
        path.lineTo(toOut(p));
    m_dc.currentPos = pts.last();
    strokeFromCurrent(path);
}

void GdiContext::polygon(const QPolygonF &pts)
{
    if (pts.size() < 2 || tooMany(pts.size()))
        return;
    QPainterPath path = outputPolyline(pts);
    // The figure is closed before drawing, so both the fill and the outline include the edge back
    // to the first point.
    path.closeSubpath();
    drawShape(path, true, true);
}

void GdiContext::polyPolyline(const QVector<QPolygonF> &lines)
{
    // The total is counted in qint64 so that a large sum cannot wrap before tooMany sees it.
    qint64 total = 0;
    for (const auto &l : lines)
        total += l.size();
    if (tooMany(total))
        return;
    QPainterPath path;
    for (const auto &l : lines) {
        // A short polyline is skipped while the rest still draw, all as subpaths of one figure.
        if (l.size() < 2)
            continue;
        path.moveTo(toOut(l[0]));
        for (int i = 1; i < l.size(); ++i)
            path.lineTo(toOut(l[i]));
    }
    strokeFigure(path);
}

void GdiContext::polyPolygon(const QVector<QPolygonF> &polys)
{
    qint64 total = 0;
    for (const auto &l : polys)
        total += l.size();
    if (tooMany(total))
        return;
    QPainterPath path;
    for (const auto &l : polys) {
        if (l.size() < 2)
            continue;
        path.moveTo(toOut(l[0]));
        for (int i = 1; i < l.size(); ++i)
            path.lineTo(toOut(l[i]));
        path.closeSubpath();
    }
    drawShape(path, true, true);
}

void GdiContext::polyBezier(const QPolygonF &pts)
{
    // The points are a start point followed by three points per curve. Leftover points are
    // dropped, so 6 points give one curve and the last two are ignored.
    if (pts.size() < 4 || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(pts[0]));
    for (int i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
    strokeFigure(path);
}

void GdiContext::polyBezierTo(const QPolygonF &pts)
{
    if (pts.size() < 3 || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    int i = 0;
    for (; i + 2 < pts.size(); i += 3)
        path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
    // After the loop, i is just past the last full triple, so pts[i - 1] is the end of the last
    // curve drawn: 5 points give i = 3 and pts[2]. The size check keeps i at least 3.
    m_dc.currentPos = pts[i - 1];
    strokeFromCurrent(path);
}

void GdiContext::polyDraw(const QPolygonF &pts, const QVector<quint8> &types)
{
    if (pts.size() != types.size() || tooMany(pts.size()))
        return;
    QPainterPath path;
    path.moveTo(toOut(m_dc.currentPos));
    QPointF figureStart = m_dc.currentPos;
    for (int i = 0; i < pts.size(); ++i) {
        const quint8 t = types[i];
        // The low bit is the close flag; masking it off leaves the point type.
        switch (t & ~1) {
        case 6: // PT_MOVETO
            path.moveTo(toOut(pts[i]));
            figureStart = pts[i];
            m_dc.currentPos = pts[i];
            break;
        case 2: // PT_LINETO
            path.lineTo(toOut(pts[i]));
            m_dc.currentPos = pts[i];
            break;
        case 4: // PT_BEZIERTO
            // A Bézier without two more points after it is skipped, and the loop goes on.
            if (i + 2 < pts.size()) {
                path.cubicTo(toOut(pts[i]), toOut(pts[i + 1]), toOut(pts[i + 2]));
                m_dc.currentPos = pts[i + 2];
                i += 2;
            }
            break;
        default:
            break;
        }
        // The check uses types[i] rather than t because after a Bézier, i points at the curve's
        // last point, whose flag decides. Closing returns the current position to the figure's
        // start, and the flag on a move is ignored.
        if ((types[i] & 1) && (t & ~1) != 6) { // PT_CLOSEFIGURE
            path.closeSubpath();
            m_dc.currentPos = figureStart;
        }
    }
    // The whole record becomes one separate figure, even though it starts at the current position.
    strokeFigure(path);
}

// ---------------------------------------------------------------- shapes

void GdiContext::drawShape(const QPainterPath &outPath, bool closed, bool fill)
{
    // Inside a path the shape is only recorded; fill and stroke wait for fillPath and its
    // siblings.
    if (m_inPath) {
        m_path.addPath(outPath);
        m_pathOpen = false;
        return;
    }
    // The shape is filled first, so the outline lies on top.
    if (fill) {
        QPainterPath f = outPath;
        f.setFillRule(fillRule());
        fillOutput(f, m_dc.brush);
    }
    Q_UNUSED(closed);
    strokeOutput(outPath);
}

QRectF GdiContext::outputBox(const QRectF &ltrb, bool *ok) const
{
    // Rotated or sheared mappings get no box; callers then map the logical shape instead.
    if (!axisAligned()) {
        *ok = false;
        return {};
    }
    *ok = true;
    // Corners are rounded by toOut and then sorted, since a mirrored mapping swaps them.
    const QPointF a = toOut(ltrb.topLeft()), b = toOut(ltrb.bottomRight());
    double l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
    double t = std::min(a.y(), b.y()), bo = std::max(a.y(), b.y());
    // GDI leaves the right and bottom edge out of boxes in the compatible mode; a wide
    // pen is centred on the full box.
    bool nullPen = false;
    const DevicePen pen = devicePen(&nullPen);
    // With an identity mapping, a logical box of 0..10 and a thin pen gives 0..9 on both axes.
    if (m_dc.graphicsMode == gdi::GM_COMPATIBLE && (nullPen || pen.width <= 1)) {
        r -= 1;
        bo -= 1;
    }
    // PS_INSIDEFRAME keeps a wide pen inside the box.
    if (m_dc.pen.kind() == gdi::PS_INSIDEFRAME) {
        const double w = m_dc.pen.width * penScale();
        if (w > 1.5) {
            // A 5-wide pen gives h = 2, so a box of 0..20 becomes 2..18: the left edge moves by 2
            // and the right edge by 5 - 2 - 1 = 2.
            const double h = std::floor(w / 2);
            l += h;
            t += h;
            r -= w - h - 1;
            bo -= w - h - 1;
        }
    }
    // A box that shrinks past itself collapses to zero size rather than turning over.
    if (r < l)
        r = l;
    if (bo < t)
        bo = t;
    return QRectF(QPointF(l, t), QPointF(r, bo));
}

void GdiContext::rectangle(const QRectF &ltrb)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        path.addRect(box);
    } else {
        QPainterPath lp;
        lp.addRect(ltrb.normalized());
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

void GdiContext::roundRect(const QRectF &ltrb, const QSizeF &corner)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        const double sx = std::fabs(m_toOutput.m11()), sy = std::fabs(m_toOutput.m22());
        // Corner sizes are scaled per axis, halved to radii and capped at half the box: a 20 x 10
        // corner at scale 2 gives radii of 20 and 10.
        const double rx = std::min(box.width() / 2, std::fabs(corner.width()) * sx / 2);
        const double ry = std::min(box.height() / 2, std::fabs(corner.height()) * sy / 2);
        path.addRoundedRect(box, rx, ry);
    } else {
        QPainterPath lp;
        // Here the radii are in logical units, and the rounded box is mapped afterwards.
        lp.addRoundedRect(ltrb.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

void GdiContext::ellipse(const QRectF &ltrb)
{
    bool ok;
    const QRectF box = outputBox(ltrb, &ok);
    QPainterPath path;
    if (ok) {
        path.addEllipse(box);
    } else {
        QPainterPath lp;
        lp.addEllipse(ltrb.normalized());
        path = toOut(lp);
    }
    drawShape(path, true, true);
}

// closeKind: 0 open arc, 1 chord, 2 pie. connectFromCurrent: ArcTo's line from the current position.
QPainterPath GdiContext::arcPath(const QRectF &ltrb, const QPointF &start, const QPointF &end, int closeKind,
                                 bool connectFromCurrent)
{
    bool ok = false;
    QRectF box;
    QPointF s, e;
    // Any direction value other than clockwise draws counterclockwise.
    bool ccw = m_dc.arcDirection != gdi::AD_CLOCKWISE;
    // Only the compatible mode uses the rounded output box. The advanced mode, like any rotated
    // mapping, builds the arc in logical units and maps it at the end.
    if (m_dc.graphicsMode == gdi::GM_COMPATIBLE)
        box = outputBox(ltrb, &ok);
    if (ok) {
        s = toOut(start);
        e = toOut(end);
    } else {
        box = ltrb.normalized();
        s = start;
        e = end;
    }
    const QPointF c = box.center();
    // Radii are kept above zero so that a flat box cannot cause a division by zero below.
    const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
    // Dividing by the radii places the angle on the ellipse. The y term is negated because Qt's
    // arc angles run counterclockwise while y points down.
    const double a0 = qRadiansToDegrees(std::atan2(-(s.y() - c.y()) / ry, (s.x() - c.x()) / rx));
    const double a1 = qRadiansToDegrees(std::atan2(-(e.y() - c.y()) / ry, (e.x() - c.x()) / rx));
    double sweep = a1 - a0;
    // Counterclockwise from 90 to 0 degrees gives -90, which is raised to 270, and equal angles
    // give a full 360. Clockwise keeps -90 and turns equal angles into -360.
    if (ccw) {
        while (sweep <= 0)
            sweep += 360;
        while (sweep > 360)
            sweep -= 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
        while (sweep < -360)
            sweep += 360;
    }
    QPainterPath p;
    if (closeKind == 2) {
        // A pie runs from the centre out to the arc and back.
        p.moveTo(c);
        p.arcTo(box, a0, sweep);
        p.closeSubpath();
    } else {
        if (connectFromCurrent) {
            // The current position is mapped only when the box is in output units, so that the
            // line lies in the same space as the arc.
            p.moveTo(ok ? toOut(m_dc.currentPos) : m_dc.currentPos);
            QPainterPath tmp;
            tmp.arcMoveTo(box, a0);
            p.lineTo(tmp.currentPosition());
        } else {
            p.arcMoveTo(box, a0);
        }
        p.arcTo(box, a0, sweep);
        if (closeKind == 1)
            p.closeSubpath();
    }
    if (connectFromCurrent) {
        QPainterPath tmp;
        tmp.arcMoveTo(box, a0 + sweep);
        const QPointF endPt = tmp.currentPosition();
        // The new current position is the arc's end, mapped back to logical units when the path is
        // already in output units.
        m_dc.currentPos = ok ? m_toOutput.inverted().map(endPt) : endPt;
    }
    // In the logical case the whole path is mapped now.
    return ok ? p : toOut(p);
}

void GdiContext::arc(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    const QPainterPath p = arcPath(ltrb, start, end, 0, false);
    // Arc makes a separate figure, while ArcTo below continues the open one.
    if (m_inPath) {
        m_path.addPath(p);
        m_pathOpen = false;
    } else {
        strokeOutput(p);
    }
}

void GdiContext::arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    const QPainterPath p = arcPath(ltrb, start, end, 0, true);
    if (m_inPath)
        addToPath(p, true);
    else
        strokeOutput(p);
}

void GdiContext::chord(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    drawShape(arcPath(ltrb, start, end, 1, false), true, true);
}

void GdiContext::pie(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    drawShape(arcPath(ltrb, start, end, 2, false), true, true);
}

void GdiContext::angleArc(const QPointF &c, double r, double startDeg, double sweepDeg)
{
    if (!std::isfinite(r) || !std::isfinite(startDeg) || !std::isfinite(sweepDeg))
        return;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath p;
    // The arc is built in logical units from the current position, with a line to the arc's start,
    // and mapped as a whole afterwards.
    p.moveTo(m_dc.currentPos);
    QPainterPath tmp;
    tmp.arcMoveTo(box, startDeg);
    p.lineTo(tmp.currentPosition());
    // Sweeps are capped at ten turns in either direction.
    sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
    p.arcTo(box, startDeg, sweepDeg);
    m_dc.currentPos = p.currentPosition();
    const QPainterPath out = toOut(p);
    if (m_inPath)
        addToPath(out, true);
    else
        strokeOutput(out);
}

void GdiContext::setPixel(const QPointF &p, const QColor &c)
{
    if (!m_graphics)
        return;
    const QPointF o = toOut(p);
    // A pixel becomes a square the size of the device scale, rounded and at least 1: a scale of 3
    // gives a 3 x 3 square.
    const double s = std::max(1.0, rnd(deviceScale()));
    QPainterPath path;
    path.addRect(QRectF(o, QSizeF(s, s)));
    DeviceBrush b;
    b.color = c;
    // This is always a plain copy, whatever the DC's raster operation.
    m_device.fillPath(path, b, R2_COPYPEN);
}

// GRADIENT_FILL_RECT_H / _V, drawn as bands: no more bands than output pixels across
// the rectangle, none when it is off the device.
void GdiContext::gradientRectangle(const QRectF &r, const QColor &c0, const QColor &c1, bool vertical)
{
    using namespace gdi;
    if (!drawsPixels())
        return; // no text in it
    const QRectF deviceArea = m_device.bounds();
    const QRectF outRect = logicalToOutput().mapRect(r);
    // A device with empty bounds skips this cull.
    if (deviceArea.width() > 0 && deviceArea.height() > 0 && !outRect.intersects(deviceArea))
        return;
    const double across = !vertical ? outRect.width() : outRect.height();
    // The band count follows the output size across the rectangle: 10.3 pixels give 11 bands, 200
    // give 64, and zero gives 1.
    const int bands = int(std::clamp(std::ceil(across), 1.0, 64.0));
    const GdiBrush keep = m_dc.brush;
    const int keepPen = m_dc.pen.style;
    // A null pen keeps the band edges from being outlined; the pen style and brush are put back
    // after the loop.
    m_dc.pen.style = PS_NULL;
    for (int k = 0; k < bands; ++k) {
        const double t0 = double(k) / bands, t1 = double(k + 1) / bands, tm = (t0 + t1) / 2;
        // Each band takes the colour at its midpoint, so with 4 bands the first uses t = 0.125.
        const QColor c(int(c0.red() + (c1.red() - c0.red()) * tm),
                       int(c0.green() + (c1.green() - c0.green()) * tm),
                       int(c0.blue() + (c1.blue() - c0.blue()) * tm));
        m_dc.brush = gdi::solidBrush(c);
        QRectF band = !vertical ? QRectF(QPointF(r.left() + r.width() * t0, r.top()),
                                         QPointF(r.left() + r.width() * t1, r.bottom()))
                                : QRectF(QPointF(r.left(), r.top() + r.height() * t0),
                                         QPointF(r.right(), r.top() + r.height() * t1));
        // Each band is filled with the current brush through patBlt.
        patBlt(band, PATCOPY);
    }
    m_dc.brush = keep;
    m_dc.pen.style = keepPen;
}

// GRADIENT_FILL_TRIANGLE: flat, in the mean colour of the corners.
void GdiContext::gradientTriangle(const std::array<QPointF, 3> &p, const std::array<QColor, 3> &c)
{
    using namespace gdi;
    if (!drawsPixels())
        return;
    const GdiBrush keep = m_dc.brush;
    const int keepPen = m_dc.pen.style;
    m_dc.pen.style = PS_NULL;
    // This is an integer mean per channel: reds of 255, 0 and 0 give 85.
    m_dc.brush = gdi::solidBrush(QColor((c[0].red() + c[1].red() + c[2].red()) / 3,
                                        (c[0].green() + c[1].green() + c[2].green()) / 3,
                                        (c[0].blue() + c[1].blue() + c[2].blue()) / 3));
    // With the pen nulled, polygon only fills when it is outside a path.
    polygon(QPolygonF({p[0], p[1], p[2]}));
    m_dc.brush = keep;
    m_dc.pen.style = keepPen;
}
