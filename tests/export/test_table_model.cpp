// Cells typed in the report's notation, and the column grid rebuilt from pages.
#include "CellValue.h"
#include "TableReports.h"
#include "export/ReportTable.h"

#include <gtest/gtest.h>

// Each case pairs a cell's text with the kind, the parsed value and the number format that
// cellValueOf and cellNumberFormat must give, and any text case must give an empty format.
TEST(CellValue, ReadsTheReportsNotation)
{
    using K = CellValue::Kind;
    // value is compared only for Number and Percent, so dates, times and text carry 0; format is
    // the exact string expected from cellNumberFormat.
    const struct Case {
        const char *text;
        K kind;
        double value;
        const char *format;
    } cases[] = {
        {"1 234,50", K::Number, 1234.5, "#,##0.00"},
        {"1\u00A0234,50", K::Number, 1234.5, "#,##0.00"},
        {"\u22121 234,5", K::Number, -1234.5, "#,##0.0"},
        {"(1 234,56)", K::Number, -1234.56, "#,##0.00"},
        {"- 1 234,56", K::Number, -1234.56, "#,##0.00"},
        {"-12", K::Number, -12, "#,##0"},
        {"42", K::Number, 42, "#,##0"},
        {"1234,5", K::Number, 1234.5, "0.0"},
        {"0,5", K::Number, 0.5, "#,##0.0"},
        {"15 %", K::Percent, 0.15, "0%"},
        {"12,5%", K::Percent, 0.125, "0.0%"},
        {"01.04.2024", K::Date, 0, "dd.mm.yyyy"},
        {"1.4.2024", K::Date, 0, "dd.mm.yyyy"},
        {"15.06.85", K::Date, 0, "dd.mm.yy"},
        {"09:30", K::Time, 0, "hh:mm"},
        {"23:59:59", K::Time, 0, "hh:mm:ss"},
        // Codes, tax and account numbers, anything ambiguous: text.
        {"01000", K::Text, 0, ""},
        {"007", K::Text, 0, ""},
        {"7701234567", K::Text, 0, ""},
        {"770101001", K::Text, 0, ""},
        {"40702810900000012345", K::Text, 0, ""},
        {"1.234", K::Text, 0, ""},
        {"1,234.5", K::Text, 0, ""},
        {"31.02.2024", K::Text, 0, ""},
        {"25:00", K::Text, 0, ""},
        {"12 34", K::Text, 0, ""},
        {"(-5)", K::Text, 0, ""},
        {"%", K::Text, 0, ""},
        {"A-00001", K::Text, 0, ""},
        {"", K::Text, 0, ""},
    };
    // The case text is streamed after each expectation so that a failure names its input.
    for (const Case &c : cases) {
        const CellValue v = cellValueOf(QString::fromUtf8(c.text));
        EXPECT_EQ(v.kind, c.kind) << c.text;
        // A percent's value is its fraction, so "15 %" must parse to 0.15 and "12,5%" to 0.125.
        if (c.kind == K::Number || c.kind == K::Percent) {
            EXPECT_DOUBLE_EQ(v.value, c.value) << c.text;
        }
        EXPECT_EQ(cellNumberFormat(v), QString::fromLatin1(c.format)) << c.text;
    }
    // Two-digit years take their century from the digits: "85" must give 1985, while "24" must
    // give 2024.
    const CellValue d = cellValueOf(QStringLiteral("15.06.85"));
    EXPECT_EQ(d.year, 1985);
    EXPECT_EQ(d.month, 6);
    EXPECT_EQ(d.day, 15);
    EXPECT_EQ(cellValueOf(QStringLiteral("01.01.24")).year, 2024);
}

namespace
{
// Makes two passes over the same pages. learn sees the text of every page before finish runs, and
// rows is asked for each page only after that, so every page is placed on the one grid built from
// all of them.
std::vector<TableRow> layOut(const std::vector<Metafile> &pages)
{
    ReportTableLayout layout;
    for (const Metafile &p : pages)
        layout.learn(collectText(p));
    layout.finish();
    std::vector<TableRow> rows;
    for (const Metafile &p : pages)
        for (TableRow &r : layout.rows(collectText(p)))
            rows.push_back(std::move(r));
    return rows;
}

// Returns the column of the first cell whose text matches exactly, or -1 when none does. The
// callers compare this with the header's column.
int columnOf(const TableRow &row, const QString &text)
{
    for (const TableCell &c : row.cells)
        if (c.text == text)
            return c.column;
    return -1;
}
} // namespace

// Every item row, on whichever page, must put its quantity in the same column as the header's
// quantity label.
TEST(ReportTable, EveryPageOfALongTableUsesTheSameColumns)
{
    // Page 1 starts lower (its title), the header is centred over right-aligned numbers.
    const std::vector<TableRow> rows = layOut(tablereports::longTable(4, 12));
    // header is the index of the single header row and quantity its label's column. data counts
    // the item rows checked so far and is also the index passed to longTableQuantity for the value
    // each row should hold.
    int header = -1, quantity = -1, data = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TableRow &r = rows[i];
        if (r.kind == TableRow::Header) {
            EXPECT_EQ(header, -1) << "one header row";
            header = int(i);
            quantity = columnOf(r, QStringLiteral("Кол-во"));
            continue;
        }
        // Total rows and data rows without the item-code prefix are skipped, so only item rows are
        // counted and checked.
        if (r.kind != TableRow::Data || r.cells.front().text.startsWith(QStringLiteral("Итого")))
            continue;
        if (!r.cells.front().text.startsWith(QStringLiteral("A-")))
            continue;
        EXPECT_EQ(columnOf(r, QString::number(tablereports::longTableQuantity(data))), quantity) << i;
        ++data;
    }
    EXPECT_GE(quantity, 0);
    // The pages must yield 48 item rows in all.
    EXPECT_EQ(data, 48);
    // Nothing from the running foot.
    for (const TableRow &r : rows)
        for (const TableCell &c : r.cells)
            EXPECT_FALSE(c.text.startsWith(QStringLiteral("Лист "))) << c.text.toStdString();
}

// An empty page yields no rows at all. A page with a single line of text yields exactly one Text
// row, with its cell in column 0 rather than a header or data row.
TEST(ReportTable, APageWithoutTextOrWithOneLineGivesTextRows)
{
    EmfCanvas empty(794, 1123);
    EXPECT_TRUE(layOut({empty.finish()}).empty());
    tablereports::Page one;
    one.text(40, 40, QStringLiteral("Только заголовок"));
    const std::vector<TableRow> rows = layOut({one.finish()});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, TableRow::Text);
    EXPECT_EQ(rows[0].cells[0].column, 0);
}
