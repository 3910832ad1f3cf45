// The table exports at their entry point: qrpconv export --format xlsx (and csv/txt
// with --layout table) on realistic reports, read back with openpyxl and opened by
// LibreOffice; the mended text exports read back by Writer and pdftotext.
#include "ProgramRun.h"
#include "TableReports.h"
#include "TestUtil.h"
#include "TruthTables.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "platform/Cp1251.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace tablereports;

ProgramRun qrpconv(const QStringList &args, int timeoutMs = 120000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, env, timeoutMs);
}

void writePages(const QString &path, const std::vector<Metafile> &pages)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (const Metafile &p : pages)
        store.AddPage(p);
    store.Finish();
    store.SaveToFile(path);
}

bool hasOpenpyxl()
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import openpyxl"});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The workbook as openpyxl reads it: sheet set-up and every cell with its type,
// number format and boldness.
const char *const kReadXlsx = R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = []
for row in ws.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if v is None:
            cells.append(None)
            continue
        if isinstance(v, datetime.datetime):
            t, v = 'date', v.strftime('%Y-%m-%d %H:%M:%S')
        elif isinstance(v, datetime.time):
            t, v = 'time', v.strftime('%H:%M:%S')
        elif isinstance(v, (int, float)):
            t = 'number'
        else:
            t = 'text'
        cells.append({'v': v, 't': t, 'f': c.number_format, 'b': bool(c.font and c.font.b)})
    rows.append(cells)
print(json.dumps({'sheets': len(wb.worksheets), 'orientation': ws.page_setup.orientation,
                  'freeze': ws.freeze_panes, 'filter': ws.auto_filter.ref, 'rows': rows}))
)";

// Many workbooks in one run: the sheet's rows as values and types, its frozen row,
// print titles and column widths.
const char *const kReadMany = R"(
import json, sys, datetime, openpyxl
out = []
for name in sys.argv[1:]:
    ws = openpyxl.load_workbook(name).worksheets[0]
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if v is None:
                cells.append(None)
            elif isinstance(v, (int, float)) and not isinstance(v, bool):
                cells.append({'v': v, 't': 'number'})
            elif isinstance(v, (datetime.datetime, datetime.time)):
                cells.append({'v': str(v), 't': 'date'})
            else:
                cells.append({'v': v, 't': 'text'})
        rows.append(cells)
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.width}
    out.append({'freeze': ws.freeze_panes, 'titles': ws.print_title_rows, 'widths': widths, 'rows': rows})
print(json.dumps(out))
)";

struct Sheet {
    QJsonObject doc;
    QJsonArray rows;
    // The first cell whose text is t: (row, column), 0-based; (-1, -1) when none.
    std::pair<int, int> find(const QString &t) const
    {
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray cells = rows[r].toArray();
            for (int c = 0; c < cells.size(); ++c)
                if (cells[c].isObject() && cells[c].toObject()["v"].toVariant().toString() == t)
                    return {r, c};
        }
        return {-1, -1};
    }
    QJsonObject cell(int r, int c) const
    {
        if (r < 0 || r >= rows.size())
            return {};
        const QJsonArray cells = rows[r].toArray();
        return c >= 0 && c < cells.size() && cells[c].isObject() ? cells[c].toObject() : QJsonObject();
    }
    // Every non-empty cell of a column, top to bottom, below row `from`.
    QJsonArray column(int c, int from = 0) const
    {
        QJsonArray out;
        for (int r = from; r < rows.size(); ++r)
            if (const QJsonObject o = cell(r, c); !o.isEmpty())
                out.append(o);
        return out;
    }
    int count(const QString &t) const
    {
        int n = 0;
        for (const QJsonValue &row : rows)
            for (const QJsonValue &c : row.toArray())
                n += c.isObject() && c.toObject()["v"].toVariant().toString().contains(t);
        return n;
    }
};

Sheet readXlsx(const QString &path)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromLatin1(kReadXlsx), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    Sheet s;
    s.doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    s.rows = s.doc["rows"].toArray();
    return s;
}

class QrpconvTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasOpenpyxl())
            GTEST_SKIP() << "python3-openpyxl is not installed (scripts/install-deps.sh installs it)";
    }
    Sheet exportXlsx(const QString &name, const std::vector<Metafile> &pages)
    {
        const QString report = dir.filePath(name + ".qrp");
        writePages(report, pages);
        const QString out = dir.filePath(name + ".xlsx");
        const ProgramRun r = qrpconv({"export", "--format", "xlsx", report, out});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return readXlsx(out);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(QrpconvTables, InvoiceHeadersSitAboveTheirNumbersAndTotalsUnderThem)
{
    const Sheet s = exportXlsx("invoice", invoice());
    EXPECT_EQ(s.doc["sheets"].toInt(), 1);
    // Text outside the table: in reading order, one line per cell in the first column.
    const auto title = s.find(QStringLiteral("Счет на оплату № 123 от 01.04.2024"));
    const auto supplier = s.find(QStringLiteral("Поставщик: ООО «Ромашка», ИНН 7701234567, КПП 770101001"));
    EXPECT_EQ(title.second, 0);
    EXPECT_EQ(supplier.second, 0);
    EXPECT_LT(title.first, supplier.first);

    const auto quantity = s.find(QStringLiteral("Кол-во"));
    const auto price = s.find(QStringLiteral("Цена"));
    const auto amount = s.find(QStringLiteral("Сумма"));
    const auto name = s.find(QStringLiteral("Наименование товара"));
    ASSERT_GE(quantity.first, 0);
    // One header row: every header on it, bold, frozen below, with the filter on it.
    for (const auto &h : {price, amount, name})
        EXPECT_EQ(h.first, quantity.first);
    EXPECT_TRUE(s.cell(quantity.first, quantity.second)["b"].toBool());
    EXPECT_EQ(s.doc["freeze"].toString(), QStringLiteral("A%1").arg(quantity.first + 2));
    EXPECT_TRUE(s.doc["filter"].toString().startsWith(QStringLiteral("A%1:").arg(quantity.first + 1)))
        << s.doc["filter"].toString().toStdString();
    EXPECT_LT(name.second, quantity.second);
    EXPECT_LT(quantity.second, price.second);
    EXPECT_LT(price.second, amount.second);

    // Under each header its numbers, typed, with the decimals the report showed.
    const auto &lines = invoiceLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int r = quantity.first + 1 + int(i);
        EXPECT_EQ(s.cell(r, quantity.second)["v"].toDouble(), lines[i].quantity) << i;
        EXPECT_EQ(s.cell(r, quantity.second)["t"].toString(), "number");
        EXPECT_DOUBLE_EQ(s.cell(r, price.second)["v"].toDouble(), lines[i].price / 100.0) << i;
        EXPECT_EQ(s.cell(r, price.second)["f"].toString(), QStringLiteral("#,##0.00"));
        EXPECT_DOUBLE_EQ(s.cell(r, amount.second)["v"].toDouble(),
                         lines[i].price * lines[i].quantity / 100.0);
        EXPECT_EQ(s.cell(r, name.second)["v"].toString(), QString::fromUtf8(lines[i].name));
    }
    // The totals under the table: their amounts in the amount column, so =SUM works.
    const auto total = s.find(QStringLiteral("Всего к оплате:"));
    ASSERT_GE(total.first, 0);
    EXPECT_DOUBLE_EQ(s.cell(total.first, amount.second)["v"].toDouble(), invoiceTotal() / 100.0);
    EXPECT_TRUE(s.cell(total.first, amount.second)["b"].toBool());
    EXPECT_EQ(s.find(QStringLiteral("Иванов И. И.")).first, total.first + 2);
    // The filter sorts the goods alone: the totals and the signature line stay under them.
    EXPECT_TRUE(s.doc["filter"].toString().endsWith(QString::number(quantity.first + 1 + int(lines.size()))))
        << s.doc["filter"].toString().toStdString();
}

TEST_F(QrpconvTables, GroupedListKeepsCodesAsTextAndGroupTotalsInTheirColumns)
{
    const Sheet s = exportXlsx("grouped", groupedList());
    const auto code = s.find(QStringLiteral("Код"));
    const auto quantity = s.find(QStringLiteral("Кол-во"));
    const auto amount = s.find(QStringLiteral("Сумма"));
    const auto name = s.find(QStringLiteral("Наименование"));
    ASSERT_GE(code.first, 0);
    EXPECT_EQ(quantity.first, code.first);
    // Codes with a leading zero stay text, in the code column.
    const auto first = s.find(QStringLiteral("01000"));
    EXPECT_EQ(first.second, code.second);
    EXPECT_EQ(s.cell(first.first, first.second)["t"].toString(), "text");
    // Group lines in the first column; group totals under the names, sums under the sums.
    EXPECT_EQ(s.find(QStringLiteral("Группа: Бумага")).second, 0);
    int totals = 0;
    for (int r = 0; r < s.rows.size(); ++r) {
        if (s.cell(r, name.second)["v"].toString() != QStringLiteral("Итого по группе:"))
            continue;
        ++totals;
        EXPECT_EQ(s.cell(r, quantity.second)["t"].toString(), "number") << r;
        EXPECT_EQ(s.cell(r, amount.second)["t"].toString(), "number") << r;
    }
    EXPECT_EQ(totals, 3);
    // The quantities of the goods are all in one column below their header.
    int numbers = 0;
    for (const QJsonValue &v : s.column(quantity.second, quantity.first + 1))
        numbers += v.toObject()["t"].toString() == "number";
    EXPECT_EQ(numbers, 4 + 5 + 6 + 3);
}

