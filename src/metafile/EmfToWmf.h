#pragma once
#include "metafile/Metafile.h"

#include <QByteArray>
#include <QStringList>

// An EMF page as a placeable Windows metafile, the way the platform's converter
// writes it for the metafile export: MM_ANISOTROPIC with the window covering the
// frame in reference-device pixels, every coordinate already mapped to those
// pixels (world transforms, mapping modes, Béziers and paths flattened into what
// a WMF can say), text in the font's code page, bounding box in 1440 units per
// inch. A WMF given in is returned unchanged. Throws EInvalidMetafile for a null page.
// What a WMF can only approximate (a clip region past its record limits) is told in
// warnings, one line each.
QByteArray emfToPlaceableWmf(const Metafile &emf, QStringList *warnings = nullptr);
