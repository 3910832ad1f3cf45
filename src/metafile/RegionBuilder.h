#pragma once
#include <QRect>
#include <QRegion>
#include <QVector>

// A region from rectangles given in any order (overlapping, unsorted, as a damaged or
// hand-made page may list them): their union. GDI's own sorted bands take a fast path.
// ok = false when the union grows past a bound (maxRects rectangles): the result then
// is the bounding box of the rectangles read so far, and the caller warns.
QRegion regionFromRects(const QVector<QRect> &rects, bool *ok = nullptr, qsizetype maxRects = 1 << 20);
