#pragma once
#include "metafile/Metafile.h"
#include "metafile/PlayResult.h"

#include <QImage>

class GdiContext;
class WmfReader;

// Plays a placeable WMF page through the device context: its bounding box is stretched over
// target (the device's coordinates). The records go through the same
// device-context operations as EMF; playMetafile() dispatches WMF pages here.
void interpretWmfRecords(const Metafile &mf, GdiContext &context, const QRectF &target);

// The records alone, through a device context whose mapping is already set up.
void interpretWmfRecords(WmfReader &reader, GdiContext &context);

// A 16-bit device-dependent bitmap (Bitmap16 of old BITBLT/STRETCHBLT and pattern
// brush records): 1-bit as Format_Mono (0 black, 1 white), 24 and 32 bits as RGB32.
QImage decodeBitmap16(const char *data, qint64 size, QString *error = nullptr);
