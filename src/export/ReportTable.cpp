#include "export/ReportTable.h"

#include "CellValue.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPointsToTenthMm = 254.0 / 72.0;
constexpr double kFar = 1e7; // beyond any page: a damaged position stays harmless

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
    return c;
}

bool blankText(const QString &t)
{
    for (QChar c : t)
        if (!c.isSpace())
            return false;
    return true;
}
} // namespace

std::vector<std::vector<TableChunk>> pageLines(const QVector<TextRun> &runs)
{
    std::vector<TableChunk> chunks;
    chunks.reserve(runs.size());
    for (const TextRun &r : runs)
        if (!blankText(r.text) && std::isfinite(r.baseline) && std::isfinite(r.x))
            chunks.push_back(chunkOf(r));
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
    for (std::vector<TableChunk> &line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const TableChunk &a, const TableChunk &b) { return a.left < b.left; });
        // Runs that touch are one piece of text (a word drawn in parts, a styled word).
        std::vector<TableChunk> merged;
        for (TableChunk &c : line) {
            if (!merged.empty()) {
                TableChunk &m = merged.back();
                const double gap = c.left - m.right;
                if (gap < 0.3 * std::min(m.em, c.em)) {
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
        line = std::move(merged);
    }
    return lines;
}

// ---------------------------------------------------------------------------

namespace
{
constexpr double kRulingBin = 5;      // 0.5 mm
constexpr double kRulingMerge = 8;    // rulings closer than 0.8 mm are one (a double line)
constexpr double kRulingReach = 10;   // 1 mm: a ruling this near a boundary is it
constexpr double kNarrowestCell = 15; // 1.5 mm: narrower gaps between rulings hold no text

int rulingBin(double x)
{
    return int(std::lround(std::clamp(x, -kFar, kFar) / kRulingBin));
}

quint64 cellKey(int left, int right)
{
    return (quint64(quint32(left)) << 32) | quint32(right);
}
} // namespace

ReportTableLayout::RuledLine ReportTableLayout::ruledLine(const std::vector<TableChunk> &line,
                                                          const QVector<PageRule> &rules)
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

int ReportTableLayout::ruledColumnOf(const RuledLine &r, int piece, const TableChunk &) const
{
    const int k = r.cell[piece];
    if (k < 0 || m_boundaries.size() < 2)
        return -1;
    // The first column of the report's grid inside this cell (a cell spanning columns,
    // a header over two, takes the first).
    const double left = r.rulings[k] - kRulingReach, right = r.rulings[k + 1] + kRulingReach;
    for (size_t i = 0; i + 1 < m_boundaries.size(); ++i) {
        const double mid = (m_boundaries[i] + m_boundaries[i + 1]) / 2;
        if (mid > right)
            break;
        if (mid > left && m_intervalColumn[i] >= 0)
            return m_intervalColumn[i];
    }
    return -1;
}

ReportTableLayout::Key ReportTableLayout::keyOf(const TableChunk &c, int type)
{
    const double v = type == 0 ? c.left : type == 1 ? c.right : (c.left + c.right) / 2;
    return Key{type, int(std::lround(v / 10.0))}; // 1 mm
}

int ReportTableLayout::support(const Key &k) const
{
    int s = 0;
    for (int d = -1; d <= 1; ++d)
        s += m_keys.value(Key{k.type, k.bin + d}).count;
    return s;
}

static quint64 pairKey(int a, int b)
{
    return (quint64(quint32(std::min(a, b))) << 32) | quint32(std::max(a, b));
}

static int packKey(int type, int bin)
{
    return bin * 4 + type;
}

bool ReportTableLayout::coOccur(const Key &a, const Key &b) const
{
    return m_pairs.contains(pairKey(packKey(a.type, a.bin), packKey(b.type, b.bin)));
}

QString ReportTableLayout::furnitureKey(const std::vector<TableChunk> &line)
{
    // Page numbers change from page to page: digits in text do not count. A value
    // (a page total) counts whole, so figures are never taken for a running foot.
    QString key = QString::number(std::lround(line.front().top / 50.0)); // 5 mm
    for (const TableChunk &c : line) {
        key += QLatin1Char('\t');
        if (cellValueOf(c.text).kind != CellValue::Text) {
            key += c.text;
            continue;
        }
        for (QChar ch : c.text)
            key += ch.isDigit() ? QLatin1Char('#') : ch;
    }
    return key;
}

void ReportTableLayout::learn(const QVector<TextRun> &runs, const QVector<PageRule> &rules)
{
    const auto lines = pageLines(runs);
    const int page = m_pagesLearnt++;
    QSet<QString> seen;
    QHash<QString, int> totals;
    for (const std::vector<TableChunk> &line : lines) {
        if (const QString shape = totalShape(line); !shape.isEmpty())
            ++totals[shape];
        const QString fk = furnitureKey(line);
        if (page < 3)
            m_page[page].insert(fk);
        else if (m_furnitureCount.contains(fk) && !seen.contains(fk)) {
            seen.insert(fk);
            ++m_furnitureCount[fk];
        }
        const RuledLine ruled = ruledLine(line, rules);
        if (ruled.ruled) {
            // Grid rows: the rulings crossing them and the cells their text stands in.
            m_widestLine = std::max(m_widestLine, int(line.size()));
            for (double x : ruled.rulings)
                ++m_rulingLines[rulingBin(x)];
            for (size_t i = 0; i < line.size(); ++i) {
                const int k = ruled.cell[i];
                if (k < 0)
                    continue;
                int &chars =
                    m_ruledCells[cellKey(rulingBin(ruled.rulings[k]), rulingBin(ruled.rulings[k + 1]))];
                chars = std::max(chars, int(line[i].text.size()) + 1);
            }
            continue;
        }
        if (line.size() < 2)
            continue;
        m_widestLine = std::max(m_widestLine, int(line.size()));
        std::vector<int> packed;
        packed.reserve(line.size() * 3);
        for (const TableChunk &c : line) {
            for (int type = 0; type < 3; ++type) {
                const Key k = keyOf(c, type);
                KeyStats &s = m_keys[k];
                ++s.count;
                s.left = std::min(s.left, c.left);
                s.right = std::max(s.right, c.right);
                s.maxChars = std::max(s.maxChars, int(c.text.size()));
                packed.push_back(packKey(k.type, k.bin));
            }
        }
        for (size_t i = 0; i < line.size(); ++i)
            for (size_t j = i + 1; j < line.size(); ++j)
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        m_pairs.insert(pairKey(packed[i * 3 + a], packed[j * 3 + b]));
    }
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it)
        if (it.value() == 1)
            ++m_totalPages[it.key()];
    // Lines found on two neighbouring pages of the first three are running heads or
    // feet when they come back on most pages.
    if (page == 2) {
        for (int p = 0; p < 2; ++p)
            for (const QString &k : m_page[p])
                if (m_page[p + 1].contains(k))
                    m_furnitureCount.insert(k, 0);
        for (auto it = m_furnitureCount.begin(); it != m_furnitureCount.end(); ++it)
            for (int p = 0; p < 3; ++p)
                it.value() += m_page[p].contains(it.key());
        for (QSet<QString> &s : m_page)
            s.clear();
    }
}

