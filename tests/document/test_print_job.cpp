/*
 * Tests for printing a loaded report and for generation runs sent straight to a printer, all
 * through TQRPrinter. The recording device logs job calls such as "begin <title>", "newPage",
 * "end" and "abort", and job() builds the log expected for a run. Several tests act from a
 * zero-delay timer that fires while Print runs, cancelling, freeing or reloading the document, and
 * then check the log that results. The last test prints to the PDF printer and counts the pages in
 * the file it writes.
 */
#include "DocumentTestUtil.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace doctest;

namespace
{

// Gives one "begin Job", a "newPage" between each pair of pages, and then `last`. For example,
// job(3) is begin Job, newPage, newPage, end; job(1) or job(0) has no newPage.
QStringList job(int pages, const QString &last = QStringLiteral("end"))
{
    QStringList r{QStringLiteral("begin Job")};
    for (int i = 1; i < pages; ++i)
        r << QStringLiteral("newPage");
    r << last;
    return r;
}

// Prefers pdfinfo's "Pages:" line; without pdfinfo it counts "/Type /Page" objects in the raw
// file, where \b keeps "/Pages" from matching. It returns -1 when no count can be read.
int pdfPageCount(const QString &file)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (!pdfinfo.isEmpty()) {
        QProcess p;
        p.start(pdfinfo, {file});
        p.waitForFinished(20000);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(QString::fromLatin1(p.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Without poppler: count the page objects.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(
        QString::fromLatin1(f.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))));
}

} // namespace

// Five pages give four page breaks, ink on every page and an "end" after the last page with no
// break before it.
TEST(PrintJob, WholeReportOnePageBreakBetweenPagesNoneAfterTheLast)
{
    LoadedReport r(5);
    r.doc->Print();
    EXPECT_EQ(r.jobLog(), job(5));
    EXPECT_EQ(r.ink(), QList<bool>(5, true));
    EXPECT_EQ(r.rec->jobMode().dmPaperSize, 9); // settings applied before the job
}

// Pages beyond the document print blank, a first page of 0 adds a blank page before page 1, and a
// last page below the first still opens and closes a job with one blank page.
TEST(PrintJob, RangeRules)
{
    struct Case {
        int first, last;
        QList<bool> ink;
    } cases[] = {
        {2, 3, {true, true}},
        {4, 7, {true, true, false, false}}, // beyond the document: blank pages
        {0, 2, {}},                         // 0..2: page 0 is blank, then 1 and 2
        {3, 2, {false}},                    // last below first: the job starts and ends empty
    };
    cases[2].ink = {false, true, true};
    for (const Case &c : cases) {
        LoadedReport r(5);
        r.doc->SetFirstPage(c.first);
        r.doc->SetLastPage(c.last);
        r.doc->Print();
        // job(pages) expects pages - 1 breaks, and every case has at least the one page the job
        // begins with.
        const int pages = std::max<int>(1, int(c.ink.size()));
        EXPECT_EQ(r.jobLog(), job(pages)) << c.first << "-" << c.last;
        EXPECT_EQ(r.ink(), c.ink) << c.first << "-" << c.last;
    }
}

// Print does nothing both before BeginDoc and while a generation is busy with no host; no "begin"
// ever reaches the log.
TEST(PrintJob, NothingWithoutAFinishedDocument)
{
    auto device = recorder();
    RecordingPrinterDevice *rec = device.get();
    TQRPrinter doc(std::move(device));
    doc.Print(); // stReady
    doc.BeginDoc();
    doc.NewPage();
    doc.Print(); // stBusy, no host
    EXPECT_TRUE(rec->log.filter(QStringLiteral("begin")).isEmpty());
}

// Cancel is called once from the timer. The job then ends with "abort" after the first page and
// one break, the second page gets no ink, and the device is no longer printing.
TEST(PrintJob, CancelAbortsAfterTheCurrentPage)
{
    LoadedReport r(5);
    int seen = 0;
    // Runs while Print processes messages before page 2.
    r.doc->SetFirstPage(0);
    QTimer::singleShot(0, [&] {
        ++seen;
        r.doc->Cancel();
    });
    r.doc->Print();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(r.jobLog(),
              (QStringList{QStringLiteral("begin Job"), QStringLiteral("newPage"), QStringLiteral("abort")}));
    EXPECT_EQ(r.ink(), (QList<bool>{true, false}));
    EXPECT_FALSE(r.rec->printing());
}

// A host control is set, but a loaded document still runs the job itself, and nothing is posted to
// the host even after posted messages are delivered.
TEST(PrintJob, LoadedReportPrintsItselfEvenWithAHost)
{
    LoadedReport r(2);
    MessageSink host;
    r.doc->SetHostControl(&host);
    r.doc->Print();
    deliverPosted();
    EXPECT_TRUE(host.received.isEmpty());
    EXPECT_EQ(r.jobLog(), job(2));
}

namespace
{
// Hands its log over when the document that owns it frees it.
class HandOverRecorder : public RecordingPrinterDevice
{
public:
    // Keeps a pointer to the test's list; the list must outlive the device.
    explicit HandOverRecorder(QStringList *sink) : m_sink(sink) {}
    // Copies the log out when the document deletes its device, so the test can still read it after
    // the document is gone.
    ~HandOverRecorder() override { *m_sink = log; }

private:
    QStringList *m_sink;
};

// Keeps only the job calls, dropping the drawing calls from the device log.
QStringList jobCalls(const QStringList &log)
{
    QStringList r;
    for (const QString &s : log)
        if (s.startsWith(u"begin") || s == u"newPage" || s == u"end" || s == u"abort")
            r << s;
    return r;
}
} // namespace

TEST(PrintJob, DocumentStaysAliveWhenTheHostFreesItDuringPrint)
{
    QTemporaryDir dir;
    writeReport(dir.filePath("r.qrp"), 4);
    QStringList log;
    auto *doc = new TQRPrinter(std::make_unique<HandOverRecorder>(&log));
    doc->Load(dir.filePath("r.qrp"));
    QPointer<TQRPrinter> guard(doc);
    bool aliveAfterRelease = false;
    QTimer::singleShot(0, [&] {
        // The window closes while the job runs: the host frees the document.
        doc->deleteWhenIdle();
        // Checked inside the timer: after deleteWhenIdle the document still exists and still has
        // its four pages.
        aliveAfterRelease = !guard.isNull() && doc->PageTotal() == 4;
    });
    doc->Print(); // returns normally; the document goes when Print is done
    EXPECT_TRUE(aliveAfterRelease);
    // After Print returns, the document has been deleted; the job title "r" is the report's file
    // name.
    EXPECT_TRUE(guard.isNull());
    // The job the user asked for was printed to its end.
    EXPECT_EQ(jobCalls(log),
              (QStringList{QStringLiteral("begin r"), QStringLiteral("newPage"), QStringLiteral("newPage"),
                           QStringLiteral("newPage"), QStringLiteral("end")})); // named after the file
}

TEST(PrintJob, DocumentDeletedOutrightDuringPrintStopsCleanly)
{
    QTemporaryDir dir;
    writeReport(dir.filePath("r.qrp"), 3);
    QStringList log;
    auto *doc = new TQRPrinter(std::make_unique<HandOverRecorder>(&log));
    doc->Load(dir.filePath("r.qrp"));
    QTimer::singleShot(0, [&] { delete doc; }); // the printer object goes with it
    // The document is deleted while its own Print is running; the handed-over log shows "begin r"
    // followed by "abort", from the destructor.
    doc->Print();
    // The destructor aborted the running job.
    EXPECT_EQ(jobCalls(log), (QStringList{QStringLiteral("begin r"), QStringLiteral("abort")}));
}

TEST(PrintJob, NestedPrintAndReloadDuringPrint)
{
    LoadedReport r(3);
    QTimer::singleShot(0, [&] {
        r.doc->Print();                       // ignored: a job of this document runs
        r.doc->Load(r.dir.filePath("r.qrp")); // pages replaced: the job stops
    });
    r.doc->Print();
    // A nested Print during the job is ignored, and the reload then aborts the running job after
    // its begin.
    EXPECT_EQ(r.jobLog(), (QStringList{QStringLiteral("begin Job"), QStringLiteral("abort")}));
}

// --- generation runs to the printer ---------------------------------------------

