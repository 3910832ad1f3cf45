// Columns: one grid for the whole report. The header's pieces are columns however few
// values stand under them; where vertical rulings cross the lines they bound the
// columns; elsewhere the edges the text shares do (right-aligned numbers share a
// right edge, left-aligned text a left edge, centred text a centre).
#include "TableParts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tableparts
{
namespace
{
constexpr double kRulingBin = 5;      // 0.5 mm
constexpr double kRulingReach = 10;   // 1 mm: a ruling this near a boundary is it
constexpr double kNarrowestCell = 15; // 1.5 mm: narrower gaps between rulings hold no text
// Pieces this many apart on a line are told apart by position alone: a line of
// thousands of pieces costs its length, not its square.
constexpr size_t kPairReach = 16;

int rulingBin(double x)
{
    return int(std::lround(std::clamp(x, -kFar, kFar) / kRulingBin));
}

quint64 cellKey(int left, int right)
{
    return (quint64(quint32(left)) << 32) | quint32(right);
}

quint64 pairKey(int a, int b)
{
    return (quint64(quint32(std::min(a, b))) << 32) | quint32(std::max(a, b));
}

int packKey(int type, int bin)
{
    return bin * 4 + type;
}

double centreOf(const ColumnGrid::Column &c)
{
    return c.weight > 0 ? c.centreSum / c.weight : (c.left + c.right) / 2;
}
} // namespace

ColumnGrid::Key ColumnGrid::keyOf(const TableChunk &c, int type)
{
    const double v = type == 0 ? c.left : type == 1 ? c.right : (c.left + c.right) / 2;
    return Key{type, int(std::lround(v / 10.0))}; // 1 mm
}

int ColumnGrid::support(const Key &k) const
{
    int s = 0;
    for (int d = -1; d <= 1; ++d)
        s += m_keys.value(Key{k.type, k.bin + d}).count;
    return s;
}

bool ColumnGrid::coOccur(const Key &a, const Key &b) const
{
    return m_pairs.contains(pairKey(packKey(a.type, a.bin), packKey(b.type, b.bin)));
}

int ColumnGrid::chars(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)].maxChars : 0;
}

void ColumnGrid::sample(const TableChunk &c, double cellLeft, double cellRight)
{
    if (m_samples.size() >= kMostSamples)
        return;
    // One piece per place (0.5 mm) and alignment: the places, not the text.
    const quint64 key = qHashMulti(0, std::lround(c.left / 5), std::lround(c.right / 5), c.alignment,
                                   std::lround(cellLeft / 5), std::lround(cellRight / 5));
    if (m_samples.contains(key))
        return;
    Sample s;
    s.piece.left = c.left;
    s.piece.right = c.right;
    s.piece.alignment = c.alignment;
    s.piece.em = c.em;
    s.cellLeft = cellLeft;
    s.cellRight = cellRight;
    m_samples.insert(key, s);
}

void ColumnGrid::learnRuled(const std::vector<TableChunk> &line, const RuledLine &ruled)
{
    // Grid rows: the rulings crossing them and the cells their text stands in.
    m_widestLine = std::max(m_widestLine, int(line.size()));
    for (double x : ruled.rulings)
        ++m_rulingLines[rulingBin(x)];
    for (size_t i = 0; i < line.size(); ++i) {
        const int k = ruled.cell[i];
        if (k < 0) {
            sample(line[i], 0, 0);
            continue;
        }
        sample(line[i], ruled.rulings[size_t(k)], ruled.rulings[size_t(k) + 1]);
        int &chars = m_ruledCells[cellKey(rulingBin(ruled.rulings[size_t(k)]),
                                          rulingBin(ruled.rulings[size_t(k) + 1]))];
        chars = std::max(chars, int(line[i].text.size()) + 1);
    }
}

void ColumnGrid::learnPlaces(const std::vector<TableChunk> &line)
{
    m_widestLine = std::max(m_widestLine, int(line.size()));
    for (const TableChunk &c : line)
        sample(c, 0, 0);
}