TEST_F(QrpconvTables, LandscapeStaffListHasDatesPercentagesAndNumbersThatStayText)
{
    const Sheet s = exportXlsx("staff", staffList());
    EXPECT_EQ(s.doc["orientation"].toString(), "landscape");
    const auto header = s.find(QStringLiteral("Таб. №"));
    ASSERT_GE(header.first, 0);
    const char *const titles[] = {"Таб. №",     "ФИО", "Должность", "Принят",
                                  "Дата рожд.", "ИНН", "Оклад",     "Ставка"};
    int columns[8];
    for (int c = 0; c < 8; ++c) {
        const auto at = s.find(QString::fromUtf8(titles[c]));
        EXPECT_EQ(at.first, header.first) << titles[c];
        columns[c] = at.second;
        if (c > 0) {
            EXPECT_GT(columns[c], columns[c - 1]) << titles[c];
        }
    }
    const auto &people = staff();
    for (size_t i = 0; i < people.size(); ++i) {
        const int r = header.first + 1 + int(i);
        const QJsonObject number = s.cell(r, columns[0]);
        EXPECT_EQ(number["t"].toString(), "text");
        EXPECT_EQ(number["v"].toString(), QString::fromUtf8(people[i].number));
        const QJsonObject hired = s.cell(r, columns[3]);
        EXPECT_EQ(hired["t"].toString(), "date") << i;
        EXPECT_EQ(hired["f"].toString(), "dd.mm.yyyy");
        const QJsonObject born = s.cell(r, columns[4]);
        EXPECT_EQ(born["t"].toString(), "date") << i;
        EXPECT_EQ(born["f"].toString(), "dd.mm.yy");
        EXPECT_EQ(s.cell(r, columns[5])["t"].toString(), "text"); // INN
        EXPECT_EQ(s.cell(r, columns[5])["v"].toString(), QString::fromUtf8(people[i].inn));
        EXPECT_EQ(s.cell(r, columns[6])["t"].toString(), "number");
        EXPECT_TRUE(s.cell(r, columns[7])["f"].toString().contains('%'));
    }
    EXPECT_EQ(s.cell(header.first + 2, columns[3])["v"].toString(), "2020-09-15 00:00:00");
    EXPECT_EQ(s.cell(header.first + 2, columns[4])["v"].toString(), "1991-11-01 00:00:00");
    EXPECT_DOUBLE_EQ(s.cell(header.first + 2, columns[7])["v"].toDouble(), 0.125);
    EXPECT_DOUBLE_EQ(s.cell(header.first + 1, columns[7])["v"].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(s.cell(header.first + 4, columns[6])["v"].toDouble(), 61250.5);
}

TEST_F(QrpconvTables, TableOverPagesStaysInItsColumnsUnderOneHeader)
{
    const int pages = 5, rows = 30;
    // Page totals under a label naming the page, under a plain "Итого:" on every page,
    // and as bold figures alone.
    for (const QString &label : {QStringLiteral("Итого по странице:"), QStringLiteral("Итого:"), QString()}) {
        SCOPED_TRACE(label.toStdString());
        const Sheet s = exportXlsx("long", longTable(pages, rows, true, label));
        // One column header; repeated ones and the running feet are gone, the running
        // head stays once above the table.
        EXPECT_EQ(s.count(QStringLiteral("Артикул")), 1);
        EXPECT_EQ(s.count(QStringLiteral("Лист ")), 0);
        EXPECT_EQ(s.count(QStringLiteral("Остатки на складе №")), 0);
        EXPECT_EQ(s.count(QStringLiteral("остатки товаров")), 1);
        const auto header = s.find(QStringLiteral("Кол-во"));
        const auto article = s.find(QStringLiteral("Артикул"));
        ASSERT_GE(header.first, 0);
        EXPECT_LT(s.find(QStringLiteral("ООО «Ромашка» — остатки товаров")).first, header.first);
        // The table's rows are its data alone, in order: a filter on the header sorts
        // the whole table without deleting a row first.
        for (int i = 0; i < pages * rows; ++i) {
            const int r = header.first + 1 + i;
            ASSERT_EQ(s.cell(r, article.second)["v"].toString(),
                      QStringLiteral("A-%1").arg(i + 1, 5, 10, QChar('0')))
                << r;
            EXPECT_EQ(s.cell(r, header.second)["v"].toInt(), longTableQuantity(i)) << r;
        }
        const int after = header.first + 1 + pages * rows;
        EXPECT_EQ(s.doc["filter"].toString(), QStringLiteral("A%1:E%2").arg(header.first + 1).arg(after));
        // The pages' totals after it, a blank row apart, each under its column.
        ASSERT_EQ(s.rows.size(), after + 1 + pages);
        for (const QJsonValue &c : s.rows[after].toArray())
            EXPECT_TRUE(c.isNull());
        for (int p = 0; p < pages; ++p) {
            const int r = after + 1 + p;
            int quantity = 0;
            for (int i = p * rows; i < (p + 1) * rows; ++i)
                quantity += longTableQuantity(i);
            EXPECT_EQ(s.cell(r, header.second)["v"].toInt(), quantity) << r;
            EXPECT_TRUE(s.cell(r, header.second)["b"].toBool()) << r;
        }
        if (!label.isEmpty()) {
            EXPECT_EQ(s.count(label), pages);
        }
    }
}

TEST_F(QrpconvTables, AHeaderInTwoLinesIsOneHeaderRow)
{
    const int pages = 3, rows = 12;
    const Sheet s = exportXlsx("pricelist", twoLineHeaderList(pages, rows));
    const auto header = s.find(QStringLiteral("Код товара"));
    ASSERT_GE(header.first, 0);
    const char *const titles[] = {"Код товара", "Наименование", "Остаток на складе", "Цена, руб.",
                                  "Сумма, руб."};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(s.cell(header.first, c)["v"].toString(), QString::fromUtf8(titles[c])) << c;
        EXPECT_TRUE(s.cell(header.first, c)["b"].toBool()) << c;
    }
    // Its second line is no row of its own, on the first page or where it repeats.
    EXPECT_EQ(s.count(QStringLiteral("товара")), 1);
    EXPECT_EQ(s.count(QStringLiteral("на складе")), 1);
    EXPECT_EQ(s.count(QStringLiteral("руб.")), 2);
    EXPECT_EQ(s.doc["freeze"].toString(), QStringLiteral("A%1").arg(header.first + 2));
    for (int i = 0; i < pages * rows; ++i) {
        const int r = header.first + 1 + i;
        ASSERT_EQ(s.cell(r, 0)["v"].toString(), QStringLiteral("K-%1").arg(i + 1, 4, 10, QChar('0'))) << r;
        EXPECT_EQ(s.cell(r, 2)["v"].toInt(), longTableQuantity(i)) << r;
    }
    // The grand total under the table, outside the rows a filter sorts.
    const int after = header.first + 1 + pages * rows;
    EXPECT_EQ(s.cell(after, 1)["v"].toString(), QStringLiteral("Всего:"));
    EXPECT_EQ(s.cell(after, 4)["t"].toString(), "number");
    EXPECT_EQ(s.doc["filter"].toString(), QStringLiteral("A%1:E%2").arg(header.first + 1).arg(after));
}

TEST_F(QrpconvTables, RulingsBoundTheColumnsAndPagesWithoutThemFollow)
{
    // A drawn grid with a page frame, shaded header boxes, a header spanning two
    // columns, ragged cells; its second page without rulings.
    const QString report = dir.filePath("ruled.qrp");
    writePages(report, ruledTable());
    const QString out = dir.filePath("ruled.xlsx");
    const ProgramRun r = qrpconv({"export", "--format", "xlsx", "--layout", "table", report, out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const Sheet s = readXlsx(out);
    const auto &items = ruledItems();
    auto nameOf = [](const RuledItem &it) {
        return QString::fromUtf8(it.name) +
               (it.name2 ? QLatin1Char(' ') + QString::fromUtf8(it.name2) : QString());
    };
    // Columns: where the first item's values stand (it has every cell but the note).
    const auto first = s.find(QString::fromUtf8(items[0].name));
    ASSERT_GE(first.first, 0);
    const int name = first.second;
    const int unit = s.find(QStringLiteral("пач.")).second;
    const int quantity = s.find(QStringLiteral("10")).second;
    int price = -1, sum = -1, vat = -1;
    for (int c = 0; c < s.rows[first.first].toArray().size(); ++c) {
        const double v = s.cell(first.first, c)["v"].toDouble();
        price = v == items[0].price / 100.0 ? c : price;
        sum = v == items[0].sum / 100.0 ? c : sum;
        vat = v == items[0].sum / 500.0 ? c : vat;
    }
    const int note = s.find(QStringLiteral("под заказ")).second;
    // One sheet column per report column, in the report's order, none empty between:
    // the page frame's sides make no columns.
    const int order[] = {s.find(QStringLiteral("1")).second, name, unit, quantity, price, sum, vat, note};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(order[c], c) << "report column " << c;
    // Every item in those columns, on the ruled page and on the page without rulings;
    // empty cells stay empty, the one note in its own column.
    for (size_t i = 0; i < items.size(); ++i) {
        const RuledItem &it = items[i];
        // A name wrapped in its cell is one cell of one row.
        const auto at = s.find(nameOf(it));
        ASSERT_EQ(at.second, name) << i;
        const int row = at.first;
        EXPECT_EQ(row, first.first + int(i)) << i;
        EXPECT_EQ(s.cell(row, 0)["v"].toInt(), int(i) + 1) << i;
        EXPECT_EQ(s.cell(row, unit)["v"].toString(), it.unit ? QString::fromUtf8(it.unit) : QString()) << i;
        if (it.quantity) {
            EXPECT_EQ(s.cell(row, quantity)["v"].toInt(), it.quantity) << i;
        } else {
            EXPECT_TRUE(s.cell(row, quantity).isEmpty()) << i;
        }
        if (it.price) {
            EXPECT_DOUBLE_EQ(s.cell(row, price)["v"].toDouble(), it.price / 100.0) << i;
        } else {
            EXPECT_TRUE(s.cell(row, price).isEmpty()) << i;
        }
        EXPECT_DOUBLE_EQ(s.cell(row, sum)["v"].toDouble(), it.sum / 100.0) << i;
        EXPECT_DOUBLE_EQ(s.cell(row, vat)["v"].toDouble(), it.sum / 500.0) << i;
        EXPECT_EQ(s.cell(row, note)["v"].toString(), it.note ? QString::fromUtf8(it.note) : QString()) << i;
    }
    // The header's two lines in each shaded box are one header row; the header over
    // two columns names both, the hyphenated words are whole again.
    const char *const titles[] = {"№ п/п",      "Наименование товара", "Ед. изм.",   "Количество",
                                  "Цена, руб.", "Сумма, без НДС",      "Сумма, НДС", "Примечание"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(s.cell(first.first - 1, c)["v"].toString(), QString::fromUtf8(titles[c])) << c;
    EXPECT_EQ(s.doc["freeze"].toString(), QStringLiteral("A%1").arg(first.first + 1));
    EXPECT_EQ(s.count(QStringLiteral("п/п")), 1);
    // The grand total under the last item, outside the filter; the page total (its
    // label in a cell over five columns) after everything, its amounts in their columns.
    const int lastItem = first.first + int(items.size()) - 1;
    EXPECT_EQ(s.doc["filter"].toString(), QStringLiteral("A%1:H%2").arg(first.first).arg(lastItem + 1));
    const auto all = s.find(QStringLiteral("Всего:"));
    EXPECT_EQ(all.first, lastItem + 1);
    qint64 total = 0, pageTotal = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        total += items[i].sum;
        pageTotal += i < 5 ? items[i].sum : 0;
    }
    EXPECT_DOUBLE_EQ(s.cell(all.first, sum)["v"].toDouble(), total / 100.0);
    const auto page = s.find(QStringLiteral("Итого по странице:"));
    EXPECT_EQ(page.second, 0);
    EXPECT_GT(page.first, s.find(QStringLiteral("Отпустил ________ Получил ________")).first);
    EXPECT_DOUBLE_EQ(s.cell(page.first, sum)["v"].toDouble(), pageTotal / 100.0);
    EXPECT_DOUBLE_EQ(s.cell(page.first, vat)["v"].toDouble(), pageTotal / 500.0);
    // Text outside the grid (the title inside the page frame) is a line of text.
    EXPECT_EQ(s.find(QStringLiteral("Накладная № 45 от 02.04.2024")).second, 0);
    EXPECT_EQ(s.find(QStringLiteral("Склад: Центральный")).second, 0);
}

TEST_F(QrpconvTables, LibreOfficeOpensTheWorkbooksWithoutRepair)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
    QStringList books;
    const std::pair<const char *, std::vector<Metafile>> reports[] = {{"invoice", invoice()},
                                                                      {"grouped", groupedList()},
                                                                      {"staff", staffList()},
                                                                      {"long", longTable(3)},
                                                                      {"ruled", ruledTable()}};
    for (const auto &[name, pages] : reports) {
        const QString report = dir.filePath(QString::fromLatin1(name) + ".qrp");
        writePages(report, pages);
        books << dir.filePath(QString::fromLatin1(name) + ".xlsx");
        const ProgramRun r = qrpconv({"export", "--format", "xlsx", report, books.last()});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    QProcessEnvironment lo = QProcessEnvironment::systemEnvironment();
    lo.insert("HOME", dir.path());
    const ProgramRun conv = runProgram(
        soffice,
        QStringList{"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                    "--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                    "--outdir", dir.filePath("lo")} +
            books,
        lo, 240000);
    ASSERT_EQ(conv.code, 0) << conv.err.toStdString();
    auto csv = [&](const char *name) {
        QFile f(dir.filePath(QStringLiteral("lo/%1.csv").arg(QLatin1String(name))));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll());
    };
    // Calc shows the numbers, dates and percentages in the formats the cells carry.
    const QString invoiceCsv = csv("invoice");
    EXPECT_TRUE(invoiceCsv.contains(QStringLiteral("Всего к оплате:"))) << invoiceCsv.toStdString();
    EXPECT_TRUE(invoiceCsv.contains(QStringLiteral("3,895.00")) ||
                invoiceCsv.contains(QStringLiteral("3 895,00")))
        << invoiceCsv.toStdString();
    const QString staffCsv = csv("staff");
    EXPECT_TRUE(staffCsv.contains(QStringLiteral("15.09.2020"))) << staffCsv.toStdString();
    EXPECT_TRUE(staffCsv.contains(QStringLiteral("01.11.91")));
    EXPECT_TRUE(staffCsv.contains(QStringLiteral("00123")));
    EXPECT_TRUE(staffCsv.contains(QStringLiteral("12.5%")) || staffCsv.contains(QStringLiteral("12,5%")));
    EXPECT_TRUE(csv("grouped").contains(QStringLiteral("01000")));
    EXPECT_TRUE(csv("long").contains(QStringLiteral("Итого по странице:")));
    EXPECT_TRUE(csv("ruled").contains(QStringLiteral("под заказ")));
}

namespace
{
// A report number as the sheet holds it: blanks out, decimal point, brackets negative.
double reportNumber(QString t)
{
    const bool negative = t.startsWith(QLatin1Char('(')) || t.startsWith(QLatin1Char('-'));
    t.remove(QRegularExpression(QStringLiteral("[()\\s\\x{00A0}-]")));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return negative ? -t.toDouble() : t.toDouble();
}

// The table in the sheet: its header row names every column in order from A, the
// data rows follow with nothing between, every cell holds its value as the right
// type; the header row is frozen and printed on every page. Faults, none when right.
QStringList scoreSheet(const truthtables::Table &t, const QJsonObject &sheet)
{
    QStringList faults;
    const QJsonArray rows = sheet["rows"].toArray();
    auto cell = [&](int r, int c) {
        const QJsonArray cells = rows[r].toArray();
        return c < cells.size() && cells[c].isObject() ? cells[c].toObject() : QJsonObject();
    };
    int h = 0;
    const QString first = truthtables::sheetName(t.columns.front());
    while (h < rows.size() && cell(h, 0)["v"].toString() != first)
        ++h;
    if (h == rows.size())
        return {QStringLiteral("no header row")};
    for (int c = 0; c < int(t.columns.size()); ++c)
        if (const QString want = truthtables::sheetName(t.columns[size_t(c)]);
            cell(h, c)["v"].toString() != want)
            faults
                << QStringLiteral("header %1: '%2', want '%3'").arg(c).arg(cell(h, c)["v"].toString(), want);
    if (!cell(h, int(t.columns.size())).isEmpty())
        faults << QStringLiteral("a column beyond the table");
    if (sheet["freeze"].toString() != QStringLiteral("A%1").arg(h + 2))
        faults << QStringLiteral("frozen at %1, header row %2").arg(sheet["freeze"].toString()).arg(h + 1);
    if (sheet["titles"].toString() != QStringLiteral("$%1:$%1").arg(h + 1))
        faults << QStringLiteral("print titles %1").arg(sheet["titles"].toString());
    for (size_t r = 0; r < t.rows.size(); ++r)
        for (int c = 0; c < int(t.columns.size()); ++c) {
            const QString want = t.rows[r].value(c);
            const QJsonObject got = cell(h + 1 + int(r), c);
            const bool numeric = t.columns[size_t(c)].numeric;
            const QRegularExpressionMatch date =
                QRegularExpression(QStringLiteral("^(\\d\\d)\\.(\\d\\d)\\.(\\d{4})$")).match(want);
            const QString day =
                QStringLiteral("%1-%2-%3 00:00:00").arg(date.captured(3), date.captured(2), date.captured(1));
            bool right = got["t"].toString() == "text" && got["v"].toString() == want;
            if (want.isEmpty())
                right = got.isEmpty();
            else if (numeric)
                right = got["t"].toString() == "number" &&
                        std::abs(got["v"].toDouble() - reportNumber(want)) < 1e-9;
            else if (date.hasMatch())
                right = got["t"].toString() == "date" && got["v"].toString() == day;
            if (!right)
                faults << QStringLiteral("row %1 column %2: %3, want '%4'")
                              .arg(r)
                              .arg(c)
                              .arg(QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact)),
                                   want);
        }
    for (const QJsonValue &w : sheet["widths"].toObject())
        if (w.toDouble() > 45)
            faults << QStringLiteral("a column %1 wide").arg(w.toDouble());
    return faults;
}
} // namespace

