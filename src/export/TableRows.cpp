// Rows: the lines of a page become sheet rows. The lines of one report row (a grid
// row in two lines, a name wrapped in its cell) are one row; the column header is
// written once; running heads and feet and page totals are kept out of the table.
#include "CellValue.h"
#include "TableLayoutState.h"

#include <algorithm>
#include <map>

namespace tableparts
{
namespace
{
using Lines = std::vector<std::vector<TableChunk>>;

// The cell of a column in a row whose cells go by column.
std::vector<TableCell>::iterator cellOf(TableRow &row, int column)
{
    const auto it = std::lower_bound(row.cells.begin(), row.cells.end(), column,
                                     [](const TableCell &c, int k) { return c.column < k; });
    return it != row.cells.end() && it->column == column ? it : row.cells.end();
}

std::vector<TableCell>::const_iterator cellOf(const TableRow &row, int column)
{
    const auto it = std::lower_bound(row.cells.begin(), row.cells.end(), column,
                                     [](const TableCell &c, int k) { return c.column < k; });
    return it != row.cells.end() && it->column == column ? it : row.cells.end();
}

class PageRows
{
public:
    PageRows(ReportTableLayout::State &state, const Lines &pageLines, const QVector<PageRule> &pageRules)
        : s(state), lines(pageLines), rules(pageRules), n(int(pageLines.size()))
    {
    }
    std::vector<TableRow> run();

private:
    void measure();
    void findTableSpan();
    void joinGridRows();
    void findHeader();
    void writeHeader();
    bool continues(int i) const;
    void joinLine(int i);
    TableRow textRow(int i) const;
    TableRow tableRow(int i, const std::vector<int> &columns) const;
    void writeTableRow(int i, std::vector<int> columns);
    double covered(double y0, double y1, double left, double right) const;
    bool separated(int a, int b) const;

