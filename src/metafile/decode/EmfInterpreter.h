#pragma once
#include "metafile/Metafile.h"

#include <QRectF>
#include <QTransform>

class GdiOperations;

// Decodes the records of an EMF page and calls their operations: a GdiContext draws them
// (its device transform must already map the reference device's pixels to the output;
// emfDeviceTransform gives the standard one), the WMF writer writes them out.
void interpretEmfRecords(const QByteArray &emf, GdiOperations &ops);

// The transform that stretches the EMF's frame (0.01 mm) over target.
QTransform emfDeviceTransform(const Metafile &mf, const QRectF &target);
