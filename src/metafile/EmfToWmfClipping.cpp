// EMF to WMF: regions, path brackets and the clip, which is tracked here as a
// region in output units.

#include "EmfToWmfConverter.h"
#include "RegionBuilder.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::setClip(const std::optional<QRegion> &c)
{
    clip = c;
    if (!clip) {
        regionOut({QRect(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord)});
        return;
    }
    QVector<QRect> rects(clip->begin(), clip->end());
    if (rects.isEmpty())
        rects.append(QRect(-MaxCoord, -MaxCoord, 1, 1)); // everything clipped away
    regionOut(rects);
}

namespace
{

// A WMF Region object keeps its size, its number of scans and its longest scan in 16-bit
// fields: its bytes stay under 32,767.
constexpr qsizetype MaxRegionBytes = 32767;

// Bytes of the scans for rectangles in band order: one scan per band of rectangles
// sharing top and bottom (count, top, bottom, the spans, count again).
qsizetype scanBytes(const QVector<QRect> &rects)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < rects.size();) {
        qsizetype j = i;
        while (j < rects.size() && rects[j].top() == rects[i].top() && rects[j].bottom() == rects[i].bottom())
            ++j;
        bytes += 8 + 4 * (j - i);
        i = j;
    }
    return bytes;
}

// Every rectangle grown out to a grid of cell pixels: a region holding the given one,
// with fewer bands and spans the coarser the grid.
QVector<QRect> coarsened(const QVector<QRect> &rects, int cell)
{
    auto down = [cell](int v) { return int(std::floor(double(v) / cell) * cell); };
    auto up = [cell](int v) { return int(std::ceil(double(v) / cell) * cell); };
    QVector<QRect> grown;
    grown.reserve(rects.size());
    for (const QRect &r : rects)
        grown.append(QRect(QPoint(down(r.left()), down(r.top())),
                           QPoint(up(r.right() + 1) - 1, up(r.bottom() + 1) - 1)));
    const QRegion rg = regionFromRects(grown);
    return QVector<QRect>(rg.begin(), rg.end());
}

} // namespace

void Converter::regionOut(const QVector<QRect> &given)
{
    // A region too large for one Region object becomes a coarser one that holds it (its
    // union on a grid, at worst its bounding box): more may show through the clip, nothing
    // of it is lost.
    QVector<QRect> rects = given;
    if (22 + scanBytes(rects) > MaxRegionBytes) {
        int cell = 1;
        while (22 + scanBytes(rects) > MaxRegionBytes && cell < 65536)
            rects = coarsened(rects, cell *= 2);
        if (22 + scanBytes(rects) > MaxRegionBytes) {
            QRect bound;
            for (const QRect &r : given)
                bound |= r;
            rects = {bound};
        }
        warn(QStringLiteral("a region of %1 rectangles is more than a Windows metafile region holds; "
                            "it was widened to %2 rectangles on a grid of %3 pixels")
                 .arg(given.size())
                 .arg(rects.size())
                 .arg(cell));
    }
    FieldWriter scans;
    int scanCount = 0, maxScan = 0;
    QRect bound;
    for (qsizetype i = 0; i < rects.size();) {
        qsizetype j = i;
        while (j < rects.size() && rects[j].top() == rects[i].top() && rects[j].bottom() == rects[i].bottom())
            ++j;
        const int pairs = int(j - i);
        scans.i16(c16(pairs * 2)).i16(c16(rects[i].top())).i16(c16(rects[i].bottom() + 1));
        for (qsizetype k = i; k < j; ++k) {
            scans.i16(c16(rects[k].left())).i16(c16(rects[k].right() + 1));
            bound |= rects[k];
        }
        scans.i16(c16(pairs * 2));
        ++scanCount;
        maxScan = std::max(maxScan, pairs * 2);
        i = j;
    }
    const int slot = allocSlot();
    out.begin(META_CREATEREGION)
        .i16(0)
        .i16(6)
        .i32(0)
        .i16(qint16(22 + scans.bytes().size()))
        .i16(qint16(scanCount))
        .i16(qint16(maxScan))
        .i16(c16(bound.left()))
        .i16(c16(bound.top()))
        .i16(c16(bound.right() + 1))
        .i16(c16(bound.bottom() + 1))
        .raw(scans.bytes())
        .end();
    select(slot);
    deleteSlot(slot);
}

