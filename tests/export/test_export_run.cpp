/*
 * Checks runExport, which walks an ExportSource's pages and drives one TQRExportFilter through
 * BeginExport, a CompletePage and BeginPage around each page, one PutText per text record, and
 * EndExport. MemorySource keeps metafile pages in memory, and RecordingFilter logs every call with
 * its arguments, so the tests can check both the order of calls and the values passed.
 * pageWithLines and tablePages draw pages with EmfCanvas the way a report would. The later tests
 * run the real format filters on those pages and read the files back, some through python helper
 * scripts, to check that the report's text survives in each format.
 */
#include "ExportTestSupport.h"

#include "TestUtil.h"
#include "export/ExportComponents.h"
#include "export/ExportFormats.h"
#include "export/ExportRun.h"
#include "metafile/Canvas.h"
#include "metafile/EmfToWmf.h"
#include "metafile/MetafilePlayer.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

using namespace exporttest;

namespace
{
// Converts canvas pixel coordinates into the filter's units. 100 px becomes about 264.6, and the
// tests compare with a tolerance of 3 to allow for rounding in the metafile.
constexpr double kPx = 254.0 / 96.0; // screen pixels at 96 DPI to tenths of a millimetre

// Pages in memory: an A4 report at 96 DPI.
class MemorySource : public ExportSource
{
public:
    std::vector<Metafile> pages;
    // Sheet size in tenths of a millimetre, returned as is by sheetWidth and sheetLength. The
    // defaults are A4 portrait; a test swaps them for landscape.
    int width = 2100, length = 2970;
    int pageTotal() const override { return int(pages.size()); }
    // Page numbers start at 1. A number out of range gives an empty Metafile instead of throwing,
    // so a subclass can override page() to fail on one chosen page only.
    Metafile page(int n) const override
    {
        return n >= 1 && n <= int(pages.size()) ? pages[n - 1] : Metafile();
    }
    int sheetWidth() const override { return width; }
    int sheetLength() const override { return length; }
};

// One recorded filter call. The fields a call does not pass keep their defaults, so only the
// fields of the kind named in `what` are meaningful.
struct Call {
    QString what;
    double x = 0, y = 0;
    ExportFont font;
    TColor colour = 0;
    int alignment = 0;
    QString text;
};

// Builds a record for the calls that take no arguments.
Call call(const QString &what)
{
    Call c;
    c.what = what;
    return c;
}

// Stands in for a format filter and writes no file. BeginExport and EndExport are still passed on
// to the base class, so whatever it does there still happens; the first test checks InRun and
// HostReport after the run. CompletePage and BeginPage are only recorded.
class RecordingFilter : public TQRExportFilter
{
public:
    // The file name is empty because nothing is written. The flag is handed back by
    // ContinuousOutput, which makes the run put every page on one page with Y shifted.
    explicit RecordingFilter(bool continuous = false) : TQRExportFilter(QString()), m_continuous(continuous)
    {
    }
    bool ContinuousOutput() const override { return m_continuous; }
    void BeginExport(int w, int l, const ExportFont &f) override
    {
        // The sheet width and length go into x and y, so the first record holds the paper size the
        // run passed.
        calls.push_back({QStringLiteral("BeginExport"), double(w), double(l), f, 0, 0, QString()});
        TQRExportFilter::BeginExport(w, l, f);
    }
    void CompletePage() override { calls.push_back(call(QStringLiteral("CompletePage"))); }
    void BeginPage() override { calls.push_back(call(QStringLiteral("BeginPage"))); }
    void EndExport() override
    {
        calls.push_back(call(QStringLiteral("EndExport")));
        TQRExportFilter::EndExport();
    }
    void PutText(double x, double y, const ExportFont &font, TColor colour, int alignment,
                 const QString &text) override
    {
        calls.push_back({QStringLiteral("PutText"), x, y, font, colour, alignment, text});
    }
    // The call names only, for comparing the sequence as a whole.
    QStringList order() const
    {
        QStringList s;
        for (const Call &c : calls)
            s << c.what;
        return s;
    }
    std::vector<Call> calls;

private:
    bool m_continuous;
};

// Draws a page of 794 by 1123 pixels, which is A4 at 96 DPI. The lines are 20 px apart from y =
// 100, and the clear brush gives each text a transparent background. An empty list gives a page
// without any text record.
Metafile pageWithLines(const QStringList &lines)
{
    EmfCanvas c(794, 1123);
    CanvasBrush clear;
    clear.style = CanvasBrushStyle::Clear;
    c.setBrush(clear);
    int y = 100;
    for (const QString &l : lines) {
        c.textOut(100, y, l);
        y += 20;
    }
    return c.finish();
}

// The known table drawn on report pages the way a report draws them.
MemorySource tablePages(const KnownTable &table)
{
    // The row counter k runs over all three pages, so page p shows rows 5p to 5p+4 of the table.
    MemorySource src;
    int k = 0;
    // Columns 1 and 2 are right-aligned, so their X is where the text ends, not where it starts.
    const int columnX[4] = {60, 340, 530, 570};
    const int align[4] = {TextAlign::Left, TextAlign::Right, TextAlign::Right, TextAlign::Left};
    for (int page = 0; page < 3; ++page) {
        EmfCanvas c(794, 1123);
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        c.setBrush(clear);
        CanvasFont bold;
        bold.bold = true;
        // Charset 204 is the Windows Cyrillic character set, which the Russian texts need.
        bold.charset = 204;
        c.setFont(bold);
        for (int col = 0; col < 4; ++col)
            c.textOut(columnX[col], 80, table.header[col], align[col] | TextAlign::Top);
        CanvasFont plain;
        plain.charset = 204;
        c.setFont(plain);
        // An empty cell draws nothing, so its page has no text record for it. The writers have to
        // place the other cells by their X alone.
        for (int r = 0; r < 5; ++r, ++k)
            for (int col = 0; col < 4; ++col)
                if (!table.rows[k][col].isEmpty())
                    c.textOut(columnX[col], 100 + 20 * r, table.rows[k][col], align[col] | TextAlign::Top);
        src.pages.push_back(c.finish());
    }
    return src;
}
} // namespace

