// The table builder's passes one by one, and whole reports drawn from tables written
// down first, scored cell by cell against those tables.
#include "CellValue.h"
#include "TableParts.h"
#include "TruthTables.h"
#include "export/ReportTable.h"

#include <gtest/gtest.h>

using namespace tableparts;

namespace
{
// Builds a chunk spanning left to right on the given baseline, with its top one em above it. The
// defaults place it on baseline 100 with an em of 35.
TableChunk piece(const char *text, double left, double right, double baseline = 100, double em = 35)
{
    TableChunk c;
    c.text = QString::fromUtf8(text);
    c.left = left;
    c.right = right;
    c.baseline = baseline;
    c.top = baseline - em;
    c.em = em;
    return c;
}

// Builds a 10 pt run whose single glyph box starts at x, is width wide, and reaches from 30 above
// the baseline to 5 below it.
TextRun run(const char *text, double x, double baseline, double width)
{
    TextRun r;
    r.text = QString::fromUtf8(text);
    r.x = x;
    r.baseline = baseline;
    r.top = baseline - 30;
    r.pointSize = 10;
    r.glyphBoxes = {QRectF(x, baseline - 30, width, 35)};
    return r;
}
} // namespace

// Baselines 200, 202 and 199 must share one line, while 250 starts a second. "Итог" ends at 160
// where "о" begins, so the two join into one piece, but the amount at 400 stays a separate piece.
TEST(TableLines, RunsShareALineByBaselineAndTouchingRunsAreOnePiece)
{
    // Two runs of one word drawn in parts, a third apart; a line 5 mm lower.
    const auto lines = pageLines({run("Итог", 100, 200, 60), run("о", 160, 202, 15),
                                  run("1 234,50", 400, 199, 100), run("Ниже", 100, 250, 60)});
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0].text, QStringLiteral("Итого"));
    EXPECT_EQ(lines[0][1].text, QStringLiteral("1 234,50"));
    EXPECT_EQ(lines[1][0].text, QStringLiteral("Ниже"));
}

// The rule at 300 stands between a (110 to 150) and b (310 to 350), so it parts the line. Rules at
// 100 and 500 only frame the line, so alone they don't.
TEST(TableLines, RulingsPartALineOnlyWhenTheyStandBetweenItsPieces)
{
    const std::vector<TableChunk> line = {piece("a", 110, 150), piece("b", 310, 350)};
    auto rule = [](double x) { return PageRule{true, x, 0, 1000}; };
    EXPECT_TRUE(ruledLine(line, {rule(100), rule(300), rule(500)}).ruled);
    EXPECT_FALSE(ruledLine(line, {rule(100), rule(500)}).ruled) << "a frame around the line";
    EXPECT_FALSE(ruledLine(line, {}).ruled);
    const RuledLine r = ruledLine(line, {rule(100), rule(300), rule(500)});
    // Once ruled, cell gives each piece the index of the space between rulings that holds it, here
    // 0 and 1.
    EXPECT_EQ(r.cell, (std::vector<int>{0, 1}));
}

// Four rows fill only the name and salary columns, and two later rows add one value each, at 620
// to 740 and at 830 to 900. The header spans at 600 to 740 and 760 to 900 must keep these as two
// columns, giving four in all.
TEST(TableColumns, AHeaderPieceIsAColumnHoweverFewValuesStandUnderIt)
{
    // Two sparse columns side by side, one value each: without the header they would
    // be one column.
    ColumnGrid grid;
    for (int i = 0; i < 4; ++i)
        grid.learnEdges(
            {piece("Иванов", 100, 300, 200 + 50 * i), piece("45 000,00", 400, 550, 200 + 50 * i)});
    grid.learnEdges({piece("Петров", 100, 300, 500), piece("45 000,00", 400, 550, 500),
                     piece("1 200,00", 620, 740, 500)});
    grid.learnEdges(
        {piece("Сидоров", 100, 300, 550), piece("45 000,00", 400, 550, 550), piece("900,00", 830, 900, 550)});
    grid.setHeaderSpans({piece("ФИО", 100, 160), piece("Оклад", 480, 550), piece("Больничный", 600, 740),
                         piece("Мат. помощь", 760, 900)});
    grid.finish();
    EXPECT_EQ(grid.count(), 4);
    EXPECT_EQ(grid.columnOf(piece("1 200,00", 620, 740)), 2);
    EXPECT_EQ(grid.columnOf(piece("900,00", 830, 900)), 3);
    EXPECT_EQ(grid.columnOf(piece("Иванов", 100, 300)), 0);
}

