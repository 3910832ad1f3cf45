/*
 * Checks PDF export and the guard against overwriting the report, which every export format
 * shares. Reports are built from metafile pages holding one line of text inside a frame. They are
 * either saved as report files and loaded back, or served page by page from memory by a source
 * that can throw for one page. runExport drives a filter over a source and returns whether it
 * completed, which pages it could not read and its notices. Poppler's command-line tools read the
 * PDFs back, and the tests that need them are skipped when pdfinfo is not on the path.
 */
#include "ExportTestSupport.h"

#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "document/TQRStream.h"
#include "export/ExportComponents.h"
#include "export/ExportFormats.h"
#include "export/PdfExport.h"
#include "metafile/Canvas.h"
#include "platform/Errors.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace exporttest;

namespace
{
Metafile textPage(int width, int height, const QString &text)
{
    // Page size in the canvas's units; the frame drawn below is inset by 20 on every side.
    EmfCanvas c(width, height);
    CanvasFont f;
    f.charset = 204;
    c.setFont(f);
    c.textOut(60, 80, text);
    c.rectangle(QRect(20, 20, width - 40, height - 40));
    return c.finish();
}

void writeReport(const QString &path, int pages, bool landscape = false)
{
    TQRPageList store;
    // Pages go into the stream-backed store, and Finish closes it before it is saved.
    store.SetStream(new TQRStream(100000));
    for (int n = 1; n <= pages; ++n)
        store.AddPage(landscape ? textPage(1123, 794, QStringLiteral("Лист %1").arg(n))
                                : textPage(794, 1123, QStringLiteral("Страница %1 отчета").arg(n)));
    store.Finish();
    store.SaveToFile(path);
}

QString tool(const QString &name, const QStringList &args)
{
    QProcess p;
    p.start(name, args);
    // Output is read even after a timeout or failure; a tool that cannot start gives an empty
    // string, so its checks fail instead of crashing.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// Pages from memory; page 2 of a three-page report can be made unreadable.
class Pages : public ExportSource
{
public:
    std::vector<Metafile> pages;
    int broken = 0;
    QString file;
    int pageTotal() const override { return int(pages.size()); }
    // Pages are numbered from 1, and broken = 0 matches no page, so nothing throws.
    Metafile page(int n) const override
    {
        if (n == broken)
            throw EDamagedFile(QStringLiteral("page %1 is damaged").arg(n));
        return pages[n - 1];
    }
    int sheetWidth() const override { return 2100; }
    int sheetLength() const override { return 2970; }
    QString fileName() const override { return file; }
};

class RecordPages : public ExportProgress
{
public:
    // Packs page and total into one number: page 2 of 3 is 203.
    void pageStarted(int n, int total) override { pages.push_back(n * 100 + total); }
    std::vector<int> pages;
};

class CancelAtOnce : public ExportProgress
{
public:
    bool cancelRequested() const override { return true; }
};
} // namespace

TEST(ExportPdf, ShownDocumentBecomesAVectorPdfWithTitleAndCreator)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("Отчет за май.qrp");
    writeReport(report, 3);
    TQRPrinter doc;
    doc.Load(report);
    const QString out = dir.filePath("out.pdf");
    const ExportResult r = exportDocumentToPdf(doc, out);
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.unreadablePages.isEmpty());
    const QString info = tool("pdfinfo", {out});
    // With no title of its own, the document takes the report file's name without ".qrp".
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Отчет за май\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+qrpview\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    // A4 in points; landscape pages, checked below, give the two sides swapped.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595 x 842 pts"))) << info.toStdString();
    // Text that can be selected and searched, in embedded fonts.
    const QString text = tool("pdftotext", {out, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("Страница 2 отчета"))) << text.toStdString();
    EXPECT_TRUE(tool("pdffonts", {out}).contains(QStringLiteral("yes")));

    // The document's own title wins over the file name; landscape pages stay landscape.
    const QString wide = dir.filePath("wide.qrp");
    writeReport(wide, 1, true);
    TQRPrinter landscape;
    landscape.Load(wide);
    landscape.SetTitle(QStringLiteral("Сводная ведомость"));
    exportDocumentToPdf(landscape, dir.filePath("wide.pdf"));
    const QString wideInfo = tool("pdfinfo", {dir.filePath("wide.pdf")});
    EXPECT_TRUE(wideInfo.contains(QRegularExpression("Title:\\s+Сводная ведомость\\n")))
        << wideInfo.toStdString();
    EXPECT_TRUE(wideInfo.contains(QRegularExpression("Page size:\\s+842 x 595 pts")))
        << wideInfo.toStdString();
}