void ColumnGrid::learnEdges(const std::vector<TableChunk> &line)
{
    m_widestLine = std::max(m_widestLine, int(line.size()));
    std::vector<int> packed;
    packed.reserve(line.size() * 3);
    for (const TableChunk &c : line) {
        sample(c, 0, 0);
        for (int type = 0; type < 3; ++type) {
            const Key k = keyOf(c, type);
            KeyStats &s = m_keys[k];
            ++s.count;
            s.left = std::min(s.left, c.left);
            s.right = std::max(s.right, c.right);
            s.centreSum += (c.left + c.right) / 2;
            s.maxChars = std::max(s.maxChars, int(c.text.size()));
            packed.push_back(packKey(k.type, k.bin));
        }
    }
    for (size_t i = 0; i < line.size(); ++i)
        for (size_t j = i + 1; j < line.size() && j <= i + kPairReach; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    m_pairs.insert(pairKey(packed[i * 3 + size_t(a)], packed[j * 3 + size_t(b)]));
}

int ColumnGrid::headerColumnOver(const std::vector<Column> &columns, const Key &key, double left,
                                 double right) const
{
    // The header's columns share the line between them: each reaches halfway to its
    // neighbours' headers. Text under a header belongs to its column (a left-aligned
    // name under a centred header, a figure right of a short one), or to the next one
    // it reaches when it stood on a line beside the first one's own text.
    const int spans = int(m_headerSpans.size());
    auto from = [&](int i) {
        return i > 0 ? (m_headerSpans[size_t(i) - 1].right + m_headerSpans[size_t(i)].left) / 2 : -kFar;
    };
    auto to = [&](int i) {
        return i + 1 < spans ? (m_headerSpans[size_t(i)].right + m_headerSpans[size_t(i) + 1].left) / 2
                             : kFar;
    };
    std::vector<std::pair<double, int>> reached;
    for (int i = 0; i < spans; ++i)
        if (const double overlap = std::min(to(i), right) - std::max(from(i), left); overlap >= 0)
            reached.push_back({-overlap, i});
    std::sort(reached.begin(), reached.end());
    for (const auto &[overlap, i] : reached)
        if (std::none_of(columns[size_t(i)].keys.begin(), columns[size_t(i)].keys.end(),
                         [&](const Key &k) { return coOccur(k, key); }))
            return i;
    return -1;
}

std::vector<ColumnGrid::Column> ColumnGrid::edgeColumns() const
{
    // The header's pieces first: each is a column. Then edges shared by two lines or
    // more, the best shared first. An edge that never stands on a line beside a
    // column's edges and overlaps it belongs to that column (a centred header over
    // right-aligned numbers); one that overlaps none is a column of its own.
    std::vector<Column> columns;
    std::multimap<double, int> byLeft;
    double widest = 0;
    QSet<Key> placed;
    auto add = [&](Column col) {
        widest = std::max(widest, col.right - col.left);
        byLeft.emplace(col.left, int(columns.size()));
        columns.push_back(std::move(col));
    };
    for (const TableChunk &span : m_headerSpans) {
        Column col;
        col.left = span.left;
        col.right = span.right;
        col.header = true;
        col.centreSum = (span.left + span.right) / 2;
        col.weight = 1;
        col.maxChars = int(span.text.size());
        for (int type = 0; type < 3; ++type)
            if (const Key k = keyOf(span, type); !placed.contains(k)) {
                col.keys.push_back(k);
                placed.insert(k);
            }
        add(std::move(col));
    }
    struct Candidate {
        Key key;
        int support;
        int count;
    };
    std::vector<Candidate> strong;
    for (auto it = m_keys.constBegin(); it != m_keys.constEnd(); ++it)
        if (const int s = support(it.key()); s >= 2 && !placed.contains(it.key()))
            strong.push_back({it.key(), s, it.value().count});
    std::sort(strong.begin(), strong.end(), [](const Candidate &a, const Candidate &b) {
        if (a.support != b.support)
            return a.support > b.support;
        if (a.count != b.count)
            return a.count > b.count;
        if (a.key.type != b.key.type)
            return a.key.type < b.key.type;
        return a.key.bin < b.key.bin;
    });
    for (const Candidate &cand : strong) {
        const KeyStats &s = m_keys[cand.key];
        int best = -1;
        double bestOverlap = 0;
        for (auto it = byLeft.lower_bound(s.left - widest); it != byLeft.end() && it->first < s.right; ++it) {
            const Column &col = columns[size_t(it->second)];
            const double overlap = std::min(col.right, s.right) - std::max(col.left, s.left);
            if (overlap <= 0 || overlap <= bestOverlap)
                continue;
            if (std::none_of(col.keys.begin(), col.keys.end(),
                             [&](const Key &k) { return coOccur(k, cand.key); })) {
                best = it->second;
                bestOverlap = overlap;
            }
        }
        if (best < 0)
            best = headerColumnOver(columns, cand.key, s.left, s.right);
        if (best < 0) {
            Column col;
            col.left = s.left;
            col.right = s.right;
            col.maxChars = s.maxChars;
            best = int(columns.size());
            add(std::move(col));
        }
        Column &col = columns[size_t(best)];
        col.keys.push_back(cand.key);
        col.maxChars = std::max(col.maxChars, s.maxChars);
        col.centreSum += s.centreSum;
        col.weight += s.count;
    }
    return columns;
}

void ColumnGrid::ruledBoundaries()
{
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
}

std::vector<ColumnGrid::Column> ColumnGrid::ruledColumns(std::vector<int> *interval) const
{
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
            ruledChars[size_t(l)] = std::max(ruledChars[size_t(l)], it.value() - 1);
        else
            spans.push_back({l, r});
    }
    // A cell spanning columns none of which holds text alone makes its first one.
    std::sort(spans.begin(), spans.end());
    for (const auto &[l, r] : spans)
        if (std::all_of(ruledChars.begin() + l, ruledChars.begin() + r, [](int c) { return c < 0; }))
            ruledChars[size_t(l)] = 0;
    std::vector<Column> columns;
    for (size_t k = 0; k + 1 < m_boundaries.size(); ++k) {
        if (ruledChars[k] < 0 || m_boundaries[k + 1] - m_boundaries[k] < kNarrowestCell)
            continue;
        Column col;
        col.left = m_boundaries[k];
        col.right = m_boundaries[k + 1];
        col.maxChars = ruledChars[k];
        columns.push_back(col);
        interval->push_back(int(k));
    }
    return columns;
}

