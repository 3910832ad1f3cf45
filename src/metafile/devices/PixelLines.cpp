/*
 * Turns a path of horizontal and vertical straight lines into the one-pixel rectangles Qt's
 * cosmetic stroker would set, so a caller can fill them instead of stroking. pixelLineRuns maps
 * each figure to device pixels and feeds its segments to a Walk, which clips them roughly to the
 * device, rounds their 26.6 fixed-point ends to pixels and appends one run per segment. Walk keeps
 * the last pixel and direction drawn so consecutive segments neither repeat a shared pixel nor
 * leave a gap at a corner. Any curve, slanted segment, non-affine transform or non-finite point
 * fails the whole path.
 */
#include "devices/PixelLines.h"

#include <climits>
#include <cmath>
#include <utility>

namespace
{
// Directions and caps as Qt's cosmetic stroker names them: a segment that turns back on
// the one before gets half a pixel more at its start.
enum Direction {
    // Vertical and horizontal directions are separate bits, so XOR with a mask turns a direction
    // into its reverse: TopToBottom ^ VerticalMask is BottomToTop.
    NoDirection = 0,
    TopToBottom = 1,
    BottomToTop = 2,
    VerticalMask = 3,
    LeftToRight = 4,
    RightToLeft = 8,
    HorizontalMask = 12
};
enum Caps { CapBegin = 1, CapEnd = 2 };

// INT_MIN in x marks that no pixel has been drawn yet, or that the path left the device.
struct Pixel {
    int x = INT_MIN, y = INT_MIN;
};

// Scales to 26.6 fixed point, truncating toward zero: 2.5 becomes 160, which (160 + 32) >> 6
// rounds to pixel 3.
int fixed26(double v)
{
    return int(v * 64.);
}

class Walk
{
public:
    // The clip box reaches one pixel left of and above the device and two past its right and
    // bottom edges.
    Walk(const QRect &device, QVector<QRect> *runs)
        : m_xmin(device.left() - 1), m_xmax(device.right() + 2), m_ymin(device.top() - 1),
          m_ymax(device.bottom() + 2), m_runs(runs)
    {
    }

    // Forgets the last pixel, so a new figure's first segment is neither joined to nor trimmed
    // against the previous figure.
    void startFigure() { m_last = Pixel(); }

    // Where the closing segment of a figure ends, so its first segment joins it. False: slanted.
    bool closingSegment(double x1f, double y1f, double x2f, double y2f)
    {
        if (clip(x1f, y1f, x2f, y2f))
            return true;
        int x1 = fixed26(x1f), y1 = fixed26(y1f), x2 = fixed26(x2f), y2 = fixed26(y2f);
        const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        if (dx != 0 && dy != 0)
            return false;
        // Only records where the closing segment's last pixel lies and its direction; no run is
        // appended here.
        if (dx < dy) {
            const bool swapped = y1 > y2;
            if (swapped)
                std::swap(y1, y2);
            // Ends round to the nearest pixel and the segment covers y to ys - 1, so its last
            // pixel is ys - 1 going down and y going up.
            const int y = (y1 + 32) >> 6, ys = (y2 + 32) >> 6;
            if (y != ys) {
                m_last = swapped ? Pixel{x1 >> 6, y} : Pixel{x1 >> 6, ys - 1};
                m_lastDir = swapped ? BottomToTop : TopToBottom;
            }
        } else if (dx != 0) {
            const bool swapped = x1 > x2;
            if (swapped)
                std::swap(x1, x2);
            const int x = (x1 + 32) >> 6, xs = (x2 + 32) >> 6;
            if (x != xs) {
                m_last = swapped ? Pixel{x, y1 >> 6} : Pixel{xs - 1, y1 >> 6};
                m_lastDir = swapped ? RightToLeft : LeftToRight;
            }
        }
        return true;
    }

    // One segment's pixels as a run. False: slanted.
    bool segment(double x1f, double y1f, double x2f, double y2f)
    {
        if (clip(x1f, y1f, x2f, y2f))
            return true;
        int x1 = fixed26(x1f), y1 = fixed26(y1f), x2 = fixed26(x2f), y2 = fixed26(y2f);
        const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        if (dx != 0 && dy != 0)
            return false;
        // A zero-length segment sets nothing and leaves the join state as it was.
        if (dx < dy)
            run(y1, y2, x1, true);
        else if (dx != 0)
            run(x1, x2, y1, false);
        return true;
    }

private:
    // Along the segment from a to b (26.6) at c across it: the run, joined to the last pixel.
    void run(int a, int b, int c, bool vertical)
    {
        int caps = 0; // flat: none of its own
        int dir = vertical ? TopToBottom : LeftToRight;
        const bool swapped = a > b;
        if (swapped) {
            std::swap(a, b);
            dir = vertical ? BottomToTop : RightToLeft;
        }
        // The segment turns back on the one before when the last direction, reversed, equals this
        // one; it then gets half a pixel more at its start in drawing order, which is b when
        // swapped.
        if ((m_lastDir ^ (vertical ? VerticalMask : HorizontalMask)) == dir)
            caps |= swapped ? CapEnd : CapBegin;
        if (caps & CapBegin)
            a -= 32;
        if (caps & CapEnd)
            b += 32;
        // Example: a = 138 and b = 320 give s = 2 and e = 5, pixels 2 to 4.
        int s = (a + 32) >> 6, e = (b + 32) >> 6;
        const int across = c >> 6;
        auto at = [&](int along) { return vertical ? Pixel{across, along} : Pixel{along, across}; };
        const int lastAlong = vertical ? m_last.y : m_last.x;
        // When the last pixel drawn is s + 1, the extra half pixel reached past it, and pixel s is
        // dropped.
        if ((caps & CapBegin) && lastAlong == s + 1)
            ++s;
        if (s == e)
            return;
        Pixel first = at(s), last = at(e - 1);
        if (swapped)
            std::swap(first, last);
        if (m_last.x > INT_MIN) {
            if (first.x == m_last.x && first.y == m_last.y) {
                if (swapped) // drawn once already
                    --e;
                else
                    ++s;
            } else if (m_lastDir != dir &&
                       ((m_last.x != first.x && m_last.y != first.y) || std::abs(m_last.x - first.x) > 1 ||
                        std::abs(m_last.y - first.y) > 1)) {
                // After a turn that leaves the new run diagonal to or apart from the last pixel,
                // the run grows by one pixel toward it to fill the corner.
                if (swapped) // the corner pixel between them
                    ++e;
                else
                    --s;
            }
        }
        m_lastDir = dir;
        // A one-pixel segment whose shared pixel was just removed still yields one pixel.
        const int n = std::max(1, e - s); // at least the one pixel Qt's loop sets
        m_runs->append(vertical ? QRect(across, s, 1, n) : QRect(s, across, n, 1));
        // The pixel at the run's end in drawing order, taken before the trims above.
        m_last = last;
    }

