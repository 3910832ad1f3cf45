/*
 * Arranges a page's text runs into reading order and maps between character positions and page
 * boxes. The constructor computes each run's box, groups runs into lines by vertical centre, sorts
 * each line left to right and builds the line's text with one source entry per character.
 * searchText(), indexText() and boxesOf() all rely on that source array lining up with the line
 * texts joined by '\n'. runsIn(), allRuns() and plainText() work on run indexes through m_lines
 * and m_lineOf.
 */
#include "PageText.h"

#include <algorithm>
#include <cmath>

namespace
{

// The union of the run's normalized glyph boxes; a run without glyph boxes gets a zero-width box
// from top to baseline, for example top 100 and baseline 130 give QRectF(x, 100, 0, 30).
QRectF boxOf(const TextRun &r)
{
    QRectF box;
    for (const QRectF &g : r.glyphBoxes)
        box = box.isNull() ? g.normalized() : box.united(g.normalized());
    if (box.isNull())
        box = QRectF(r.x, std::min(r.top, r.baseline), 0, std::abs(r.baseline - r.top));
    return box;
}

} // namespace

PageText::PageText(QVector<TextRun> runs) : m_runs(std::move(runs))
{
    const int n = int(m_runs.size());
    m_boxes.reserve(n);
    for (const TextRun &r : m_runs)
        m_boxes.append(boxOf(r));

    // Lines: runs in order of their vertical middle; a run whose middle lies within
    // half the smaller height of the line's first run belongs to that line.
    QVector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // A stable sort keeps runs with equal centres in their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return m_boxes[a].center().y() < m_boxes[b].center().y(); });
    m_lineOf.fill(-1, n);
    for (int i : order) {
        const QRectF &box = m_boxes[i];
        if (!m_lines.isEmpty()) {
            const QRectF &first = m_boxes[m_lines.constLast().runs.constFirst()];
            // Each run is compared with the first run of the current line, not its last. Example:
            // a first run centred at y 100 and 30 high, a run centred at 112 and 20 high,
            // tolerance 10; 12 exceeds it, so a new line starts.
            const double tolerance = std::min(first.height(), box.height()) / 2;
            if (std::abs(first.center().y() - box.center().y()) <= tolerance) {
                m_lines.last().runs.append(i);
                continue;
            }
        }
        m_lines.append(Line{{i}, {}, {}});
    }
    for (int l = 0; l < m_lines.size(); ++l) {
        Line &line = m_lines[l];
        std::stable_sort(line.runs.begin(), line.runs.end(),
                         [&](int a, int b) { return m_boxes[a].left() < m_boxes[b].left(); });
        double right = 0;
        for (int k = 0; k < line.runs.size(); ++k) {
            const int r = line.runs[k];
            m_lineOf[r] = l;
            const QRectF &box = m_boxes[r];
            // A gap wider than a quarter of the text height separates words.
            if (k > 0 && box.left() - right > box.height() / 4) {
                line.text += QLatin1Char(' ');
                // y 1: a gap wider than the text is high parts pieces that stand apart (columns)
                line.source.append(QPoint(-1, box.left() - right > box.height() ? 1 : 0));
            }
            const QString &t = m_runs[r].text;
            line.text += t;
            for (int c = 0; c < t.size(); ++c)
                line.source.append(QPoint(r, c));
            // right is the furthest right edge so far, so an overlapping run does not shrink the
            // gap measured to the next one.
            right = k > 0 ? std::max(right, box.right()) : box.right();
        }
    }
}

PageText PageText::fromPage(const Metafile &page)
{
    return PageText(collectText(page));
}

QString PageText::searchText() const
{
    QString s;
    for (int l = 0; l < m_lines.size(); ++l) {
        if (l > 0)
            s += QLatin1Char('\n');
        s += m_lines[l].text;
    }
    return s;
}

QString PageText::indexText() const
{
    QString s = searchText();
    int offset = 0;
    for (const Line &line : m_lines) {
        for (int i = 0; i < line.source.size(); ++i)
            if (line.source[i] == QPoint(-1, 1))
                s[offset + i] = QLatin1Char('\t');
        offset += int(line.text.size()) + 1;
    }
    return s;
}

QVector<QRectF> PageText::boxesOf(int start, int length) const
{
    QVector<QRectF> out;
    int offset = 0;
    for (const Line &line : m_lines) {
        const int lineEnd = offset + int(line.text.size());
        const int from = std::max(start, offset), to = std::min(start + length, lineEnd);
        int run = -1;
        QRectF box;
        // Inserted blanks are skipped; consecutive characters of one run are merged into a single
        // box, and a character without its own glyph box takes the run's box.
        for (int p = from; p < to; ++p) {
            const QPoint src = line.source[p - offset];
            if (src.x() < 0)
                continue;
            const QVector<QRectF> &glyphs = m_runs[src.x()].glyphBoxes;
            const QRectF g = src.y() < glyphs.size() ? glyphs[src.y()].normalized() : m_boxes[src.x()];
            if (src.x() != run) {
                if (run >= 0)
                    out.append(box);
                run = src.x();
                box = g;
            } else {
                box = box.united(g);
            }
        }
        if (run >= 0)
            out.append(box);
        offset = lineEnd + 1; // the '\n'
        // Stops once the lines have passed the end of the range.
        if (offset > start + length)
            break;
    }
    return out;
}

QVector<int> PageText::runsIn(const QRectF &area) const
{
    const QRectF a = area.normalized();
    QVector<int> out;
    for (const Line &line : m_lines)
        for (int r : line.runs)
            if (m_boxes[r].intersects(a) || (m_boxes[r].width() == 0 && a.contains(m_boxes[r].topLeft())))
                out.append(r);
    return out;
}

QVector<int> PageText::allRuns() const
{
    QVector<int> out;
    for (const Line &line : m_lines)
        out += line.runs;
    return out;
}

QString PageText::plainText(const QVector<int> &runs) const
{
    QVector<int> sorted;
    // Indexes outside the runs are dropped.
    for (int r : runs)
        if (r >= 0 && r < m_runs.size())
            sorted.append(r);
    // Reading order: by line, then by place in the line.
    auto place = [&](int r) {
        const Line &line = m_lines[m_lineOf[r]];
        return std::make_pair(m_lineOf[r], int(line.runs.indexOf(r)));
    };
    // Sorting by line, then by place in the line, puts equal indexes next to each other, so unique
    // removes duplicates.
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return place(a) < place(b); });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QString out;
    int lastLine = -1;
    for (int r : sorted) {
        if (lastLine >= 0)
            out += m_lineOf[r] == lastLine ? QLatin1Char('\t') : QLatin1Char('\n');
        out += m_runs[r].text;
        lastLine = m_lineOf[r];
    }
    return out;
}
