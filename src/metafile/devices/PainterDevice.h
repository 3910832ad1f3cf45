#pragma once
#include "metafile/GdiDevice.h"

#include <QHash>
#include <QRect>
#include <memory>

// Draws the player's calls on any QPainter: a QImage, a widget, a printer, a PDF.
// Geometry is drawn without antialiasing as GDI draws it; text is antialiased.
// Raster operations need a raster engine (QImage, widgets); elsewhere they draw
// as plain copies.
class PainterDevice : public GdiDevice
{
public:
    explicit PainterDevice(QPainter &painter);
    ~PainterDevice() override;

    QRectF bounds() const override;
    void setClip(const GdiClip &clip) override;
    void fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2) override;
    void strokePath(const QPainterPath &path, const DevicePen &pen, int rop2) override;
    void drawText(const DeviceText &text) override;
    void drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput, ImageOp op,
                   bool smooth) override;
    void invertPath(const QPainterPath &path) override;

    // The 8 x 8 tile of a hatch style (HS_*), in the given colours; transparent gaps when bk is invalid.
    static QImage hatchTile(int hatch, const QColor &fg, const QColor &bk);

private:
    void applyRop(int rop2);
    // The painter's state, set only when it changes.
    void setWorld(const QTransform &t);
    void setHint(QPainter::RenderHint hint, bool on);
    bool strokeAsPixelRuns(const QPainterPath &path, const DevicePen &pen, int rop2);
    struct GlyphFont;
    std::shared_ptr<GlyphFont> glyphFont(const QFont &font);
    QPainter &m_p;
    QTransform m_base;     // the painter's own transform when we started
    QTransform m_toDevice; // output -> device pixels (window and viewport included)
    bool m_hadClip = false;
    QPainterPath m_baseClip; // the painter's own clip when we started (its coordinates)
    bool m_rasterOps = false;
    bool m_pixelRuns = false; // an image painted without a viewport: one-pixel lines as pixel runs
    QRect m_deviceRect;
    bool m_directClip = false; // clips set as rectangles directly, not through restore()
    QRectF m_wholeDevice;      // output coordinates covering the device and a pixel around it
    bool m_clipSet = false;
    GdiClip m_clip; // the clip last set
    QVector<QRect> m_runs;
    QHash<QFont, std::shared_ptr<GlyphFont>> m_fonts; // per realised font: its raw font and cmap lookups
    QVector<quint32> m_glyphs;                        // the run being drawn
    QVector<QPointF> m_glyphPos;
};
