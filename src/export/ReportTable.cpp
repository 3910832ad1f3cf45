// The table builder: learn() reads each page for the column grid, the header, the
// running heads and the page totals; rows() then turns each page into sheet rows.
#include "export/ReportTable.h"

#include "CellValue.h"
#include "TableLayoutState.h"

#include <algorithm>
#include <cmath>

using namespace tableparts;

ReportTableLayout::ReportTableLayout() : d(std::make_unique<State>()) {}
ReportTableLayout::~ReportTableLayout() = default;

int ReportTableLayout::columnCount() const
{
    return d->grid.count();
}

int ReportTableLayout::columnChars(int column) const
{
    return d->grid.chars(column);
}

// --- learning ---------------------------------------------------------------------

void ReportTableLayout::State::learnFurniture(const std::vector<std::vector<TableChunk>> &lines)
{
    const int n = pagesLearnt;
    QSet<QString> seen;
    for (const std::vector<TableChunk> &line : lines) {
        const QString fk = furnitureKey(line);
        if (n < 3)
            page[n].insert(fk);
        else if (furnitureCount.contains(fk) && !seen.contains(fk)) {
            seen.insert(fk);
            ++furnitureCount[fk];
        }
    }
    // Lines found on two neighbouring pages of the first three are running heads or
    // feet when they come back on most pages.
    if (n == 2) {
        for (int p = 0; p < 2; ++p)
            for (const QString &k : page[p])
                if (page[p + 1].contains(k))
                    furnitureCount.insert(k, 0);
        for (auto it = furnitureCount.begin(); it != furnitureCount.end(); ++it)
            for (int p = 0; p < 3; ++p)
                it.value() += page[p].contains(it.key());
        for (QSet<QString> &s : page)
            s.clear();
    }
}

void ReportTableLayout::State::learnTotals(const std::vector<std::vector<TableChunk>> &lines)
{
    QHash<QString, int> totals;
    for (const std::vector<TableChunk> &line : lines)
        if (const QString shape = totalShape(line); !shape.isEmpty())
            ++totals[shape];
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it)
        if (it.value() == 1)
            ++totalPages[it.key()];
}

// The header is the first page's all-text line over the longest run of values; its
// pieces are columns of the grid however few values stand under them.
int ReportTableLayout::State::learnHeader(const std::vector<std::vector<TableChunk>> &lines,
                                          const std::vector<RuledLine> &ruled)
{
    std::vector<LineExtent> ext;
    ext.reserve(lines.size());
    for (const auto &line : lines)
        ext.push_back(extentOf(line));
    const HeaderBand b = findHeaderBand(lines, ext, ruled);
    if (b.score < 2)
        return 0;
    for (int k = b.first; k <= b.last; ++k) {
        std::vector<TableChunk> line = lines[size_t(k)];
        // A piece in a grid cell reaches the cell's rulings.
        for (size_t p = 0; p < line.size(); ++p)
            if (const int c = ruled[size_t(k)].cell[p]; ruled[size_t(k)].ruled && c >= 0) {
                line[p].left = ruled[size_t(k)].rulings[size_t(c)];
                line[p].right = ruled[size_t(k)].rulings[size_t(c) + 1];
            }
        bandLines.insert(signatureOf(line));
        band.push_back(std::move(line));
    }
    grid.setHeaderSpans(headerSpans(band));
    return b.first;
}

void ReportTableLayout::State::learnCodes(const std::vector<TableChunk> &line)
{
    for (const TableChunk &c : line)
        if (codes.size() < 4096 && codeLike(c.text))
            codes.insert(
                (quint64(quint32(std::lround(c.left / 10))) << 32) | quint32(std::lround(c.right / 10)), c);
}

void ReportTableLayout::learn(const QVector<TextRun> &runs, const QVector<PageRule> &rules)
{
    const auto lines = pageLines(runs, rules);
    d->learnTotals(lines);
    d->learnFurniture(lines);
    std::vector<RuledLine> ruled;
    ruled.reserve(lines.size());
    for (const std::vector<TableChunk> &line : lines)
        ruled.push_back(ruledLine(line, rules));
    // The table begins at its header: what stands above it on its page (an invoice's
    // bank boxes, an address) makes no columns.
    const int from = d->band.empty() ? d->learnHeader(lines, ruled) : 0;
    for (size_t i = size_t(from); i < lines.size(); ++i) {
        const std::vector<TableChunk> &line = lines[i];
        if (ruled[i].ruled)
            d->grid.learnRuled(line, ruled[i]);
        else if (line.size() >= 2 && d->bandLines.contains(signatureOf(line)))
            d->grid.learnPlaces(line); // the header's own edges are its spans
        else if (line.size() >= 2)
            d->grid.learnEdges(line);
        if (line.size() >= 2)
            d->learnCodes(line);
    }
    ++d->pagesLearnt;
}

void ReportTableLayout::State::finishFurniture()
{
    if (pagesLearnt == 2) {
        for (const QString &k : page[0])
            if (page[1].contains(k))
                furnitureCount.insert(k, 2);
    }
    for (QSet<QString> &s : page)
        s.clear();
    for (auto it = furnitureCount.constBegin(); it != furnitureCount.constEnd(); ++it)
        if (it.value() >= 2 && it.value() * 10 >= pagesLearnt * 7)
            furniture.insert(it.key());
    furnitureCount.clear();
    for (auto it = totalPages.constBegin(); it != totalPages.constEnd(); ++it)
        if (pagesLearnt >= 2 && it.value() >= 2 && it.value() * 10 >= pagesLearnt * 7)
            pageTotalShapes.insert(it.key());
    totalPages.clear();
}

void ReportTableLayout::finish()
{
    d->finishFurniture();
    d->grid.finish();
    d->codeColumn.assign(size_t(std::max(0, d->grid.count())), 0);
    for (const TableChunk &c : std::as_const(d->codes))
        if (const int column = d->grid.columnOf(c); column >= 0 && column < int(d->codeColumn.size()))
            d->codeColumn[size_t(column)] = 1;
    d->codes.clear();
}

std::vector<TableRow> ReportTableLayout::endRows()
{
    std::vector<TableRow> out;
    if (d->pageTotals.empty())
        return out;
    // Page totals after everything else, a blank row apart, out of the table's rows.
    TableRow blank;
    blank.cells.push_back(TableCell{});
    out.push_back(std::move(blank));
    for (TableRow &r : d->pageTotals)
        out.push_back(std::move(r));
    d->pageTotals.clear();
    return out;
}

std::vector<TableRow> ReportTableLayout::rows(const QVector<TextRun> &runs, const QVector<PageRule> &rules)
{
    return pageRows(*d, pageLines(runs, rules), rules);
}