// The dates span 120 to 260 and the codes 300 to 400 on each of five rows. The columns must be
// numbered by position, so the date column is the lower index.
TEST(TableColumns, ColumnsGoLeftToRightWhateverTheirTextsWidth)
{
    // A centred date column whose total label reaches far left, then left-aligned numbers.
    ColumnGrid grid;
    for (int i = 0; i < 5; ++i)
        grid.learnEdges(
            {piece("10.03.2024", 120, 260, 100 + 40 * i), piece("ПН-2040", 300, 400, 100 + 40 * i)});
    grid.finish();
    ASSERT_EQ(grid.count(), 2);
    EXPECT_LT(grid.columnOf(piece("10.03.2024", 120, 260)), grid.columnOf(piece("ПН-2040", 300, 400)));
}

TEST(TableHeader, TheHeaderIsTheLineOverTheValuesNotABlockOfBoxesAboveIt)
{
    const std::vector<std::vector<TableChunk>> lines = {
        {piece("БИК", 100, 200, 100), piece("044525999", 300, 500, 100)},
        {piece("Сч. №", 100, 200, 150), piece("30101810400000000225", 300, 700, 150)},
        {piece("Товар", 100, 200, 250), piece("Сумма", 500, 600, 250)},
        {piece("Стол", 100, 200, 300), piece("1 500,00", 480, 600, 300)},
        {piece("Стул", 100, 200, 350), piece("700,00", 520, 600, 350)},
    };
    std::vector<LineExtent> ext;
    for (const auto &l : lines)
        ext.push_back(extentOf(l));
    // Each line gets an empty RuledLine, so the band must be found from the text and its extents
    // alone.
    const HeaderBand b = findHeaderBand(lines, ext, std::vector<RuledLine>(lines.size()));
    EXPECT_EQ(b.first, 2);
    EXPECT_EQ(b.last, 2);
    EXPECT_EQ(b.score, 2);
}

// Numbers name columns only after a leading label and only when they rise by one, as 1, 2 or 2023,
// 2024. Sequences such as 2, 5, the repeat 8, 8, decimals, and numbers with no label before them
// are all values.
TEST(TableHeader, ColumnsNamedByNumbersCountUpOneByOne)
{
    EXPECT_TRUE(numberedHeader({piece("ФИО", 0, 100), piece("1", 200, 220), piece("2", 300, 320)}));
    EXPECT_TRUE(numberedHeader({piece("Статья", 0, 100), piece("2023", 200, 260), piece("2024", 300, 360)}));
    // Quantities of a row, amounts, numbers alone: values.
    EXPECT_FALSE(numberedHeader({piece("Стол", 0, 100), piece("2", 200, 220), piece("5", 300, 320)}));
    EXPECT_FALSE(numberedHeader({piece("Стол", 0, 100), piece("8", 200, 220), piece("8", 300, 320)}));
    EXPECT_FALSE(numberedHeader({piece("Стол", 0, 100), piece("1,00", 200, 260), piece("2,00", 300, 360)}));
    EXPECT_FALSE(numberedHeader({piece("1", 200, 220), piece("2", 300, 320)}));
}

TEST(TableHeader, GroupsNameEveryColumnTheySpanAndStackedLinesJoin)
{
    // "Сальдо" over Дебет | Кредит; "Коли-" over "чество" in one column.
    const std::vector<std::vector<TableChunk>> band = {
        {piece("Счет", 100, 180, 100), piece("Сальдо", 300, 560, 100), piece("Коли-", 620, 700, 100)},
        {piece("Дебет", 280, 400, 140), piece("Кредит", 460, 580, 140), piece("чество", 610, 710, 140)},
    };
    // The group piece "Сальдо" is put in column 1 only, yet its extent covers both Дебет and
    // Кредит, so its name must prefix both. "Коли-" and "чество" share column 3 and join with the
    // hyphen dropped.
    const std::vector<std::vector<int>> columns = {{0, 1, 3}, {1, 2, 3}};
    const std::vector<TableCell> cells = headerCells(band, columns);
    ASSERT_EQ(cells.size(), 4u);
    const char *const want[] = {"Счет", "Сальдо, Дебет", "Сальдо, Кредит", "Количество"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(cells[size_t(c)].column, c);
        EXPECT_EQ(cells[size_t(c)].text, QString::fromUtf8(want[c]));
    }
    // The grid's spans: the group left out, the stacked pieces one span.
    const std::vector<TableChunk> spans = headerSpans(band);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[3].text, QStringLiteral("Количество"));
}