TEST(ExportRun, CallsFollowTheReportPages)
{
    MemorySource src;
    src.width = 2970;
    src.length = 2100;
    src.pages = {pageWithLines({"one", "two"}), pageWithLines({}), pageWithLines({"three"})};
    RecordingFilter f;
    const ExportResult r = runExport(src, f);
    EXPECT_TRUE(r.completed);
    // A CompletePage comes before the first BeginPage as well. The empty second page still gets
    // its BeginPage and CompletePage, with no PutText between them. Counting calls, index 9 is the
    // PutText of page 3.
    EXPECT_EQ(f.order(), (QStringList{"BeginExport", "CompletePage", "BeginPage", "PutText", "PutText",
                                      "CompletePage", "BeginPage", "CompletePage", "BeginPage", "PutText",
                                      "CompletePage", "EndExport"}));
    EXPECT_EQ(f.calls[0].x, 2970);
    EXPECT_EQ(f.calls[0].y, 2100);
    EXPECT_EQ(f.calls[0].font, ExportFont()); // Arial 10, black
    EXPECT_EQ(f.calls[9].text, QStringLiteral("three"));
    // Without continuous output each page keeps its own Y: "three" sits at 100 px as drawn, with
    // no offset for being on page 3.
    EXPECT_NEAR(f.calls[9].y, 100 * kPx, 3); // not shifted
    EXPECT_FALSE(f.InRun);
    // Both are checked after runExport returns, so the run has to reset InRun and HostReport
    // itself.
    EXPECT_EQ(f.HostReport, nullptr); // the run's host is gone with the run

    // Continuous output: one page, each page's Y shifted down by the paper length.
    RecordingFilter c(true);
    runExport(src, c);
    EXPECT_EQ(c.order(), (QStringList{"BeginExport", "CompletePage", "BeginPage", "PutText", "PutText",
                                      "PutText", "CompletePage", "EndExport"}));
    // calls[5] is "three", the third PutText. It lies two paper lengths (2100 each, the landscape
    // length set above) below its drawn Y.
    EXPECT_NEAR(c.calls[5].y, 2 * 2100 + 100 * kPx, 3);
}

