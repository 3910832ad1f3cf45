/*
 * Checks how the report export filters lay out pages and what files they write. A probe filter
 * records the grid that a page's texts are ranked into: row and column counts and the cell texts.
 * The comma-separated, plain-text and HTML filters are then run on small hand-placed pages and on
 * the three-page known table. Their files are compared byte for byte, or parsed back by Python
 * readers. Every run follows the export order BeginExport, BeginPage, PutText, CompletePage,
 * EndExport, and the probe shows that the grid is written at CompletePage.
 */
#include "ExportTestSupport.h"

#include "export/ExportComponents.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace exporttest;

namespace
{
// Lays out one page and records the grid.
class GridProbe : public TQRAbstractExportFilter
{
public:
    // An empty file name, and the probe opens and closes no output, so nothing reaches the disk.
    GridProbe() : TQRAbstractExportFilter(QString()) {}
    void OpenOutput(const QString &) override {}
    void CloseOutput() override {}
    // Rebuilds its record on each written page, so after several pages it holds only the last one.
    // Rows and columns are counted from 1. A cell with no text becomes "-", while an empty text
    // stays empty, so "|x" means an empty first cell.
    void WritePage() override
    {
        ++pagesWritten;
        rows = RowCount;
        columns = ColumnCount;
        cells.clear();
        for (int r = 1; r <= RowCount; ++r) {
            QStringList row;
            for (int c = 1; c <= ColumnCount; ++c)
                row << (CellAt(c, r) ? CellText(c, r) : QStringLiteral("-"));
            cells << row.join(QLatin1Char('|'));
        }
    }
    // rows and columns stay -1 until a page is written; pagesWritten counts every WritePage call,
    // pages without texts included.
    int pagesWritten = 0, rows = -1, columns = -1;
    QStringList cells;
};

// Runs one page through the probe and returns its rows as cell texts joined by '|'. The counts are
// read after CompletePage, when the page has been written, and before EndExport.
QStringList layOut(const std::vector<Text> &texts, int *rows = nullptr, int *columns = nullptr)
{
    GridProbe p;
    p.BeginExport(2100, 2970, ExportFont());
    p.BeginPage();
    for (const Text &t : texts)
        p.PutText(t.x, t.y, ExportFont(), 0, t.alignment, t.text);
    p.CompletePage();
    if (rows)
        *rows = p.rows;
    if (columns)
        *columns = p.columns;
    p.EndExport();
    return p.cells;
}
} // namespace

// Texts share a column when their X positions round to the same whole number, halves going to the
// even one. 100.4 and 99.6 both give 100. 100.5 gives 100 and 101.5 gives 102, so they make two
// columns. The Y values 10 and 20 make two rows in every case.
TEST(ExportGrid, PositionsMatchByRoundingHalvesToEven)
{
    struct Case {
        double a, b;
        int columns;
    } cases[] = {{100.4, 99.6, 1}, {100.5, 101.5, 2}, {100.5, 100.4, 1}, {0.4, -0.3, 1}};
    for (const Case &c : cases) {
        int rows = 0, columns = 0;
        layOut({{c.a, 10, "a"}, {c.b, 20, "b"}}, &rows, &columns);
        EXPECT_EQ(columns, c.columns) << c.a << " " << c.b;
        EXPECT_EQ(rows, 2);
    }
}