void ReportTableLayout::finish()
{
    if (m_pagesLearnt == 2) {
        for (const QString &k : m_page[0])
            if (m_page[1].contains(k))
                m_furnitureCount.insert(k, 2);
    }
    for (QSet<QString> &s : m_page)
        s.clear();
    for (auto it = m_furnitureCount.constBegin(); it != m_furnitureCount.constEnd(); ++it)
        if (it.value() >= 2 && it.value() * 10 >= m_pagesLearnt * 7)
            m_furniture.insert(it.key());
    m_furnitureCount.clear();
    for (auto it = m_totalPages.constBegin(); it != m_totalPages.constEnd(); ++it)
        if (m_pagesLearnt >= 2 && it.value() >= 2 && it.value() * 10 >= m_pagesLearnt * 7)
            m_pageTotalShapes.insert(it.key());
    m_totalPages.clear();

    // Edges shared by two lines or more are columns, the best shared first. An edge
    // that never stands on a line beside a column's edges and overlaps it belongs
    // to that column (a centred header over right-aligned numbers).
    struct Candidate {
        Key key;
        int support;
        int count;
    };
    std::vector<Candidate> strong;
    for (auto it = m_keys.constBegin(); it != m_keys.constEnd(); ++it) {
        const int s = support(it.key());
        if (s >= 2)
            strong.push_back({it.key(), s, it.value().count});
    }
    std::sort(strong.begin(), strong.end(), [](const Candidate &a, const Candidate &b) {
        if (a.support != b.support)
            return a.support > b.support;
        if (a.count != b.count)
            return a.count > b.count;
        if (a.key.type != b.key.type)
            return a.key.type < b.key.type;
        return a.key.bin < b.key.bin;
    });
    std::vector<Column> columns;
    for (const Candidate &cand : strong) {
        const KeyStats &s = m_keys[cand.key];
        int best = -1;
        double bestOverlap = 0;
        for (int i = 0; i < int(columns.size()); ++i) {
            const Column &col = columns[i];
            const double overlap = std::min(col.right, s.right) - std::max(col.left, s.left);
            if (overlap <= 0 || overlap <= bestOverlap)
                continue;
            bool apart = true;
            for (const Key &k : col.keys)
                if (coOccur(k, cand.key)) {
                    apart = false;
                    break;
                }
            if (apart) {
                best = i;
                bestOverlap = overlap;
            }
        }
        if (best < 0) {
            Column col;
            col.left = s.left;
            col.right = s.right;
            col.keys.push_back(cand.key);
            col.maxChars = s.maxChars;
            columns.push_back(col);
        } else {
            columns[best].keys.push_back(cand.key);
            columns[best].maxChars = std::max(columns[best].maxChars, s.maxChars);
        }
    }

    // The rulings that cross two lines of text or more bound the grid's columns.
    std::vector<int> bins;
    for (auto it = m_rulingLines.constBegin(); it != m_rulingLines.constEnd(); ++it)
        if (it.value() >= 2)
            bins.push_back(it.key());
    std::sort(bins.begin(), bins.end());
    m_boundaries.clear();
    for (size_t i = 0; i < bins.size();) {
        // Neighbouring bins are one ruling drawn a little apart on some pages.
        double sum = 0, weight = 0;
        size_t j = i;
        for (; j < bins.size() && (j == i || bins[j] - bins[j - 1] <= 2); ++j) {
            const int w = m_rulingLines.value(bins[j]);
            sum += bins[j] * kRulingBin * w;
            weight += w;
        }
        m_boundaries.push_back(sum / weight);
        i = j;
    }
    auto boundaryOf = [&](int bin) {
        const double x = bin * kRulingBin;
        const auto it = std::lower_bound(m_boundaries.begin(), m_boundaries.end(), x - kRulingReach);
        return it != m_boundaries.end() && *it <= x + kRulingReach ? int(it - m_boundaries.begin()) : -1;
    };
    std::vector<int> ruledChars(m_boundaries.size(), -1);
    std::vector<std::pair<int, int>> spans;
    for (auto it = m_ruledCells.constBegin(); it != m_ruledCells.constEnd(); ++it) {
        const int l = boundaryOf(int(qint32(quint32(it.key() >> 32))));
        const int r = boundaryOf(int(qint32(quint32(it.key()))));
        if (l < 0 || r <= l)
            continue;
        if (r == l + 1)
            ruledChars[l] = std::max(ruledChars[l], it.value() - 1);
        else
            spans.push_back({l, r});
    }
    // A cell spanning columns none of which holds text alone makes its first one.
    std::sort(spans.begin(), spans.end());
    for (const auto &[l, r] : spans) {
        bool any = false;
        for (int k = l; k < r; ++k)
            any = any || ruledChars[k] >= 0;
        if (!any)
            ruledChars[l] = 0;
    }
    std::vector<Column> ruledColumns;
    std::vector<int> intervalOf;
    for (size_t k = 0; k + 1 < m_boundaries.size(); ++k) {
        if (ruledChars[k] < 0 || m_boundaries[k + 1] - m_boundaries[k] < kNarrowestCell)
            continue;
        Column col;
        col.left = m_boundaries[k];
        col.right = m_boundaries[k + 1];
        col.maxChars = ruledChars[k];
        ruledColumns.push_back(col);
        intervalOf.push_back(int(k));
    }
    // Edges found by alignment on pages (or lines) without rulings join the ruled
    // column they stand in; a column left with edges of its own stays a column.
    std::vector<int> interval(ruledColumns.size());
    for (size_t i = 0; i < ruledColumns.size(); ++i)
        interval[i] = intervalOf[i];
    const size_t ruledCount = ruledColumns.size();
    for (Column &a : columns) {
        Column rest = a;
        rest.keys.clear();
        for (const Key &k : a.keys) {
            const double x = k.bin * 10.0;
            int in = -1;
            for (size_t i = 0; i < ruledCount && in < 0; ++i) {
                const Column &r = ruledColumns[i];
                const bool inside = k.type == 0   ? x >= r.left - kRulingReach && x < r.right
                                    : k.type == 1 ? x > r.left && x <= r.right + kRulingReach
                                                  : x > r.left && x < r.right;
                if (inside)
                    in = int(i);
            }
            if (in >= 0) {
                ruledColumns[size_t(in)].keys.push_back(k);
                ruledColumns[size_t(in)].maxChars = std::max(ruledColumns[size_t(in)].maxChars, a.maxChars);
            } else {
                rest.keys.push_back(k);
            }
        }
        if (!rest.keys.isEmpty()) {
            ruledColumns.push_back(rest);
            interval.push_back(-1);
        }
    }
    // Left to right by where the column begins.
    std::vector<int> order(ruledColumns.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ruledColumns[a].left < ruledColumns[b].left; });
    m_columns.clear();
    m_intervalColumn.assign(m_boundaries.empty() ? 0 : m_boundaries.size() - 1, -1);
    for (int i : order) {
        if (interval[i] >= 0)
            m_intervalColumn[interval[i]] = int(m_columns.size());
        m_columns.push_back(std::move(ruledColumns[i]));
    }
    m_columnOfKey.clear();
    for (int i = 0; i < int(m_columns.size()); ++i)
        for (const Key &k : m_columns[i].keys)
            m_columnOfKey.insert(k, i);
    m_keys.clear();
    m_pairs.clear();
    m_rulingLines.clear();
    m_ruledCells.clear();
}

