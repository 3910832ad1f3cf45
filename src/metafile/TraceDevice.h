#pragma once
#include "metafile/GdiDevice.h"

#include <QStringList>
#include <QVector>

// A device that draws nothing and writes one line per call (and per player
// warning), in output coordinates: what a page does, step by step. It also keeps
// every call's arguments, so tests can assert on them; `qrpconv trace` prints the lines.
class TraceDevice : public GdiDevice
{
public:
    struct Fill {
        QPainterPath path;
        DeviceBrush brush;
        int rop2;
    };
    struct Stroke {
        QPainterPath path;
        DevicePen pen;
        int rop2;
    };
    struct Image {
        QImage image;
        QRectF source;
        QTransform toOutput;
        ImageOp op;
        bool smooth;
    };

    QStringList log; // the trace, one line per call
    QVector<Fill> fills;
    QVector<Stroke> strokes;
    QVector<DeviceText> texts;
    QVector<Image> images;
    QVector<GdiClip> clips;
    QVector<QPainterPath> inverts;
    QStringList warnings;

    void setClip(const GdiClip &clip) override;
    void fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2) override;
    void strokePath(const QPainterPath &path, const DevicePen &pen, int rop2) override;
    void drawText(const DeviceText &text) override;
    void drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput, ImageOp op,
                   bool smooth) override;
    void invertPath(const QPainterPath &path) override;
    void warning(const QString &message) override;

    // The words the trace uses for a clip, a path, a brush, a pen (shared with tests).
    static QString describe(const GdiClip &clip);
    static QString describe(const QPainterPath &path);
    static QString describe(const DeviceBrush &brush);
    static QString describe(const DevicePen &pen);
};