void ColumnGrid::mergeColumns(std::vector<Column> ruled, std::vector<int> interval,
                              const std::vector<Column> &edges)
{
    // A ruled cell over two of the header's columns (a group's box with its rulings
    // below it only) is no column: the header's columns are.
    for (size_t i = 0; i < ruled.size();) {
        const int headers = int(std::count_if(edges.begin(), edges.end(), [&](const Column &e) {
            return e.header && centreOf(e) > ruled[i].left && centreOf(e) < ruled[i].right;
        }));
        if (headers >= 2) {
            ruled.erase(ruled.begin() + std::ptrdiff_t(i));
            interval.erase(interval.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Edges found by alignment on pages (or lines) without rulings join the ruled
    // column they stand in; a column left with edges of its own stays a column.
    const size_t ruledCount = ruled.size();
    for (const Column &a : edges) {
        Column rest = a;
        rest.keys.clear();
        for (const Key &k : a.keys) {
            const double x = k.bin * 10.0;
            int in = -1;
            for (size_t i = 0; i < ruledCount && in < 0; ++i) {
                const Column &r = ruled[i];
                const bool inside = k.type == 0   ? x >= r.left - kRulingReach && x < r.right
                                    : k.type == 1 ? x > r.left && x <= r.right + kRulingReach
                                                  : x > r.left && x < r.right;
                if (inside)
                    in = int(i);
            }
            if (in >= 0) {
                ruled[size_t(in)].keys.push_back(k);
                ruled[size_t(in)].maxChars = std::max(ruled[size_t(in)].maxChars, a.maxChars);
            } else {
                rest.keys.push_back(k);
            }
        }
        if (!rest.keys.isEmpty()) {
            ruled.push_back(rest);
            interval.push_back(-1);
        }
    }
    // Left to right by where the column's texts stand.
    std::vector<int> order(ruled.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return centreOf(ruled[size_t(a)]) < centreOf(ruled[size_t(b)]); });
    m_columns.clear();
    m_intervalColumn.assign(m_boundaries.empty() ? 0 : m_boundaries.size() - 1, -1);
    for (int i : order) {
        if (interval[size_t(i)] >= 0)
            m_intervalColumn[size_t(interval[size_t(i)])] = int(m_columns.size());
        m_columns.push_back(std::move(ruled[size_t(i)]));
    }
}

void ColumnGrid::index()
{
    m_columnOfKey.clear();
    m_byLeft.resize(m_columns.size());
    m_widestColumn = 0;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        m_byLeft[size_t(i)] = i;
        m_widestColumn = std::max(m_widestColumn, m_columns[size_t(i)].right - m_columns[size_t(i)].left);
        for (const Key &k : m_columns[size_t(i)].keys)
            m_columnOfKey.insert(k, i);
    }
    std::sort(m_byLeft.begin(), m_byLeft.end(),
              [&](int a, int b) { return m_columns[size_t(a)].left < m_columns[size_t(b)].left; });
}

void ColumnGrid::dropEmptyColumns()
{
    // A column no piece of text goes to (its edges won by a neighbour) would stand
    // empty between the table's columns.
    if (m_samples.size() >= kMostSamples)
        return; // too varied to tell: keep every column
    std::vector<char> used(m_columns.size(), 0);
    for (const Sample &s : std::as_const(m_samples)) {
        int column = -1;
        if (s.cellLeft < s.cellRight) {
            RuledLine r;
            r.rulings = {s.cellLeft, s.cellRight};
            r.cell = {0};
            column = ruledColumnOf(r, 0);
        }
        column = column >= 0 ? column : columnOf(s.piece);
        if (column >= 0 && column < int(used.size()))
            used[size_t(column)] = 1;
    }
    if (std::all_of(used.begin(), used.end(), [](char u) { return u; }) ||
        std::none_of(used.begin(), used.end(), [](char u) { return u; }))
        return;
    std::vector<int> renumber(m_columns.size(), -1);
    std::vector<Column> kept;
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (used[i]) {
            renumber[i] = int(kept.size());
            kept.push_back(std::move(m_columns[i]));
        }
    m_columns = std::move(kept);
    for (int &c : m_intervalColumn)
        c = c >= 0 ? renumber[size_t(c)] : -1;
    index();
}

void ColumnGrid::finish()
{
    const std::vector<Column> edges = edgeColumns();
    ruledBoundaries();
    std::vector<int> interval;
    std::vector<Column> ruled = ruledColumns(&interval);
    mergeColumns(std::move(ruled), std::move(interval), edges);
    index();
    dropEmptyColumns();
    m_keys.clear();
    m_pairs.clear();
    m_rulingLines.clear();
    m_ruledCells.clear();
    m_samples.clear();
}

int ColumnGrid::ruledColumnOf(const RuledLine &r, int piece) const
{
    const int k = r.cell[size_t(piece)];
    if (k < 0 || m_boundaries.size() < 2)
        return -1;
    // The first column of the report's grid inside this cell (a cell spanning columns,
    // a header over two, takes the first).
    const double left = r.rulings[size_t(k)] - kRulingReach, right = r.rulings[size_t(k) + 1] + kRulingReach;
    size_t i =
        size_t(std::lower_bound(m_boundaries.begin(), m_boundaries.end(), left) - m_boundaries.begin());
    for (i = i > 0 ? i - 1 : 0; i + 1 < m_boundaries.size(); ++i) {
        const double mid = (m_boundaries[i] + m_boundaries[i + 1]) / 2;
        if (mid > right)
            break;
        if (mid > left && m_intervalColumn[i] >= 0)
            return m_intervalColumn[i];
    }
    return -1;
}

int ColumnGrid::columnOf(const TableChunk &c) const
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
    return best >= 0 ? best : nearestColumn(c);
}

