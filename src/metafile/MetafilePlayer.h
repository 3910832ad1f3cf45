#pragma once
#include "metafile/Metafile.h"
#include "metafile/PlayResult.h"

#include <QRectF>

class GdiDevice;
class QPainter;

// Plays a page onto a device: the EMF's frame (0.01 mm) or the WMF's placeable
// bounding box is stretched over target, given in device coordinates.
PlayResult playMetafile(const Metafile &mf, GdiDevice &device, const QRectF &target,
                        const PlayLimits &limits = {});

// The same onto any QPainter (widget, QImage, printer, PDF).
PlayResult drawMetafile(QPainter &painter, const Metafile &mf, const QRectF &target,
                        const PlayLimits &limits = {});