TEST(ExportRun, PutTextArgumentsComeFromTheTextRecord)
{
    EmfCanvas c(794, 1123);
    CanvasFont font;
    font.face = QStringLiteral("Times New Roman");
    font.pointSize = 12;
    font.bold = font.italic = font.underline = font.strikeOut = true;
    // The canvas colour is RGB 0x10, 0x20, 0x30. TColor stores it with red in the low byte, which
    // gives the 0x302010 checked below.
    font.color = QColor(0x10, 0x20, 0x30);
    font.charset = 204;
    c.setFont(font);
    CanvasBrush yellow;
    yellow.color = QColor(255, 255, 0);
    c.setBrush(yellow);
    // The text is drawn right-aligned on an opaque yellow brush, to check how alignment and
    // background reach PutText.
    c.textOut(300, 200, QStringLiteral("Итог 中"), TextAlign::Right | TextAlign::Top);
    CanvasBrush clear;
    clear.style = CanvasBrushStyle::Clear;
    c.setBrush(clear);
    c.setFont(CanvasFont());
    c.textOut(400, 300, QStringLiteral("mid"), TextAlign::Center | TextAlign::Top);
    MemorySource src;
    src.pages = {c.finish()};

    RecordingFilter f;
    runExport(src, f);
    std::vector<Call> texts;
    for (const Call &call : f.calls)
        if (call.what == QLatin1String("PutText"))
            texts.push_back(call);
    ASSERT_EQ(texts.size(), 2u);
    const Call &a = texts[0];
    EXPECT_NEAR(a.x, 300 * kPx, 3);
    EXPECT_NEAR(a.y, 200 * kPx, 3);
    EXPECT_EQ(a.font.Name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(a.font.Size, 12);
    EXPECT_TRUE(a.font.Bold && a.font.Italic && a.font.Underline && a.font.StrikeOut);
    EXPECT_EQ(a.font.Color, 0x302010u); // red in the low byte
    EXPECT_EQ(a.colour, 0x00FFFFu);     // the opaque background: yellow
    // Right alignment arrives as 1; the centred text below arrives as 2.
    EXPECT_EQ(a.alignment, 1);
    EXPECT_EQ(a.text, QStringLiteral("Итог \u4E2D")); // as the page has it: each writer encodes it
    const Call &b = texts[1];
    EXPECT_EQ(b.alignment, 2);
    // With a clear brush the background colour passed is white rather than none.
    EXPECT_EQ(b.colour, 0xFFFFFFu); // transparent: white
    EXPECT_NEAR(b.x, 400 * kPx, 3);
}

TEST(ExportRun, CancelSkipsTheLastCompletePage)
{
    // Asks for a cancel as soon as the run reports that page 2 has started. The recorded order
    // shows what still happens: page 1's text is out, page 2 never gets a BeginPage, and EndExport
    // follows without a closing CompletePage. The result is not marked completed.
    class CancelAt : public ExportProgress
    {
    public:
        void pageStarted(int n, int) override { page = n; }
        bool cancelRequested() const override { return page >= 2; }
        int page = 0;
    } progress;
    MemorySource src;
    src.pages = {pageWithLines({"a"}), pageWithLines({"b"}), pageWithLines({"c"})};
    RecordingFilter f;
    const ExportResult r = runExport(src, f, &progress);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(f.order(), (QStringList{"BeginExport", "CompletePage", "BeginPage", "PutText", "EndExport"}));
}

TEST(ExportRun, DamagedPageCostsOnlyItsOwnContent)
{
    // Page 2 throws EDamagedFile when it is read. The run must go on to page 3, report the
    // exception's message once as a notice, and still count as completed.
    class Damaged : public MemorySource
    {
    public:
        Metafile page(int n) const override
        {
            if (n == 2)
                throw EDamagedFile(QStringLiteral("report.qrp: page 2 is damaged"));
            return MemorySource::page(n);
        }
    } src;
    src.pages = {pageWithLines({"a"}), pageWithLines({"b"}), pageWithLines({"c"})};
    RecordingFilter f;
    const ExportResult r = runExport(src, f);
    EXPECT_TRUE(r.completed);
    QStringList texts;
    for (const Call &c : f.calls)
        if (c.what == QLatin1String("PutText"))
            texts << c.text;
    EXPECT_EQ(texts, (QStringList{"a", "c"}));
    ASSERT_EQ(r.notices.size(), 1);
    EXPECT_TRUE(r.notices[0].contains(QStringLiteral("page 2 is damaged"))) << r.notices[0].toStdString();

    // The metafile export writes the other pages and tells the same once.
    QTemporaryDir dir;
    TQRWMFExportFilter wmf(dir.filePath("r.wmf"));
    const ExportResult w = runExport(src, wmf);
    // The page files keep their page numbers, so no r002.wmf is written instead of leaving a gap.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"r001.wmf", "r003.wmf"}));
    EXPECT_EQ(w.notices.size(), 1);
}

TEST(ExportRun, TargetThatCannotBeCreatedIsAnError)
{
    QTemporaryDir dir;
    MemorySource src;
    src.pages = {pageWithLines({"a"})};
    // Every registered format gets a target inside a folder that does not exist. Each must throw
    // EFCreateError, and the message must name the path; a format that writes nothing and reports
    // no error fails.
    for (const ExportFormat &format : exportFormats()) {
        auto f = createFilterForFormat(format.name, dir.filePath("missing/out.x"));
        try {
            runExport(src, *f);
            ADD_FAILURE() << format.name.toStdString() << ": no error";
        } catch (const EFCreateError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("missing/out"))) << e.message().toStdString();
        }
    }
}