    ReportTableLayout::State &s;
    const Lines &lines;
    const QVector<PageRule> &rules;
    const int n;
    std::vector<RuledLine> ruled;
    std::vector<LineExtent> ext;
    std::vector<std::vector<int>> cols; // the column of each piece
    std::vector<char> furniture, joinsPrevious, skip;
    int first = 0, last = -1;          // the lines the page's table spans
    int bandFirst = -1, bandLast = -2; // the column header on this page
    std::vector<TableRow> out;
    int previousRow = -1; // the row in out made from the line before, -1 none
    double previousBase = 0, previousEm = 0;
    std::map<int, std::pair<double, double>> previousCells; // where its cells' texts stand
};

void PageRows::measure()
{
    ruled.reserve(lines.size());
    ext.reserve(lines.size());
    cols.resize(lines.size());
    for (int i = 0; i < n; ++i) {
        const std::vector<TableChunk> &line = lines[size_t(i)];
        ruled.push_back(ruledLine(line, rules));
        ext.push_back(extentOf(line));
        for (size_t p = 0; p < line.size(); ++p) {
            const int column = ruled.back().ruled ? s.grid.ruledColumnOf(ruled.back(), int(p)) : -1;
            cols[size_t(i)].push_back(column >= 0 ? column : s.grid.columnOf(line[p]));
        }
    }
    furniture.assign(lines.size(), 0);
    joinsPrevious.assign(lines.size(), 0);
    skip.assign(lines.size(), 0);
}

void PageRows::findTableSpan()
{
    // Running heads and feet lie above and below the page's table: a line of the
    // table that happens to repeat on many pages stays.
    first = n;
    last = -1;
    const int widest = s.grid.widestLine();
    for (int i = 0; i < n; ++i) {
        const std::vector<TableChunk> &line = lines[size_t(i)];
        furniture[size_t(i)] = s.furniture.contains(furnitureKey(line));
        // The column header repeats on every page like a running head, but is the table's.
        const bool header = line.size() >= 2 && (s.headerDone ? signatureOf(line) == s.headerLines.front()
                                                              : ext[size_t(i)].headerLike &&
                                                                    line.size() * 5 >= size_t(widest) * 3);
        if ((line.size() >= 2 || ruled[size_t(i)].ruled) && (!furniture[size_t(i)] || header)) {
            first = std::min(first, i);
            last = i;
        }
    }
}

// How much of [left, right] the horizontal rulings between y0 and y1 cover.
double PageRows::covered(double y0, double y1, double left, double right) const
{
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
}

bool PageRows::separated(int a, int b) const
{
    const LineExtent &x = ext[size_t(a)], &y = ext[size_t(b)];
    return covered(x.base, y.top + 2, std::min(x.left, y.left), std::max(x.right, y.right)) >= 0.5;
}

// Rows of a grid: the lines between two rulings across the table are one row (a
// header in two lines, a name wrapped in its cell), unless they are rows of their
// own (values twice in a column, or the row's first column taken again).
void PageRows::joinGridRows()
{
    for (int i = 0; i < n;) {
        int j = i;
        if (ruled[size_t(i)].ruled && s.grid.count() > 0)
            while (j + 1 < n && j - i < 3 && ruled[size_t(j) + 1].ruled && !separated(j, j + 1))
                ++j;
        const LineExtent &a = ext[size_t(i)], &b = ext[size_t(j)];
        if (j > i && covered(a.top - 1.5 * a.em, a.top + 2, a.left, a.right) >= 0.5 &&
            covered(b.base, b.base + 1.5 * b.em, b.left, b.right) >= 0.5) {
            bool allText = true;
            for (int k = i; k <= j; ++k)
                allText = allText && ext[size_t(k)].headerLike;
            bool join = true;
            if (!(allText && !s.headerDone)) {
                QSet<int> valued;
                const std::vector<int> &firstCols = cols[size_t(i)];
                const int lead =
                    firstCols.empty() ? -1 : *std::min_element(firstCols.begin(), firstCols.end());
                for (int k = i; k <= j && join; ++k)
                    for (size_t p = 0; p < cols[size_t(k)].size() && join; ++p) {
                        const int c = cols[size_t(k)][p];
                        if (k > i && c == lead)
                            join = false;
                        if (cellValueOf(lines[size_t(k)][p].text).kind != CellValue::Text) {
                            join = join && !valued.contains(c);
                            valued.insert(c);
                        }
                    }
            }
            if (join)
                for (int k = i + 1; k <= j; ++k)
                    joinsPrevious[size_t(k)] = true;
        }
        i = j + 1;
    }
}

void PageRows::findHeader()
{
    if (s.headerDone) {
        // The header repeated on a later page: its lines, and the grid rows joined to them.
        for (int i = 0; i < n; ++i) {
            if (signatureOf(lines[size_t(i)]) != s.headerLines.front())
                continue;
            int k = i;
            for (int j = 0; k < n && (j < int(s.headerLines.size()) || joinsPrevious[size_t(k)]); ++j, ++k) {
                if (j < int(s.headerLines.size()) && signatureOf(lines[size_t(k)]) != s.headerLines[j] &&
                    !joinsPrevious[size_t(k)])
                    break;
                skip[size_t(k)] = true;
            }
            i = k - 1;
        }
        return;
    }
    const int widest = s.grid.widestLine();
    for (int i = 0; i < n && bandFirst < 0; ++i) {
        if (!s.band.empty()) {
            // The lines learnt as the header, where they stand on this page.
            if (signatureOf(lines[size_t(i)]) != signatureOf(s.band.front()))
                continue;
            bandFirst = bandLast = i;
            while (bandLast + 1 < n && bandLast + 1 - i < int(s.band.size()) &&
                   signatureOf(lines[size_t(bandLast) + 1]) == signatureOf(s.band[size_t(bandLast + 1 - i)]))
                ++bandLast;
            break;
        }
        if (furniture[size_t(i)] && (i < first || i > last))
            continue;
        // Else the first all-text line nearly as wide as the widest (with the grid
        // rows joined to it).
        bool allText = ext[size_t(i)].headerLike;
        size_t pieces = lines[size_t(i)].size();
        for (int k = i + 1; k < n && joinsPrevious[size_t(k)]; ++k) {
            allText = allText && ext[size_t(k)].headerLike;
            pieces = std::max(pieces, lines[size_t(k)].size());
        }
        if (!allText || pieces < 2 || pieces * 5 < size_t(widest) * 3 || joinsPrevious[size_t(i)])
            continue;
        const HeaderBand b = bandAround(lines, ext, ruled, i);
        bandFirst = b.first;
        bandLast = b.last;
        while (bandLast + 1 < n && joinsPrevious[size_t(bandLast) + 1])
            ++bandLast;
    }
}

void PageRows::writeHeader()
{
    std::vector<std::vector<TableChunk>> band;
    std::vector<std::vector<int>> columns;
    for (int k = bandFirst; k <= bandLast; ++k) {
        std::vector<TableChunk> line = lines[size_t(k)];
        const RuledLine &r = ruled[size_t(k)];
        // A piece in a grid cell reaches the cell's rulings (a group over its columns).
        for (size_t p = 0; p < line.size(); ++p)
            if (r.ruled && r.cell[p] >= 0) {
                line[p].left = r.rulings[size_t(r.cell[p])];
                line[p].right = r.rulings[size_t(r.cell[p]) + 1];
            }
        band.push_back(std::move(line));
        columns.push_back(cols[size_t(k)]);
        s.headerLines << signatureOf(lines[size_t(k)]);
    }
    TableRow row;
    row.kind = TableRow::Header;
    row.cells = headerCells(band, columns);
    for (const TableCell &c : row.cells)
        if (namesCodes(c.text) && c.column < int(s.codeColumn.size()))
            s.codeColumn[size_t(c.column)] = 1;
    out.push_back(std::move(row));
    s.headerDone = true;
    s.tableBegun = true;
    previousRow = -1;
}

// The next line of a cell that wraps, where no ruling says so: all its pieces are
// texts under texts of the row above, in the same type, within their cells, close
// under it; it fills no column the row above left empty with a value.
bool PageRows::continues(int i) const
{
    if (previousRow < 0 || ruled[size_t(i)].ruled)
        return false;
    const TableRow &row = out[size_t(previousRow)];
    const LineExtent &e = ext[size_t(i)];
    if ((row.kind != TableRow::Data && row.kind != TableRow::Total) ||
        e.base - previousBase > 1.6 * std::max(e.em, previousEm) || !e.allText)
        return false;
    const std::vector<TableChunk> &line = lines[size_t(i)];
    for (size_t p = 0; p < line.size(); ++p) {
        const int c = cols[size_t(i)][p];
        const auto cell = cellOf(row, c);
        const auto at = previousCells.find(c);
        if (cell == row.cells.end() || at == previousCells.end() || cell->text.isEmpty() ||
            cellValueOf(cell->text).kind != CellValue::Text || cell->bold != line[p].bold ||
            startsTotal(line[p].text))
            return false;
        const TableChunk &t = line[p];
        const auto next = previousCells.upper_bound(c);
        if (t.left < at->second.first - t.em || t.left > at->second.second ||
            (next != previousCells.end() && t.right > next->second.first))
            return false;
    }
    return true;
}

// The next line of the row: its texts join the cells of their columns.
void PageRows::joinLine(int i)
{
    TableRow &row = out[size_t(previousRow)];
    const std::vector<TableChunk> &line = lines[size_t(i)];
    std::vector<TableCell> added;
    for (size_t p = 0; p < line.size(); ++p) {
        const int c = cols[size_t(i)][p];
        if (const auto it = cellOf(row, c); it != row.cells.end()) {
            it->text = joinWrapped(it->text, line[p].text);
            it->bold = it->bold && line[p].bold;
        } else if (!added.empty() && added.back().column == c) {
            added.back().text = joinWrapped(added.back().text, line[p].text);
        } else {
            added.push_back(
                {c, line[p].text, line[p].bold, c < int(s.codeColumn.size()) && s.codeColumn[size_t(c)]});
        }
        auto &at = previousCells[c];
        at = {std::min(at.first, line[p].left), std::max(at.second, line[p].right)};
    }
    row.cells.insert(row.cells.end(), added.begin(), added.end());
    std::stable_sort(row.cells.begin(), row.cells.end(),
                     [](const TableCell &a, const TableCell &b) { return a.column < b.column; });
    previousBase = ext[size_t(i)].base;
}

TableRow PageRows::textRow(int i) const
{
    TableCell cell;
    bool bold = true;
    for (const TableChunk &c : lines[size_t(i)]) {
        if (!cell.text.isEmpty())
            cell.text += QStringLiteral("  ");
        cell.text += c.text;
        bold = bold && c.bold;
    }
    cell.bold = bold;
    TableRow row;
    row.cells.push_back(std::move(cell));
    return row;
}

TableRow PageRows::tableRow(int i, const std::vector<int> &columns) const
{
    TableRow row;
    const std::vector<TableChunk> &line = lines[size_t(i)];
    std::map<int, size_t> at;
    for (size_t p = 0; p < line.size(); ++p) {
        const TableChunk &c = line[p];
        const auto it = at.find(columns[p]);
        if (it != at.end()) {
            // Two pieces in one column: one cell, nothing lost.
            TableCell &cell = row.cells[it->second];
            cell.text += QLatin1Char(' ') + c.text;
            cell.bold = cell.bold && c.bold;
        } else {
            at.emplace(columns[p], row.cells.size());
            row.cells.push_back({columns[p], c.text, c.bold, false});
        }
    }
    std::sort(row.cells.begin(), row.cells.end(),
              [](const TableCell &a, const TableCell &b) { return a.column < b.column; });
    return row;
}

void PageRows::writeTableRow(int i, std::vector<int> columns)
{
    const std::vector<TableChunk> &line = lines[size_t(i)];
    if (!s.tableBegun) {
        // Above the table (a bank's boxes, label and value): one cell per box, in order.
        for (size_t p = 1; p < columns.size(); ++p)
            if (columns[p] <= columns[p - 1] && columns[p - 1] + 1 < s.grid.count())
                columns[p] = columns[p - 1] + 1;
    }
    TableRow row = tableRow(i, columns);
    QString label; // the first text of the line
    for (const TableChunk &c : line)
        if (label.isEmpty() && cellValueOf(c.text).kind == CellValue::Text)
            label = c.text;
    row.kind = !label.isEmpty() && startsTotal(label) ? TableRow::Total : TableRow::Data;
    for (TableCell &c : row.cells)
        c.asText = s.tableBegun && c.column < int(s.codeColumn.size()) && s.codeColumn[size_t(c.column)];
    s.tableBegun = s.tableBegun || s.band.empty();
    previousRow = -1;
    // A total that comes back on most pages is the page's when it says no more than
    // "Итого" (a group's total, "Итого по группе", may end most pages by chance).
    const bool bare = label.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 1;
    if ((row.kind == TableRow::Total && namesPage(label)) ||
        (bare && s.pageTotalShapes.contains(totalShape(line)))) {
        // A page's total is no row of the report's table: it goes after it.
        row.kind = TableRow::Total;
        s.pageTotals.push_back(std::move(row));
        return;
    }
    previousRow = int(out.size());
    previousBase = ext[size_t(i)].base;
    previousEm = ext[size_t(i)].em;
    previousCells.clear();
    for (size_t p = 0; p < line.size(); ++p) {
        auto [it, added] = previousCells.emplace(columns[p], std::make_pair(line[p].left, line[p].right));
        if (!added)
            it->second = {std::min(it->second.first, line[p].left),
                          std::max(it->second.second, line[p].right)};
    }
    out.push_back(std::move(row));
}

std::vector<TableRow> PageRows::run()
{
    measure();
    findTableSpan();
    joinGridRows();
    findHeader();
    for (int i = 0; i < n; ++i) {
        const std::vector<TableChunk> &line = lines[size_t(i)];
        if (skip[size_t(i)] || (i > bandFirst && i <= bandLast))
            continue;
        if (i == bandFirst) {
            writeHeader();
            continue;
        }
        const bool outside = furniture[size_t(i)] && (i < first || i > last);
        if (previousRow >= 0 && !outside && (joinsPrevious[size_t(i)] || continues(i))) {
            joinLine(i);
            continue;
        }
        previousRow = -1;
        if (outside) {
            // A running head is kept once, above the table; running feet never.
            const QString fk = furnitureKey(line);
            if (s.tableBegun || s.furnitureSeen.contains(fk))
                continue;
            s.furnitureSeen.insert(fk);
        }
        bool inTable = (line.size() >= 2 || ruled[size_t(i)].ruled) && s.grid.count() > 0 && !outside;
        int loneColumn = -1;
        if (!inTable && line.size() == 1 && !outside && s.grid.count() > 0 &&
            cellValueOf(line.front().text).kind != CellValue::Text) {
            // A lone value under a column (a total) stays in its column.
            loneColumn = s.grid.columnOf(line.front());
            inTable = loneColumn > 0;
        }
        if (!inTable)
            out.push_back(textRow(i));
        else
            writeTableRow(i, loneColumn >= 0 ? std::vector<int>{loneColumn} : cols[size_t(i)]);
    }
    return std::move(out);
}
} // namespace

std::vector<TableRow> pageRows(ReportTableLayout::State &state, const Lines &lines,
                               const QVector<PageRule> &rules)
{
    return PageRows(state, lines, rules).run();
}
} // namespace tableparts