    // Qt's rough clip to the device and a pixel around it. True: nothing of it shows.
    bool clip(double &x1, double &y1, double &x2, double &y2)
    {
        // Each end is slid along the line onto the box; a segment wholly beyond one side is
        // dropped.
        if (x1 < m_xmin) {
            if (x2 <= m_xmin)
                return gone();
            y1 += (y2 - y1) / (x2 - x1) * (m_xmin - x1);
            x1 = m_xmin;
        } else if (x1 > m_xmax) {
            if (x2 >= m_xmax)
                return gone();
            y1 += (y2 - y1) / (x2 - x1) * (m_xmax - x1);
            x1 = m_xmax;
        }
        // Cutting the far end means the next segment starts off the device, so it must not join
        // this one.
        if (x2 < m_xmin) {
            m_last.x = INT_MIN;
            y2 += (y2 - y1) / (x2 - x1) * (m_xmin - x2);
            x2 = m_xmin;
        } else if (x2 > m_xmax) {
            m_last.x = INT_MIN;
            y2 += (y2 - y1) / (x2 - x1) * (m_xmax - x2);
            x2 = m_xmax;
        }
        if (y1 < m_ymin) {
            if (y2 <= m_ymin)
                return gone();
            x1 += (x2 - x1) / (y2 - y1) * (m_ymin - y1);
            y1 = m_ymin;
        } else if (y1 > m_ymax) {
            if (y2 >= m_ymax)
                return gone();
            x1 += (x2 - x1) / (y2 - y1) * (m_ymax - y1);
            y1 = m_ymax;
        }
        if (y2 < m_ymin) {
            m_last.x = INT_MIN;
            x2 += (x2 - x1) / (y2 - y1) * (m_ymin - y2);
            y2 = m_ymin;
        } else if (y2 > m_ymax) {
            m_last.x = INT_MIN;
            x2 += (x2 - x1) / (y2 - y1) * (m_ymax - y2);
            y2 = m_ymax;
        }
        return false;
    }

    bool gone()
    {
        m_last.x = INT_MIN;
        return true;
    }

    const double m_xmin, m_xmax, m_ymin, m_ymax;
    QVector<QRect> *m_runs;
    Pixel m_last;
    int m_lastDir = NoDirection;
};
} // namespace

// On false, runs may hold part of the path; strokeAsPixelRuns then ignores them and strokes
// normally.
bool pixelLineRuns(const QPainterPath &path, const QTransform &toDevice, const QRect &deviceRect,
                   QVector<QRect> *runs)
{
    runs->clear();
    if (!toDevice.isAffine())
        return false;
    Walk walk(deviceRect, runs);
    const int n = path.elementCount();
    auto point = [&](int i, bool *ok) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p = toDevice.map(QPointF(e.x, e.y));
        // Far beyond the device it is clipped whole; the fixed-point arithmetic needs finite values.
        *ok = std::isfinite(p.x()) && std::isfinite(p.y());
        return p;
    };
    for (int i = 0; i < n;) {
        // Every figure after the first must start with a move.
        if (path.elementAt(i).type != QPainterPath::MoveToElement && i != 0)
            return false;
        int end = i + 1;
        while (end < n && path.elementAt(end).type == QPainterPath::LineToElement)
            ++end;
        if (end < n && path.elementAt(end).type != QPainterPath::MoveToElement)
            return false; // a curve
        bool ok = true;
        walk.startFigure();
        const QPainterPath::Element first = path.elementAt(i), last = path.elementAt(end - 1);
        // A closed figure plays its closing segment first, so its first segment joins that
        // segment's last pixel.
        if (end - i > 1 && first.x == last.x && first.y == last.y) {
            const QPointF a = point(end - 2, &ok);
            bool ok2 = true;
            const QPointF b = point(end - 1, &ok2);
            if (!ok || !ok2 || !walk.closingSegment(a.x(), a.y(), b.x(), b.y()))
                return false;
        }
        QPointF from = point(i, &ok);
        if (!ok)
            return false;
        for (int k = i + 1; k < end; ++k) {
            const QPointF to = point(k, &ok);
            if (!ok || !walk.segment(from.x(), from.y(), to.x(), to.y()))
                return false;
            from = to;
        }
        i = end;
    }
    return true;
}
