#pragma once
#include "metafile/GdiDevice.h"
#include "metafile/PlayResult.h"

// Counts what a page asks of its device against PlayLimits and lets no more through
// once a limit is met: the device in front of the real one while a page plays. The
// player asks stopped() between records and in its long loops.
class WorkMeter : public GdiDevice
{
public:
    WorkMeter(GdiDevice &device, const PlayLimits &limits, const QRectF &target);

    bool wantsGraphics() const override { return m_graphics; }
    bool wantsImages() const override { return m_images; }
    QRectF bounds() const override { return m_bounds; }
    void setClip(const GdiClip &clip) override;
    void fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2) override;
    void strokePath(const QPainterPath &path, const DevicePen &pen, int rop2) override;
    void drawText(const DeviceText &text) override;
    void drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput, ImageOp op,
                   bool smooth) override;
    void invertPath(const QPainterPath &path) override;
    void warning(const QString &message) override { m_device.warning(message); }

    // Work the player does itself (layout, regions) for a record.
    void charge(double units) { take(units); }
    // Glyphs the work left can still draw (a very large number without a work limit).
    qint64 glyphsLeft() const;
    // The work ran out in what the player does itself (a run too long to lay out).
    void exhaust()
    {
        if (m_why == PlayResult::Cut::None)
            m_why = PlayResult::Cut::Work;
    }
    // True once a limit is met (work, time or cancel); stays true.
    bool stopped();
    PlayResult::Cut why() const { return m_why; }
    qint64 spent() const { return qint64(m_spent); }
    qint64 allowed() const { return m_allowed; }

    // The cost of calls, in units (about a nanosecond of drawing each).
    static constexpr double PerPixel = 1;         // filled or blitted output pixel
    static constexpr double PerElement = 60;      // path element (rasterizer edge)
    static constexpr double PerGlyph = 2500;      // glyph laid out, shaped and drawn
    static constexpr double PerCall = 300;        // any call
    static constexpr double PerSourcePixel = 0.5; // bitmap pixel converted

private:
    bool take(double units); // false: over the limit (the call is not made)
    double area(const QRectF &outputBox) const;
    double fillCost(const QPainterPath &path) const;

    GdiDevice &m_device;
    bool m_graphics;
    bool m_images;
    QRectF m_bounds;   // the device's own answer, passed on
    QRectF m_costArea; // where drawing costs pixels: the bounds, else the target
    qint64 m_allowed;  // 0 = no work limit
    QDeadlineTimer m_deadline;
    const std::atomic<bool> *m_cancel;
    double m_spent = 0;
    int m_calls = 0;
    PlayResult::Cut m_why = PlayResult::Cut::None;
};
