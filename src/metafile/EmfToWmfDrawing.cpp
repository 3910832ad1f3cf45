// EMF to WMF: lines, curves and shapes. Inside a path bracket they add to the
// path (output units); outside it they go out as WMF records.

#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::polygonOut(const QPolygonF &poly)
{
    // An empty polygon writes no record at all, so callers may pass the result of a failed read
    // straight through.
    if (poly.isEmpty())
        return;
    // The point count is a signed 16-bit field, so a polygon longer than 32767 points is cut short
    // and the rest of its points are not written.
    const int cnt = int(std::min<qsizetype>(poly.size(), 32767));
    out.begin(META_POLYGON).i16(qint16(cnt));
    for (int i = 0; i < cnt; ++i)
        out.i16(c16(poly[i].x())).i16(c16(poly[i].y()));
    out.end();
}

void Converter::polylineOut(const QPolygonF &poly)
{
    // Fewer than two points cannot make a line. A single point writes nothing.
    if (poly.size() < 2)
        return;
    // POLYLINE holds at most 32767 points; longer runs continue in the next record.
    for (qsizetype s = 0; s + 1 < poly.size(); s += 32766) {
        // Each record after the first starts again at the last point of the one before, so the
        // pieces join. For 40000 points, the first record holds points 0 to 32766 and the second
        // holds points 32766 to 39999.
        const int cnt = int(std::min<qsizetype>(poly.size() - s, 32767));
        out.begin(META_POLYLINE).i16(qint16(cnt));
        for (int i = 0; i < cnt; ++i)
            out.i16(c16(poly[s + i].x())).i16(c16(poly[s + i].y()));
        out.end();
    }
}