// One rule for a document without pages, whatever the format: no file (an empty table or
// a blank PDF page would pass for a result), the reason as the error, an old file untouched.
TEST(ExportRun, EmptyDocumentWritesNothingInAnyFormat)
{
    QTemporaryDir dir;
    MemorySource empty;
    for (const ExportFormat &format : exportFormats()) {
        SCOPED_TRACE(format.name.toStdString());
        const QString fresh = dir.filePath(QStringLiteral("fresh.") + format.suffix);
        const QString old = dir.filePath(QStringLiteral("old.") + format.suffix);
        // An existing file with known bytes is exported over, to show that a failed export leaves
        // it unchanged.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        for (const QString &target : {fresh, old}) {
            auto filter = createFilterForFormat(format.name, target);
            ASSERT_TRUE(filter);
            try {
                runExport(empty, *filter);
                ADD_FAILURE() << "exported a document without pages";
            } catch (const EAppError &e) {
                // Both targets must fail with exactly noPagesMessage(), whether the file exists or
                // not.
                EXPECT_EQ(e.message(), noPagesMessage());
            }
        }
        EXPECT_EQ(readAll(old), QByteArray("old"));
        // Hidden files count too, so no leftover file next to the target goes unnoticed either.
        EXPECT_EQ(QDir(dir.path()).entryList(QStringList{"fresh*"}, QDir::Files | QDir::Hidden).size(), 0);
    }
}

TEST(ExportRun, KnownTableReportToDelimitedText)
{
    KnownTable table;
    const MemorySource src = tablePages(table);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.csv");
    {
        TQRCommaSeparatedFilter f(path);
        runExport(src, f);
    }
    bool ok = false;
    QString err;
    const QByteArray out = python(readCsvScript, {path}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    // 18 rows: three pages of one header row and five table rows each.
    ASSERT_EQ(rows.size(), 18);
    int k = 0;
    for (int page = 0; page < 3; ++page) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[page * 6].toArray()[c].toString(), table.header[c]);
        for (int r = 1; r <= 5; ++r, ++k) {
            const QJsonArray row = rows[page * 6 + r].toArray();
            // Every row has four fields, even where a cell was never drawn. The CSV writer must
            // put the missing cells back as empty fields from the column positions.
            ASSERT_EQ(row.size(), 4) << page << " " << r;
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(row[c].toString(), table.rows[k][c]);
        }
    }
}

