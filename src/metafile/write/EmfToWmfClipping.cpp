// EMF to WMF: regions, path brackets and the clip, which is tracked here as a
// region in output units.

#include "gdi/RegionBuilder.h"
#include "write/WmfWriter.h"

using enum wmf::Function;

namespace emftowmf
{

void WmfWriter::setClip(const std::optional<QRegion> &c)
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

void WmfWriter::regionOut(const QVector<QRect> &given)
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
        warnOnce(QStringLiteral("a region of %1 rectangles is more than a Windows metafile region holds; "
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

void WmfWriter::selectClipRegion(const QRegion *deviceRegion, int mode)
{
    QRegion rg;
    if (deviceRegion) {
        // Region rectangles are in device pixels already.
        QVector<QRect> rects;
        for (const QRect &d : *deviceRegion) {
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
        if (deviceRegion)
            setClip(cur.intersected(rg));
        break;
    case gdi::RGN_OR:
        if (deviceRegion)
            setClip(clip ? std::optional<QRegion>(cur.united(rg)) : std::nullopt);
        break;
    case gdi::RGN_XOR:
        if (deviceRegion)
            setClip(cur.xored(rg));
        break;
    case gdi::RGN_DIFF:
        if (deviceRegion)
            setClip(cur.subtracted(rg));
        break;
    case gdi::RGN_COPY:
        setClip(deviceRegion ? std::optional<QRegion>(rg) : std::nullopt);
        break;
    default:
        break;
    }
}

void WmfWriter::fillRegion(const QRegion &rgn, quint32 brush)
{
    regionDraw(Fill, rgn, brush);
}

void WmfWriter::frameRegion(const QRegion &rgn, quint32 brush, double w, double h)
{
    regionDraw(Frame, rgn, brush, w, h);
}

void WmfWriter::paintRegion(const QRegion &rgn)
{
    regionDraw(Paint, rgn);
}

void WmfWriter::invertRegion(const QRegion &rgn)
{
    regionDraw(Invert, rgn);
}

// Region painting: the region's rectangles as polygons filled without a pen.
void WmfWriter::regionDraw(RegionDraw type, QRegion rg, quint32 brush, double w, double h)
{
    if (type == Frame) { // the band of the given width and height inside the edge
        const int bw = int(std::clamp<qint64>(std::abs(qint64(w)), 1, 1 << 20));
        const int bh = int(std::clamp<qint64>(std::abs(qint64(h)), 1, 1 << 20));
        const QRegion inner = rg.intersected(rg.translated(bw, 0))
                                  .intersected(rg.translated(-bw, 0))
                                  .intersected(rg.translated(0, bh))
                                  .intersected(rg.translated(0, -bh));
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
    if (type == Fill || type == Frame) {
        const EmfObject b = objectAt(brush);
        if (b.kind != EmfObject::Brush && b.kind != EmfObject::PatternBrush)
            return;
        emitBrush(b);
        withoutPen(draw);
        if (haveSelBrush)
            emitBrush(selBrush);
    } else if (type == Invert) {
        out.begin(META_SETROP2).u16(R2_NOT).u16(0).end();
        withoutPen(draw);
        out.begin(META_SETROP2).u16(rop2).u16(0).end();
    } else {
        withoutPen(draw);
    }
}

void WmfWriter::beginPath()
{
    path = QPainterPath();
    path->moveTo(curPos);
}

void WmfWriter::endPath()
{
    if (path) {
        lastPath = *path;
        path.reset();
    }
}

void WmfWriter::closeFigure()
{
    if (path)
        path->closeSubpath();
}

void WmfWriter::abortPath()
{
    path.reset();
    lastPath = QPainterPath();
}

// FILLPATH, STROKEANDFILLPATH, STROKEPATH.
void WmfWriter::drawPath(bool fill, bool stroke)
{
    if (path)
        lastPath = *path, path.reset();
    const QList<QPolygonF> polys = lastPath.toSubpathPolygons();
    if (!stroke) {
        withoutPen([&] { polyPolygonOut(polys); });
    } else if (fill) {
        polyPolygonOut(polys);
    } else {
        for (const QPolygonF &poly : polys)
            polylineOut(poly);
    }
    lastPath = QPainterPath();
}

// The path's area as a clip region (its box when combined).
void WmfWriter::selectClipPath(int mode)
{
    if (path)
        lastPath = *path, path.reset();
    lastPath.setFillRule(fillWinding ? Qt::WindingFill : Qt::OddEvenFill);
    const QPolygonF poly = lastPath.toFillPolygon();
    const QRectF box =
        lastPath.controlPointRect().intersected(QRectF(-MaxCoord, -MaxCoord, 2 * MaxCoord, 2 * MaxCoord));
    const QRect area =
        std::isfinite(box.left() + box.top() + box.width() + box.height()) ? box.toAlignedRect() : QRect();
    // Scanlines cost rows x edges: an outline too big for it clips as its box.
    const QRegion rg = double(poly.size()) * area.height() > 2e8 ? QRegion(area)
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
}

void WmfWriter::clipRect(const QRectF &ltrb, bool intersect)
{
    const QRectF b = box(ltrb);
    rectRecord(intersect ? META_INTERSECTCLIPRECT : META_EXCLUDECLIPRECT, b);
    const QRegion r(
        QRect(QPoint(c16(b.left()), c16(b.top())), QPoint(c16(b.right()) - 1, c16(b.bottom()) - 1)));
    clip = intersect ? (clip ? *clip : everything()).intersected(r)
                     : (clip ? *clip : everything()).subtracted(r);
}

// A logical offset, moved in output units.
void WmfWriter::offsetClipRegion(const QPointF &logicalOffset)
{
    if (!clip)
        return;
    const QPointF d = full.map(logicalOffset) - full.map(QPointF(0, 0));
    setClip(clip->translated(int(std::clamp<long>(roundSafe(d.x()), -65536, 65536)),
                             int(std::clamp<long>(roundSafe(d.y()), -65536, 65536))));
}

} // namespace emftowmf
