#pragma once
// Tables rebuilt from the geometry of report pages: one column grid for the whole
// report, so that a report column is one column of the table on every page. Where
// vertical rulings cross the lines (a drawn grid, framed or shaded cells) they bound
// the columns; elsewhere the edges the text shares do (right-aligned numbers share a
// right edge, left-aligned text a left edge, centred text a centre).
#include "metafile/TextCollector.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// One piece of a line: the runs that stand together, in 0.1 mm.
struct TableChunk {
    QString text;
    double left = 0, right = 0, top = 0, baseline = 0;
    int alignment = 0; // of its first run
    bool bold = false;
    double em = 35;  // font height
    double cell = 0; // a fixed-pitch font's character width, 0 for others
};

struct TableCell {
    int column = 0; // 0-based sheet column
    QString text;
    bool bold = false;
    bool asText = false; // in a column of codes: text whatever it reads as
};

struct TableRow {
    // Total: a line of totals (its label says so); kept where it stands, after the
    // rows a filter sorts.
    enum Kind { Text, Header, Data, Total };
    Kind kind = Text;
    std::vector<TableCell> cells; // increasing columns, one cell per column
};

// Lines of a page: runs grouped by baseline, top to bottom; pieces left to right.
std::vector<std::vector<TableChunk>> pageLines(const QVector<TextRun> &runs,
                                               const QVector<PageRule> &rules = {});

// Built in two passes over the pages: learn() every page, then finish(), then
// rows() of every page in order. Holds only per-position statistics between the
// passes, never the report's text (apart from two pages for running heads).
class ReportTableLayout
{
public:
    ReportTableLayout();
    ~ReportTableLayout();
    ReportTableLayout(const ReportTableLayout &) = delete;
    ReportTableLayout &operator=(const ReportTableLayout &) = delete;

    void learn(const QVector<TextRun> &runs, const QVector<PageRule> &rules = {});
    void finish();
    // The rows of a page as they go into the sheet: repeated column headers and
    // running heads/feet left out (a running head stays once, before the table).
    std::vector<TableRow> rows(const QVector<TextRun> &runs, const QVector<PageRule> &rules = {});
    // After the last page: the page totals (a blank row, then each page's), held back
    // so that the table's rows hold only its data.
    std::vector<TableRow> endRows();

    int columnCount() const;
    // Widest text seen in a column (characters), for fixed-width text and sheet widths.
    int columnChars(int column) const;

    struct State;

private:
    std::unique_ptr<State> d;
};