TEST(TableTypes, CodesAndTheHeadersThatNameThem)
{
    // Codes here are digit strings of two or more digits with a leading zero. A lone "0", numbers
    // without a leading zero, decimals, letters and an empty string are not codes.
    for (const char *code : {"044", "007", "01", "0001234"})
        EXPECT_TRUE(codeLike(QString::fromUtf8(code))) << code;
    for (const char *other : {"0", "387", "0,50", "0.5", "A-01", ""})
        EXPECT_FALSE(codeLike(QString::fromUtf8(other))) << other;
    for (const char *h :
         {"Код", "Код товара", "ИНН", "Таб. №", "Табельный номер", "Счет", "Р/с", "БИК банка"})
        EXPECT_TRUE(namesCodes(QString::fromUtf8(h))) << h;
    // A word that only begins like a code header, and a bare "№", must not count as naming codes.
    for (const char *h : {"Количество", "Сумма", "Цена", "Кодекс", "№"})
        EXPECT_FALSE(namesCodes(QString::fromUtf8(h))) << h;
}

// startsTotal tolerates leading spaces and upper case. namesPage separates a page total from a
// group total. totalShape is non-empty only when a line begins with a total label.
TEST(TableTotals, TotalsAndPageTotalsByWhatTheySay)
{
    EXPECT_TRUE(startsTotal(QStringLiteral("Итого по группе:")));
    EXPECT_TRUE(startsTotal(QStringLiteral("  ВСЕГО")));
    EXPECT_FALSE(startsTotal(QStringLiteral("Стол")));
    EXPECT_TRUE(namesPage(QStringLiteral("Итого по странице")));
    EXPECT_FALSE(namesPage(QStringLiteral("Итого по группе")));
    EXPECT_FALSE(totalShape({piece("Итого", 0, 100), piece("12,00", 300, 400)}).isEmpty());
    EXPECT_TRUE(totalShape({piece("Стол", 0, 100), piece("12,00", 300, 400)}).isEmpty());
}

// --- whole reports, scored against the tables they were drawn from ------------------

namespace
{
using namespace truthtables;

// cells counts the cells checked and right counts those that matched. faults keeps the first
// failures for the test message.
struct Score {
    int cells = 0, right = 0;
    std::vector<std::string> faults;
};

// The table's rows in the builder's rows: the header row names every column in order,
// the data rows follow it with nothing between, each cell its text in its column and
// typed as the column.
Score score(const Table &t, const std::vector<TableRow> &rows, int columns)
{
    Score s;
    // At most eight faults are kept so that a badly failing case can't flood the output. Counting
    // goes on regardless.
    auto fault = [&](const QString &what) {
        if (s.faults.size() < 8)
            s.faults.push_back(what.toStdString());
    };
    // Rows before the first header row, such as a title, are skipped.
    size_t h = 0;
    while (h < rows.size() && rows[h].kind != TableRow::Header)
        ++h;
    // Without a header, every expected cell is counted as checked and none as right, so the case
    // fails by its full size.
    if (h == rows.size()) {
        fault(QStringLiteral("no header"));
        s.cells = int(t.columns.size() * (t.rows.size() + 1));
        return s;
    }
    // A wrong column count is only reported, and the cells are still scored by column index.
    if (columns != int(t.columns.size()))
        fault(QStringLiteral("%1 columns, want %2").arg(columns).arg(t.columns.size()));
    // Returns the cell placed in column c, or null when the row has none there.
    auto textAt = [](const TableRow &r, int c) -> const TableCell * {
        for (const TableCell &cell : r.cells)
            if (cell.column == c)
                return &cell;
        return nullptr;
    };
    for (int c = 0; c < int(t.columns.size()); ++c) {
        ++s.cells;
        const TableCell *cell = textAt(rows[h], c);
        const QString want = sheetName(t.columns[size_t(c)]);
        if (cell && cell->text == want)
            ++s.right;
        else
            fault(
                QStringLiteral("header %1: '%2', want '%3'").arg(c).arg(cell ? cell->text : QString(), want));
    }
    for (size_t r = 0; r < t.rows.size(); ++r) {
        // A row absent at the end counts all of its cells as checked and wrong.
        if (h + 1 + r >= rows.size()) {
            fault(QStringLiteral("row %1 missing").arg(r));
            s.cells += int(t.columns.size());
            continue;
        }
        // The data rows must follow the header directly, so table row r is compared with the r-th
        // row after the header.
        const TableRow &row = rows[h + 1 + r];
        for (int c = 0; c < int(t.columns.size()); ++c) {
            ++s.cells;
            const QString want = t.rows[r].value(c);
            const TableCell *cell = textAt(row, c);
            const QString got = cell ? cell->text : QString();
            // A cell counts as a number when it isn't marked asText and its text parses as a
            // Number. A non-empty expected cell then needs both equal text and numberness equal to
            // the column's numeric flag, so an amount kept as text fails.
            const bool number = cell && !cell->asText && cellValueOf(got).kind == CellValue::Number;
            if (got == want && (want.isEmpty() || number == t.columns[size_t(c)].numeric))
                ++s.right;
            else
                fault(QStringLiteral("row %1 column %2: '%3'%4, want '%5'")
                          .arg(r)
                          .arg(c)
                          .arg(got, number ? QStringLiteral(" (number)") : QString(), want));
        }
    }
    return s;
}

// Each page's text and rulings are collected once and kept, so finish sees all pages before the
// same runs and rules are laid out again. The rows from endRows are appended after every page, and
// the final column count is written to columns.
std::vector<TableRow> layOut(const std::vector<Metafile> &pages, int *columns)
{
    ReportTableLayout layout;
    std::vector<QVector<PageRule>> rules(pages.size());
    std::vector<QVector<TextRun>> runs;
    for (size_t i = 0; i < pages.size(); ++i) {
        runs.push_back(collectTextAndRules(pages[i], &rules[i]));
        layout.learn(runs.back(), rules[i]);
    }
    layout.finish();
    std::vector<TableRow> rows;
    for (size_t i = 0; i < pages.size(); ++i)
        for (TableRow &r : layout.rows(runs[i], rules[i]))
            rows.push_back(std::move(r));
    for (TableRow &r : layout.endRows())
        rows.push_back(std::move(r));
    *columns = layout.columnCount();
    return rows;
}
} // namespace

