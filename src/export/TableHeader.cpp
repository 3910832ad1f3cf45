// The column header: which lines it is made of, which columns it names, and the name
// of each column.
#include "TableParts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tableparts
{
namespace
{
// No header has more pieces or lines: past them a line costs its length, not its square.
constexpr size_t kWidestHeader = 1000;
constexpr int kHeaderLines = 4;

bool overlaps(const TableChunk &a, const TableChunk &b, double reach)
{
    return a.left - reach < b.right && b.left - reach < a.right;
}

// Line k sits on the band's lines next to it: all text, a line apart (or both rows
// of one grid), set in the header's type, each piece over or under a piece of the band.
bool stacks(const std::vector<std::vector<TableChunk>> &lines, const std::vector<LineExtent> &ext,
            const std::vector<RuledLine> &ruled, int k, int next, int first, int last)
{
    const LineExtent &a = ext[size_t(k)], &b = ext[size_t(next)];
    if (!a.headerLike || lines[size_t(k)].empty() || lines[size_t(k)].size() > kWidestHeader ||
        last - first + 1 >= kHeaderLines || std::abs(a.base - b.base) > 1.5 * std::max(a.em, b.em))
        return false;
    if (ruled[size_t(k)].ruled && ruled[size_t(next)].ruled)
        return true;
    if (a.bold != b.bold)
        return false;
    // Both lines run left to right: one sweep per band line.
    std::vector<char> over(lines[size_t(k)].size(), 0);
    for (int j = first; j <= last; ++j) {
        const std::vector<TableChunk> &band = lines[size_t(j)];
        size_t d = 0;
        for (size_t p = 0; p < over.size(); ++p) {
            const TableChunk &c = lines[size_t(k)][p];
            while (d < band.size() && band[d].right <= c.left - c.em / 2)
                ++d;
            for (size_t e = d; !over[p] && e < band.size() && band[e].left < c.right + c.em / 2; ++e)
                over[p] = overlaps(c, band[e], c.em / 2);
        }
    }
    return std::all_of(over.begin(), over.end(), [](char o) { return o; });
}
} // namespace

HeaderBand bandAround(const std::vector<std::vector<TableChunk>> &lines, const std::vector<LineExtent> &ext,
                      const std::vector<RuledLine> &ruled, int i)
{
    const int n = int(lines.size());
    HeaderBand band{i, i, 0};
    while (band.last + 1 < n && stacks(lines, ext, ruled, band.last + 1, band.last, band.first, band.last))
        ++band.last;
    while (band.first > 0 && stacks(lines, ext, ruled, band.first - 1, band.first, band.first, band.last))
        --band.first;
    return band;
}

HeaderBand findHeaderBand(const std::vector<std::vector<TableChunk>> &lines,
                          const std::vector<LineExtent> &ext, const std::vector<RuledLine> &ruled)
{
    const int n = int(lines.size());
    auto candidate = [&](int i) {
        return lines[size_t(i)].size() >= 2 && lines[size_t(i)].size() <= kWidestHeader &&
               ext[size_t(i)].headerLike;
    };
    HeaderBand best;
    for (int i = 0; i < n; ++i) {
        if (!candidate(i))
            continue;
        HeaderBand band = bandAround(lines, ext, ruled, i);
        // Lines of values under it, up to the next line that could be a header as
        // wide (a wrapped name's next line is none).
        for (int k = band.last + 1;
             k < n && !(candidate(k) && lines[size_t(k)].size() >= lines[size_t(i)].size()); ++k)
            band.score += lines[size_t(k)].size() >= 2 && !ext[size_t(k)].headerLike;
        if (band.score > best.score)
            best = band;
        i = band.last;
    }
    return best;
}

namespace
{
// Per band line and piece: the columns (by their index among the band's own columns or
// the report's) a group piece spans; empty for a piece that names one column.
// The distinct columns of the pieces on the lines below line k that a test takes.
template <typename Under>
std::vector<int> columnsUnder(const std::vector<std::vector<TableChunk>> &band,
                              const std::vector<std::vector<int>> &columns, size_t k, Under under,
                              double *left = nullptr, double *right = nullptr)
{
    std::vector<int> found;
    for (size_t j = k + 1; j < band.size(); ++j)
        for (size_t q = 0; q < band[j].size(); ++q)
            if (under(band[j][q])) {
                found.push_back(columns[j][q]);
                if (left)
                    *left = std::min(*left, band[j][q].left);
                if (right)
                    *right = std::max(*right, band[j][q].right);
            }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Per band line and piece: the columns a group piece spans; empty for a piece that
// names one column. A group is over two sub-headers or more: they stand under its
// text, or within its share of its line with the group centred over them (a short
// group over wide columns).
std::vector<std::vector<std::vector<int>>> groupsOf(const std::vector<std::vector<TableChunk>> &band,
                                                    const std::vector<std::vector<int>> &columns)
{
    std::vector<std::vector<std::vector<int>>> groups(band.size());
    for (size_t k = 0; k < band.size(); ++k) {
        const std::vector<TableChunk> &line = band[k];
        groups[k].resize(line.size());
        for (size_t p = 0; p < line.size(); ++p) {
            const TableChunk &g = line[p];
            std::vector<int> under = columnsUnder(
                band, columns, k, [&](const TableChunk &c) { return overlaps(g, c, -c.em / 4); });
            if (under.size() < 2) {
                const double from = p > 0 ? (line[p - 1].right + g.left) / 2 : -kFar;
                const double to = p + 1 < line.size() ? (g.right + line[p + 1].left) / 2 : kFar;
                double left = kFar, right = -kFar;
                under = columnsUnder(
                    band, columns, k,
                    [&](const TableChunk &c) {
                        const double centre = (c.left + c.right) / 2;
                        return centre > from && centre < to;
                    },
                    &left, &right);
                if (std::abs((left + right) / 2 - (g.left + g.right) / 2) >
                    std::max(g.em, 0.15 * (right - left)))
                    under.clear();
            }
            if (under.size() >= 2)
                groups[k][p] = std::move(under);
        }
    }
    return groups;
}
} // namespace

std::vector<TableChunk> headerSpans(const std::vector<std::vector<TableChunk>> &band)
{
    // The band's own columns are unknown yet: each piece counts as a column of its own.
    std::vector<std::vector<int>> own(band.size());
    int id = 0;
    for (size_t k = 0; k < band.size(); ++k)
        for (size_t p = 0; p < band[k].size(); ++p)
            own[k].push_back(id++);
    const auto groups = groupsOf(band, own);
    std::vector<TableChunk> spans;
    for (size_t k = 0; k < band.size(); ++k)
        for (size_t p = 0; p < band[k].size(); ++p) {
            if (!groups[k][p].empty())
                continue;
            const TableChunk &c = band[k][p];
            // Pieces stacked in one column are one span.
            auto it = std::find_if(spans.begin(), spans.end(),
                                   [&](const TableChunk &s) { return overlaps(s, c, -c.em / 4); });
            if (it == spans.end()) {
                spans.push_back(c);
                continue;
            }
            it->left = std::min(it->left, c.left);
            it->right = std::max(it->right, c.right);
            it->text = joinWrapped(it->text, c.text);
        }
    std::sort(spans.begin(), spans.end(),
              [](const TableChunk &a, const TableChunk &b) { return a.left < b.left; });
    return spans;
}

std::vector<TableCell> headerCells(const std::vector<std::vector<TableChunk>> &band,
                                   const std::vector<std::vector<int>> &columns)
{
    const auto groups = groupsOf(band, columns);
    struct Name {
        QStringList parts; // groups, then the column's own lines joined
        QString own;
        bool bold = true;
    };
    std::map<int, Name> names;
    for (size_t k = 0; k < band.size(); ++k)
        for (size_t p = 0; p < band[k].size(); ++p) {
            const TableChunk &c = band[k][p];
            const std::vector<int> &spanned =
                groups[k][p].empty() ? std::vector<int>{columns[k][p]} : groups[k][p];
            for (int column : spanned) {
                Name &n = names[column];
                n.bold = n.bold && c.bold;
                if (!groups[k][p].empty()) {
                    n.parts << c.text;
                } else {
                    n.own = joinWrapped(n.own, c.text);
                }
            }
        }
    std::vector<TableCell> cells;
    for (auto &[column, n] : names) {
        if (!n.own.isEmpty())
            n.parts << n.own;
        cells.push_back({column, n.parts.join(QStringLiteral(", ")), n.bold});
    }
    return cells;
}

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
} // namespace tableparts
