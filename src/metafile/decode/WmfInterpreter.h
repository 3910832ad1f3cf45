#pragma once
#include "metafile/MetafilePlayer.h"

#include <QImage>

class GdiContext;
class WmfReader;

// Plays a placeable WMF page through player: its bounding box is stretched over
// target (the device's coordinates). The records go through the same
// device-context operations as EMF; playMetafile() dispatches WMF pages here.
void interpretWmfRecords(const Metafile &mf, GdiContext &player, const QRectF &target);

// The records alone, through a player whose mapping is already set up.
void interpretWmfRecords(WmfReader &reader, GdiContext &player);

// A 16-bit device-dependent bitmap (Bitmap16 of old BITBLT/STRETCHBLT and pattern
// brush records): 1-bit as Format_Mono (0 black, 1 white), 24 and 32 bits as RGB32.
QImage decodeBitmap16(const char *data, qint64 size, QString *error = nullptr);