TEST_F(QrpconvTables, EveryCellOfTablesWrittenDownFirst)
{
    using namespace truthtables;
    const std::pair<const char *, Table> tables[] = {
        {"wrapped", wrappedNames()},   {"payroll", sparsePayroll()},   {"received", twoLineHeader()},
        {"turnover", turnover()},      {"invoice", invoiceWithBank()}, {"timesheet", timesheet()},
        {"groups", groupsWithTotals()}};
    const std::pair<const char *, Style> styles[] = {
        {"plain", {Rules::None, 10, 1000}},
        {"header", {Rules::Header, 8, 4}},
        {"grid", {Rules::Grid, 11, 1000}},
        {"72dpi", {Rules::None, 9, 3, 72}},
        {"words", {Rules::Header, 9, 1000, 96, true, "Courier New"}}};
    QStringList books, names;
    for (const auto &[name, table] : tables)
        for (const auto &[styleName, style] : styles) {
            const QString base = QStringLiteral("%1-%2").arg(QLatin1String(name), QLatin1String(styleName));
            writePages(dir.filePath(base + ".qrp"), draw(table, style));
            books << dir.filePath(base + ".xlsx");
            names << base;
            const ProgramRun r =
                qrpconv({"export", "--format", "xlsx", dir.filePath(base + ".qrp"), books.last()});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
    QProcess p;
    p.start("/usr/bin/python3", QStringList{"-c", QString::fromLatin1(kReadMany)} + books);
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonArray sheets = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(sheets.size(), books.size());
    int i = 0;
    for (const auto &[name, table] : tables)
        for (size_t k = 0; k < std::size(styles); ++k, ++i) {
            const QStringList faults = scoreSheet(table, sheets[i].toObject());
            EXPECT_TRUE(faults.isEmpty())
                << names[i].toStdString() << ":\n  " << faults.join("\n  ").toStdString();
        }
}

TEST_F(QrpconvTables, TheTableCsvTellsWhatTheCodePageLostAndWritesNegativesAsTheWorkbook)
{
    using namespace truthtables;
    Table t = turnover();
    t.title = QStringLiteral("Плита 1200×600 мм");
    const QString report = dir.filePath("t.qrp");
    writePages(report, draw(t, {}));
    const QString csv = dir.filePath("t.csv");
    ProgramRun r = qrpconv({"export", "--format", "csv", "--layout", "table", report, csv});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Told once, naming the way to keep them.
    EXPECT_EQ(r.err.count(QStringLiteral("1251")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--encoding utf-8"))) << r.err.toStdString();
    const QString text = cp1251::decode(testutil::readFile(csv));
    EXPECT_TRUE(text.contains(QStringLiteral("\"-2 046,99\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(2 046,99)")));
    // In UTF-8 nothing is lost and nothing told; the workbook holds the same value.
    r = qrpconv({"export", "--format", "csv", "--layout", "table", "--encoding", "utf-8", report, csv});
    ASSERT_EQ(r.code, 0);
    EXPECT_FALSE(r.err.contains(QStringLiteral("1251"))) << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(testutil::readFile(csv)).contains(QStringLiteral("1200×600")));
    const Sheet s = exportXlsx("t", draw(t, {}));
    const auto at = s.find(QStringLiteral("62"));
    ASSERT_GE(at.first, 0);
    EXPECT_DOUBLE_EQ(s.cell(at.first, 6)["v"].toDouble(), -2046.99);
}

TEST_F(QrpconvTables, DelimitedAndPlainTextInTheTableLayout)
{
    const QString report = dir.filePath("long.qrp");
    writePages(report, longTable(3, 10));
    const QString csvFile = dir.filePath("long.csv");
    ProgramRun r =
        qrpconv({"export", "--format", "csv", "--layout", "table", "--encoding", "utf-8", report, csvFile});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(csvFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split("\r\n", Qt::SkipEmptyParts);
    // One header line; every line has the same fields; the quantities in one field.
    int headerLine = -1, fields = -1, items = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].mid(1, lines[i].size() - 2).split("\",\"");
        if (fields < 0)
            fields = int(cells.size());
        EXPECT_EQ(cells.size(), fields) << lines[i].toStdString();
        const int q = int(cells.indexOf(QStringLiteral("Кол-во")));
        if (q >= 0) {
            EXPECT_EQ(headerLine, -1) << "a second header line";
            headerLine = q;
            continue;
        }
        if (headerLine >= 0 && cells.value(0).startsWith(QStringLiteral("A-"))) {
            EXPECT_EQ(cells.value(headerLine), QString::number(longTableQuantity(items)))
                << lines[i].toStdString();
            ++items;
        }
    }
    EXPECT_EQ(items, 30);

    const QString txtFile = dir.filePath("long.txt");
    r = qrpconv({"export", "--format", "txt", "--layout", "table", "--encoding", "utf-8", report, txtFile});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile t(txtFile);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QStringList text = QString::fromUtf8(t.readAll()).split("\r\n");
    // The quantities end in one character column on every page.
    int end = -1, checked = 0;
    for (const QString &line : text) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^A-(\\d+)\\s+Позиция \\d+\\s+(\\d+)\\b")).match(line);
        if (!m.hasMatch())
            continue;
        const int at = int(m.capturedEnd(2));
        if (end < 0)
            end = at;
        EXPECT_EQ(at, end) << line.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 30);
    // Layout table is for the table formats only.
    EXPECT_EQ(qrpconv({"export", "--format", "rtf", "--layout", "table", report, dir.filePath("x.rtf")}).code,
              2);
    EXPECT_EQ(qrpconv({"export", "--format", "csv", "--layout", "grid", report, dir.filePath("x.csv")}).code,
              2);
}

