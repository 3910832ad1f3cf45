#pragma once
#include "Metafile.h"

#include <QRectF>
#include <QStringList>

class GdiDevice;
class QPainter;

struct PlayResult {
    int records = 0;        // records interpreted
    int unknownRecords = 0; // skipped because we do not know them
    QStringList warnings;   // damaged or refused records; playback went on or stopped cleanly
    bool truncated = false; // a record did not fit: playback of the page ended there
};

// Plays a page onto a device: the EMF's frame (0.01 mm) or the WMF's placeable
// bounding box is stretched over target, given in device coordinates.
PlayResult playMetafile(const Metafile &mf, GdiDevice &device, const QRectF &target);

// The same onto any QPainter (widget, QImage, printer, PDF).
PlayResult drawMetafile(QPainter &painter, const Metafile &mf, const QRectF &target);
