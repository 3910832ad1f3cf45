/*
 * Plays the records that draw geometry: the current position and single pixels, the point lists
 * (polylines, polygons, Beziers, PolyDraw), the box shapes and arcs, and region painting. Each
 * case reads the fixed fields, and any array they locate, into Qt geometry, then makes one
 * GdiOperations call. Point counts above MaxPoints are refused before anything is read. Record
 * types a section does not handle return false.
 */
#include "decode/EmfDecode.h"

#include "gdi/RegionBuilder.h"

#include <cmath>

namespace emfdecode
{

// The current position and the line from it; single pixels.
bool decodeLines(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_MOVETOEX:
        ops.moveTo(f.point(emr::Point::ptl));
        break;
    case EMR_LINETO:
        ops.lineTo(f.point(emr::Point::ptl));
        break;
    case EMR_SETPIXELV:
        ops.setPixel(f.point(emr::SetPixelV::ptlPixel), colorRef(f.u32(emr::SetPixelV::crColor)));
        break;
    default:
        return false;
    }
    return true;
}

// Point lists: polylines, polygons and Beziers, one or several per record, and PolyDraw's mixed figures.
bool decodePolys(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
        // The 16-bit types come after the 32-bit ones in the same order (EMR_POLYBEZIER16 85 to
        // EMR_POLYLINETO16 89, against 2 to 6). So the comparison picks 16-bit points, and the
        // switch below maps each one back: EMR_POLYGON16 86 becomes 86 − 85 + 2 = 3, which is
        // EMR_POLYGON.
        const bool small = rec.type >= EMR_POLYBEZIER16;
        const quint32 count = f.u32(emr::Poly::cptl);
        // The cap is checked before readPoints, so a huge count never allocates.
        if (count > MaxPoints) {
            ops.warn(QStringLiteral("a record with %1 points was refused").arg(count));
            break;
        }
        // readPoints reads 16- or 32-bit coordinate pairs; a read past the record leaves f not ok,
        // and nothing is drawn then.
        const QPolygonF pts = readPoints(f, emr::Poly::aptl, count, small);
        if (!f.ok())
            break;
        switch (small ? rec.type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : rec.type) {
        case EMR_POLYBEZIER:
            ops.polyBezier(pts);
            break;
        case EMR_POLYGON:
            ops.polygon(pts);
            break;
        case EMR_POLYLINE:
            ops.polyline(pts);
            break;
        case EMR_POLYBEZIERTO:
            ops.polyBezierTo(pts);
            break;
        case EMR_POLYLINETO:
            ops.polylineTo(pts);
            break;
        }
        break;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: {
        // EMR_POLYPOLYLINE16 and EMR_POLYPOLYGON16 are 90 and 91, above both 32-bit types.
        const bool small = rec.type >= EMR_POLYPOLYLINE16;
        const quint32 nPolys = f.u32(emr::PolyPoly::nPolys), total = f.u32(emr::PolyPoly::cptl);
        // The per-polygon counts array must fit in the record, because the points start right
        // after it.
        if (total > MaxPoints || nPolys > MaxPoints ||
            !f.has(emr::PolyPoly::aPolyCounts, qint64(nPolys) * 4)) {
            ops.warn(QStringLiteral("a poly-polygon record was refused"));
            break;
        }
        const qint64 ptsOff = emr::PolyPoly::aPolyCounts + qint64(nPolys) * 4;
        const QPolygonF all = readPoints(f, ptsOff, total, small);
        if (!f.ok())
            break;
        QVector<QPolygonF> polys;
        qint64 at = 0;
        for (quint32 i = 0; i < nPolys; ++i) {
            const quint32 c = f.u32(emr::PolyPoly::aPolyCounts + 4 * i);
            // Counts that overrun the points stop the split, and the polygons taken so far are
            // still drawn. With 5 points and counts 3, 3, the first triangle is kept and the rest
            // is dropped; points beyond the sum of the counts are ignored.
            if (at + c > all.size()) {
                ops.warn(QStringLiteral("a poly-polygon's counts exceed its points"));
                break;
            }
            polys.append(all.mid(at, c));
            at += c;
        }
        if (rec.type == EMR_POLYPOLYLINE || rec.type == EMR_POLYPOLYLINE16)
            ops.polyPolyline(polys);
        else
            ops.polyPolygon(polys);
        break;
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        const bool small = rec.type == EMR_POLYDRAW16;
        const quint32 count = f.u32(emr::Poly::cptl);
        if (count > MaxPoints)
            break;
        const QPolygonF pts = readPoints(f, emr::Poly::aptl, count, small);
        // The type bytes follow the points, at 4 bytes per point for 16-bit points and 8 for
        // 32-bit ones: 3 small points put them 12 bytes after aptl.
        const qint64 typesOff = emr::Poly::aptl + qint64(count) * (small ? 4 : 8);
        if (!f.ok() || !f.has(typesOff, count))
            break;
        QVector<quint8> types(static_cast<qsizetype>(count));
        for (quint32 i = 0; i < count; ++i)
            types[qsizetype(i)] = quint8(f.data()[typesOff + i]);
        ops.polyDraw(pts, types);
        break;
    }
    default:
        return false;
    }
    return true;
}

