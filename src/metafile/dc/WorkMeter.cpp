/*
 * Wraps the real GdiDevice and charges each drawing call a cost in units, worked out from the
 * output pixels, path elements, glyphs and bitmap pixels it involves. take() passes a call on only
 * while the units spent stay within the allowed work. The first refusal records why in m_why, and
 * from then on every call is refused. Every 32nd accepted call also checks the cancel flag and the
 * deadline through stopped(). When a text run would overrun the work, drawText still draws as many
 * of its first glyphs as the remaining work covers.
 */
#include "dc/WorkMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Worked numbers: a 2000 x 1500 target has 3e6 pixels and gets 3e9 units; a 500 x 500 target is
// raised to the minimum of 1e9; a non-finite area gets the maximum of 6e10.
qint64 PlayLimits::workForArea(const QRectF &target)
{
    // A screen page (about a megapixel) gets a second's work; larger targets (print, high
    // zoom) as much more as they have pixels, up to a minute.
    const double pixels = std::abs(target.width() * target.height());
    const double units = 1e9 * std::clamp(std::isfinite(pixels) ? pixels / 1e6 : 60.0, 1.0, 60.0);
    return qint64(units);
}

WorkMeter::WorkMeter(GdiDevice &device, const PlayLimits &limits, const QRectF &target)
    : m_device(device), m_graphics(device.wantsGraphics()), m_images(device.wantsImages()),
      m_bounds(device.bounds()), m_deadline(limits.deadline), m_cancel(limits.cancel)
{
    // Pixel costs are measured inside the device's bounds when it has usable ones, else inside the
    // normalized target.
    m_costArea = m_bounds.isValid() && !m_bounds.isEmpty() ? m_bounds : target.normalized();
    // A device that wants no graphics gets 0, which means no work limit; an explicit negative
    // limit also becomes 0.
    if (limits.work == PlayLimits::ByArea)
        m_allowed = m_graphics ? PlayLimits::workForArea(target) : 0;
    else
        m_allowed = std::max<qint64>(0, limits.work);
}

bool WorkMeter::stopped()
{
    if (m_why != PlayResult::Cut::None)
        return true;
    // Cancel is checked before the deadline, so it is the reason recorded when both hold.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        m_why = PlayResult::Cut::Cancelled;
    else if (m_deadline.hasExpired())
        m_why = PlayResult::Cut::Time;
    return m_why != PlayResult::Cut::None;
}

qint64 WorkMeter::glyphsLeft() const
{
    if (m_why != PlayResult::Cut::None)
        return 0;
    // No work limit.
    if (m_allowed <= 0)
        return std::numeric_limits<qint64>::max();
    // With 1e9 allowed and nothing spent, this gives 1e9 / 2500 = 400000 glyphs.
    return qint64(std::max(0.0, double(m_allowed) - m_spent) / PerGlyph);
}

bool WorkMeter::take(double units)
{
    if (m_why != PlayResult::Cut::None)
        return false;
    // A refusal leaves m_spent unchanged but sets Cut::Work, so even smaller later calls fail on
    // the check above.
    if (m_allowed > 0 && m_spent + units > double(m_allowed)) {
        m_why = PlayResult::Cut::Work;
        return false;
    }
    m_spent += units;
    // The clock between records is not enough when one record makes many calls.
    if ((++m_calls & 31) == 0 && stopped())
        return false;
    return true;
}

double WorkMeter::area(const QRectF &box) const
{
    QRectF r = box.normalized();
    if (m_costArea.isValid() && !m_costArea.isEmpty())
        r = r.intersected(m_costArea);
    const double a = r.width() * r.height();
    // A non-finite area is charged as the 1e13 ceiling.
    return std::isfinite(a) ? std::clamp(a, 0.0, 1e13) : 1e13;
}

double WorkMeter::fillCost(const QPainterPath &path) const
{
    return PerCall + PerElement * path.elementCount() + PerPixel * area(path.controlPointRect());
}

void WorkMeter::setClip(const GdiClip &clip)
{
    double units = PerCall;
    if (clip.kind == GdiClip::Region)
        units += PerElement * clip.region.rectCount();
    else if (clip.kind == GdiClip::Path)
        units += PerElement * clip.path.elementCount() + PerPixel * area(clip.path.controlPointRect());
    if (take(units))
        m_device.setClip(clip);
}

