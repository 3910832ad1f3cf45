/*
 * Builds QRegions from device-pixel input: regionFromRects takes a list of rectangles, and
 * regionFromPolygon scans a polygon row by row inside an area. Rectangles already in y-x sorted
 * bands go straight to QRegion::setRects. Others are united pairwise by halves under a rectangle
 * budget. Past the budget, the result is their bounding box and the ok flag is false.
 */
#include "gdi/RegionBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// QRegion::setRects wants y-x sorted bands: rectangles of a band share top and bottom,
// lie left to right without touching, and bands follow each other downwards.
bool banded(const QVector<QRect> &r)
{
    for (qsizetype i = 1; i < r.size(); ++i) {
        const QRect &a = r[i - 1], &b = r[i];
        if (a.top() == b.top() && a.bottom() == b.bottom()) {
            // Rectangles that merely touch are refused as well, since a band's rectangles must
            // stay apart.
            if (b.left() <= a.right() + 1)
                return false;
        } else if (b.top() <= a.bottom()) {
            return false;
        }
    }
    return true;
}

// The union of r[from, to) by halves, so that each rectangle takes part in few unions.
QRegion unite(const QVector<QRect> &r, qsizetype from, qsizetype to, qsizetype maxRects, bool *ok)
{
    if (!*ok)
        return {};
    // The range is never empty: the caller passes a non-empty list, and halves of a range of two
    // or more are non-empty.
    if (to - from == 1)
        return QRegion(r[from]);
    const qsizetype mid = from + (to - from) / 2;
    const QRegion a = unite(r, from, mid, maxRects, ok);
    const QRegion b = unite(r, mid, to, maxRects, ok);
    // The budget is checked before the costly union. Once ok is false, every pending call returns
    // at once.
    if (!*ok || a.rectCount() + b.rectCount() > maxRects) {
        *ok = false;
        return {};
    }
    QRegion u = a.united(b);
    if (u.rectCount() > maxRects)
        *ok = false;
    return u;
}
} // namespace

QRegion regionFromRects(const QVector<QRect> &rectsIn, bool *okOut, qsizetype maxRects)
{
    // Coordinates far beyond any device are cut, so that no width overflows an int.
    auto cut = [](int v) { return std::clamp(v, -(1 << 28), 1 << 28); };
    QVector<QRect> rects;
    rects.reserve(rectsIn.size());
    for (const QRect &r : rectsIn) {
        const QRect c(QPoint(cut(r.left()), cut(r.top())), QPoint(cut(r.right()), cut(r.bottom())));
        // Rectangles invalid before or after clamping are dropped.
        if (r.isValid() && c.isValid())
            rects.append(c);
    }
    if (okOut)
        *okOut = true;
    QRegion out;
    if (rects.isEmpty())
        return out;
    if (banded(rects)) {
        out.setRects(rects.constData(), int(rects.size()));
        return out;
    }
    bool ok = true;
    out = unite(rects, 0, rects.size(), maxRects, &ok);
    // Over budget: the bounding box covers more than the true union, and okOut tells the caller
    // so.
    if (!ok) {
        QRect box;
        for (const QRect &r : rects)
            box = box.united(r);
        out = QRegion(box);
    }
    if (okOut)
        *okOut = ok;
    return out;
}

QRegion regionFromPolygon(const QPolygonF &poly, const QRect &area, bool winding)
{
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    edges.reserve(size_t(poly.size()));
    for (qsizetype i = 0; i < poly.size(); ++i) {
        // The modulo joins the last point back to the first, closing the polygon.
        const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
        // Horizontal edges cross no scanline centre and are skipped, as are edges with non-finite
        // coordinates.
        if (a.y() == b.y() || !std::isfinite(a.x() + a.y() + b.x() + b.y()))
            continue;
        // Edges are stored top-down; dir keeps the original direction (+1 downward, -1 upward) for
        // the winding count.
        if (a.y() < b.y())
            edges.push_back({a.x(), a.y(), b.x(), b.y(), 1});
        else
            edges.push_back({b.x(), b.y(), a.x(), a.y(), -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &l, const Edge &r) { return l.y0 < r.y0; });
    std::vector<const Edge *> active;
    std::vector<std::pair<double, int>> xs;
    std::vector<int> spans, band; // pairs of first and last pixel
    int bandTop = area.top();
    QVector<QRect> rects;
    auto flush = [&](int bottom) {
        for (size_t k = 0; k + 1 < band.size(); k += 2)
            rects.append(QRect(QPoint(band[k], bandTop), QPoint(band[k + 1], bottom)));
    };
    size_t next = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double cy = y + 0.5;
        for (; next < edges.size() && edges[next].y0 <= cy; ++next)
            active.push_back(&edges[next]);
        // An edge is active while y0 <= cy < y1. This half-open range counts a shared vertex once.
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge *e) { return e->y1 <= cy; }),
                     active.end());
        xs.clear();
        for (const Edge *e : active)
            xs.emplace_back(e->x0 + (cy - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir);
        std::sort(xs.begin(), xs.end());
        spans.clear();
        int count = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            // Even-odd counts crossings; winding sums the directions.
            count += winding ? xs[k].second : 1;
            const bool inside = winding ? count != 0 : (count & 1);
            if (!inside)
                continue;
            // A pixel is inside when its centre lies between the crossings. A crossing at 2.3
            // starts at ceil(1.8), which is 2. A crossing at 5.5 ends at ceil(5.0)-1, which is 4.
            const double l = std::max<double>(std::ceil(xs[k].first - 0.5), area.left());
            const double r = std::min<double>(std::ceil(xs[k + 1].first - 0.5) - 1, area.right());
            if (l > r)
                continue;
            // Inside intervals that overlap or touch are merged, so a band's spans stay apart as
            // setRects requires.
            if (!spans.empty() && l <= spans.back() + 1)
                spans.back() = std::max(spans.back(), int(r));
            else
                spans.insert(spans.end(), {int(l), int(r)});
        }
        // An unchanged row extends the band. A change closes the previous band at y-1; on the
        // first row, band is empty and nothing is written.
        if (spans != band) {
            flush(y - 1);
            band = spans;
            bandTop = y;
        }
    }
    // The last band runs to the area's bottom.
    flush(area.bottom());
    QRegion rg;
    rg.setRects(rects.constData(), int(rects.size()));
    return rg;
}

// Source and dest as stretchImage draws them: a negative source extent mirrors the destination instead.