// Rectangles, ellipses and arcs (chords, pies, angle arcs).
bool decodeShapes(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_RECTANGLE:
    case EMR_ELLIPSE: {
        const QRectF r = f.rect(emr::Box::rclBox);
        if (rec.type == EMR_RECTANGLE)
            ops.rectangle(r);
        else
            ops.ellipse(r);
        break;
    }
    case EMR_ROUNDRECT:
        // szlCorner is a SIZEL, with the corner width first and the height 4 bytes later.
        ops.roundRect(f.rect(emr::Box::rclBox),
                      QSizeF(f.i32(emr::Box::szlCorner), f.i32(emr::Box::szlCorner + 4)));
        break;
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE: {
        const QRectF r = f.rect(emr::Box::rclBox);
        const QPointF s = f.point(emr::Box::ptlStart), e = f.point(emr::Box::ptlEnd);
        if (rec.type == EMR_ARC)
            ops.arc(r, s, e);
        else if (rec.type == EMR_ARCTO)
            ops.arcTo(r, s, e);
        else if (rec.type == EMR_CHORD)
            ops.chord(r, s, e);
        else
            ops.pie(r, s, e);
        break;
    }
    case EMR_ANGLEARC: {
        const QPointF c = f.point(emr::AngleArc::ptlCenter);
        // The radius is unsigned and both angles are 32-bit floats; they are passed on unchecked.
        const quint32 r = f.u32(emr::AngleArc::nRadius);
        const float a = f.f32(emr::AngleArc::eStartAngle), s = f.f32(emr::AngleArc::eSweepAngle);
        ops.angleArc(c, r, a, s);
        break;
    }
    default:
        return false;
    }
    return true;
}

bool decodeRegions(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_FILLRGN:
    case EMR_FRAMERGN: {
        const quint32 cb = f.u32(emr::Rgn::cbRgnData), ih = f.u32(emr::Rgn::ihBrush);
        const bool frame = rec.type == EMR_FRAMERGN;
        // Only FrameRgn carries a stroke width and height, so its region data starts at a
        // different offset from FillRgn's.
        const double w = frame ? f.i32(emr::Rgn::strokeWidth) : 0,
                     h = frame ? f.i32(emr::Rgn::strokeHeight) : 0;
        QRegion rg;
        // readRegion reads at most cb bytes of RGNDATA and returns false when they are damaged;
        // nothing is drawn in that case.
        if (!readRegion(f, frame ? emr::Rgn::frameRgnData : emr::Rgn::fillRgnData, cb, &rg)) {
            ops.warn(QStringLiteral("a damaged region was ignored"));
            break;
        }
        if (frame)
            ops.frameRegion(rg, ih, w, h);
        else
            ops.fillRegion(rg, ih);
        break;
    }
    case EMR_INVERTRGN:
    case EMR_PAINTRGN: {
        const quint32 cb = f.u32(emr::Rgn::cbRgnData);
        QRegion rg;
        if (!readRegion(f, emr::Rgn::paintRgnData, cb, &rg)) {
            ops.warn(QStringLiteral("a damaged region was ignored"));
            break;
        }
        if (rec.type == EMR_INVERTRGN)
            ops.invertRegion(rg);
        else
            ops.paintRegion(rg);
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode
