#include "ProgramRun.h"
// What qrpconv exports, opened by the programs people open it with: python3-xlrd and
// LibreOffice for spreadsheets, LibreOffice for CSV, RTF and WMF, python's HTML parser.
#include "TestUtil.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace
{

// The invoice: ten rows whose amounts are written as the report's program writes
// them (blanks between thousands, decimal comma), a total whose label and amount
// overlap in character columns, a numbering column left of the 10 mm margin, units
// outside code page 1251, and the grand total in white on a dark band.
const QStringList kAmounts{"1 284,81", "12 050,00", "986,40", "0,50",     "150 000,00",
                           "7,25",     "33 333,33", "100,00", "2 500,75", "57 000,96"};
const double kTotal = 257264.00;

void writeInvoice(const QString &path)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    EmfCanvas c(794, 1123);
    CanvasBrush clear;
    clear.style = CanvasBrushStyle::Clear;
    c.setBrush(clear);
    CanvasFont font; // Arial: not installed here, readers map it
    font.charset = 204;
    font.pointSize = 9;
    c.setFont(font);
    const int y0 = 120;
    c.textOut(35, y0, QStringLiteral("№"));
    c.textOut(70, y0, QStringLiteral("Наименование"));
    c.textOut(330, y0, QStringLiteral("Ед."));
    c.textOut(430, y0, QStringLiteral("Кол-во"), TextAlign::Right | TextAlign::Top);
    c.textOut(680, y0, QStringLiteral("Сумма"), TextAlign::Right | TextAlign::Top);
    for (int i = 0; i < kAmounts.size(); ++i) {
        const int y = y0 + 20 + 18 * i;
        c.textOut(35, y, QString::number(i + 1));
        c.textOut(70, y, QStringLiteral("Товар %1").arg(i + 1));
        c.textOut(330, y, i % 2 ? QStringLiteral("шт") : QStringLiteral("м²"));
        c.textOut(430, y, i == 3 ? QStringLiteral("007") : QString::number(i + 2),
                  TextAlign::Right | TextAlign::Top);
        c.textOut(680, y, kAmounts[i], TextAlign::Right | TextAlign::Top);
    }
    c.textOut(70, 340, QStringLiteral("Всего наименований 10, на сумму"));
    c.textOut(300, 340, QStringLiteral("257 264,00 руб."));
    CanvasBrush band;
    band.color = QColor(0x20, 0x30, 0x60);
    c.setBrush(band);
    c.fillRect(QRect(30, 370, 670, 22));
    c.setBrush(clear);
    CanvasFont white = font;
    white.color = Qt::white;
    white.bold = true;
    c.setFont(white);
    c.textOut(70, 374, QStringLiteral("ВСЕГО: 257 264,00"));
    store.AddPage(c.finish());
    store.Finish();
    store.SaveToFile(path);
}

QProcessEnvironment localeEnv(const QString &locale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANG", locale);
    env.insert("LC_ALL", locale);
    env.remove("LANGUAGE");
    return env;
}

ProgramRun qrpconv(const QStringList &args, const QProcessEnvironment &env)
{
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, env);
}

// The sheet as xlrd reads it: {"rows": [[[type, value], ...], ...]}.
const char *const kXlsReader = R"(
import sys, json, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps({'rows': [[[sh.cell_type(r, c), sh.cell_value(r, c)] for c in range(sh.ncols)]
                           for r in range(sh.nrows)]}))
)";

// The charset a browser takes from the file and the cells decoded with it.
const char *const kHtmlReader = R"(
import sys, json, re
from html.parser import HTMLParser
raw = open(sys.argv[1], 'rb').read()
class Meta(HTMLParser):
    charset = None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'meta' and 'content' in a and self.charset is None:
            m = re.search(r'charset=([\w-]+)', a['content'])
            if m: self.charset = m.group(1)
m = Meta(); m.feed(raw[:1024].decode('ascii', 'replace'))
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(); self.cells = []; self.cell = None; self.nowrap = []
    def handle_starttag(self, tag, attrs):
        if tag == 'td': self.cell = ''; self.nowrap.append('nowrap' in dict(attrs))
    def handle_endtag(self, tag):
        if tag == 'td': self.cells.append(self.cell); self.cell = None
    def handle_data(self, d):
        if self.cell is not None: self.cell += d
c = Cells(); c.feed(raw.decode(m.charset))
print(json.dumps({'charset': m.charset, 'cells': c.cells, 'nowrap': [x for x, n in zip(c.cells, c.nowrap) if n]}))
)";

bool havePython(const char *module)
{
    return runProgram("/usr/bin/python3", {"-c", QStringLiteral("import %1").arg(module)},
                      QProcessEnvironment::systemEnvironment())
               .code == 0;
}

} // namespace

TEST(QrpconvReaders, SpreadsheetColumnSumIsTheSameUnderEveryLocale)
{
    if (!havePython("xlrd"))
        GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString report = dir.filePath("invoice.qrp");
    writeInvoice(report);
    QByteArray first;
    for (const QString &locale : QStringList{"C", "ru_RU.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        const QString out = dir.filePath(QStringLiteral("invoice-%1.xls").arg(locale));
        const ProgramRun run = qrpconv({"export", "--format", "xls", report, out}, localeEnv(locale));
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        const QByteArray bytes = testutil::readFile(out);
        if (first.isEmpty())
            first = bytes;
        EXPECT_EQ(bytes, first) << "under " << locale.toStdString();

        const ProgramRun read = runProgram("/usr/bin/python3", {"-c", kXlsReader, out}, localeEnv(locale));
        ASSERT_EQ(read.code, 0) << read.err.toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(read.out.toUtf8()).object()["rows"].toArray();
        // The column headed "Сумма": ten numbers that add up to the invoice's total.
        int column = -1, headerRow = -1;
        for (int r = 0; r < rows.size() && column < 0; ++r) {
            const QJsonArray row = rows[r].toArray();
            for (int c = 0; c < row.size(); ++c)
                if (row[c].toArray()[1].toString() == QStringLiteral("Сумма"))
                    column = c, headerRow = r;
        }
        ASSERT_GE(column, 0);
        double sum = 0;
        int numbers = 0;
        for (int r = headerRow + 1; r < rows.size(); ++r) {
            const QJsonArray cell = rows[r].toArray()[column].toArray();
            if (cell[0].toInt() == 2) { // a number
                sum += cell[1].toDouble();
                ++numbers;
            }
        }
        EXPECT_EQ(numbers, 10) << locale.toStdString();
        EXPECT_NEAR(sum, kTotal, 0.005) << locale.toStdString();
        // A code with a leading zero stays text.
        bool codeIsText = false;
        for (const QJsonValue &row : rows)
            for (const QJsonValue &cell : row.toArray())
                if (cell.toArray()[1].toString() == QStringLiteral("007"))
                    codeIsText = cell.toArray()[0].toInt() == 1;
        EXPECT_TRUE(codeIsText);
    }
}

TEST(QrpconvReaders, HtmlNamesItsCharsetInBothEncodings)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("invoice.qrp");
    writeInvoice(report);
    const QProcessEnvironment env = localeEnv("C.UTF-8");
    for (const QString &encoding : QStringList{"cp1251", "utf-8"}) {
        const QString out = dir.filePath(QStringLiteral("invoice-%1.htm").arg(encoding));
        const ProgramRun r =
            qrpconv({"export", "--format", "html", "--encoding", encoding, report, out}, env);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const ProgramRun read = runProgram("/usr/bin/python3", {"-c", kHtmlReader, out}, env);
        ASSERT_EQ(read.code, 0) << read.err.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(read.out.toUtf8()).object();
        EXPECT_EQ(doc["charset"].toString(), encoding == "utf-8" ? "utf-8" : "windows-1251");
        const QJsonArray cells = doc["cells"].toArray();
        EXPECT_TRUE(cells.contains(QStringLiteral("Наименование")));
        EXPECT_TRUE(cells.contains(QStringLiteral("ВСЕГО: 257 264,00")));
        // "м²" in both: code page 1251 has no "²", so it goes as a character reference.
        EXPECT_TRUE(cells.contains(QStringLiteral("м²"))) << encoding.toStdString();
        // Numbers with thousands groups stay on one line.
        EXPECT_TRUE(doc["nowrap"].toArray().contains(QStringLiteral("150 000,00")));
        EXPECT_FALSE(doc["nowrap"].toArray().contains(QStringLiteral("Товар 1")));
    }
}

TEST(QrpconvReaders, LibreOfficeOpensSpreadsheetCsvRtfWmfAndHtml)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("invoice.qrp");
    writeInvoice(report);
    const QProcessEnvironment env = localeEnv("C.UTF-8");
    for (const QStringList &args : QList<QStringList>{
             QStringList{"--format", "xls", report, dir.filePath("sheet.xls")},
             QStringList{"--format", "csv", "--encoding", "utf-8", report, dir.filePath("table.csv")},
             QStringList{"--format", "rtf", report, dir.filePath("document.rtf")},
             QStringList{"--format", "wmf", report, dir.filePath("picture.wmf")},
             QStringList{"--format", "html", report, dir.filePath("page.htm")}}) {
        const ProgramRun r = qrpconv(QStringList{"export"} + args, env);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }

    // One LibreOffice start converts all five to PDF, in a profile of its own. The CSV is
    // opened the way the import dialog offers it: the character set left to detection.
    QProcessEnvironment lo = env;
    lo.insert("HOME", dir.path());
    const ProgramRun conv =
        runProgram(soffice,
                   {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                    "--headless", "--norestore", "--infilter=CSV:44,34,,1", "--convert-to", "pdf", "--outdir",
                    dir.filePath("lo"), dir.filePath("sheet.xls"), dir.filePath("table.csv"),
                    dir.filePath("document.rtf"), dir.filePath("picture001.wmf"), dir.filePath("page.htm")},
                   lo, 240000);
    ASSERT_EQ(conv.code, 0) << conv.err.toStdString();
    auto text = [&](const QString &name, QStringList options = {"-layout"}) {
        return runProgram("pdftotext", options + QStringList{dir.filePath("lo/" + name + ".pdf"), "-"}, env)
            .out;
    };

    // The spreadsheet: numbers shown with the decimals (and groups) their text had.
    const QString sheet = text("sheet");
    for (const char *shown : {"1,284.81", "986.40", "0.50", "150,000.00", "57,000.96"})
        EXPECT_TRUE(sheet.contains(QLatin1String(shown))) << shown << "\n" << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("Наименование")));
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("\\b007\\b"))));

    // The UTF-8 CSV: Cyrillic and "м²" as written, no byte-order mark in the first cell.
    const QString table = text("table", {});
    EXPECT_TRUE(table.contains(QStringLiteral("Наименование"))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("м²")));
    EXPECT_FALSE(table.contains(QStringLiteral("ï»¿")));

    // The RTF: runs in the report's font (Arial, shown in its metric twin), the column
    // left of the margin in its place before the names, the white total readable.
    const QString document = text("document");
    EXPECT_TRUE(
        document.contains(QRegularExpression(QStringLiteral("(^|\\n)\\s*3\\s+Товар 3\\s+м²\\s+4\\s+986,40"))))
        << document.toStdString();
    EXPECT_TRUE(document.contains(QStringLiteral("ВСЕГО: 257 264,00")));
    EXPECT_TRUE(document.contains(QStringLiteral("Всего наименований 10, на сумму")));
    const ProgramRun fonts = runProgram("pdffonts", {dir.filePath("lo/document.pdf")}, env);
    EXPECT_TRUE(fonts.out.contains(QStringLiteral("LiberationSans"))) << fonts.out.toStdString();

    // The HTML page in code page 1251, read by the charset it names.
    const QString page = text("page", {});
    EXPECT_TRUE(page.contains(QStringLiteral("Наименование"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("ВСЕГО: 257 264,00")));

    // The metafile: the page at its size, the drawing over all of it (the band near a
    // third of the height, not squeezed into the top corner).
    const ProgramRun info = runProgram("pdfinfo", {dir.filePath("lo/picture001.pdf")}, env);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info.out);
    ASSERT_TRUE(size.hasMatch()) << info.out.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 595.3, 3);
    EXPECT_NEAR(size.captured(2).toDouble(), 841.9, 3);
    const QString boxes = text("picture001", {"-bbox"});
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("yMin=\"([\\d.]+)\"[^>]*>ВСЕГО:<")).match(boxes);
    ASSERT_TRUE(word.hasMatch()) << boxes.left(2000).toStdString();
    // (in a picture shrunk to 1/15 it would stand at about 19 points)
    EXPECT_NEAR(word.captured(1).toDouble(), 374.0 / 1123 * 841.9, 25);
}