TEST(ExportRun, KnownTableReportToSpreadsheet)
{
    if (!pythonHas(QStringLiteral("xlrd")))
        GTEST_SKIP() << "python3-xlrd is not installed";
    // The default locale is set to C before the export.
    QLocale::setDefault(QLocale::c());
    KnownTable table;
    const MemorySource src = tablePages(table);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.xls");
    {
        TQRXLSFilter f(path);
        runExport(src, f);
    }
    bool ok = false;
    QString err;
    const QByteArray out = python(readXlsScript, {path}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(out).object()["rows"].toArray();
    ASSERT_EQ(rows.size(), 18);
    const QJsonArray first = rows[1].toArray();
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0].toArray()[1].toString(), table.rows[0][0]);
    // The reader gives each cell as a pair of type and value. Type 2 is xlrd's number type, so
    // column 1 is written as a number, not as text.
    EXPECT_EQ(first[1].toArray()[0].toInt(), 2);
    EXPECT_EQ(first[1].toArray()[1].toDouble(), 1.0);
    EXPECT_EQ(first[2].toArray()[1].toDouble(), 100.25);
    // Row 17 is the last row of page 3 and holds table row 14.
    EXPECT_EQ(rows[17].toArray()[0].toArray()[1].toString(), table.rows[14][0]);
}

TEST(ExportRun, KnownTableReportToHtmlRtfAndText)
{
    KnownTable table;
    const MemorySource src = tablePages(table);
    QTemporaryDir dir;
    for (const char *format : {"html", "rtf", "txt"}) {
        auto f =
            createFilterForFormat(QString::fromLatin1(format), dir.filePath(QStringLiteral("r.") + format));
        runExport(src, *f);
    }
    bool ok = false;
    QString err;
    const QByteArray out = python(readHtmlScript, {dir.filePath("r.html")}, &ok, &err);
    ASSERT_TRUE(ok) << err.toStdString();
    const QJsonObject html = QJsonDocument::fromJson(out).object();
    // The set of tags found in the HTML file must be exactly these four.
    EXPECT_EQ(html["tags"].toArray(), (QJsonArray{"meta", "table", "td", "tr"}));
    const QJsonArray rows = html["rows"].toArray();
    ASSERT_EQ(rows.size(), 18);
    for (int k = 0; k < 15; ++k) {
        // Skips each page's header row. For example k = 7 is on page 1 (7 / 5), so it is read from
        // row 6 + 1 + 2 = 9.
        const QJsonArray row = rows[(k / 5) * 6 + 1 + k % 5].toArray();
        ASSERT_EQ(row.size(), 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(row[c].toString(), table.rows[k][c]);
    }

    const QByteArray rtf = readAll(dir.filePath("r.rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1251"));
    // "Наименование" as code page 1251 bytes
    EXPECT_TRUE(rtf.contains("\\'cd\\'e0\\'e8\\'ec\\'e5\\'ed\\'ee\\'e2\\'e0\\'ed\\'e8\\'e5"));
    // These characters have no special meaning in RTF, so the RTF text must keep them as they are.
    EXPECT_TRUE(rtf.contains("a <b>&amp; \"q\""));

    const QString text = cp1251::decode(readAll(dir.filePath("r.txt")));
    // Each page of the text file ends with a form feed, so three pages give three.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 3); // one form feed after each page
    const QStringList lines =
        QString(text).remove(QLatin1Char('\f')).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 18);
    EXPECT_TRUE(lines[1].contains(table.rows[0][0]) && lines[17].contains(table.rows[14][0]));
}