void Converter::polyPolygonOut(const QList<QPolygonF> &polys)
{
    // A polygon is kept only while the running total stays under 32000 points. A polygon that
    // would reach that total is skipped, while a smaller one after it may still fit. Polygons
    // under two points are dropped.
    QList<QPolygonF> ps;
    qsizetype total = 0;
    for (const QPolygonF &q : polys)
        if (q.size() >= 2 && total + q.size() < 32000)
            ps.append(q), total += q.size();
    if (ps.isEmpty())
        return;
    // One surviving polygon goes out as a plain POLYGON record instead of a POLYPOLYGON.
    if (ps.size() == 1) {
        polygonOut(ps[0]);
        return;
    }
    // The layout is the polygon count, then every polygon's point count, then all the points in
    // order. This is why the sizes are counted in the first pass before any point is written.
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
void Converter::shape(quint32 type, const QRectF &logical, const QSizeF &corner)
{
    // Inside a path bracket the shape is built in logical units and then mapped, so the path holds
    // output units like everything else added to it.
    if (path) {
        QPainterPath s;
        if (type == EMR_RECTANGLE)
            s.addRect(logical);
        else if (type == EMR_ELLIPSE)
            s.addEllipse(logical);
        else
            s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
        // The corner size is the full width and height of the corner ellipse, while addRoundedRect
        // takes radii, hence the halving above.
        path->addPath(full.map(s));
        return;
    }
    // Only a mapping that keeps the axes turns a rectangle into a rectangle, so only then can the
    // native WMF shape records be used.
    if (axisAligned()) {
        const QRectF r = QRectF(full.map(logical.topLeft()), full.map(logical.bottomRight())).normalized();
        if (type == EMR_RECTANGLE)
            rectRecord(META_RECTANGLE, r);
        else if (type == EMR_ELLIPSE)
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
    // Under rotation or shear, the outline is flattened and each subpath is written as its own
    // POLYGON record.
    QPainterPath s;
    if (type == EMR_RECTANGLE)
        s.addRect(logical);
    else if (type == EMR_ELLIPSE)
        s.addEllipse(logical);
    else
        s.addRoundedRect(logical, corner.width() / 2, corner.height() / 2);
    for (const QPolygonF &poly : full.map(s).toSubpathPolygons())
        polygonOut(poly);
}

// Points of a poly record: 16-bit or 32-bit pairs.
QPolygonF Converter::points(EmfFields &f, qint64 off, quint32 count, bool small) const
{
    // A count above gdi::MaxPoints, or point data running past the record, gives an empty polygon.
    // The size is computed in 64 bits, at 4 bytes per 16-bit pair and 8 per 32-bit pair, so a huge
    // count cannot overflow.
    if (count > gdi::MaxPoints || !f.has(off, qint64(count) * (small ? 4 : 8)))
        return {};
    return full.map(emfdecode::readPoints(f, off, count, small));
}

QPolygonF Converter::bezierFlatten(const QPointF &start, const QPolygonF &ctl) const
{
    // Control points are taken three to a cubic, and one or two points left over at the end are
    // ignored.
    QPainterPath b(start);
    for (qsizetype i = 0; i + 2 < ctl.size(); i += 3)
        b.cubicTo(ctl[i], ctl[i + 1], ctl[i + 2]);
    const QList<QPolygonF> polys = b.toSubpathPolygons();
    // Fewer than three control points draw nothing but the start point.
    return polys.isEmpty() ? QPolygonF{start} : polys.first();
}

// ARCTO and ANGLEARC: a line from the current position through the arc's
// points (output units); the current position moves to its end.
void Converter::lineThroughArc(const QPainterPath &devArc)
{
    // The line starts at the current position, and the points of every subpath of the arc are
    // appended to it. Joining them this way draws the straight piece from the current position to
    // the arc's start.
    QPolygonF line{curPos};
    for (const QPolygonF &q : devArc.toSubpathPolygons())
        line += q;
    if (path) {
        pathFrom(curPos);
        for (qsizetype i = 1; i < line.size(); ++i)
            path->lineTo(line[i]);
    } else {
        // POLYLINE leaves the WMF current position where it was, so the MOVETO below puts it at
        // the arc's end for later LINETO records.
        polylineOut(line);
    }
    curPos = line.last();
    if (!path)
        out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
}

// Returns false only for record types it does not handle. A handled type returns true even when
// its record is too short and nothing is written.
bool Converter::drawingRecord(const Record &rec)
{
    EmfFields &f = rec.f;
    switch (rec.type) {
    case EMR_MOVETOEX:
        moveToRecord(rec);
        break;
    case EMR_LINETO:
        lineToRecord(rec);
        break;
    case EMR_SETPIXELV:
        // A pixel is drawn at once, path bracket or not.
        if (rec.need(20)) {
            const QPointF p = pt(f.i32(8), f.i32(12));
            // Only the low 24 bits of the colour are kept. As in the other WMF records here, the
            // parameters go in reverse order, y before x.
            out.begin(META_SETPIXEL).u32(f.u32(16) & 0xFFFFFF).i16(c16(p.y())).i16(c16(p.x())).end();
        }
        break;
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
        // The rectangle is the 16 bytes at offset 8.
        if (rec.need(24))
            shape(rec.type, f.rect(8));
        break;
    case EMR_ROUNDRECT:
        // The corner width and height follow the rectangle, at offsets 24 and 28.
        if (rec.need(32))
            shape(rec.type, f.rect(8), QSizeF(f.i32(24), f.i32(28)));
        break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO:
        arcRecord(rec);
        break;
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
        polyRecord(rec);
        break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
        polyPolyRecord(rec);
        break; // POLYPOLYLINE, POLYPOLYGON (32/16)
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
        polyDrawRecord(rec);
        break; // POLYDRAW: point types decide
    case EMR_ANGLEARC:
        angleArcRecord(rec);
        break; // ANGLEARC: a line to the arc's start, then the arc, counter-clockwise
    default:
        return false;
    }
    return true;
}

void Converter::moveToRecord(const Record &rec)
{
    if (rec.need(16)) {
        // pt gives the point in output units, and curPos is always kept in those units.
        curPos = pt(rec.f.i32(8), rec.f.i32(12));
        if (path)
            path->moveTo(curPos);
        else
            out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
    }
}

void Converter::lineToRecord(const Record &rec)
{
    if (rec.need(16)) {
        const QPointF to = pt(rec.f.i32(8), rec.f.i32(12));
        if (path) {
            pathFrom(curPos);
            path->lineTo(to);
        } else {
            // The WMF player draws from its own current position, which the MOVETO records written
            // elsewhere keep in step with curPos.
            out.begin(META_LINETO).i16(c16(to.y())).i16(c16(to.x())).end();
        }
        curPos = to;
    }
}

void Converter::arcRecord(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    if (!rec.need(40))
        return;
    const QRectF logical = f.rect(8).normalized();
    const QPointF s(f.i32(24), f.i32(28)), e(f.i32(32), f.i32(36));
    // The native arc records are used only when neither axis is flipped. A flip of either axis
    // would turn the counter-clockwise arc the other way on the device. ARCTO always takes the
    // flattened path, because it must also move the current position.
    if (axisAligned() && !path && type != EMR_ARCTO && full.m11() > 0 && full.m22() > 0) {
        const QRectF r = box(f, 8);
        const QPointF ds = pt(s.x(), s.y()), de = pt(e.x(), e.y());
        const quint16 fn = type == EMR_ARC ? META_ARC : type == EMR_CHORD ? META_CHORD : META_PIE;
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
    // Counter-clockwise from the start radial to the end radial (y down), flattened.
    const QPointF c = logical.center();
    // The radial's angle is scaled by the box's width and height so that it matches the parametric
    // angle arcMoveTo uses on an ellipse. The y offset is negated because y grows downward.
    auto ang = [&](const QPointF &q) {
        return std::atan2(-(q.y() - c.y()) * logical.width(), (q.x() - c.x()) * logical.height()) * 180 /
               M_PI;
    };
    const double a0 = ang(s);
    double sweep = ang(e) - a0;
    // An end at or before the start wraps around the ellipse. A start at 90 and an end at 0 sweep
    // 270 degrees, and equal radials sweep the whole ellipse.
    if (sweep <= 0)
        sweep += 360;
    QPainterPath arc;
    arc.arcMoveTo(logical, a0);
    arc.arcTo(logical, a0, sweep);
    if (type == EMR_CHORD)
        arc.closeSubpath();
    if (type == EMR_PIE) {
        arc.lineTo(c);
        arc.closeSubpath();
    }
    QPainterPath dev = full.map(arc);
    // ARCTO: a line from the current position to the arc, the arc, and on from its end.
    if (type == EMR_ARCTO) {
        lineThroughArc(dev);
    } else if (path) {
        path->addPath(dev);
    } else {
        // ARC is written as open polylines. CHORD and PIE are written as closed polygons.
        for (const QPolygonF &poly : dev.toSubpathPolygons()) {
            if (type == EMR_ARC)
                polylineOut(poly);
            else
                polygonOut(poly);
        }
    }
}

void Converter::polyRecord(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    if (!rec.need(28))
        return;
    // This relies on every 16-bit poly type numbering at or above EMR_POLYBEZIER16, and every
    // 32-bit one below it.
    const bool small = type >= EMR_POLYBEZIER16;
    const QPolygonF poly = points(f, 28, f.u32(24), small);
    if (poly.isEmpty())
        return;
    // The 16-bit records in the order of their 32-bit twins.
    const quint32 base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
    switch (base) {
    case EMR_POLYGON:
        if (path) {
            path->addPolygon(poly);
            // A polygon added to the path is closed, while a polyline added to the path stays
            // open.
            path->closeSubpath();
        } else {
            polygonOut(poly);
        }
        break;
    case EMR_POLYLINE:
        if (path)
            path->addPolygon(poly);
        else
            polylineOut(poly);
        break;
    case EMR_POLYBEZIER: { // POLYBEZIER: the first point starts the curve
        const QPolygonF flat = bezierFlatten(poly.first(), poly.mid(1));
        if (path)
            path->addPolygon(flat);
        else
            polylineOut(flat);
        break;
    }
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: { // POLYBEZIERTO, POLYLINETO: from the current position
        const QPolygonF flat =
            base == EMR_POLYBEZIERTO ? bezierFlatten(curPos, poly) : QPolygonF(QPolygonF{curPos} + poly);
        if (path) {
            pathFrom(curPos);
            for (qsizetype i = 1; i < flat.size(); ++i)
                path->lineTo(flat[i]);
        } else {
            polylineOut(flat);
            // The MOVETO carries the WMF current position to the end of the run, as the later
            // LINETO records expect.
            out.begin(META_MOVETO).i16(c16(flat.last().y())).i16(c16(flat.last().x())).end();
        }
        curPos = flat.last();
        break;
    }
    default:
        break;
    }
}

void Converter::polyPolyRecord(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    if (!rec.need(32))
        return;
    const bool small = type >= EMR_POLYPOLYLINE16;
    const quint32 nPolys = f.u32(24), total = f.u32(28);
    // The point counts are 4-byte values starting at offset 32, and the points follow right after
    // them.
    if (nPolys > 1000000 || !f.has(32, qint64(nPolys) * 4))
        return;
    QList<QPolygonF> polys;
    qint64 ptAt = 32 + qint64(nPolys) * 4;
    quint32 used = 0;
    for (quint32 i = 0; i < nPolys; ++i) {
        const quint32 cnt = f.u32(32 + qint64(i) * 4);
        // The per-polygon counts may not add up to more than the declared total. Since used never
        // exceeds total, the subtraction cannot wrap. With a total of 10 and counts 4, 4, 4, the
        // third count exceeds the 2 points left, so only two polygons are read.
        if (cnt > total - used)
            break;
        polys.append(points(f, ptAt, cnt, small));
        ptAt += qint64(cnt) * (small ? 4 : 8);
        used += cnt;
    }
    const bool polygonKind = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
    if (path) {
        for (const QPolygonF &q : polys) {
            path->addPolygon(q);
            if (polygonKind)
                path->closeSubpath();
        }
    } else if (polygonKind) {
        polyPolygonOut(polys);
    } else {
        for (const QPolygonF &q : polys)
            polylineOut(q);
    }
}

void Converter::polyDrawRecord(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    if (!rec.need(28))
        return;
    const bool small = type == EMR_POLYDRAW16;
    const quint32 cnt = f.u32(24);
    const QPolygonF poly = points(f, 28, cnt, small);
    // One type byte per point follows the point data, and all of them must lie inside the record.
    const qint64 typesAt = 28 + qint64(cnt) * (small ? 4 : 8);
    if (poly.isEmpty() || !f.has(typesAt, cnt))
        return;
    QPainterPath d(curPos);
    for (qsizetype i = 0; i < poly.size(); ++i) {
        const quint8 t = f.u8(typesAt + i);
        // A cubic uses this point and the next two. If fewer than two points remain, the point
        // falls through to the last branch and becomes a move.
        if ((t & 6) == 6 && i + 2 < poly.size()) {
            d.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
            i += 2;
        } else if ((t & 6) == 2) {
            d.lineTo(poly[i]);
        } else {
            d.moveTo(poly[i]);
        }
        // The low bit closes the figure after this point's segment.
        if (t & 1)
            d.closeSubpath();
    }
    if (path)
        path->addPath(d);
    else
        for (const QPolygonF &q : d.toSubpathPolygons())
            polylineOut(q);
    // The current position ends where the drawn figure ends, which is its start point again if the
    // figure was closed.
    curPos = d.currentPosition();
}

void Converter::angleArcRecord(const Record &rec)
{
    EmfFields &f = rec.f;
    if (!rec.need(28))
        return;
    const QPointF c(f.i32(8), f.i32(12));
    // The radius and both angles are read from the record, the angles in degrees. A positive sweep
    // runs counter-clockwise, as in the record.
    const double r = f.u32(16), a0 = finite(f.f32(20)), sweep = finite(f.f32(24));
    // The circle's box is built in logical units and mapped afterwards, so a non-uniform mapping
    // turns the circle into an ellipse.
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath arc;
    arc.arcMoveTo(box, a0);
    arc.arcTo(box, a0, sweep);
    lineThroughArc(full.map(arc));
}

} // namespace emftowmf
