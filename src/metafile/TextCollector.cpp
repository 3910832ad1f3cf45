#include "TextCollector.h"

#include "CharsetText.h"
#include "MetafilePlayer.h"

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
