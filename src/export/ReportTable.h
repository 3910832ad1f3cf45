#pragma once
// Tables rebuilt from the geometry of report pages: one column grid for the whole
// report, so that a report column is one column of the table on every page. Where
// vertical rulings cross the lines (a drawn grid, framed or shaded cells) they bound
// the columns; elsewhere the edges the text shares do (right-aligned numbers share a
// right edge, left-aligned text a left edge, centred text a centre).
#include "metafile/TextCollector.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <vector>

// One piece of a line: the runs that stand together, in 0.1 mm.
struct TableChunk {
    QString text;
    double left = 0, right = 0, top = 0, baseline = 0;
    int alignment = 0; // of its first run
    bool bold = false;
    double em = 35; // font height
};

struct TableCell {
    int column = 0; // 0-based sheet column
    QString text;
    bool bold = false;
};

struct TableRow {
    // Total: a line of totals (its label says so); kept where it stands, after the
    // rows a filter sorts.
    enum Kind { Text, Header, Data, Total };
    Kind kind = Text;
    std::vector<TableCell> cells; // increasing columns, one cell per column
};

// Lines of a page: runs grouped by baseline, top to bottom; pieces left to right.
std::vector<std::vector<TableChunk>> pageLines(const QVector<TextRun> &runs);

// Built in two passes over the pages: learn() every page, then finish(), then
// rows() of every page in order. Holds only per-position statistics between the
// passes, never the report's text (apart from two pages for running heads).
class ReportTableLayout
{
public:
    void learn(const QVector<TextRun> &runs, const QVector<PageRule> &rules = {});
    void finish();
    // The rows of a page as they go into the sheet: repeated column headers and
    // running heads/feet left out (a running head stays once, before the table).
    std::vector<TableRow> rows(const QVector<TextRun> &runs, const QVector<PageRule> &rules = {});
    // After the last page: the page totals (a blank row, then each page's), held back
    // so that the table's rows hold only its data.
    std::vector<TableRow> endRows();

    int columnCount() const { return int(m_columns.size()); }
    // Widest text seen in a column (characters), for fixed-width text and sheet widths.
    int columnChars(int column) const;

private:
    struct Key {
        int type = 0; // 0 left edge, 1 right edge, 2 centre
        int bin = 0;  // position in 1 mm
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.type, k.bin); }
    struct KeyStats {
        int count = 0;
        double left = 1e300, right = -1e300;
        int maxChars = 0;
    };
    struct Column {
        double left = 0, right = 0;
        QVector<Key> keys;
        int maxChars = 0;
    };
    // A line's place between the vertical rulings crossing it.
    struct RuledLine {
        std::vector<double> rulings; // x of the rulings crossing it, left to right
        std::vector<int> cell;       // per piece: index of the ruling on its left, -1 outside
        bool ruled = false;          // the rulings part its pieces (a grid row)
    };
    static RuledLine ruledLine(const std::vector<TableChunk> &line, const QVector<PageRule> &rules);
    int ruledColumnOf(const RuledLine &r, int piece, const TableChunk &c) const;
    static Key keyOf(const TableChunk &c, int type);
    int support(const Key &k) const;
    bool coOccur(const Key &a, const Key &b) const;
    int columnOf(const TableChunk &c) const;
    static QString furnitureKey(const std::vector<TableChunk> &line);
    static QString totalShape(const std::vector<TableChunk> &line);

    QHash<Key, KeyStats> m_keys;
    QSet<quint64> m_pairs; // keys found on one line (they are different columns)
    std::vector<Column> m_columns;
    QHash<Key, int> m_columnOfKey;
    int m_widestLine = 0;

    // Vertical rulings: lines crossed per 0.5 mm, and the cells text stood in (the
    // rulings on either side, 0.5 mm bins) with their widest text.
    QHash<int, int> m_rulingLines;
    QHash<quint64, int> m_ruledCells;
    std::vector<double> m_boundaries;  // the report's column rulings, left to right
    std::vector<int> m_intervalColumn; // column between boundary k and k + 1, or -1

    // Running heads and feet: lines on two neighbouring early pages, then counted.
    int m_pagesLearnt = 0;
    QSet<QString> m_page[3];
    QHash<QString, int> m_furnitureCount;
    QSet<QString> m_furniture;
    QSet<QString> m_furnitureSeen;

    // Pass two.
    // Totals that come back once on most pages are the pages' totals.
    QHash<QString, int> m_totalPages;
    QSet<QString> m_pageTotalShapes;
    std::vector<TableRow> m_pageTotals;

    QString m_header;                    // the column header line, once found
    std::vector<QString> m_headerFollow; // its further lines
    bool m_headerDone = false;
    bool m_tableBegun = false;
};
