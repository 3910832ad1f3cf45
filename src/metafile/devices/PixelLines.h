#pragma once
#include <QPainterPath>
#include <QRect>
#include <QTransform>
#include <QVector>

// The pixels Qt's raster engine sets for an aliased, solid, one-pixel cosmetic stroke with
// flat caps (a GDI one-pixel pen) of a path made only of horizontal and vertical segments,
// as runs of whole device pixels: filled as rectangles they give the very same picture at a
// fraction of the cost (Qt sets such lines pixel by pixel). The walk follows Qt's own: the
// device transform, the clip to the device rectangle, the 26.6 fixed-point rounding, the
// pixel added or dropped where segments meet and the join of a closed figure.
// False when the path holds anything else (a slanted segment, a curve, a coordinate that
// is not finite): then Qt strokes it itself. deviceRect: the paint device's rectangle.
bool pixelLineRuns(const QPainterPath &path, const QTransform &toDevice, const QRect &deviceRect,
                   QVector<QRect> *runs);
