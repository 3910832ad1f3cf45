#pragma once
#include "metafile/Metafile.h"

#include <QRectF>
#include <QTransform>

class GdiPlayer;

// Decodes the records of an EMF page and plays them through a GdiPlayer.
// The player's device transform must already map the reference device's
// pixels to the output (emfDeviceTransform gives the standard one).
void playEmfRecords(const QByteArray &emf, GdiPlayer &player);

// The transform that stretches the EMF's frame (0.01 mm) over target.
QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target);
