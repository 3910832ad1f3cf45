#include "metafile/TextCollector.h"

#include "metafile/MetafilePlayer.h"
#include "text/CharsetText.h"

#include <cmath>

void TextCollector::drawText(const DeviceText &t)
{
    if (t.text.isEmpty())
        return;
    TextRun r;
    // A symbol face drawn with its own codes: the page says what they stand for.
    QVector<int> unitOf;
    r.text = symbolReadable(t.text, t.face, &unitOf);
    const QTransform &m = t.toOutput;
    const QPointF anchor = m.map(QPointF(t.anchorX, 0));
    r.x = anchor.x();
    r.baseline = anchor.y();
    r.top = m.map(QPointF(t.anchorX, -t.ascent)).y();
    r.glyphBoxes.reserve(r.text.size());
    for (int k = 0; k < r.text.size(); ++k) {
        const int i = unitOf[k];
        QPointF p = i < t.positions.size() ? t.positions[i] : QPointF();
        double a = i < t.advances.size() ? t.advances[i] : 0;
        if (k > 0 && unitOf[k - 1] == i) { // the second unit of a pair: at the glyph's end, no width
            p.rx() += a;
            a = 0;
        }
        r.glyphBoxes.append(m.mapRect(QRectF(p.x(), p.y() - t.ascent, a, t.ascent + t.descent)));
    }
    r.face = t.face;
    const QPointF v = m.map(QPointF(0, t.emHeight)) - m.map(QPointF(0, 0));
    r.pointSize = int(std::lround(std::hypot(v.x(), v.y()) / m_unitsPerPoint));
    r.bold = t.bold;
    r.italic = t.italic;
    r.underline = t.underline;
    r.strikeOut = t.strikeOut;
    r.color = t.color.rgb();
    r.bkColor = t.bkColor.rgb();
    r.opaque = t.opaque;
    r.alignment = t.alignment;
    m_runs.append(r);
}

QVector<TextRun> collectText(const Metafile &mf)
{
    TextCollector c;
    const QRect fr = mf.frame();
    // 0.01 mm -> 0.1 mm, measured from the frame's top-left corner.
    const QRectF target(0, 0, (double(fr.right()) - fr.left()) / 10.0,
                        (double(fr.bottom()) - fr.top()) / 10.0);
    playMetafile(mf, c, target);
    return c.runs();
}

namespace
{
constexpr double kRuleMin = 20;   // 2 mm: shorter strokes are marks, not rulings
constexpr double kBarWidth = 8;   // 0.8 mm: a filled box this thin is a line
constexpr double kStraight = 1.5; // 0.15 mm of slant still counts as straight
constexpr int kMaxRules = 20000;  // per page: a hostile page cannot hold more

bool invisibleOnPaper(const QColor &c)
{
    return c.alpha() == 0 || (c.red() > 245 && c.green() > 245 && c.blue() > 245);
}
} // namespace

void RuleCollector::addRule(bool vertical, double at, double from, double to)
{
    if (m_rules.size() >= kMaxRules || !std::isfinite(at) || !std::isfinite(from) || !std::isfinite(to))
        return;
    if (from > to)
        std::swap(from, to);
    if (to - from < kRuleMin)
        return;
    m_rules.append(PageRule{vertical, at, from, to});
}

void RuleCollector::addSegment(QPointF a, QPointF b)
{
    if (std::abs(a.y() - b.y()) <= kStraight)
        addRule(false, (a.y() + b.y()) / 2, a.x(), b.x());
    else if (std::abs(a.x() - b.x()) <= kStraight)
        addRule(true, (a.x() + b.x()) / 2, a.y(), b.y());
}

void RuleCollector::strokePath(const QPainterPath &path, const DevicePen &pen, int rop2)
{
    if (rop2 == R2_NOP || pen.style == Qt::NoPen || invisibleOnPaper(pen.color))
        return;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            current = p;
            break;
        case QPainterPath::LineToElement:
            addSegment(current, p);
            current = p;
            break;
        default: // curves are no rulings: only their end point matters
            current = p;
            break;
        }
    }
}

void RuleCollector::fillPath(const QPainterPath &path, const DeviceBrush &brush, int rop2)
{
    if (rop2 == R2_NOP || path.elementCount() < 4 || path.elementCount() > 6)
        return;
    if (brush.kind == DeviceBrush::Solid && invisibleOnPaper(brush.color))
        return; // white boxes clear the paper; they draw no cell
    const QRectF box = path.controlPointRect();
    // Only an upright rectangle: every point on a corner.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement)
            return;
        const bool x = std::abs(e.x - box.left()) <= kStraight || std::abs(e.x - box.right()) <= kStraight;
        const bool y = std::abs(e.y - box.top()) <= kStraight || std::abs(e.y - box.bottom()) <= kStraight;
        if (!x || !y)
            return;
    }
    if (box.width() <= kBarWidth && box.height() > box.width()) {
        addRule(true, box.center().x(), box.top(), box.bottom());
    } else if (box.height() <= kBarWidth && box.width() > box.height()) {
        addRule(false, box.center().y(), box.left(), box.right());
    } else {
        // A shaded cell: its four edges.
        addRule(false, box.top(), box.left(), box.right());
        addRule(false, box.bottom(), box.left(), box.right());
        addRule(true, box.left(), box.top(), box.bottom());
        addRule(true, box.right(), box.top(), box.bottom());
    }
}

QVector<TextRun> collectTextAndRules(const Metafile &mf, QVector<PageRule> *rules)
{
    RuleCollector c;
    const QRect fr = mf.frame();
    const QRectF target(0, 0, (double(fr.right()) - fr.left()) / 10.0,
                        (double(fr.bottom()) - fr.top()) / 10.0);
    // Shapes are held to a budget (about a second's work); text never is: a page
    // whose shapes run over it gives its text through the text-only collector.
    PlayLimits limits;
    limits.work = 1000000000;
    const PlayResult played = playMetafile(mf, c, target, limits);
    if (rules)
        *rules = c.rules();
    return played.cut == PlayResult::Cut::None ? c.runs() : collectText(mf);
}