int ReportTableLayout::columnChars(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[column].maxChars : 0;
}

int ReportTableLayout::columnOf(const TableChunk &c) const
{
    // The chunk's own edge, when it is a column's.
    int best = -1, bestSupport = -1;
    for (int type = 0; type < 3; ++type) {
        const Key k = keyOf(c, type);
        for (int d : {0, -1, 1}) {
            const auto it = m_columnOfKey.constFind(Key{type, k.bin + d});
            if (it == m_columnOfKey.constEnd())
                continue;
            // The declared alignment's edge wins a tie.
            const int s = (d == 0 ? 2 : 1) + (type == (c.alignment == 1 ? 1 : c.alignment == 2 ? 2 : 0));
            if (s > bestSupport) {
                bestSupport = s;
                best = *it;
            }
        }
    }
    if (best >= 0)
        return best;
    // Otherwise the column it overlaps most, or the nearest.
    double bestOverlap = 0, nearest = 1e300;
    int near = 0;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        const Column &col = m_columns[i];
        const double overlap = std::min(col.right, c.right) - std::max(col.left, c.left);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
        const double distance = overlap > 0 ? 0 : -overlap;
        if (distance < nearest) {
            nearest = distance;
            near = i;
        }
    }
    return best >= 0 ? best : near;
}