// Every table family is drawn in every style, and the styles vary the rulings, point size, page
// breaks, dpi, word-by-word drawing and font face.
TEST(TruthTables, EveryCellOfEveryFamilyWithAndWithoutRulingsInOtherSizesAndOverPages)
{
    const std::pair<const char *, Table> tables[] = {
        {"wrapped names", wrappedNames()},         {"sparse payroll", sparsePayroll()},
        {"two-line header", twoLineHeader()},      {"turnover groups", turnover()},
        {"invoice with bank", invoiceWithBank()},  {"timesheet", timesheet()},
        {"groups with totals", groupsWithTotals()}};
    const std::pair<const char *, Style> styles[] = {
        {"no rulings", {Rules::None, 10, 1000}},
        {"header ruled", {Rules::Header, 10, 1000}},
        {"grid", {Rules::Grid, 10, 1000}},
        {"8 pt", {Rules::None, 8, 1000}},
        {"12 pt grid", {Rules::Grid, 12, 1000}},
        {"3 pages", {Rules::None, 9, 3}},
        {"3 pages ruled", {Rules::Header, 9, 3}},
        {"72 dpi", {Rules::None, 10, 1000, 72}},
        {"72 dpi over pages", {Rules::None, 9, 3, 72}},
        {"72 dpi grid over pages", {Rules::Grid, 9, 4, 72}},
        {"120 dpi header ruled", {Rules::Header, 10, 1000, 120}},
        {"7 pt", {Rules::None, 7, 1000}},
        {"7 pt grid", {Rules::Grid, 7, 1000}},
        {"word by word", {Rules::None, 10, 1000, 96, true}},
        {"Times word by word", {Rules::Header, 10, 3, 96, true, QStringLiteral("Times New Roman")}},
        {"Courier word by word", {Rules::None, 9, 1000, 96, true, QStringLiteral("Courier New")}}};
    for (const auto &[name, table] : tables)
        for (const auto &[styleName, style] : styles) {
            int columns = 0;
            const std::vector<TableRow> rows = layOut(draw(table, style), &columns);
            const Score s = score(table, rows, columns);
            std::string faults;
            for (const std::string &f : s.faults)
                faults += "\n  " + f;
            // Passes only when every checked cell is right, and the message lists the first faults
            // for the family and style.
            EXPECT_EQ(s.right, s.cells) << name << ", " << styleName << faults;
        }
}
