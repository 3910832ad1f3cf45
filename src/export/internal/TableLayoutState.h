#pragma once
// What the table builder keeps between its passes over the pages.
#include "TableParts.h"

#include <QHash>
#include <QSet>
#include <QStringList>

struct ReportTableLayout::State {
    tableparts::ColumnGrid grid;

    // Running heads and feet: lines on two neighbouring early pages, then counted.
    int pagesLearnt = 0;
    QSet<QString> page[3];
    QHash<QString, int> furnitureCount;
    QSet<QString> furniture;
    QSet<QString> furnitureSeen;

    // Totals that come back once on most pages are the pages' totals.
    QHash<QString, int> totalPages;
    QSet<QString> pageTotalShapes;
    std::vector<TableRow> pageTotals;

    // The column header: the lines found while learning (none: found while writing),
    // then the signatures of its lines once written.
    std::vector<std::vector<TableChunk>> band;
    QSet<QString> bandLines; // their signatures
    QStringList headerLines;
    bool headerDone = false;
    bool tableBegun = false;

    // Codes seen (one piece per place), and the columns that hold them.
    QHash<quint64, TableChunk> codes;
    std::vector<char> codeColumn;

    void learnFurniture(const std::vector<std::vector<TableChunk>> &lines);
    void learnTotals(const std::vector<std::vector<TableChunk>> &lines);
    int learnHeader(const std::vector<std::vector<TableChunk>> &lines,
                    const std::vector<tableparts::RuledLine> &ruled);
    void learnCodes(const std::vector<TableChunk> &line);
    void finishFurniture();
};

namespace tableparts
{
// The rows of one page, from its lines (the rows pass).
std::vector<TableRow> pageRows(ReportTableLayout::State &state,
                               const std::vector<std::vector<TableChunk>> &lines,
                               const QVector<PageRule> &rules);
} // namespace tableparts