namespace
{
// A word wrapped at a hyphen ("Коли-" "чество") is one word again; other lines of a
// cell join with a blank.
QString joinWrapped(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    if (a.size() >= 2 && a.endsWith(QLatin1Char('-')) && a.at(a.size() - 2).isLetter() && b.front().isLower())
        return a.left(a.size() - 1) + b;
    return a + QLatin1Char(' ') + b;
}

bool startsTotal(const QString &text)
{
    const QString t = text.trimmed().toLower();
    for (const char *w :
         {"итог", "всего", "в том числе", "перенос", "с переноса", "к переносу", "total", "subtotal"})
        if (t.startsWith(QString::fromUtf8(w)))
            return true;
    return false;
}

// A total that belongs to the page, not to the report.
bool namesPage(const QString &text)
{
    const QString t = text.toLower();
    for (const char *w :
         {"по странице", "на странице", "за страницу", "по листу", "на листе", "перенос", "page"})
        if (t.contains(QString::fromUtf8(w)))
            return true;
    return false;
}
} // namespace

QString ReportTableLayout::totalShape(const std::vector<TableChunk> &line)
{
    // Only lines that look like totals are counted (a label saying so, or all bold),
    // so the count stays small on a long report.
    bool values = false, label = false, bold = true;
    QString shape;
    for (const TableChunk &c : line) {
        bold = bold && c.bold;
        if (cellValueOf(c.text).kind != CellValue::Text) {
            values = true;
            shape += QStringLiteral("\tV%1").arg(std::lround(c.right / 50.0)); // 5 mm
            continue;
        }
        label = label || startsTotal(c.text);
        shape += QLatin1Char('\t');
        for (QChar ch : c.text)
            shape += ch.isDigit() ? QLatin1Char('#') : ch;
    }
    return values && (label || bold) ? shape : QString();
}

