#pragma once
// The passes the table builder runs over a page, each on its own: lines -> pieces ->
// columns -> header -> rows -> totals -> types. ReportTableLayout strings them together.
#include "export/ReportTable.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

namespace tableparts
{
constexpr double kFar = 1e7; // beyond any page: a damaged position stays harmless

// --- lines and pieces -------------------------------------------------------------

// A run as a piece of text with its extent (glyph boxes, or half an em a character).
TableChunk chunkOf(const TextRun &r);
// Runs grouped by baseline, top to bottom.
std::vector<std::vector<TableChunk>> linesOf(std::vector<TableChunk> chunks);
// A line's runs left to right, those that touch joined into one piece.
// A vertical ruling between two runs keeps them apart.
std::vector<TableChunk> piecesOf(std::vector<TableChunk> line, const QVector<PageRule> &rules = {});

// A line's place between the vertical rulings crossing it.
struct RuledLine {
    std::vector<double> rulings; // x of the rulings crossing it, left to right
    std::vector<int> cell;       // per piece: index of the ruling on its left, -1 outside
    bool ruled = false;          // the rulings part its pieces (a grid row)
};
RuledLine ruledLine(const std::vector<TableChunk> &line, const QVector<PageRule> &rules);

// What a line is made of, for the passes that compare lines.
struct LineExtent {
    double top = 1e300, base = -1e300, left = 1e300, right = -1e300, em = 0;
    bool allText = true, bold = true;
    bool headerLike = true; // all text, or texts and numbers counting up (days, years)
};
LineExtent extentOf(const std::vector<TableChunk> &line);
// Column names that are numbers (days of a month, years): whole numbers counting up
// one by one from left to right, beside texts.
bool numberedHeader(const std::vector<TableChunk> &line);
// The line's texts, tab-separated: a repeated header is the same line again.
QString signatureOf(const std::vector<TableChunk> &line);

// --- columns ----------------------------------------------------------------------

// The report's column grid, learnt from every page: edges the text shares, vertical
// rulings, and the pieces of the column header (a column with one value still has
// its header). Holds per-position statistics only, never the report's text.
class ColumnGrid
{
public:
    void learnRuled(const std::vector<TableChunk> &line, const RuledLine &ruled);
    void learnEdges(const std::vector<TableChunk> &line);
    // Where a line's pieces stand, without their edges (the header's lines).
    void learnPlaces(const std::vector<TableChunk> &line);
    // The header's pieces, each piece's extent standing for its column (stacked
    // pieces of one column already joined).
    void setHeaderSpans(std::vector<TableChunk> spans) { m_headerSpans = std::move(spans); }
    void finish();

    int count() const { return int(m_columns.size()); }
    int chars(int column) const;
    // The column of a piece: by its edges, else the one it overlaps most, else the nearest.
    int columnOf(const TableChunk &c) const;
    // The column of a piece in a grid row, -1 when its cell holds none.
    int ruledColumnOf(const RuledLine &r, int piece) const;
    int widestLine() const { return m_widestLine; }
    struct Column;
    const std::vector<Column> &columns() const { return m_columns; }

    struct Key {
        int type = 0; // 0 left edge, 1 right edge, 2 centre
        int bin = 0;  // position in 1 mm
        bool operator==(const Key &) const = default;
    };
    struct Column {
        double left = 0, right = 0;
        double centreSum = 0, weight = 0; // where its pieces stand, for the order
        QVector<Key> keys;
        int maxChars = 0;
        bool header = false; // one of the header's own
    };

private:
    struct KeyStats {
        int count = 0;
        double left = 1e300, right = -1e300, centreSum = 0;
        int maxChars = 0;
    };
    static Key keyOf(const TableChunk &c, int type);
    int support(const Key &k) const;
    bool coOccur(const Key &a, const Key &b) const;
    std::vector<Column> edgeColumns() const;
    int headerColumnOver(const std::vector<Column> &columns, const Key &key, double left, double right) const;
    void ruledBoundaries();
    std::vector<Column> ruledColumns(std::vector<int> *interval) const;
    void mergeColumns(std::vector<Column> ruled, std::vector<int> interval, const std::vector<Column> &edges);
    int nearestColumn(const TableChunk &c) const;
    void sample(const TableChunk &c, double cellLeft, double cellRight);
    void index();
    void dropEmptyColumns();

    // Where pieces stood (and the grid cell around them), to find columns none goes to.
    struct Sample {
        TableChunk piece;
        double cellLeft = 0, cellRight = 0;
    };
    static constexpr qsizetype kMostSamples = 50000;
    QHash<quint64, Sample> m_samples;

    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.type, k.bin); }
    QHash<Key, KeyStats> m_keys;
    QSet<quint64> m_pairs; // keys found on one line (they are different columns)
    std::vector<TableChunk> m_headerSpans;
    std::vector<Column> m_columns; // left to right
    std::vector<int> m_byLeft;     // columns by left edge, for lookups by position
    double m_widestColumn = 0;
    QHash<Key, int> m_columnOfKey;
    int m_widestLine = 0;
    // Vertical rulings: lines crossed per 0.5 mm, and the cells text stood in (the
    // rulings on either side, 0.5 mm bins) with their widest text.
    QHash<int, int> m_rulingLines;
    QHash<quint64, int> m_ruledCells;
    std::vector<double> m_boundaries;  // the report's column rulings, left to right
    std::vector<int> m_intervalColumn; // column between boundary k and k + 1, or -1
};

// --- header -----------------------------------------------------------------------

// The lines of the column header on a page: the all-text line over the longest run of
// lines with values, with the all-text lines stacked on it (a header in two lines, a
// group over its sub-headers). first > last: none.
struct HeaderBand {
    int first = 0, last = -1;
    int score = 0; // lines of values under it
};
HeaderBand findHeaderBand(const std::vector<std::vector<TableChunk>> &lines,
                          const std::vector<LineExtent> &ext, const std::vector<RuledLine> &ruled);
// The lines stacked on line i: the header band it heads.
HeaderBand bandAround(const std::vector<std::vector<TableChunk>> &lines, const std::vector<LineExtent> &ext,
                      const std::vector<RuledLine> &ruled, int i);
// The header's spans for the column grid: its pieces, stacked ones joined, groups
// (a piece over two sub-headers or more) left out.
std::vector<TableChunk> headerSpans(const std::vector<std::vector<TableChunk>> &band);
// One name per column: the lines of a cell joined, a group named before each column
// it spans ("Сальдо на начало периода, Дебет").
std::vector<TableCell> headerCells(const std::vector<std::vector<TableChunk>> &band,
                                   const std::vector<std::vector<int>> &columns);
// A word wrapped at a hyphen is whole again; other lines of a cell join with a blank.
QString joinWrapped(const QString &a, const QString &b);

// --- totals and running heads -----------------------------------------------------

bool startsTotal(const QString &text);
// A total that belongs to the page, not to the report.
bool namesPage(const QString &text);
// The shape of a line of totals (labels, value positions), empty for other lines.
QString totalShape(const std::vector<TableChunk> &line);
// A line as it comes back on every page, page numbers aside.
QString furnitureKey(const std::vector<TableChunk> &line);

// --- types ------------------------------------------------------------------------

// A code: digits with a leading zero ("044", "007").
bool codeLike(const QString &text);
// A header naming a column of codes (ИНН, КПП, БИК, accounts, personnel numbers).
bool namesCodes(const QString &header);
} // namespace tableparts