void Converter::clipRegion(const Record &r)
{
    EmfFields &f = r.f;
    const quint32 cb = f.u32(8), mode = f.u32(12);
    QRegion rg;
    const bool haveRegion = emfdecode::readRegion(f, 16, cb, &rg);
    if (haveRegion) {
        // Region rectangles are in device pixels already.
        QVector<QRect> rects;
        for (const QRect &d : rg) {
            const QPointF a = (QPointF(d.topLeft()) - outOrigin) * outScale;
            const QPointF b = (QPointF(d.right() + 1, d.bottom() + 1) - outOrigin) * outScale;
            const QRect o(QPoint(c16(a.x()), c16(a.y())), QPoint(c16(b.x()) - 1, c16(b.y()) - 1));
            if (o.isValid())
                rects.append(o);
        }
        rg = regionFromRects(rects);
    }
    const QRegion cur = clip ? *clip : everything();
    switch (mode) {
    case gdi::RGN_AND:
        if (haveRegion)
            setClip(cur.intersected(rg));
        break; // AND
    case gdi::RGN_OR:
        if (haveRegion)
            setClip(clip ? std::optional<QRegion>(cur.united(rg)) : std::nullopt);
        break; // OR
    case gdi::RGN_XOR:
        if (haveRegion)
            setClip(cur.xored(rg));
        break; // XOR
    case gdi::RGN_DIFF:
        if (haveRegion)
            setClip(cur.subtracted(rg));
        break; // DIFF
    case gdi::RGN_COPY:
        setClip(haveRegion ? std::optional<QRegion>(rg) : std::nullopt);
        break; // COPY
    default:
        break;
    }
}

// Region painting: the region's rectangles as polygons filled without a pen.
void Converter::regionDraw(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    if (!rec.need(28))
        return;
    const qint64 dataAt = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
    QRegion rg;
    if (!emfdecode::readRegion(f, dataAt, f.u32(24), &rg))
        return;
    if (type == EMR_FRAMERGN) { // FRAMERGN: the band of the given width and height inside the edge
        const int w = int(std::clamp<qint64>(std::abs(qint64(f.i32(32))), 1, 1 << 20));
        const int h = int(std::clamp<qint64>(std::abs(qint64(f.i32(36))), 1, 1 << 20));
        const QRegion inner = rg.intersected(rg.translated(w, 0))
                                  .intersected(rg.translated(-w, 0))
                                  .intersected(rg.translated(0, h))
                                  .intersected(rg.translated(0, -h));
        rg = rg.subtracted(inner);
    }
    QList<QPolygonF> polys;
    for (const QRect &r : rg) {
        QPainterPath pp;
        pp.addRect(QRectF(r.left(), r.top(), r.width(), r.height()));
        polys += full.map(pp).toSubpathPolygons();
    }
    if (polys.isEmpty())
        return;
    auto draw = [&] {
        // Long regions go out in several records.
        for (qsizetype i = 0; i < polys.size(); i += 2000)
            polyPolygonOut(polys.mid(i, 2000));
    };
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
        const quint32 ih = f.u32(28);
        const EmfObject b = objectAt(ih);
        if (b.kind != EmfObject::Brush && b.kind != EmfObject::PatternBrush)
            return;
        emitBrush(b);
        withoutPen(draw);
        if (haveSelBrush)
            emitBrush(selBrush);
    } else if (type == EMR_INVERTRGN) { // INVERTRGN
        out.begin(META_SETROP2).u16(R2_NOT).u16(0).end();
        withoutPen(draw);
        out.begin(META_SETROP2).u16(rop2).u16(0).end();
    } else {
        withoutPen(draw);
    }
}

