#pragma once
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QVector>

// A region from rectangles given in any order (overlapping, unsorted, as a damaged or
// hand-made page may list them): their union. GDI's own sorted bands take a fast path.
// ok = false when the union grows past a bound (maxRects rectangles): the result then
// is the bounding box of the rectangles read so far, and the caller warns.
QRegion regionFromRects(const QVector<QRect> &rects, bool *ok = nullptr, qsizetype maxRects = 1 << 20);

// The pixels of area whose centres a polygon covers under a fill rule (winding or
// alternate), scanline by scanline, as sorted bands. Work is rows x crossing edges whatever
// the polygon's shape (QRegion's own polygon fill slows down badly on self-crossing ones).
// Several figures joined through one point, as QPainterPath::toFillPolygon gives them, fill
// as the path does.
QRegion regionFromPolygon(const QPolygonF &poly, const QRect &area, bool winding);
