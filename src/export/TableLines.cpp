// Lines and pieces: the runs of a page grouped by baseline, the runs of a line that
// touch joined; where vertical rulings part a line.
#include "TableParts.h"

#include "CellValue.h"

#include <algorithm>
#include <cmath>

namespace tableparts
{
namespace
{
constexpr double kPointsToTenthMm = 254.0 / 72.0;
constexpr double kRulingBin = 5;   // 0.5 mm
constexpr double kRulingMerge = 8; // rulings closer than 0.8 mm are one (a double line)

// The widest gap between two runs of one text: a word space (the font's advances are
// whole device pixels, so a third of an em can be a little more); in a fixed-pitch
// font one character cell, unless values stand on both sides (two columns of
// figures a blank apart).
double joinGap(const TableChunk &a, const TableChunk &b)
{
    const double em = std::min(a.em, b.em);
    const double cell = std::max(a.cell, b.cell);
    if (cell > 0 && std::abs(a.em - b.em) < 0.05 * em &&
        (cellValueOf(a.text).kind == CellValue::Text || cellValueOf(b.text).kind == CellValue::Text))
        return std::max(0.45 * em, 1.1 * cell);
    return 0.45 * em;
}

bool blankText(const QString &t)
{
    for (QChar c : t)
        if (!c.isSpace())
            return false;
    return true;
}
} // namespace

TableChunk chunkOf(const TextRun &r)
{
    TableChunk c;
    c.text = r.text;
    c.em = std::max(1, r.pointSize) * kPointsToTenthMm;
    c.top = std::clamp(r.top, -kFar, kFar);
    c.baseline = std::clamp(r.baseline, -kFar, kFar);
    c.alignment = r.alignment;
    c.bold = r.bold;
    double left = 1e300, right = -1e300;
    for (const QRectF &b : r.glyphBoxes) {
        if (!std::isfinite(b.left()) || !std::isfinite(b.right()) || b.width() <= 0)
            continue;
        left = std::min(left, b.left());
        right = std::max(right, b.right());
    }
    if (left > right) {
        // No glyph widths: half an em per character around the reference point.
        const double w = c.text.size() * c.em * 0.5;
        const double x = std::clamp(r.x, -kFar, kFar);
        left = r.alignment == 1 ? x - w : r.alignment == 2 ? x - w / 2 : x;
        right = left + w;
    }
    c.left = std::clamp(left, -kFar, kFar);
    c.right = std::clamp(right, -kFar, kFar);
    // A fixed-pitch font: every character's cell as wide.
    if (r.glyphBoxes.size() >= 3) {
        const double w = r.glyphBoxes.front().width();
        if (w > 0 && std::all_of(r.glyphBoxes.begin(), r.glyphBoxes.end(),
                                 [&](const QRectF &b) { return std::abs(b.width() - w) < 0.02 * w; }))
            c.cell = w;
    }
    return c;
}

std::vector<std::vector<TableChunk>> linesOf(std::vector<TableChunk> chunks)
{
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const TableChunk &a, const TableChunk &b) { return a.baseline < b.baseline; });
    std::vector<std::vector<TableChunk>> lines;
    double lineBase = 0, lineEm = 0;
    for (TableChunk &c : chunks) {
        // Runs whose baselines lie within a third of the font's height share a line.
        if (lines.empty() || c.baseline - lineBase > 0.33 * std::max(lineEm, c.em)) {
            lines.emplace_back();
            lineBase = c.baseline;
            lineEm = c.em;
        }
        lines.back().push_back(std::move(c));
    }
    return lines;
}

std::vector<TableChunk> piecesOf(std::vector<TableChunk> line, const QVector<PageRule> &rules)
{
    std::stable_sort(line.begin(), line.end(),
                     [](const TableChunk &a, const TableChunk &b) { return a.left < b.left; });
    // Vertical rulings crossing the line: runs on either side of one are two cells.
    std::vector<double> rulings;
    if (!line.empty())
        for (const PageRule &r : rules)
            if (const double y = line.front().baseline - line.front().em / 3;
                r.vertical && r.from <= y && y <= r.to)
                rulings.push_back(r.at);
    std::sort(rulings.begin(), rulings.end());
    auto ruledBetween = [&](const TableChunk &a, const TableChunk &b) {
        const auto it = std::lower_bound(rulings.begin(), rulings.end(), a.right - a.em / 5);
        return it != rulings.end() && *it <= b.left + b.em / 5;
    };
    // Runs that touch are one piece of text (a word drawn in parts, a styled word).
    std::vector<TableChunk> merged;
    for (TableChunk &c : line) {
        if (!merged.empty()) {
            TableChunk &m = merged.back();
            const double gap = c.left - m.right;
            if (gap < joinGap(m, c) && !ruledBetween(m, c)) {
                if (gap > 0.1 * std::min(m.em, c.em) && !m.text.endsWith(QLatin1Char(' ')) &&
                    !c.text.startsWith(QLatin1Char(' ')))
                    m.text += QLatin1Char(' ');
                m.text += c.text;
                m.right = std::max(m.right, c.right);
                m.bold = m.bold && c.bold;
                continue;
            }
        }
        merged.push_back(std::move(c));
    }
    for (TableChunk &c : merged)
        c.text = c.text.trimmed();
    return merged;
}