void Converter::pathRecord(quint32 type, quint32 mode)
{
    switch (type) {
    case EMR_BEGINPATH:
        path = QPainterPath();
        path->moveTo(curPos);
        break;
    case EMR_ENDPATH:
        if (path) {
            lastPath = *path;
            path.reset();
        }
        break;
    case EMR_CLOSEFIGURE:
        if (path)
            path->closeSubpath();
        break;
    case EMR_ABORTPATH:
        path.reset();
        lastPath = QPainterPath();
        break;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: { // FILL, STROKEANDFILL, STROKE
        if (path)
            lastPath = *path, path.reset();
        const QList<QPolygonF> polys = lastPath.toSubpathPolygons();
        if (type == EMR_FILLPATH) {
            withoutPen([&] { polyPolygonOut(polys); });
        } else if (type == EMR_STROKEANDFILLPATH) {
            polyPolygonOut(polys);
        } else {
            for (const QPolygonF &poly : polys)
                polylineOut(poly);
        }
        lastPath = QPainterPath();
        break;
    }
    case EMR_SELECTCLIPPATH: { // SELECTCLIPPATH: the path's area as a clip region (its box when combined)
        if (path)
            lastPath = *path, path.reset();
        lastPath.setFillRule(fillWinding ? Qt::WindingFill : Qt::OddEvenFill);
        const QPolygonF poly = lastPath.toFillPolygon();
        const QRectF box =
            lastPath.controlPointRect().intersected(QRectF(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord));
        const QRect area = std::isfinite(box.left() + box.top() + box.width() + box.height())
                               ? box.toAlignedRect()
                               : QRect();
        // Scanlines cost rows x edges: an outline too big for it clips as its box.
        const QRegion rg = double(poly.size()) * area.height() > 2e8
                               ? QRegion(area)
                               : regionFromPolygon(poly, area, fillWinding);
        const QRegion cur = clip ? *clip : everything();
        switch (mode) {
        case gdi::RGN_AND:
            setClip(cur.intersected(rg));
            break;
        case gdi::RGN_OR:
            if (clip)
                setClip(cur.united(rg));
            break;
        case gdi::RGN_XOR:
            setClip(cur.xored(rg));
            break;
        case gdi::RGN_DIFF:
            setClip(cur.subtracted(rg));
            break;
        case gdi::RGN_COPY:
            setClip(rg);
            break;
        default:
            break;
        }
        lastPath = QPainterPath();
        break;
    }
    default:
        break;
    }
}

bool Converter::clipRecord(const Record &rec)
{
    const quint32 type = rec.type;
    EmfFields &f = rec.f;
    switch (type) {
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_INVERTRGN:
    case EMR_PAINTRGN:
        regionDraw(rec);
        break;
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_ABORTPATH:
        pathRecord(type);
        break;
    case EMR_SELECTCLIPPATH:
        if (rec.need(12))
            pathRecord(type, f.u32(8));
        break;
    case EMR_FLATTENPATH:
    case EMR_WIDENPATH:
        break; // FLATTENPATH, WIDENPATH: paths are flat here already
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT:
        if (rec.need(24)) {
            const QRectF b = box(f, 8);
            rectRecord(type == EMR_INTERSECTCLIPRECT ? META_INTERSECTCLIPRECT : META_EXCLUDECLIPRECT, b);
            const QRegion r(
                QRect(QPoint(c16(b.left()), c16(b.top())), QPoint(c16(b.right()) - 1, c16(b.bottom()) - 1)));
            clip = type == EMR_INTERSECTCLIPRECT ? (clip ? *clip : everything()).intersected(r)
                                                 : (clip ? *clip : everything()).subtracted(r);
        }
        break;
    case EMR_OFFSETCLIPRGN: // OFFSETCLIPRGN: logical offset, moved in output units
        if (rec.need(16) && clip) {
            const QPointF d = full.map(QPointF(f.i32(8), f.i32(12))) - full.map(QPointF(0, 0));
            setClip(clip->translated(int(std::clamp<long>(roundSafe(d.x()), -65536, 65536)),
                                     int(std::clamp<long>(roundSafe(d.y()), -65536, 65536))));
        }
        break;
    case EMR_EXTSELECTCLIPRGN:
        if (rec.need(16))
            clipRegion(rec);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace emftowmf