TEST(PrintJob, GenerationRunToThePrinterBeginsWithTheFirstPageInRange)
{
    // Each case gives first, last, the pages generated and the pages expected on paper. For
    // example, {3, 0, 5, 3} prints pages 3 to 5, while {7, 0, 3, 0} never reaches page 7, so no
    // job begins.
    struct Case {
        int first, last, pages;
        int printed;
    } cases[] = {{3, 0, 5, 3}, {3, 4, 6, 2}, {0, 0, 3, 3}, {0, 2, 4, 2}, {7, 0, 3, 0}};
    for (const Case &c : cases) {
        auto device = recorder();
        RecordingPrinterDevice *rec = device.get();
        TQRPrinter doc(std::move(device));
        doc.SetOutputTarget(dtPrinter);
        doc.SetTitle(QStringLiteral("Job"));
        doc.SetFirstPage(c.first);
        doc.SetLastPage(c.last);
        int afterPrint = 0;
        doc.AfterPrint = [&](TQRPrinter *s) { afterPrint += s == &doc; };
        doc.BeginDoc();
        EXPECT_FALSE(rec->printing());
        for (int i = 1; i <= c.pages; ++i) {
            doc.NewPage();
            // A first or last page of 0 sets no bound on that side.
            const bool inRange = (c.first == 0 || i >= c.first) && (c.last == 0 || i <= c.last);
            EXPECT_EQ(doc.PageInRange(), inRange);
            // The job begins exactly when the first page in range opens.
            const bool begun = !rec->log.filter(QStringLiteral("begin")).isEmpty();
            // The job begins when page max(1, first) opens and not before; with nothing to print
            // it never begins.
            EXPECT_EQ(begun, c.printed > 0 && i >= std::max(1, c.first)) << "page " << i;
            ASSERT_NE(doc.Canvas(), nullptr);
            if (inRange) {
                // Pages in range are drawn at the printer's 600 dots per inch over 254 tenths of a
                // millimetre, and pages out of range at 96.
                EXPECT_EQ(doc.XScale(), 600.0L / 254);
            } else {
                EXPECT_EQ(doc.XScale(), 96.0L / 254);
            }
            drawPage(*doc.Canvas(), i);
        }
        doc.EndDoc();
        EXPECT_EQ(doc.State(), stFinished);
        EXPECT_EQ(afterPrint, 1);
        EXPECT_EQ(rec->pagesStarted(), c.printed) << c.first << "-" << c.last;
        QStringList expected;
        if (c.printed > 0) {
            expected << QStringLiteral("begin Job");
            for (int i = 1; i < c.printed; ++i)
                expected << QStringLiteral("newPage");
            expected << QStringLiteral("end");
        }
        QStringList got;
        for (const QString &s : rec->log)
            if (s.startsWith(u"begin") || s == u"newPage" || s == u"end" || s == u"abort")
                got << s;
        EXPECT_EQ(got, expected) << c.first << "-" << c.last;
        for (int i = 0; i < c.printed; ++i)
            EXPECT_TRUE(rec->pageHasInk(i)) << "printed page " << i;
        // A run to the printer keeps no pages, so none can be read back afterwards.
        EXPECT_EQ(doc.GetPage(1), nullptr); // nothing stored
    }
}

// AbortDoc during a printer run finishes the document, stops the device and ends the log with
// "abort".
TEST(PrintJob, AbortDocOfAPrinterRunDiscardsTheJob)
{
    auto device = recorder();
    RecordingPrinterDevice *rec = device.get();
    TQRPrinter doc(std::move(device));
    doc.SetOutputTarget(dtPrinter);
    doc.BeginDoc();
    doc.NewPage();
    doc.NewPage();
    doc.AbortDoc();
    EXPECT_EQ(doc.State(), stFinished);
    EXPECT_FALSE(rec->printing());
    EXPECT_EQ(rec->log.last(), QStringLiteral("abort"));
}

// --- to a real PDF ------------------------------------------------------------------

TEST(PrintJob, PdfPrinterWritesOnePdfPagePerPrintedPage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qrp");
    writeReport(file, 5);
    struct Case {
        int first, last, pages;
    } cases[] = {{0, 0, 5}, {2, 3, 2}, {4, 7, 4}};
    // For {4, 7}, pages 4 and 5 plus two blank pages beyond the document make four PDF pages.
    for (const Case &c : cases) {
        auto device = std::make_unique<QtPrinterDevice>();
        QtPrinterDevice *pdf = device.get();
        const int index = pdf->indexOf(QtPrinterDevice::pdfPrinterName());
        ASSERT_GE(index, 0);
        TQRPrinter doc(std::move(device));
        EXPECT_TRUE(doc.HasPrinter());
        doc.SetPrinterNumber(index);
        ASSERT_TRUE(pdf->isPdfPrinter());
        const QString out = dir.filePath(QStringLiteral("out%1-%2.pdf").arg(c.first).arg(c.last));
        // The output file is set on the device before Load and Print, and each range writes its
        // own file.
        pdf->setOutputFileName(out);
        doc.Load(file);
        doc.SetFirstPage(c.first);
        doc.SetLastPage(c.last);
        doc.Print();
        EXPECT_EQ(pdfPageCount(out), c.pages) << c.first << "-" << c.last;
    }
}
