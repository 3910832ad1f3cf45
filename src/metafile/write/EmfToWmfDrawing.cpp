// EMF to WMF: lines, curves and shapes. Inside a path bracket they add to the
// path (output units); outside it they go out as WMF records.

#include "write/WmfWriter.h"

using enum wmf::Function;

namespace emftowmf
{

// Writes the points, already in output units, as one POLYGON record. An empty polygon writes
// nothing. The point count is a signed 16-bit field, so only the first 32767 points go in.
void WmfWriter::polygonOut(const QPolygonF &poly)
{
    if (poly.isEmpty())
        return;
    const int cnt = int(std::min<qsizetype>(poly.size(), 32767));
    out.begin(META_POLYGON).i16(qint16(cnt));
    for (int i = 0; i < cnt; ++i)
        out.i16(c16(poly[i].x())).i16(c16(poly[i].y()));
    out.end();
}

void WmfWriter::polylineOut(const QPolygonF &poly)
{
    if (poly.size() < 2)
        return;
    // POLYLINE holds at most 32767 points; longer runs continue in the next record.
    for (qsizetype s = 0; s + 1 < poly.size(); s += 32766) {
        // Each record after the first starts 32766 points on, so it begins on the previous
        // record's last point and the line stays joined. For example, 40000 points give one record
        // of points 0 to 32766 and one of 7234 points from 32766 to 39999. The loop test keeps at
        // least two points in every record.
        const int cnt = int(std::min<qsizetype>(poly.size() - s, 32767));
        out.begin(META_POLYLINE).i16(qint16(cnt));
        for (int i = 0; i < cnt; ++i)
            out.i16(c16(poly[s + i].x())).i16(c16(poly[s + i].y()));
        out.end();
    }
}

// Merges several outlines into one POLYPOLYGON record: the count of polygons, then each polygon's
// point count, then every point in order.
void WmfWriter::polyPolygonOut(const QList<QPolygonF> &polys)
{
    QList<QPolygonF> ps;
    qsizetype total = 0;
    // Outlines under two points are dropped. An outline that would bring the running total to
    // 32000 points or more is skipped, but later smaller ones can still be taken.
    for (const QPolygonF &q : polys)
        if (q.size() >= 2 && total + q.size() < 32000)
            ps.append(q), total += q.size();
    if (ps.isEmpty())
        return;
    // A lone surviving outline goes out as a plain POLYGON.
    if (ps.size() == 1) {
        polygonOut(ps[0]);
        return;
    }
    out.begin(META_POLYPOLYGON).i16(qint16(ps.size()));
    for (const QPolygonF &q : ps)
        out.i16(qint16(q.size()));
    for (const QPolygonF &q : ps)
        for (const QPointF &pp : q)
            out.i16(c16(pp.x())).i16(c16(pp.y()));
    out.end();
}

// A logical shape under the full mapping: a shape record when the mapping
// keeps axes, else its outline as a polygon.
void WmfWriter::shape(Shape type, const QRectF &logical, const QSizeF &corner)
{
    // Inside a path bracket the shape is built in logical units and then the whole path is mapped,
    // so rotation or shear bends the outline. The corner size is halved because addRoundedRect
    // takes radii.
    if (path) {
        QPainterPath s;
        if (type == Rectangle)
            s.addRect(logical);
        else if (type == Ellipse)
            s.addEllipse(logical);
        else
            s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
        path->addPath(full.map(s));
        return;
    }
    // When the mapping keeps the axes, the mapped box is drawn by the matching record. WMF
    // parameters are written in reverse order, so ROUNDRECT takes the corner height, then the
    // corner width, then bottom, right, top and left. The corner sizes are scaled rather than
    // mapped, since they are lengths.
    if (axisAligned()) {
        // Only the two corners are mapped. normalized() puts them back in order when the mapping
        // mirrors an axis.
        const QRectF r = QRectF(full.map(logical.topLeft()), full.map(logical.bottomRight())).normalized();
        if (type == Rectangle)
            rectRecord(META_RECTANGLE, r);
        else if (type == Ellipse)
            rectRecord(META_ELLIPSE, r);
        else
            out.begin(META_ROUNDRECT)
                .i16(c16(corner.height() * yScale()))
                .i16(c16(corner.width() * xScale()))
                .i16(c16(r.bottom()))
                .i16(c16(r.right()))
                .i16(c16(r.top()))
                .i16(c16(r.left()))
                .end();
        return;
    }
    // A mapping that turns the axes has no matching record, so the mapped outline is flattened and
    // each subpath goes out as a POLYGON.
    QPainterPath s;
    if (type == Rectangle)
        s.addRect(logical);
    else if (type == Ellipse)
        s.addEllipse(logical);
    else
        s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
    for (const QPolygonF &poly : full.map(s).toSubpathPolygons())
        polygonOut(poly);
}

// Flattens a chain of cubic Béziers that begins at start and takes ctl in triples. One or two
// control points left after the last full triple are ignored. All the segments continue one
// subpath, so the first polygon is the whole curve.
QPolygonF WmfWriter::bezierFlatten(const QPointF &start, const QPolygonF &ctl) const
{
    QPainterPath b(start);
    for (qsizetype i = 0; i + 2 < ctl.size(); i += 3)
        b.cubicTo(ctl[i], ctl[i + 1], ctl[i + 2]);
    const QList<QPolygonF> polys = b.toSubpathPolygons();
    // Fewer than three control points draw nothing but the start point.
    return polys.isEmpty() ? QPolygonF{start} : polys.first();
}

// ARCTO and ANGLEARC: a line from the current position through the arc's
// points (output units); the current position moves to its end.
void WmfWriter::lineThroughArc(const QPainterPath &devArc)
{
    // The current position is put in front of the arc's points, which are already in output units,
    // so a straight segment joins it to the arc's start.
    QPolygonF line{curPos};
    for (const QPolygonF &q : devArc.toSubpathPolygons())
        line += q;
    if (path) {
        pathFrom(curPos);
        for (qsizetype i = 1; i < line.size(); ++i)
            path->lineTo(line[i]);
    } else {
        polylineOut(line);
    }
    curPos = line.last();
    // A WMF POLYLINE neither uses nor moves the current position. Outside a path, the MOVETO
    // brings the WMF's position to the arc's end as well.
    if (!path)
        out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
}

void WmfWriter::setPixel(const QPointF &p, const QColor &c)
{
    // A pixel is drawn at once, path bracket or not.
    const QPointF d = pt(p);
    // The coordinates go y first, since WMF record parameters are stored in reverse.
    out.begin(META_SETPIXEL).u32(emf::toColorRef(c)).i16(c16(d.y())).i16(c16(d.x())).end();
}

void WmfWriter::moveTo(const QPointF &p)
{
    // curPos is kept in output units, the same space as the path and the records.
    curPos = pt(p);
    if (path)
        path->moveTo(curPos);
    else
        out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
}

void WmfWriter::lineTo(const QPointF &p)
{
    const QPointF to = pt(p);
    if (path) {
        pathFrom(curPos);
        path->lineTo(to);
    } else {
        out.begin(META_LINETO).i16(c16(to.y())).i16(c16(to.x())).end();
    }
    curPos = to;
}

void WmfWriter::arc(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    arcShape(Arc, ltrb, start, end);
}

void WmfWriter::arcTo(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    arcShape(ArcTo, ltrb, start, end);
}

void WmfWriter::chord(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    arcShape(Chord, ltrb, start, end);
}

void WmfWriter::pie(const QRectF &ltrb, const QPointF &start, const QPointF &end)
{
    arcShape(Pie, ltrb, start, end);
}

// Shared by arc, arcTo, chord and pie. ltrb is the bounding box in logical units, and s and e are
// the points that fix the start and end radials.
void WmfWriter::arcShape(ArcKind type, const QRectF &ltrb, const QPointF &s, const QPointF &e)
{
    const QRectF logical = ltrb.normalized();
    // As the viewer counts it: on the output under a mapping that keeps axes (mirrored or
    // not), in logical units under one that turns them.
    const bool clockwise = arcDirection == gdi::AD_CLOCKWISE;
    // The direct record is used only where WMF can draw the shape as it is. That means the axes
    // are kept without mirroring (both scales positive), there is no path bracket, and the shape
    // is not ARCTO, which must also draw a line and move the position.
    if (axisAligned() && !path && type != ArcTo && full.m11() > 0 && full.m22() > 0) {
        const QRectF r = box(ltrb);
        // WMF arcs run counter-clockwise: a clockwise one is the way back from its end.
        const QPointF ds = pt(clockwise ? e : s), de = pt(clockwise ? s : e);
        const quint16 fn = type == Arc ? META_ARC : type == Chord ? META_CHORD : META_PIE;
        // Parameters are in reverse: end point, start point, then the box's bottom, right, top and
        // left.
        out.begin(fn)
            .i16(c16(de.y()))
            .i16(c16(de.x()))
            .i16(c16(ds.y()))
            .i16(c16(ds.x()))
            .i16(c16(r.bottom()))
            .i16(c16(r.right()))
            .i16(c16(r.top()))
            .i16(c16(r.left()))
            .end();
        return;
    }
    // From the start radial to the end radial (y down), flattened; a mirroring mapping turns
    // the output's counter-clockwise into the logical clockwise.
    const bool logicalClockwise = clockwise != (axisAligned() && full.determinant() < 0);
    const QPointF c = logical.center();
    // Gives the angle of a radial in the degrees QPainterPath uses for an ellipse. y is negated
    // because it grows downward. Each offset is scaled by the other side of the box, so a point on
    // the ellipse gets its parameter angle. In a square box, a point right of the centre gives 0
    // and one above it gives 90.
    auto ang = [&](const QPointF &q) {
        return std::atan2(-(q.y() - c.y()) * logical.width(), (q.x() - c.x()) * logical.height()) * 180 /
               M_PI;
    };
    const double a0 = ang(s);
    double sweep = ang(e) - a0;
    // The sweep is turned to the chosen direction. Start 90 and end 0 give -90, which is kept when
    // clockwise and becomes 270 otherwise. Equal start and end angles sweep a full turn either
    // way.
    if (logicalClockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    QPainterPath arc;
    arc.arcMoveTo(logical, a0);
    arc.arcTo(logical, a0, sweep);
    // A chord closes straight back to the arc's start; a pie runs to the centre and then closes.
    if (type == Chord)
        arc.closeSubpath();
    if (type == Pie) {
        arc.lineTo(c);
        arc.closeSubpath();
    }
    // Mapping after the curve is built lets rotation and shear bend it.
    QPainterPath dev = full.map(arc);
    // ARCTO: a line from the current position to the arc, the arc, and on from its end.
    if (type == ArcTo) {
        lineThroughArc(dev);
    } else if (path) {
        path->addPath(dev);
    } else {
        // Arcs stay open as polylines, while chords and pies are filled as polygons.
        for (const QPolygonF &poly : dev.toSubpathPolygons()) {
            if (type == Arc)
                polylineOut(poly);
            else
                polygonOut(poly);
        }
    }
}

void WmfWriter::polygon(const QPolygonF &pts)
{
    if (pts.isEmpty())
        return;
    const QPolygonF poly = full.map(pts);
    // Inside a path the outline is closed, so a later fill treats it as one figure.
    if (path) {
        path->addPolygon(poly);
        path->closeSubpath();
    } else {
        polygonOut(poly);
    }
}

void WmfWriter::polyline(const QPolygonF &pts)
{
    if (pts.isEmpty())
        return;
    const QPolygonF poly = full.map(pts);
    // Inside a path the line stays an open subpath.
    if (path)
        path->addPolygon(poly);
    else
        polylineOut(poly);
}

// POLYBEZIER: the first point starts the curve.
void WmfWriter::polyBezier(const QPolygonF &pts)
{
    if (pts.isEmpty())
        return;
    const QPolygonF poly = full.map(pts);
    // The control points follow the start in triples, and the flattened curve goes out as a
    // polyline.
    const QPolygonF flat = bezierFlatten(poly.first(), poly.mid(1));
    if (path)
        path->addPolygon(flat);
    else
        polylineOut(flat);
}

// POLYBEZIERTO, POLYLINETO: from the current position.
void WmfWriter::polyBezierTo(const QPolygonF &pts)
{
    // pts are mapped, but curPos is already in output units, so it joins the flattened chain as it
    // is.
    if (!pts.isEmpty())
        polyTo(bezierFlatten(curPos, full.map(pts)));
}

void WmfWriter::polylineTo(const QPolygonF &pts)
{
    if (!pts.isEmpty())
        polyTo(QPolygonF{curPos} + full.map(pts));
}

// flat starts at the current position, so path segments begin at index 1. Outside a path, the
// MOVETO leaves the WMF's position on the last point.
void WmfWriter::polyTo(const QPolygonF &flat)
{
    if (path) {
        pathFrom(curPos);
        for (qsizetype i = 1; i < flat.size(); ++i)
            path->lineTo(flat[i]);
    } else {
        polylineOut(flat);
        out.begin(META_MOVETO).i16(c16(flat.last().y())).i16(c16(flat.last().x())).end();
    }
    curPos = flat.last();
}

// Each line becomes its own open subpath or POLYLINE, and polylineOut drops lines of under two
// points.
void WmfWriter::polyPolyline(const QVector<QPolygonF> &lines)
{
    if (path) {
        for (const QPolygonF &q : lines)
            path->addPolygon(full.map(q));
    } else {
        for (const QPolygonF &q : lines)
            polylineOut(full.map(q));
    }
}

void WmfWriter::polyPolygon(const QVector<QPolygonF> &logical)
{
    QList<QPolygonF> polys;
    for (const QPolygonF &q : logical)
        polys.append(full.map(q));
    // The outlines are mapped first. Inside a path each one is closed separately; outside a path
    // they are merged by polyPolygonOut.
    if (path) {
        for (const QPolygonF &q : polys) {
            path->addPolygon(q);
            path->closeSubpath();
        }
    } else {
        polyPolygonOut(polys);
    }
}

// POLYDRAW: the point types decide.
void WmfWriter::polyDraw(const QPolygonF &pts, const QVector<quint8> &types)
{
    if (pts.isEmpty())
        return;
    const QPolygonF poly = full.map(pts);
    // The drawing starts at the current position, so the first line or curve segment joins it.
    QPainterPath d(curPos);
    for (qsizetype i = 0; i < poly.size(); ++i) {
        // types is read at every index of pts, so it needs at least as many entries.
        const quint8 t = types[i];
        if ((t & 6) == 6 && i + 2 < poly.size()) {
            d.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
            i += 2;
        } else if ((t & 6) == 2) {
            d.lineTo(poly[i]);
        } else {
            d.moveTo(poly[i]);
        }
        // Bit 1 closes the figure after its point.
        if (t & 1)
            d.closeSubpath();
    }
    if (path)
        path->addPath(d);
    else
        for (const QPolygonF &q : d.toSubpathPolygons())
            polylineOut(q);
    // The current position follows the end of the built path.
    curPos = d.currentPosition();
}

// ANGLEARC: a line to the arc's start, then the arc, counter-clockwise.
void WmfWriter::angleArc(const QPointF &c, double r, double startDeg, double sweepDeg)
{
    const double a0 = finite(startDeg), sweep = finite(sweepDeg);
    // The box is the square of side 2r around c. QPainterPath turns counter-clockwise for a
    // positive sweep.
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath arc;
    arc.arcMoveTo(box, a0);
    arc.arcTo(box, a0, sweep);
    lineThroughArc(full.map(arc));
}

void WmfWriter::solidFill(const QPolygonF &logical, const QColor &c)
{
    // The fill uses a temporary solid brush and no pen, and it bypasses any path bracket.
    EmfObject brush;
    brush.kind = EmfObject::Brush, brush.style = gdi::BS_SOLID, brush.color = emf::toColorRef(c);
    withoutPen([&] {
        emitBrush(brush);
        polygonOut(full.map(logical));
    });
    // The brush the EMF has selected, or the stock white brush when there is none, is selected
    // again so later fills do not keep the fill colour.
    emitBrush(haveSelBrush ? selBrush : objectAt(emf::StockObjectFlag | gdi::WHITE_BRUSH));
}

// GRADIENT_FILL_RECT_H/V: the bands the viewer draws, up to 64 across.
void WmfWriter::gradientRectangle(const QRectF &r, const QColor &c0, const QColor &c1, bool vertical)
{
    constexpr int MaxBands = 64;
    const QRectF outRect = full.mapRect(r);
    const double across = !vertical ? outRect.width() : outRect.height();
    // The band count follows the output size across. 10 pixels give 10 bands of one pixel, 200
    // pixels give 64 bands of 3.125, and less than one pixel gives one band.
    const int bands = int(std::clamp(std::ceil(across), 1.0, double(MaxBands)));
    // The warning is only given when something is lost: more than 64 pixels across with two
    // different colours.
    if (across > MaxBands && c0 != c1)
        warnOnce(QStringLiteral("a colour gradient %1 pixels across went out as %2 bands of solid colour "
                                "(a Windows metafile has no gradients)")
                     .arg(qint64(std::ceil(across)))
                     .arg(MaxBands));
    for (int k = 0; k < bands; ++k) {
        // Each band takes the colour at its middle. With 10 bands and red going from 0 to 255,
        // band 0 has tm 0.05 and red 12.
        const double t0 = double(k) / bands, t1 = double(k + 1) / bands, tm = (t0 + t1) / 2;
        const QColor c(int(c0.red() + (c1.red() - c0.red()) * tm),
                       int(c0.green() + (c1.green() - c0.green()) * tm),
                       int(c0.blue() + (c1.blue() - c0.blue()) * tm));
        // Bands are cut in logical units and mapped by solidFill, so a turned rectangle gives
        // turned bands.
        const QRectF band = !vertical ? QRectF(QPointF(r.left() + r.width() * t0, r.top()),
                                               QPointF(r.left() + r.width() * t1, r.bottom()))
                                      : QRectF(QPointF(r.left(), r.top() + r.height() * t0),
                                               QPointF(r.right(), r.top() + r.height() * t1));
        solidFill(QPolygonF(band), c);
    }
}

// GRADIENT_FILL_TRIANGLE: flat in the mean colour of its corners, as the viewer draws it.
void WmfWriter::gradientTriangle(const std::array<QPointF, 3> &p, const std::array<QColor, 3> &c)
{
    if (c[0] != c[1] || c[1] != c[2])
        warnOnce(QStringLiteral("a triangle's colour gradient went out in the mean colour of its corners "
                                "(a Windows metafile has no gradients)"));
    // The integer mean rounds down: corners with red 255, 0 and 0 give 85.
    solidFill(QPolygonF({p[0], p[1], p[2]}), QColor((c[0].red() + c[1].red() + c[2].red()) / 3,
                                                    (c[0].green() + c[1].green() + c[2].green()) / 3,
                                                    (c[0].blue() + c[1].blue() + c[2].blue()) / 3));
}

} // namespace emftowmf