int ColumnGrid::nearestColumn(const TableChunk &c) const
{
    // The column it overlaps most, or the nearest; only columns that can reach it
    // are looked at.
    if (m_columns.empty())
        return 0;
    auto leftOf = [&](int i) { return m_columns[size_t(i)].left; };
    auto from = std::lower_bound(m_byLeft.begin(), m_byLeft.end(), c.left - m_widestColumn,
                                 [&](int i, double x) { return leftOf(i) < x; });
    int best = -1, near = -1;
    double bestOverlap = 0, nearest = 1e300;
    auto consider = [&](int i) {
        const Column &col = m_columns[size_t(i)];
        const double overlap = std::min(col.right, c.right) - std::max(col.left, c.left);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
        const double distance = overlap > 0 ? 0 : -overlap;
        if (distance < nearest || (distance == nearest && i < near)) {
            nearest = distance;
            near = i;
        }
    };
    auto it = from;
    for (; it != m_byLeft.end() && leftOf(*it) <= c.right; ++it)
        consider(*it);
    // The nearest on either side of the window.
    if (it != m_byLeft.end())
        consider(*it);
    for (auto back = from; back != m_byLeft.begin();) {
        --back;
        if (leftOf(*back) + m_widestColumn < c.left - nearest)
            break; // none further left can be nearer
        consider(*back);
    }
    return best >= 0 ? best : near;
}
} // namespace tableparts
