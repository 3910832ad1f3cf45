#pragma once
#include "Metafile.h"

#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>

// One text record of a page, in tenths of a millimetre from the page's top-left corner.
struct TextRun {
    QString text;
    double x = 0;          // the alignment reference point
    double top = 0;        // top of the line
    double baseline = 0;
    QVector<QRectF> glyphBoxes;
    QString face;          // the face name as the record gives it
    int pointSize = 0;     // whole points
    bool bold = false, italic = false, underline = false, strikeOut = false;
    QRgb color = 0;        // text colour
    QRgb bkColor = 0xFFFFFFFF;
    bool opaque = false;   // background mode OPAQUE
    int alignment = 0;     // 0 left, 1 right, 2 centre
};

// All text runs of a page, in record order; the same player that draws finds them.
QVector<TextRun> collectText(const Metafile &mf);