TEST(ExportGrid, RanksFollowPositionsAndSkipTheEdge)
{
    // The line at Y 0 and the one at X 0 are never written; ranks have no gaps.
    int rows = 0, columns = 0;
    // X values 100, 200 and 300 become columns 1 to 3, and Y values 10, 20 and 30 become rows 1 to
    // 3. "top" at Y 0 and "left" at X 0 land in no cell. The order of the calls does not matter:
    // "c", added first, still ends up in row 3, column 3.
    const QStringList cells = layOut(
        {{300, 30, "c"}, {100, 0, "top"}, {100, 10, "a"}, {0, 20, "left"}, {200, 20, "b"}, {100, 30, "d"}},
        &rows, &columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(cells, (QStringList{"a|-|-", "-|b|-", "d|-|c"}));
}

TEST(ExportGrid, FirstLineAddedToACellWinsEvenWhenEmpty)
{
    // The empty text at 100,10 and "later" at 100.2,10.3 round to one cell, and the empty one
    // stays. Likewise 199.9,9.8 joins 200,10 and "x" keeps that cell, which leaves one row of two
    // columns.
    EXPECT_EQ(layOut({{100, 10, ""}, {100.2, 10.3, "later"}, {200, 10, "x"}, {199.9, 9.8, "y"}}),
              QStringList{"|x"});
}

TEST(ExportGrid, EmptyPageStillWrittenAndBeginPageAfterCompleteIsHarmless)
{
    GridProbe p;
    p.BeginExport(2100, 2970, ExportFont());
    // CompletePage with no BeginPage still writes a page, one of zero rows and columns.
    p.CompletePage();
    EXPECT_EQ(p.pagesWritten, 1);
    EXPECT_EQ(p.rows, 0);
    EXPECT_EQ(p.columns, 0);
    p.BeginPage();
    p.PutText(10, 10, ExportFont(), 0, 0, "x");
    p.CompletePage();
    // A page begun after the one holding "x" starts empty: the third page again has no rows.
    p.BeginPage();
    p.CompletePage();
    EXPECT_EQ(p.pagesWritten, 3);
    EXPECT_EQ(p.rows, 0);
    p.EndExport();
}

TEST(ExportGrid, LargePageGivesTheSameGridAsSmallOnes)
{
    // A continuous report: 200 pages of a 3-column table laid out as one page.
    std::vector<Text> texts;
    // Odd rows are offset by 0.3, which rounds away, so each column keeps one position. Each of
    // the 2000 text lines has its own Y, giving 2000 rows of 3 columns, with page 0's first line
    // in the first row and page 199's last line in the last.
    for (int page = 0; page < 200; ++page)
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 3; ++c)
                texts.push_back({100.0 + 400 * c + (r % 2) * 0.3, page * 2970.0 + 100 + 50 * r,
                                 QStringLiteral("%1.%2.%3").arg(page).arg(r).arg(c)});
    int rows = 0, columns = 0;
    const QStringList cells = layOut(texts, &rows, &columns);
    EXPECT_EQ(rows, 2000);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(cells[0], QStringLiteral("0.0.0|0.0.1|0.0.2"));
    EXPECT_EQ(cells[1999], QStringLiteral("199.9.0|199.9.1|199.9.2"));
}

// ---------------------------------------------------------------------------

TEST(ExportCsv, RowsFieldsQuotesAndSeparators)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    {
        // Closing the scope ends the filter before the file is read. Columns at X 100, 200 and 300
        // give three fields per line. A missing cell is written as an empty quoted field, every
        // field is quoted, inner quotes are doubled and lines end with CR LF.
        TQRCommaSeparatedFilter f(path);
        drive(f, {{{100, 10, "a"}, {300, 10, "c"}, {100, 20, "say \"hi\""}, {200, 20, "x,y"}}});
    }
    EXPECT_EQ(readAll(path), QByteArray("\"a\",\"\",\"c\"\r\n"
                                        "\"say \"\"hi\"\"\",\"x,y\",\"\"\r\n"));

    // The separator is read when the page is written, also by an existing filter.
    TQRCommaSeparatedFilter f(path);
    // A second run on the same path replaces the file, so only its one line is expected below.
    f.BeginExport(2100, 2970, ExportFont());
    f.BeginPage();
    f.PutText(100, 10, ExportFont(), 0, 0, QStringLiteral("п"));
    f.PutText(200, 10, ExportFont(), 0, 0, QStringLiteral("q"));
    // Set after the texts and before CompletePage, and the written line still uses it.
    CurrentSeparator = QLatin1Char(';');
    f.CompletePage();
    f.EndExport();
    // Restored so that later tests start from the comma.
    CurrentSeparator = QLatin1Char(',');
    // The Cyrillic letter comes out as a single code page 1251 byte.
    EXPECT_EQ(readAll(path), QByteArray("\"\xEF\";\"q\"\r\n"));
}