TEST(ExportPdf, NeverWritesTheReportsOwnFile)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("r.qrp");
    writeReport(report, 2);
    const QByteArray before = readAll(report);
    TQRPrinter doc;
    doc.Load(report);
    // Exporting onto the report's own path is refused with EAppError, and so is a path that is a
    // link to it.
    EXPECT_THROW(exportDocumentToPdf(doc, report), EAppError);
    ASSERT_TRUE(QFile::link(report, dir.filePath("r.pdf")));
    EXPECT_THROW(exportDocumentToPdf(doc, dir.filePath("r.pdf")), EAppError);
    EXPECT_EQ(readAll(report), before);
    EXPECT_EQ(doc.PageTotal(), 2); // still readable

    // The same for every format, including each page file of the metafile export.
    for (const ExportFormat &format : exportFormats()) {
        // Per-page formats write several files named from the target; the metafile export is
        // checked below with its page files.
        if (format.perPage)
            continue; // below: its page files
        auto f = createFilterForFormat(format.name, report);
        EXPECT_THROW(runExport(doc, *f), EAppError) << format.name.toStdString();
    }
    // The copy has the name of the second page file of p.wmf, so the export is refused before even
    // p001.wmf is written.
    QFile::copy(report, dir.filePath("p002.wmf"));
    TQRPrinter named;
    named.Load(dir.filePath("p002.wmf"));
    TQRWMFExportFilter wmf(dir.filePath("p.wmf"));
    EXPECT_THROW(runExport(named, wmf), EAppError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("p001.wmf")));
    EXPECT_EQ(readAll(report), before);
}

TEST(ExportPdf, UnreadablePageStaysBlankAndIsToldCancelLeavesNoFile)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils is not installed";
    QTemporaryDir dir;
    Pages src;
    for (int n = 1; n <= 3; ++n)
        src.pages.push_back(textPage(794, 1123, QStringLiteral("Page %1").arg(n)));
    src.broken = 2;
    TQRPDFExportFilter f(dir.filePath("p.pdf"));
    RecordPages progress;
    const ExportResult r = runExport(src, f, &progress);
    // Each page, the damaged one included, is reported once when it starts.
    EXPECT_EQ(progress.pages, (std::vector<int>{103, 203, 303})); // page n of 3, once each
    EXPECT_EQ(r.unreadablePages, QList<int>{2});
    ASSERT_EQ(r.notices.size(), 1);
    EXPECT_TRUE(r.notices[0].contains(QStringLiteral("page 2 is damaged"))) << r.notices[0].toStdString();
    // Page numbers still match the report's: page 2 is blank, page 3 is page 3.
    EXPECT_TRUE(tool("pdfinfo", {dir.filePath("p.pdf")}).contains(QRegularExpression("Pages:\\s+3\\n")));
    EXPECT_TRUE(tool("pdftotext", {"-f", "3", "-l", "3", dir.filePath("p.pdf"), "-"}).contains("Page 3"));

    src.broken = 0;
    CancelAtOnce cancel;
    TQRPDFExportFilter c(dir.filePath("cancelled.pdf"));
    // Cancelling before the first page leaves no partial file behind.
    EXPECT_FALSE(runExport(src, c, &cancel).completed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cancelled.pdf")));
}