void WorkMeter::fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2)
{
    // A non-solid brush doubles the cost and so does a raster op other than copy; a pattern brush
    // with XOR costs four times a plain solid fill.
    const double k = (brush.kind == DeviceBrush::Solid ? 1.0 : 2.0) * (rop2 == R2_COPYPEN ? 1.0 : 2.0);
    if (take(fillCost(path) * k))
        m_device.fillPath(path, brush, rop2);
}

void WorkMeter::strokePath(const QPainterPath &path, const DevicePen &pen, int rop2)
{
    // Pixels along the lines (no more than the box they lie in), and the dashes a styled
    // pen cuts them into.
    const double w = std::max(1.0, pen.width);
    // Curve control points are joined by straight segments here, so a curve counts the length of
    // its control polygon.
    double length = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (!e.isMoveTo())
            length += std::hypot(p.x() - last.x(), p.y() - last.y());
        last = p;
    }
    if (!std::isfinite(length))
        length = 1e13;
    double units = PerCall + PerElement * path.elementCount();
    // The pixel cost is the line length times the width, capped by the area of the path's box
    // grown by the width on each side.
    units += PerPixel * std::min(length * w, area(path.controlPointRect().adjusted(-w, -w, w, w)));
    // A styled pen adds one element per dash, taking one dash as 2w of length.
    if (pen.style != Qt::SolidLine && pen.style != Qt::NoPen)
        units += PerElement * std::min(length / (2 * w), 1e13);
    if (take(units * (rop2 == R2_COPYPEN ? 1.0 : 2.0)))
        m_device.strokePath(path, pen, rop2);
}

void WorkMeter::drawText(const DeviceText &text)
{
    const qsizetype n = text.text.size();
    const QRectF box = text.toOutput.mapRect(QRectF(0, -text.ascent, text.width, text.ascent + text.descent));
    const double fixed = PerCall + PerPixel * area(box) * (text.opaque ? 2 : 1);
    if (take(fixed + PerGlyph * double(n))) {
        m_device.drawText(text);
        return;
    }
    // A partial run is drawn only when the work limit itself refused the call; a cancel or a
    // deadline draws nothing.
    if (m_why != PlayResult::Cut::Work || m_allowed <= 0)
        return;
    // A run longer than the work left: its first glyphs, as far as the work goes.
    const double left = double(m_allowed) - m_spent - fixed;
    qsizetype keep = left > 0 ? qsizetype(left / PerGlyph) : 0;
    // Cutting between a high surrogate and its low half would leave half a character, so the cut
    // moves back by one.
    if (keep > 0 && keep < n && text.text[keep - 1].isHighSurrogate())
        --keep;
    if (keep <= 0)
        return;
    DeviceText part = text;
    part.text.truncate(keep);
    part.positions.resize(std::min(part.positions.size(), keep));
    part.advances.resize(std::min(part.advances.size(), keep));
    part.underline = part.strikeOut = false; // they would run under the glyphs left out
    part.width = 0;
    for (double a : part.advances)
        part.width += a;
    // Charged directly because take() would refuse now that m_why is set.
    m_spent += fixed + PerGlyph * double(keep);
    m_device.drawText(part);
}

void WorkMeter::drawImage(const QImage &image, const QRectF &source, const QTransform &imageToOutput,
                          ImageOp op, bool smooth)
{
    // Only the part of the source inside the image costs conversion.
    const QRectF src = source.intersected(QRectF(image.rect()));
    double units = PerCall + PerSourcePixel * src.width() * src.height();
    // These ops convert a copy of the whole image, so every one of its pixels is charged as well.
    if (op == ImageOp::NotCopy || op == ImageOp::NotOr)
        units += PerSourcePixel * double(image.width()) * image.height(); // a converted copy
    // Smooth scaling costs four times per output pixel.
    units += PerPixel * area(imageToOutput.mapRect(source)) * (smooth ? 4 : 1);
    if (take(units))
        m_device.drawImage(image, source, imageToOutput, op, smooth);
}

void WorkMeter::invertPath(const QPainterPath &path)
{
    if (take(fillCost(path) * 2))
        m_device.invertPath(path);
}
