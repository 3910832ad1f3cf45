#pragma once
#include "metafile/GdiDevice.h"
#include "metafile/Metafile.h"

#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>

// One text record of a page, in tenths of a millimetre from the page's top-left corner.
struct TextRun {
    QString text;
    double x = 0;   // the alignment reference point
    double top = 0; // top of the line
    double baseline = 0;
    QVector<QRectF> glyphBoxes;
    QString face;      // the face name as the record gives it
    int pointSize = 0; // whole points
    bool bold = false, italic = false, underline = false, strikeOut = false;
    QRgb color = 0; // text colour
    QRgb bkColor = 0xFFFFFFFF;
    bool opaque = false; // background mode OPAQUE
    int alignment = 0;   // 0 left, 1 right, 2 centre
};

// A ruling line of a page (a drawn line, or an edge of a framed or shaded box), in
// tenths of a millimetre: horizontal at y = at from x = from to x = to, or vertical.
struct PageRule {
    bool vertical = false;
    double at = 0, from = 0, to = 0;
};

// All text runs of a page, in record order; the same decoders and device context that draw find them.
QVector<TextRun> collectText(const Metafile &mf);
// The same, and the page's horizontal and vertical rulings into *rules.
QVector<TextRun> collectTextAndRules(const Metafile &mf, QVector<PageRule> *rules);

// The device behind collectText: keeps text, ignores geometry. Positions come out in
// the device context's output coordinates, which collectText makes 0.1 mm from the page's corner.
class TextCollector : public GdiDevice
{
public:
    bool wantsGraphics() const override { return false; }
    void setClip(const GdiClip &) override {}
    void fillPath(const QPainterPath &, const DeviceBrush &, int) override {}
    void strokePath(const QPainterPath &, const DevicePen &, int) override {}
    void drawImage(const QImage &, const QRectF &, const QTransform &, ImageOp, bool) override {}
    void invertPath(const QPainterPath &) override {}
    void drawText(const DeviceText &text) override;

    const QVector<TextRun> &runs() const { return m_runs; }

protected:
    QVector<TextRun> m_runs;
    double m_unitsPerPoint = 254.0 / 72.0; // output units per point (0.1 mm)
};

// The collector that also keeps the page's rulings: straight horizontal and vertical
// strokes, thin filled bars, and the edges of boxes filled in a colour other than white.
// Pictures are not decoded.
class RuleCollector : public TextCollector
{
public:
    bool wantsGraphics() const override { return true; }
    bool wantsImages() const override { return false; }
    void fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2) override;
    void strokePath(const QPainterPath &path, const DevicePen &pen, int rop2) override;

    const QVector<PageRule> &rules() const { return m_rules; }

private:
    void addSegment(QPointF a, QPointF b);
    void addRule(bool vertical, double at, double from, double to);
    QVector<PageRule> m_rules;
};