TEST(QrpconvHelp, ListsEveryFormatAndOption)
{
    for (const QStringList &args : {QStringList{"--help"}, QStringList{"export", "--help"}}) {
        const ProgramRun r = qrpconv(args);
        const QString all = r.out + r.err;
        for (const char *word :
             {"xls", "xlsx", "rtf", "wmf", "emf", "txt", "csv", "html", "pdf", "--encoding", "--layout"})
            EXPECT_TRUE(all.contains(QLatin1String(word))) << word << " in " << args.join(' ').toStdString();
    }
}

namespace
{
// Five pages: the long table in portrait with the staff list turned landscape as
// page 3; a dark red figure, a tab inside a run, white text on a dark band and on
// its own dark background, "м²" outside code page 1251, two numbers a gap apart.
std::vector<Metafile> mixedReport()
{
    std::vector<Metafile> pages = longTable(4, 30);
    Page extra;
    extra.text(40, 40, QStringLiteral("Итог в красном:"));
    extra.text(300, 40, QStringLiteral("-1 234,56"), TextAlign::Right, false, 10, QColor(192, 0, 0));
    extra.text(40, 70, QStringLiteral("Табуляция\tи пробел"));
    extra.text(40, 100, QStringLiteral("Площадь 12 м²"));
    extra.text(40, 130, QStringLiteral("342"));
    extra.text(110, 130, QStringLiteral("343,02"), TextAlign::Right);
    CanvasBrush band;
    band.color = QColor(0x20, 0x30, 0x60);
    extra.canvas.setBrush(band);
    extra.canvas.fillRect(QRect(30, 160, 600, 22));
    extra.text(40, 163, QStringLiteral("Заголовок на полосе")); // opaque: the band's colour behind it
    CanvasBrush clear;
    clear.style = CanvasBrushStyle::Clear;
    extra.canvas.setBrush(clear);
    extra.text(300, 163, QStringLiteral("ВСЕГО белым"), TextAlign::Left, true, 10, Qt::white);
    // The text of the band in white on its own background.
    extra.canvas.setBrush(band);
    extra.text(40, 200, QStringLiteral("Белое на синем"), TextAlign::Left, true, 10, Qt::white);
    extra.canvas.setBrush(clear);
    pages.push_back(extra.finish());
    std::vector<Metafile> staffPage = staffList();
    pages.insert(pages.begin() + 2, staffPage.front());
    return pages;
}

QString pdfInfo(const QString &file, int first = 0, int last = 0)
{
    QStringList args;
    if (first > 0)
        args << "-f" << QString::number(first) << "-l" << QString::number(last);
    return runProgram("pdfinfo", args << file).out;
}

QStringList pageSizes(const QString &file, int pages)
{
    QStringList sizes;
    const QString info = pdfInfo(file, 1, pages);
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+)")).globalMatch(info);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sizes << (m.captured(1).toDouble() > m.captured(2).toDouble() ? "landscape" : "portrait");
    }
    return sizes;
}
} // namespace