RuledLine ruledLine(const std::vector<TableChunk> &line, const QVector<PageRule> &rules)
{
    RuledLine r;
    r.cell.assign(line.size(), -1);
    if (line.empty() || rules.isEmpty())
        return r;
    // The middle of the line's letters: a ruling crossing it stands between its pieces.
    double top = 1e300, base = -1e300;
    for (const TableChunk &c : line) {
        top = std::min(top, c.top);
        base = std::max(base, c.baseline);
    }
    const double y = (top + base) / 2;
    std::vector<double> xs;
    for (const PageRule &rule : rules)
        if (rule.vertical && rule.from - kRulingBin <= y && y <= rule.to + kRulingBin)
            xs.push_back(rule.at);
    if (xs.size() < 2)
        return r;
    std::sort(xs.begin(), xs.end());
    for (double x : xs)
        if (r.rulings.empty() || x - r.rulings.back() > kRulingMerge)
            r.rulings.push_back(x);
    if (r.rulings.size() < 2)
        return r;
    QSet<int> cells;
    for (size_t i = 0; i < line.size(); ++i) {
        const double centre = (line[i].left + line[i].right) / 2;
        if (centre <= r.rulings.front() || centre >= r.rulings.back())
            continue;
        const auto it = std::upper_bound(r.rulings.begin(), r.rulings.end(), centre);
        r.cell[i] = int(it - r.rulings.begin()) - 1;
        cells.insert(r.cell[i]);
    }
    // Pieces in two cells, or one piece in a row of a grid; one box around a line of
    // text (a page frame) parts nothing.
    r.ruled = cells.size() >= 2 || (cells.size() == 1 && r.rulings.size() >= 3);
    return r;
}

bool numberedHeader(const std::vector<TableChunk> &line)
{
    int numbers = 0, texts = 0;
    double last = 0;
    for (const TableChunk &c : line) {
        const CellValue v = cellValueOf(c.text);
        if (v.kind == CellValue::Text) {
            ++texts;
            continue;
        }
        if (v.kind != CellValue::Number || v.decimals > 0 || v.grouped ||
            (numbers > 0 && v.value != last + 1))
            return false;
        last = v.value;
        ++numbers;
    }
    return texts >= 1 && numbers >= 2;
}

LineExtent extentOf(const std::vector<TableChunk> &line)
{
    LineExtent e;
    for (const TableChunk &c : line) {
        e.top = std::min(e.top, c.top);
        e.base = std::max(e.base, c.baseline);
        e.left = std::min(e.left, c.left);
        e.right = std::max(e.right, c.right);
        e.em = std::max(e.em, c.em);
        e.allText = e.allText && cellValueOf(c.text).kind == CellValue::Text;
        e.bold = e.bold && c.bold;
    }
    e.headerLike = e.allText || numberedHeader(line);
    return e;
}

QString signatureOf(const std::vector<TableChunk> &line)
{
    QString signature;
    for (const TableChunk &c : line)
        signature += c.text + QLatin1Char('\t');
    return signature;
}
} // namespace tableparts

std::vector<std::vector<TableChunk>> pageLines(const QVector<TextRun> &runs, const QVector<PageRule> &rules)
{
    std::vector<TableChunk> chunks;
    chunks.reserve(runs.size());
    for (const TextRun &r : runs)
        if (!tableparts::blankText(r.text) && std::isfinite(r.baseline) && std::isfinite(r.x))
            chunks.push_back(tableparts::chunkOf(r));
    auto lines = tableparts::linesOf(std::move(chunks));
    for (std::vector<TableChunk> &line : lines)
        line = tableparts::piecesOf(std::move(line), rules);
    return lines;
}