TEST(ExportCsv, KnownTableReadsBackByAStandardReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.csv");
    KnownTable table;
    {
        TQRCommaSeparatedFilter f(path);
        drive(f, table.pages);
    }
    bool ok = false;
    QString err;
    // The reader decodes the file as code page 1251; if python3 or the script fails, ok is false
    // and the test stops with its error output.
    const QByteArray out = python(readCsvScript, {path}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(rows.size(), 18); // three pages of header + five rows
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        // Each page repeats its header, at rows 0, 6 and 12, with its five data rows after it.
        // Empty notes come back as empty fields, so every row has four.
        const QJsonArray header = rows[page * 6].toArray();
        ASSERT_EQ(header.size(), 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(header[c].toString(), table.header[c]);
        for (int r = 1; r <= 5; ++r, ++k) {
            const QJsonArray row = rows[page * 6 + r].toArray();
            ASSERT_EQ(row.size(), 4);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(row[c].toString(), table.rows[k][c]) << page << " " << r << " " << c;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(ExportText, CharacterColumnsOverwriteAndRightAlignment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    {
        TQRAsciiExportFilter f(path);
        f.BeginExport(2100, 2970, ExportFont());
        // 35.2778 is 10 points in tenths of a millimetre (10 × 254 / 72). 2970 / 35.2778 is 84.19,
        // which gives 84 whole lines.
        EXPECT_NEAR(f.RowHeight, 35.2778, 1e-3);
        EXPECT_EQ(f.RowCount, 84);
        f.CompletePage(); // before the first page: nothing yet
        f.BeginPage();
        const double line = f.RowHeight;
        f.PutText(207.5, 3 * line, ExportFont(), 0, 0, QStringLiteral("start")); // position 10
        // Positions are counted from 1: "start" at position 10 follows nine blanks.
        f.PutText(0, 10 * line, ExportFont(), 0, 0, QStringLiteral("abcdefgh"));
        // Over "bc": it moves right past the text already there, two blanks after it.
        f.PutText(41.5, 10 * line, ExportFont(), 0, 0, QStringLiteral("XY"));
        // Left of the page's edge and over the texts there: after them.
        f.PutText(20, 10 * line, ExportFont(), 0, 1, QStringLiteral("RR"));
        // Into blanks between texts: where it belongs, two blanks from its neighbours.
        f.PutText(0, 12 * line, ExportFont(), 0, 0, QStringLiteral("ab        cd"));
        f.PutText(83, 12 * line, ExportFont(), 0, 0, QStringLiteral("XY")); // position 4
        f.CompletePage();
        f.EndExport();
    }
    // The page ends with a form feed.
    EXPECT_EQ(readAll(path), QByteArray("         start\r\nabcdefgh  XY  RR\r\nab  XY    cd\r\n\f"));
}

TEST(ExportText, ATotalThatLandsOnItsLabelKeepsEveryWord)
{
    // A label and its amount from two text records whose character columns overlap:
    // no word of either is lost.
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    {
        TQRAsciiExportFilter f(path);
        f.BeginExport(2100, 2970, ExportFont());
        f.BeginPage();
        // The label fills positions 5 to 35, while the amount would start at 27, inside "сумму".
        // It is moved past the label with two blanks between them.
        f.PutText(100, 500, ExportFont(), 0, 0, QStringLiteral("Всего наименований 30, на сумму"));
        f.PutText(560, 500, ExportFont(), 0, 0, QStringLiteral("486 747,00 руб."));
        // A quantity and a price that would touch: two blanks keep them two numbers,
        // as a gap on the page reads in pdftotext -layout.
        f.PutText(228.3, 600, ExportFont(), 0, 0, QStringLiteral("71"));     // position 11
        // "71" fills positions 11 and 12, so "483,00" at 13 would touch it; it is moved to
        // position 15.
        f.PutText(269.8, 600, ExportFont(), 0, 0, QStringLiteral("483,00")); // position 13
        f.CompletePage();
        f.EndExport();
    }
    EXPECT_EQ(cp1251::decode(readAll(path)),
              QStringLiteral("    Всего наименований 30, на сумму  486 747,00 руб.\r\n"
                             "          71  483,00\r\n\f"));
}

TEST(ExportText, LineBuffersGrowWithThePage)
{
    // A small font gives more lines than an A4 page had buffers for; a text below
    // the paper and one above it are kept too.
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    {
        TQRAsciiExportFilter f(path);
        ExportFont small;
        small.Size = 3;
        f.BeginExport(2100, 2970, small);
        EXPECT_GT(f.RowCount, 201);
        f.BeginPage();
        // A negative Y is kept and comes out as the first line.
        f.PutText(0, -50, small, 0, 0, QStringLiteral("above"));
        for (int n : {150, 250, 280, 400})
            f.PutText(0, n * f.RowHeight, small, 0, 0, QStringLiteral("line %1").arg(n));
        // A position far outside the paper is kept too; only the end of its line is checked.
        f.PutText(1e12, 1e12, small, 0, 0, QStringLiteral("far"));
        f.CompletePage();
        f.EndExport();
    }
    // Empty lines are not written, so the file splits into the six text lines and the form feed
    // after the last CR LF.
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "above\r");
    EXPECT_EQ(lines[1], "line 150\r");
    EXPECT_EQ(lines[4], "line 400\r");
    EXPECT_TRUE(lines[5].endsWith("far\r"));
    EXPECT_EQ(lines[6], "\f");
}

TEST(ExportText, KnownTableLinesInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    KnownTable table;
    {
        TQRAsciiExportFilter f(path);
        drive(f, table.pages);
    }
    QString text = cp1251::decode(readAll(path));
    // Pages are separated by form feeds, one at the end of each.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 3);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\f')));
    text.remove(QLatin1Char('\f'));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 18);
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        EXPECT_TRUE(lines[page * 6].contains(table.header[0]));
        for (int r = 1; r <= 5; ++r, ++k) {
            const QString &line = lines[page * 6 + r];
            qsizetype from = 0;
            // Each non-empty cell must be found at or after the end of the one before it, so a
            // row's texts stay on one line in column order.
            for (const QString &cell : table.rows[k]) {
                if (cell.isEmpty())
                    continue;
                const qsizetype at = line.indexOf(cell, from);
                EXPECT_GE(at, from) << line.toStdString() << " / " << cell.toStdString();
                from = at + cell.size();
            }
        }
    }
}

// ---------------------------------------------------------------------------

TEST(ExportHtml, EmptyRunIsOneEmptyTable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.htm");
    {
        TQRHTMLDocumentFilter f(path);
        // With no pages, drive still calls CompletePage and EndExport, which give the header line
        // and one empty table.
        drive(f, {});
    }
    EXPECT_EQ(readAll(path), QByteArray("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                                        "charset=windows-1251\">\r\n"
                                        "<TABLE WIDTH=100% CELLPADDING=2 BORDER=0></TABLE>"));
}

TEST(ExportHtml, FontAttributesAgainstTheReportFont)
{
    // TColor keeps red in its low byte, while the HTML colour is written red first.
    EXPECT_EQ(TQRHTMLDocumentFilter::HtmlColour(255), QStringLiteral("FF0000"));
    EXPECT_EQ(TQRHTMLDocumentFilter::HtmlColour(0x80000005), QStringLiteral("000080"));
    struct Case {
        int base, size;
        const char *rel;
    } cases[] = {{10, 9, "+0"}, {10, 28, "+6"}, {14, 8, "-3"}, {10, 10, "+0"}};
    // Sizes are compared with the report font: 9 against 10 is still +0, 28 against 10 is +6 and 8
    // against 14 is -3.
    for (const Case &c : cases)
        EXPECT_EQ(TQRHTMLDocumentFilter::RelativeSize(c.size, c.base), QLatin1String(c.rel));

    TQRHTMLDocumentFilter f{QString()}; // in memory
    f.BeginExport(2100, 2970, ExportFont());
    f.BeginPage();
    ExportFont red, big, nine;
    red.Color = 0x0000FF;
    big.Size = 28;
    nine.Size = 9;
    const TColor white = 0xFFFFFF; // no background of their own
    // The default font matches the report font, so "plain" gets no FONT tag. "nine" gets one with
    // SIZE=+0 because its size differs.
    f.PutText(100, 10, ExportFont(), white, 0, "plain");
    f.PutText(200, 10, red, white, 0, "red");
    f.PutText(300, 10, big, white, 0, "big");
    f.PutText(400, 10, nine, white, 0, "nine");
    // Markup characters and quotes must come out as entities.
    f.PutText(100, 20, ExportFont(), white, 0, "<b>A & B</b> \"q\"");
    f.PutText(200, 20, ExportFont(), white, 0, QStringLiteral("1 284,81")); // a number: one line
    f.PutText(300, 20, ExportFont(), white, 0, QStringLiteral("30 шт"));
    f.CompletePage();
    f.EndExport();
    // The second line has three texts, but the columns come from the whole page, so its row is
    // padded with an empty cell. Only the amount gets NOWRAP; "30 шт" does not.
    EXPECT_EQ(
        cp1251::decode(f.memoryOutput()),
        QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\r\n"
                       "<TABLE WIDTH=100% CELLPADDING=2 BORDER=0><TR><TD>plain</TD>"
                       "<TD><FONT COLOR=\"#FF0000\">red</FONT></TD>"
                       "<TD><FONT  SIZE=+6>big</FONT></TD><TD><FONT  SIZE=+0>nine</FONT></TD></TR>\r\n"
                       "<TR><TD>&lt;b&gt;A &amp; B&lt;/b&gt; &quot;q&quot;</TD><TD NOWRAP>1 284,81</TD>"
                       "<TD>30 шт</TD><TD></TD>"
                       "</TR>\r\n</TABLE>"));
}

TEST(ExportHtml, KnownTableParsesToItsCellsWithoutInjectedElements)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.htm");
    KnownTable table;
    {
        TQRHTMLDocumentFilter f(path);
        drive(f, table.pages);
    }
    bool ok = false;
    QString err;
    const QByteArray out = python(readHtmlScript, {path}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    // Only the filter's own elements appear; the notes' "<b>" and quotes stay text.
    EXPECT_EQ(doc["tags"].toArray(), (QJsonArray{"meta", "table", "td", "tr"}));
    const QJsonArray tables = doc["tables"].toArray();
    ASSERT_EQ(tables.size(), 2); // the empty table before the first page, then the report
    EXPECT_TRUE(tables[0].toArray().isEmpty());
    const QJsonArray rows = tables[1].toArray();
    ASSERT_EQ(rows.size(), 18);
    int k = 0;
    // The header rows at 0, 6 and 12 are skipped. Each data row must have four cells that match
    // the known table, empty notes included.
    for (int page = 0; page < 3; ++page)
        for (int r = 1; r <= 5; ++r, ++k) {
            const QJsonArray row = rows[page * 6 + r].toArray();
            ASSERT_EQ(row.size(), 4);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(row[c].toString(), table.rows[k][c]);
        }
}