TEST(QrpconvMends, PdfAndRtfKeepEachPageOrientationAndWriterKeepsThePages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("mixed.qrp");
    writePages(report, mixedReport());
    const QStringList want{"portrait", "portrait", "landscape", "portrait", "portrait", "portrait"};

    ProgramRun r = qrpconv({"export", "--format", "pdf", report, dir.filePath("mixed.pdf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pageSizes(dir.filePath("mixed.pdf"), 6), want);

    r = qrpconv({"export", "--format", "rtf", report, dir.filePath("mixed.rtf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray rtf = testutil::readFile(dir.filePath("mixed.rtf"));
    EXPECT_FALSE(rtf.contains("\\tx0\\") || rtf.contains("\\tx0\r")) << "a tab stop at 0";
    // The dark red of the figure joins the colour table and its run names it.
    EXPECT_TRUE(rtf.contains("\\red192\\green0\\blue0;"));
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
    QProcessEnvironment lo = QProcessEnvironment::systemEnvironment();
    lo.insert("HOME", dir.path());
    const ProgramRun conv = runProgram(
        soffice,
        {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(), "--headless",
         "--norestore", "--convert-to", "pdf", "--outdir", dir.filePath("lo"), dir.filePath("mixed.rtf")},
        lo, 240000);
    ASSERT_EQ(conv.code, 0) << conv.err.toStdString();
    const QString written = dir.filePath("lo/mixed.pdf");
    // Each report page is one page in Writer, turned as the report's page.
    const bool six = pdfInfo(written).contains(QRegularExpression("Pages: +6\\b"));
    EXPECT_TRUE(six) << pdfInfo(written).toStdString();
    if (!six && qEnvironmentVariableIsSet("QRP_KEEP_TEST_FILES")) {
        dir.setAutoRemove(false);
        std::cerr << "kept " << dir.path().toStdString() << "\n";
    }
    EXPECT_EQ(pageSizes(written, 6), want);
    // Lines keep their places: page 1's last row and its page total are on page 1.
    const QString page1 = runProgram("pdftotext", {"-f", "1", "-l", "1", "-layout", written, "-"}).out;
    EXPECT_TRUE(page1.contains(QStringLiteral("Позиция 30"))) << page1.toStdString();
    EXPECT_TRUE(page1.contains(QStringLiteral("Итого по странице:")));
    // A row's texts in their columns: "A-00001  Позиция 1  <quantity>" in one line.
    EXPECT_TRUE(page1.contains(QRegularExpression(QStringLiteral("A-00001\\s+Позиция 1\\s+1\\s+10,00"))))
        << page1.toStdString();
    const QString page6 = runProgram("pdftotext", {"-f", "6", "-l", "6", "-layout", written, "-"}).out;
    EXPECT_TRUE(page6.contains(QRegularExpression(QStringLiteral("Табуляция\\s+и пробел"))))
        << page6.toStdString();
    EXPECT_TRUE(page6.contains(QStringLiteral("-1 234,56")));
}

TEST(QrpconvMends, HtmlTextStaysVisibleAndKeepsEveryCharacter)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("mixed.qrp");
    writePages(report, {mixedReport().back()});
    const ProgramRun r = qrpconv({"export", "--format", "html", report, dir.filePath("m.htm")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString html = cp1251::decode(testutil::readFile(dir.filePath("m.htm")));
    // Outside code page 1251: a numeric character reference, not "?".
    EXPECT_TRUE(html.contains(QStringLiteral("12 м&#178;"))) << html.toStdString();
    // White on a band the page does not carry: written without its colour.
    const QRegularExpression whiteOnWhite(
        QStringLiteral("<TD>[^<]*<FONT COLOR=\"#FFFFFF\"[^>]*>ВСЕГО белым"));
    EXPECT_FALSE(html.contains(whiteOnWhite)) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("ВСЕГО белым")));
    // White on its own background: the background goes with it.
    EXPECT_TRUE(html.contains(QRegularExpression(
        QStringLiteral("<TD BGCOLOR=\"#203060\"[^>]*><FONT COLOR=\"#FFFFFF\"[^>]*>Белое на синем"))))
        << html.toStdString();
}

TEST(QrpconvMends, PlainTextKeepsGapsAndSeparatesPagesWithFormFeeds)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("mixed.qrp");
    const std::vector<Metafile> pages = mixedReport();
    writePages(report, {pages.back(), pages.back()});
    const ProgramRun r =
        qrpconv({"export", "--format", "txt", "--encoding", "utf-8", report, dir.filePath("m.txt")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString text = QString::fromUtf8(testutil::readFile(dir.filePath("m.txt")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("342 {2,}343,02")))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\f')));
}

TEST(QrpconvMends, SpreadsheetBeyondItsRowsFailsAndNamesXlsx)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("long.qrp");
    // 16,500 lines: more rows than the file version's sheet has.
    std::vector<Metafile> pages;
    for (int n = 0; n < 300; ++n) {
        Page p;
        for (int l = 0; l < 55; ++l)
            p.text(40, 20 + 19 * l, QStringLiteral("Строка %1").arg(n * 55 + l));
        pages.push_back(p.finish());
    }
    writePages(report, pages);
    const ProgramRun r = qrpconv({"export", "--format", "xls", report, dir.filePath("long.xls")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("XLSX"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("16384"))) << r.err.toStdString();
    // Characters outside the code page are told once per export, and it succeeds.
    writePages(report, {mixedReport().back()});
    const ProgramRun ok = qrpconv({"export", "--format", "xls", report, dir.filePath("m.xls")});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.err.count(QStringLiteral("1251")), 1) << ok.err.toStdString();
}