std::vector<TableRow> ReportTableLayout::endRows()
{
    std::vector<TableRow> out;
    if (m_pageTotals.empty())
        return out;
    // Page totals after everything else, a blank row apart, out of the table's rows.
    TableRow blank;
    blank.cells.push_back(TableCell{});
    out.push_back(std::move(blank));
    for (TableRow &r : m_pageTotals)
        out.push_back(std::move(r));
    m_pageTotals.clear();
    return out;
}

std::vector<TableRow> ReportTableLayout::rows(const QVector<TextRun> &runs, const QVector<PageRule> &rules)
{
    std::vector<TableRow> out;
    const auto lines = pageLines(runs);
    const int n = int(lines.size());
    std::vector<RuledLine> ruled;
    ruled.reserve(lines.size());
    for (const std::vector<TableChunk> &line : lines)
        ruled.push_back(ruledLine(line, rules));
    auto signatureOf = [](const std::vector<TableChunk> &line) {
        QString signature;
        for (const TableChunk &c : line)
            signature += c.text + QLatin1Char('\t');
        return signature;
    };
    struct Extent {
        double top = 1e300, base = -1e300, left = 1e300, right = -1e300, em = 0;
        bool allText = true, bold = true;
    };
    std::vector<Extent> ext(lines.size());
    for (int i = 0; i < n; ++i)
        for (const TableChunk &c : lines[i]) {
            Extent &e = ext[i];
            e.top = std::min(e.top, c.top);
            e.base = std::max(e.base, c.baseline);
            e.left = std::min(e.left, c.left);
            e.right = std::max(e.right, c.right);
            e.em = std::max(e.em, c.em);
            e.allText = e.allText && cellValueOf(c.text).kind == CellValue::Text;
            e.bold = e.bold && c.bold;
        }
    // How much of [left, right] the horizontal rulings between y0 and y1 cover.
    auto covered = [&](double y0, double y1, double left, double right) {
        std::vector<std::pair<double, double>> parts;
        for (const PageRule &r : rules)
            if (!r.vertical && r.at > y0 && r.at < y1 && r.to > left && r.from < right)
                parts.push_back({std::max(r.from, left), std::min(r.to, right)});
        std::sort(parts.begin(), parts.end());
        double length = 0, end = left;
        for (const auto &[a, b] : parts) {
            if (b > end)
                length += b - std::max(a, end);
            end = std::max(end, b);
        }
        return right > left ? length / (right - left) : 0.0;
    };
    auto separated = [&](int a, int b) {
        return covered(ext[a].base, ext[b].top + 2, std::min(ext[a].left, ext[b].left),
                       std::max(ext[a].right, ext[b].right)) >= 0.5;
    };
    // Running heads and feet lie above and below the page's table: a line of the
    // table that happens to repeat on many pages stays.
    std::vector<char> furniture(lines.size());
    int first = n, last = -1;
    for (int i = 0; i < n; ++i) {
        furniture[i] = m_furniture.contains(furnitureKey(lines[i]));
        // The column header repeats on every page like a running head, but is the table's.
        const bool header =
            lines[i].size() >= 2 &&
            (m_headerDone ? signatureOf(lines[i]) == m_header
                          : ext[i].allText && lines[i].size() * 5 >= size_t(m_widestLine) * 3);
        if ((lines[i].size() >= 2 || ruled[i].ruled) && (!furniture[i] || header)) {
            first = std::min(first, i);
            last = i;
        }
    }
    // The column of each piece of a line.
    auto columnsOf = [&](int i) {
        std::vector<int> cols(lines[i].size());
        for (size_t p = 0; p < lines[i].size(); ++p) {
            int column = ruled[i].ruled ? ruledColumnOf(ruled[i], int(p), lines[i][p]) : -1;
            cols[p] = column >= 0 ? column : columnOf(lines[i][p]);
        }
        return cols;
    };
    // Rows of a grid: the lines between two rulings across the table are one row (a
    // header in two lines, a name wrapped in its cell), unless they are rows of their
    // own (values twice in a column, or the row's first column taken again).
    std::vector<char> joinsPrevious(lines.size());
    for (int i = 0; i < n;) {
        int j = i;
        if (ruled[i].ruled && !m_columns.empty())
            while (j + 1 < n && j - i < 3 && ruled[j + 1].ruled && !separated(j, j + 1))
                ++j;
        if (j > i &&
            covered(ext[i].top - 1.5 * ext[i].em, ext[i].top + 2, ext[i].left, ext[i].right) >= 0.5 &&
            covered(ext[j].base, ext[j].base + 1.5 * ext[j].em, ext[j].left, ext[j].right) >= 0.5) {
            bool allText = true;
            for (int k = i; k <= j; ++k)
                allText = allText && ext[k].allText;
            bool join = true;
            if (!(allText && !m_headerDone)) {
                QSet<int> valued;
                const std::vector<int> firstCols = columnsOf(i);
                const int lead =
                    firstCols.empty() ? -1 : *std::min_element(firstCols.begin(), firstCols.end());
                for (int k = i; k <= j && join; ++k) {
                    const std::vector<int> cols = columnsOf(k);
                    for (size_t p = 0; p < cols.size() && join; ++p) {
                        if (k > i && cols[p] == lead)
                            join = false;
                        if (cellValueOf(lines[k][p].text).kind != CellValue::Text) {
                            join = join && !valued.contains(cols[p]);
                            valued.insert(cols[p]);
                        }
                    }
                }
            }
            if (join)
                for (int k = i + 1; k <= j; ++k)
                    joinsPrevious[k] = true;
        }
        i = j + 1;
    }

    int previousRow = -1;         // the row in out made from the line before, -1 none
    bool previousSkipped = false; // the line before was a repeated column header
    size_t headerFollow = 0;      // lines of the repeated header matched so far
    for (int i = 0; i < n; ++i) {
        const std::vector<TableChunk> &line = lines[i];
        const bool outside = furniture[i] && (i < first || i > last);
        const QString signature = signatureOf(line);
        if (joinsPrevious[i] || (previousSkipped && headerFollow < m_headerFollow.size() &&
                                 signature == m_headerFollow[headerFollow])) {
            if (previousSkipped) {
                ++headerFollow;
                continue; // more of the repeated column header
            }
            if (joinsPrevious[i] && previousRow >= 0) {
                // The next line of the row: its texts join the cells of their columns.
                TableRow &row = out[size_t(previousRow)];
                const std::vector<int> cols = columnsOf(i);
                for (size_t p = 0; p < line.size(); ++p) {
                    auto it = std::find_if(row.cells.begin(), row.cells.end(),
                                           [&](const TableCell &cell) { return cell.column == cols[p]; });
                    if (it != row.cells.end()) {
                        it->text = joinWrapped(it->text, line[p].text);
                        it->bold = it->bold && line[p].bold;
                    } else {
                        row.cells.push_back({cols[p], line[p].text, line[p].bold});
                    }
                }
                std::sort(row.cells.begin(), row.cells.end(),
                          [](const TableCell &a, const TableCell &b) { return a.column < b.column; });
                continue;
            }
        }
        previousSkipped = false;
        previousRow = -1;
        headerFollow = 0;
        if (outside) {
            // A running head is kept once, above the table; running feet never.
            const QString fk = furnitureKey(line);
            if (m_tableBegun || m_furnitureSeen.contains(fk))
                continue;
            m_furnitureSeen.insert(fk);
        }
        bool inTable = (line.size() >= 2 || ruled[i].ruled) && !m_columns.empty() && !outside;
        int loneColumn = -1;
        if (!inTable && line.size() == 1 && !outside && !m_columns.empty() &&
            cellValueOf(line.front().text).kind != CellValue::Text) {
            // A lone value under a column (a total) stays in its column.
            loneColumn = columnOf(line.front());
            inTable = loneColumn > 0;
        }
        TableRow row;
        if (!inTable) {
            TableCell cell;
            bool bold = true;
            for (const TableChunk &c : line) {
                if (!cell.text.isEmpty())
                    cell.text += QStringLiteral("  ");
                cell.text += c.text;
                bold = bold && c.bold;
            }
            cell.bold = bold;
            row.kind = TableRow::Text;
            row.cells.push_back(std::move(cell));
            out.push_back(std::move(row));
            continue;
        }
        const std::vector<int> cols = loneColumn >= 0 ? std::vector<int>{loneColumn} : columnsOf(i);
        QString label; // the first text of the line
        for (size_t p = 0; p < line.size(); ++p) {
            const TableChunk &c = line[p];
            if (label.isEmpty() && cellValueOf(c.text).kind == CellValue::Text)
                label = c.text;
            auto it = std::find_if(row.cells.begin(), row.cells.end(),
                                   [&](const TableCell &cell) { return cell.column == cols[p]; });
            if (it != row.cells.end()) {
                // Two pieces in one column: one cell, nothing lost.
                it->text += QLatin1Char(' ') + c.text;
                it->bold = it->bold && c.bold;
            } else {
                row.cells.push_back({cols[p], c.text, c.bold});
            }
        }
        std::sort(row.cells.begin(), row.cells.end(),
                  [](const TableCell &a, const TableCell &b) { return a.column < b.column; });
        if (m_headerDone && signature == m_header) {
            previousSkipped = true; // the column header repeated on a later page
            continue;
        }
        // The header decides on all its lines (a grid's header row in two lines).
        bool allText = ext[i].allText;
        size_t pieces = line.size();
        for (int k = i + 1; k < n && joinsPrevious[k]; ++k) {
            allText = allText && ext[k].allText;
            pieces = std::max(pieces, lines[k].size());
        }
        if (!m_headerDone && allText && pieces >= 2 && pieces * 5 >= size_t(m_widestLine) * 3) {
            m_header = signature;
            m_headerDone = true;
            row.kind = TableRow::Header;
            // A header in two lines without a grid: the next all-text lines set close
            // under it in its type (a line apart, not a row apart) belong to it.
            for (int k = i + 1; k < n && k <= i + 2 && !joinsPrevious[k]; ++k) {
                if (!ext[k].allText || furniture[k] || ext[k].bold != ext[i].bold || separated(k - 1, k) ||
                    ext[k].base - ext[k - 1].base > 1.5 * std::max(ext[k].em, ext[k - 1].em) ||
                    ext[k].left < ext[i].left - ext[i].em || ext[k].right > ext[i].right + ext[i].em)
                    break;
                joinsPrevious[k] = true;
                m_headerFollow.push_back(signatureOf(lines[k]));
            }
        } else if (!label.isEmpty() && startsTotal(label)) {
            row.kind = TableRow::Total;
        } else {
            row.kind = TableRow::Data;
        }
        m_tableBegun = true;
        if (row.kind != TableRow::Header && ((row.kind == TableRow::Total && namesPage(label)) ||
                                             m_pageTotalShapes.contains(totalShape(line)))) {
            // A page's total is no row of the report's table: it goes after it.
            row.kind = TableRow::Total;
            m_pageTotals.push_back(std::move(row));
            continue;
        }
        previousRow = int(out.size());
        out.push_back(std::move(row));
    }
    return out;
}