TEST(ExportRun, MetafileExportWritesOneFilePerPage)
{
    MemorySource src;
    for (int n = 1; n <= 3; ++n)
        src.pages.push_back(pageWithLines({QStringLiteral("Страница %1 отчета").arg(n),
                                           QStringLiteral("Итого: %1 руб.").arg(n * 1234),
                                           QStringLiteral("The quick brown fox")}));
    QTemporaryDir dir;
    {
        QObject form;
        // Registers the export filters for a host form. The third registered filter's class is
        // then built on report.wmf and, as the file names checked below show, writes one metafile
        // per page.
        createHostFormExportComponents(&form); // Enhanced = false
        auto f = QRExportFilterLibrary->Filters()[2]->FilterClass(dir.filePath("report.wmf"));
        runExport(src, *f);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"report001.wmf", "report002.wmf", "report003.wmf"}));
    for (int n = 1; n <= 3; ++n) {
        const QByteArray bytes =
            readAll(dir.filePath(QStringLiteral("report%1.wmf").arg(n, 3, 10, QLatin1Char('0'))));
        // A placeable WMF of its own, not the page's EMF bytes renamed.
        ASSERT_TRUE(Metafile::isPlaceableWmf(bytes.constData(), bytes.size())) << n;
        const Metafile m = Metafile::fromBytes(bytes);
        EXPECT_EQ(m.kind(), Metafile::Kind::Wmf);
        // It plays like its page.
        QImage ours(794, 1123, QImage::Format_RGB32), page(794, 1123, QImage::Format_RGB32);
        ours.fill(Qt::white);
        page.fill(Qt::white);
        {
            QPainter p(&ours);
            drawMetafile(p, m, QRectF(0, 0, 794, 1123));
        }
        {
            QPainter p(&page);
            drawMetafile(p, src.pages[n - 1], QRectF(0, 0, 794, 1123));
        }
        // Both images are drawn at the page's pixel size. An ink F1 above 0.9 means that the
        // converted file and its page cover nearly the same pixels.
        const double f1 = testutil::compareImages(ours, page).inkF1;
        EXPECT_GT(f1, 0.9) << n;
    }

    // Enhanced: the pages' own bytes; a dot in a folder name is no extension, so
    // the pages go into that folder.
    QDir(dir.path()).mkdir("my.dir");
    TQRWMFExportFilter e(dir.filePath("my.dir/report"));
    e.Enhanced = true;
    runExport(src, e);
    // The base name is the target without an extension. The dot in "my.dir" is in a folder name,
    // so nothing is cut and the pages go into that folder, not next to it as "my002.emf".
    EXPECT_EQ(e.BaseName, dir.filePath("my.dir/report"));
    EXPECT_EQ(readAll(dir.filePath("my.dir/report002.emf")), src.pages[1].bytes());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("my002.emf")));
    EXPECT_EQ(TQRWMFExportFilter::BaseNameOf(QStringLiteral("out.d/report")), QStringLiteral("out.d/report"));
    EXPECT_EQ(TQRWMFExportFilter::BaseNameOf(QStringLiteral("out.d/report.x.wmf")),
              QStringLiteral("out.d/report.x"));
    // Backslashes separate folders as well, so this dot is also no extension.
    EXPECT_EQ(TQRWMFExportFilter::BaseNameOf(QStringLiteral("C:\\my.dir\\report")),
              QStringLiteral("C:\\my.dir\\report"));
    EXPECT_EQ(TQRWMFExportFilter::PageFileName("r", 9, false), QStringLiteral("r009.wmf"));
    // Three digits is the least width: page 1000 keeps all four digits.
    EXPECT_EQ(TQRWMFExportFilter::PageFileName("r", 1000, true), QStringLiteral("r1000.emf"));
}

TEST(ExportRun, MetafilePagesKeepTheirKindAndTheirExtension)
{
    // A report whose second page is a Windows metafile, exported as enhanced metafiles:
    // that page keeps its bytes and its .wmf name; no WMF bytes go out under .emf.
    MemorySource src;
    src.pages.push_back(pageWithLines({"one"}));
    // The second page is turned into a placeable WMF and read back, so the source holds pages of
    // both kinds.
    src.pages.push_back(Metafile::fromBytes(emfToPlaceableWmf(pageWithLines({"two"}))));
    ASSERT_EQ(src.pages[1].kind(), Metafile::Kind::Wmf);
    QTemporaryDir dir;
    TQRWMFExportFilter f(dir.filePath("r.emf"));
    f.Enhanced = true;
    runExport(src, f);
    // The EMF page is written as .emf and the WMF page as .wmf, even though Enhanced asks for
    // enhanced metafiles.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"r001.emf", "r002.wmf"}));
    EXPECT_EQ(readAll(dir.filePath("r002.wmf")), src.pages[1].bytes());
    const QByteArray emf = readAll(dir.filePath("r001.emf"));
    EXPECT_FALSE(Metafile::isPlaceableWmf(emf.constData(), emf.size()));
    EXPECT_EQ(Metafile::fromBytes(emf).kind(), Metafile::Kind::Emf);
}
