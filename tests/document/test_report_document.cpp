/*
 * Tests the report document TQRPrinter against a recording printer device. The areas covered are:
 * conversion between tenths of a millimetre and device pixels; the BeginDoc, NewPage, EndDoc
 * generation run with its posted view messages; large runs spilling to a temporary stream; loading
 * and saving report files; deducing paper and orientation from page 1; and the host, preview and
 * printer-selection hooks. A run moves the state from stReady to stBusy to stFinished, and Cleanup
 * returns it to stReady. Most tests build their own document from recorder(). The file-scope
 * globals below are used only by the preview interface test.
 */
#include "DocumentTestUtil.h"
#include "TestUtil.h"

#include "metafile/Metafile.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace doctest;

namespace
{

// Lists the names of files in the system temporary directory that start with QRP, comma-joined, so
// that a snapshot taken before and after a run shows whether a spill file was left behind.
QString tempFilesWithPrefix()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("QRP*")}, QDir::Files).join(u',');
}

} // namespace

TEST(ReportDocument, ConversionsRoundHalfToEvenAtFactorOne)
{
    TQRPrinter doc(recorder());
    EXPECT_EQ(doc.XScale(), 1.0L);
    EXPECT_EQ(doc.XSize(2.5L), 2);
    EXPECT_EQ(doc.XSize(3.5L), 4);
    EXPECT_EQ(doc.XSize(-2.5L), -2);
    EXPECT_EQ(doc.YSize(0.5L), 0);
    EXPECT_EQ(doc.YSize(1.5L), 2);
    // Created on a printer with unprintable margins: they are subtracted.
    EXPECT_EQ(doc.LeftMarginCut(), 42); // 100 px at 600 DPI = 42.33 tenths of a mm
    // XPixelPos subtracts the 42 margin cut before scaling, so 44.5 becomes 2.5 and rounds to 2,
    // and 45.5 becomes 3.5 and rounds to 4; the same half-to-even rule as XSize.
    EXPECT_EQ(doc.XPixelPos(44.5L), 2);
    EXPECT_EQ(doc.YPixelPos(45.5L), 4);
    // Out-of-range values do not overflow.
    EXPECT_EQ(doc.XSize(1e30L), 2147483647);
    EXPECT_EQ(doc.XSize(-1e30L), -2147483647 - 1);
}

TEST(ReportDocument, ConversionFactorsFollowTheDestination)
{
    TQRPrinter doc(recorder());
    doc.BeginDoc();
    // The page store records at 96 DPI, so the factor is 96 pixels per 254 tenths of a millimetre;
    // 2540 tenths, one inch times ten, gives 960 pixels.
    EXPECT_EQ(doc.XScale(), 96.0L / 254);
    EXPECT_EQ(doc.LeftMarginCut(), 0); // page store: no margins cut
    EXPECT_EQ(doc.XPixelPos(2540), 960);
    // AbortDoc followed by Cleanup brings the document back to stReady so a second BeginDoc is
    // accepted.
    doc.AbortDoc();
    doc.Cleanup();

    doc.SetOutputTarget(dtPrinter);
    doc.BeginDoc();
    EXPECT_EQ(doc.XScale(), 600.0L / 254);
    EXPECT_EQ(doc.LeftMarginCut(), 42);
    EXPECT_EQ(doc.TopMarginCut(), 42);
    // One inch past the 42-tenth cut is 254 tenths at 600/254 pixels per tenth, exactly 600
    // pixels.
    EXPECT_EQ(doc.XPixelPos(42 + 254), 600);
    doc.AbortDoc();
}

TEST(ReportDocument, GenerationRunStoresPagesAndAnnouncesThem)
{
    TQRPrinter doc(recorder());
    MessageSink view;
    doc.SetViewControl(&view);
    EXPECT_EQ(doc.GetPage(1), nullptr); // stReady hands out nothing
    doc.BeginDoc();
    EXPECT_EQ(doc.State(), stBusy);
    for (int i = 1; i <= 3; ++i) {
        doc.NewPage();
        ASSERT_NE(doc.Canvas(), nullptr);
        EXPECT_EQ(doc.Canvas()->size(), QSize(794, 1123)); // A4 portrait at 96 DPI
        drawPage(*doc.Canvas(), i);
        EXPECT_EQ(doc.PageNumber(), i);
        // A page is stored only when the next NewPage or EndDoc closes it, so after the loop page
        // 2 is available while page 3 still waits for EndDoc.
        EXPECT_EQ(doc.GetPage(i), nullptr); // the open page is not stored yet
    }
    ASSERT_NE(doc.GetPage(2), nullptr);
    EXPECT_EQ(doc.GetPage(0), nullptr);
    EXPECT_EQ(doc.GetPage(4), nullptr);
    doc.EndDoc();
    EXPECT_EQ(doc.State(), stFinished);
    EXPECT_EQ(doc.PageTotal(), 3);
    // EndDoc closes the last page, stores it and drops the canvas.
    EXPECT_EQ(doc.Canvas(), nullptr);
    auto last = doc.GetPage(3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->width(), 794);

    // The page-available messages are posted, not sent, so the view sees them only once
    // deliverPosted runs; there is one per stored page, with wParam holding the page number.
    deliverPosted();
    ASSERT_EQ(view.received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.received[i].number, QRM_PAGEAVAILABLE);
        EXPECT_EQ(view.received[i].wParam, i + 1);
    }
    // SetProgress also posts a QRM_PROGRESS message carrying the percentage in wParam.
    doc.SetProgress(40);
    deliverPosted();
    EXPECT_EQ(view.received.last().number, QRM_PROGRESS);
    EXPECT_EQ(view.received.last().wParam, 40);
    EXPECT_EQ(doc.Progress(), 40);
}

TEST(ReportDocument, WrongCallOrderRaisesWithTheSystemsMessages)
{
    TQRPrinter doc(recorder());
    try {
        doc.NewPage();
        FAIL() << "NewPage outside a run must raise";
    } catch (const EQRError &e) {
        // The expected text is the system's own message string, compared verbatim.
        EXPECT_EQ(e.message(), QStringLiteral("Неправильный расчет следующей страницы"));
    }
    doc.EndDoc(); // nothing happens outside a run
    EXPECT_EQ(doc.State(), stReady);

    doc.BeginDoc();
    doc.NewPage();
    // A nonzero ready count and a pending cancel make the reset done by the refused BeginDoc
    // visible below.
    doc.SetReadyPages(5);
    doc.Cancel();
    try {
        doc.BeginDoc();
        FAIL() << "a second BeginDoc must raise";
    } catch (const EQRError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("QRPrinter не читает"));
    }
    // The counters were reset before the check; the open page stays open.
    EXPECT_EQ(doc.ReadyPages(), 0);
    EXPECT_FALSE(doc.CancelRequested());
    EXPECT_NE(doc.Canvas(), nullptr);
    EXPECT_EQ(doc.State(), stBusy);
    doc.EndDoc();
    // After EndDoc the state is stFinished, and NewPage raises again there.
    EXPECT_THROW(doc.NewPage(), EQRError);
}

TEST(ReportDocument, RunWithoutPagesWritesAnEmptyReport)
{
    QTemporaryDir dir;
    TQRPrinter doc(recorder());
    MessageSink view;
    doc.SetViewControl(&view);
    doc.BeginDoc();
    doc.EndDoc();
    deliverPosted();
    ASSERT_EQ(view.received.size(), 1);
    // Even a run with no pages announces page 1 once.
    EXPECT_EQ(view.received[0].wParam, 1);
    EXPECT_EQ(doc.PageTotal(), 0);
    const QString file = dir.filePath("empty.qrp");
    doc.Save(file);
    // A report with no pages is written as a 128-byte file, and loading it back gives zero pages.
    EXPECT_EQ(QFileInfo(file).size(), 128);
    TQRPrinter loaded(recorder());
    loaded.Load(file);
    EXPECT_EQ(loaded.PageTotal(), 0);
}

TEST(ReportDocument, LargeRunSpillsToATemporaryFileThatIsRemovedWithTheDocument)
{
    const QString before = tempFilesWithPrefix();
    QImage noise(160, 160, QImage::Format_RGB32); // ~100 KB of incompressible pixels per page
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng->generate());

    // Each page gets its numbered drawing plus the noise image moved down by ten pixels per page
    // number, so no two pages have the same bytes.
    auto drawBig = [&](Canvas &c, int n) {
        drawPage(c, n);
        c.stretchDraw(QRect(100, 100 + n * 10, 160, 160), noise);
    };
    QList<QByteArray> expected;
    QString spill;
    {
        TQRPrinter doc(recorder());
        doc.BeginDoc();
        for (int i = 1; i <= 3; ++i) {
            doc.NewPage();
            drawBig(*doc.Canvas(), i);
            // Drawing the same content into a standalone EmfCanvas of the canvas size gives the
            // bytes that the stored page must equal.
            EmfCanvas same(doc.Canvas()->size().width(), doc.Canvas()->size().height());
            drawBig(same, i);
            expected << same.finishBytes();
        }
        doc.EndDoc();
        ASSERT_NE(doc.Stream(), nullptr);
        // Three pages of about 100 KB each exceed the in-memory limit, so the store's stream has
        // moved to a QRP temporary file.
        EXPECT_FALSE(doc.Stream()->HeldInMemory());
        spill = doc.Stream()->TempFileName();
        EXPECT_TRUE(QFileInfo(spill).fileName().startsWith(QStringLiteral("QRP")));
        EXPECT_TRUE(QFileInfo::exists(spill));
        EXPECT_GT(QFileInfo(spill).size(), 100000);
        for (int i = 1; i <= 3; ++i) {
            auto page = doc.GetPage(i);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->bytes(), expected[i - 1]) << "page " << i;
        }
    }
    // Destroying the document at the end of the block removes the spill file, and the temporary
    // directory listing matches the earlier snapshot.
    EXPECT_FALSE(QFileInfo::exists(spill));
    EXPECT_EQ(tempFilesWithPrefix(), before);
}

TEST(ReportDocument, LoadedFileIsNeverDeleted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("five.qrp");
    writeReport(file, 5);
    {
        TQRPrinter doc(recorder());
        doc.Load(file);
        EXPECT_EQ(doc.State(), stFinished);
        EXPECT_TRUE(doc.LoadedFromFile());
        EXPECT_EQ(doc.PageTotal(), 5);
        ASSERT_NE(doc.Stream(), nullptr);
        // The document's stream is the very object its page store reads from.
        EXPECT_EQ(doc.Stream(), doc.PageStore()->Stream());
        EXPECT_NE(doc.GetPage(5), nullptr);
        // Cleanup releases the store and returns to stReady but leaves the loaded file on disk.
        doc.Cleanup();
        EXPECT_EQ(doc.State(), stReady);
        EXPECT_TRUE(QFileInfo::exists(file));
        doc.Load(file);
        doc.Load(file); // loading again replaces the store
        EXPECT_EQ(doc.PageTotal(), 5);
    }
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(ReportDocument, LoadOfAMissingFileLeavesAnEmptyReadyDocument)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.qrp");
    writeReport(good, 2);
    TQRPrinter doc(recorder());
    doc.Load(good);
    // The store of the earlier load is released before the open fails, so the document ends empty
    // and ready rather than keeping the two good pages.
    EXPECT_THROW(doc.Load(dir.filePath("missing.qrp")), EFOpenError);
    EXPECT_EQ(doc.State(), stReady);
    EXPECT_EQ(doc.GetPage(1), nullptr);
    doc.Save(dir.filePath("out.qrp")); // nothing to save
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.qrp")));
}

TEST(ReportDocument, LoadDuringARunCancelsIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qrp");
    writeReport(file, 2);
    TQRPrinter doc(recorder());
    doc.BeginDoc();
    doc.NewPage();
    // Loading during a run requests cancellation, closes the open canvas and finishes with the
    // loaded file's two pages; the later EndDoc finds nothing to do.
    doc.Load(file);
    EXPECT_TRUE(doc.CancelRequested());
    EXPECT_EQ(doc.State(), stFinished);
    EXPECT_EQ(doc.Canvas(), nullptr);
    doc.EndDoc(); // the host's closing call finds the document finished
    EXPECT_EQ(doc.PageTotal(), 2);
}

TEST(ReportDocument, SaveWritesAnExactCopyAndAbortedRunsKeepEveryPage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qrp");
    writeReport(file, 3);
    TQRPrinter doc(recorder());
    doc.Load(file);
    const QString copy = dir.filePath("copy.qrp");
    doc.Save(copy);
    // Save of a loaded report reproduces the source file byte for byte.
    EXPECT_EQ(testutil::readFile(copy), testutil::readFile(file));

    TQRPrinter run(recorder());
    run.BeginDoc();
    for (int i = 1; i <= 4; ++i) {
        run.NewPage();
        drawPage(*run.Canvas(), i);
    }
    run.AbortDoc(); // stores the open page
    EXPECT_EQ(run.State(), stFinished);
    EXPECT_NE(run.GetPage(4), nullptr);
    const QString aborted = dir.filePath("aborted.qrp");
    run.Save(aborted);
    TQRPrinter back(recorder());
    back.Load(aborted);
    // All four pages of the aborted run survive a save and reload.
    EXPECT_EQ(back.PageTotal(), 4);
}

// --- paper deduced from page 1 ------------------------------------------------

TEST(ReportDocument, LoadDeducesA4FromTheFirstPage)
{
    QTemporaryDir dir;
    // Each case is a page 1 size in millimetres, the paper codes the printer offers, and the paper
    // and orientation the load should end on.
    struct Case {
        double wMm, hMm;
        QList<int> codes;
        TQRPaperSize size;
        TPrinterOrientation orientation;
    } cases[] = {
        {210, 297, {1, 9}, TQRPaperSize::A4, poPortrait},
        {210, 297, {1, 9, 10}, TQRPaperSize::A4Small, poPortrait}, // the later match the printer offers
        {297, 210, {1, 9}, TQRPaperSize::A4, poLandscape},
        {211.9, 299.5, {1, 9}, TQRPaperSize::A4, poPortrait}, // 52 x 74 steps of 4 mm
        {210, 297, {1}, TQRPaperSize::Letter, poPortrait},    // A4 not offered: size stays
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString file = dir.filePath(QStringLiteral("p%1.qrp").arg(++n));
        // Page 2 is a small 100 by 100 page; only page 1 drives the deduction.
        writeReport(file, {QSize(mmToPx(c.wMm), mmToPx(c.hMm)), QSize(100, 100)});
        TQRPrinter doc(recorder(c.codes));
        // Starting from Letter shows that the size is left alone when the matching paper is not
        // offered.
        doc.SetPaperSize(TQRPaperSize::Letter);
        doc.Load(file);
        EXPECT_EQ(doc.PaperSize(), c.size) << "case " << n;
        EXPECT_EQ(doc.Orientation(), c.orientation) << "case " << n;
    }
}

TEST(ReportDocument, EmptyReportKeepsPaperAndOrientation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("empty.qrp");
    // With no page 1 there is nothing to match, so the paper and orientation set before the load
    // remain.
    writeReport(file, QList<QSize>{});
    TQRPrinter doc(recorder());
    doc.SetPaperSize(TQRPaperSize::Legal);
    doc.SetOrientation(poLandscape);
    doc.Load(file);
    EXPECT_EQ(doc.State(), stFinished);
    EXPECT_TRUE(doc.LoadedFromFile());
    EXPECT_EQ(doc.PageTotal(), 0);
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::Legal);
    EXPECT_EQ(doc.Orientation(), poLandscape);
}

TEST(ReportDocument, PaperMatchCoversEveryTableEntryAndTheLaterMatchWins)
{
    // Each row: a page of (w4, l4) whole 4 mm steps (centred in the step), and
    // what the match ends on when the printer offers every size.
    struct Row {
        int w4, l4;
        TQRPaperSize expected;
        TPrinterOrientation orientation;
    };
    using P = TQRPaperSize;
    const Row rows[] = {
        {53, 69, P::Note, poPortrait},      // Letter, LetterSmall, Note
        {69, 107, P::qr11X17, poPortrait},  // Tabloid, Ledger turned, 11x17
        {107, 69, P::qr11X17, poLandscape}, // Tabloid turned, Ledger, 11x17 turned
        {53, 88, P::Legal, poPortrait},
        {34, 53, P::Statement, poPortrait},
        {47, 63, P::Executive, poPortrait},
        {74, 105, P::A3, poPortrait},
        {52, 74, P::A4Small, poPortrait}, // A4, A4Small
        {37, 52, P::A5, poPortrait},
        {62, 88, P::B4, poPortrait},
        {45, 64, P::B5, poPortrait},
        {53, 82, P::Folio, poPortrait},
        {53, 68, P::Quarto, poPortrait},
        {63, 88, P::qr10X14, poPortrait},
        {24, 56, P::Env9, poPortrait},
        {26, 60, P::Env10, poPortrait},
        {28, 65, P::Env11, poPortrait},
        {25, 69, P::Env12, poPortrait},
        {31, 73, P::Env14, poPortrait},
        {25, 25, P::ESheet, poLandscape}, // the sheets match both ways; ESheet turned is last
        {56, 24, P::Env9, poLandscape},
        {105, 74, P::A3, poLandscape},
        {74, 52, P::A4Small, poLandscape},
        {30, 30, P::Default, poPortrait}, // no entry: stays as it was
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Row &r : rows) {
        const QString file = dir.filePath(QStringLiteral("t%1.qrp").arg(++n));
        // Adding 2 mm puts the page in the middle of its 4 mm step, so dividing by four gives the
        // step count back; for example, 53 steps make 214 mm, and 214 / 4 truncates to 53.
        writeReport(file, {QSize(mmToPx(r.w4 * 4 + 2), mmToPx(r.l4 * 4 + 2))});
        // Offering every code lets the last matching entry win, and starting from Default makes
        // the no-match row observable.
        TQRPrinter doc(recorder(allCodes()));
        doc.SetPaperSize(TQRPaperSize::Default);
        doc.Load(file);
        EXPECT_EQ(doc.PaperSize(), r.expected) << "row " << n << " (" << r.w4 << " x " << r.l4 << ")";
        EXPECT_EQ(doc.Orientation(), r.orientation) << "row " << n;
    }
    // Every entry Letter..ESheet is the result of some portrait page of its own steps
    // unless a later entry shares them.
    for (int i = 1; i <= 26; ++i) {
        const PaperDimensions &e = PaperSizeTable[i - 1];
        const int w4 = int(e.width / 4), l4 = int(e.length / 4);
        bool listed = false;
        for (const Row &r : rows)
            listed = listed || (r.w4 == w4 && r.l4 == l4);
        EXPECT_TRUE(listed) << "entry " << i << " has no row";
    }
}

TEST(ReportDocument, OrientationIsSetEvenWhenTheSizeIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a3.qrp");
    // Transposing the A3 portrait size makes page 1 landscape.
    writeReport(file, {QSize(mmToPx(74 * 4 + 2), mmToPx(105 * 4 + 2)).transposed()});
    TQRPrinter doc(recorder({9})); // A3 not offered
    doc.Load(file);
    // A3 is refused, so the paper stays A4, but the orientation is still taken from the page.
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::A4);
    EXPECT_EQ(doc.Orientation(), poLandscape);
}

// --- host, preview and messages ------------------------------------------------

namespace
{
// g_shows counts Show calls, g_alive counts live CountingPreview objects, g_shownDoc holds the
// last document shown, and g_throw makes Show raise.
int g_shows = 0, g_alive = 0;
TQRPrinter *g_shownDoc = nullptr;
bool g_throw = false;

class CountingPreview : public TQRPreviewInterface
{
public:
    CountingPreview() { ++g_alive; }
    ~CountingPreview() override { --g_alive; }
    QWidget *Show(TQRPrinter *doc) override
    {
        ++g_shows;
        g_shownDoc = doc;
        if (g_throw)
            throw EAppError(QStringLiteral("no window"));
        // A static widget outlives the interface object, which is already freed when Show returns,
        // so the returned pointer stays valid.
        static QWidget w;
        return &w;
    }
};
} // namespace

TEST(ReportDocument, PreviewUsesTheInstalledInterfaceAndFreesIt)
{
    // The class installed before the test is saved and reinstalled at the end, so later tests keep
    // the usual preview.
    const TQRPreviewInterfaceClass saved = PreviewInterfaceClass();
    InstallPreviewInterface<CountingPreview>();
    TQRPrinter doc(recorder());
    doc.Preview();
    EXPECT_EQ(g_shows, 1);
    EXPECT_EQ(g_shownDoc, &doc);
    EXPECT_NE(doc.PreviewForm(), nullptr);
    // Preview creates the interface, calls Show, keeps the returned widget as PreviewForm and
    // frees the interface.
    EXPECT_EQ(g_alive, 0);
    g_throw = true;
    // Show raises after it has counted, so g_shows is already 2 here.
    EXPECT_THROW(doc.Preview(), EAppError);
    EXPECT_EQ(g_alive, 0); // freed also when Show raises
    g_throw = false;

    int own = 0;
    doc.OnPreview = [&](TQRPrinter *sender) {
        EXPECT_EQ(sender, &doc);
        ++own;
    };
    doc.Preview();
    EXPECT_EQ(own, 1);
    // g_shows is still 2, so with OnPreview set only the handler runs, not the installed
    // interface.
    EXPECT_EQ(g_shows, 2);
    InstallPreviewInterface(saved);
}

TEST(ReportDocument, HandlersOfTheHost)
{
    TQRPrinter doc(recorder());
    EXPECT_TRUE(doc.PrintSetup());
    doc.PrintSetupHandler = [] { return false; };
    EXPECT_FALSE(doc.PrintSetup());
    doc.ExportToFilter(nullptr); // no handler: nothing
    // The pointer starts as a non-null sentinel, so reading nullptr afterwards proves the handler
    // ran with the filter it was given.
    TQRExportFilter *got = reinterpret_cast<TQRExportFilter *>(1);
    doc.ExportHandler = [&](TQRExportFilter *f) { got = f; };
    doc.ExportToFilter(nullptr);
    EXPECT_EQ(got, nullptr);
}

TEST(ReportDocument, InPreviewOffCancelsARunAndRaisesAfterPreviewOnce)
{
    TQRPrinter doc(recorder());
    int events = 0;
    doc.AfterPreview = [&](TQRPrinter *) { ++events; };
    // Turning preview off while it is already off raises no event.
    doc.SetInPreview(false);
    EXPECT_EQ(events, 0);
    doc.SetInPreview(true);
    doc.BeginDoc();
    // Turning preview off during a run requests cancellation and fires AfterPreview exactly once;
    // a second off call fires nothing.
    doc.SetInPreview(false);
    EXPECT_TRUE(doc.CancelRequested());
    EXPECT_FALSE(doc.InPreview());
    EXPECT_EQ(events, 1);
    doc.SetInPreview(false);
    EXPECT_EQ(events, 1);

    doc.SetInPreview(true);
    doc.AfterPreview = [](TQRPrinter *) { throw EAppError(QStringLiteral("handler")); };
    EXPECT_THROW(doc.SetInPreview(false), EAppError);
    // InPreview is cleared before AfterPreview is called, so an exception from the handler still
    // leaves it off.
    EXPECT_FALSE(doc.InPreview()); // set also when the event raises
}

TEST(ReportDocument, ClosePreviewIsSentAndTheHostMayFreeTheDocument)
{
    MessageSink host;
    // QPointer becomes null when the document is deleted, which is how the test sees that the host
    // freed it.
    QPointer<TQRPrinter> doc = new TQRPrinter(recorder());
    doc->SetHostControl(&host);
    host.onMessage = [&](const QRMessage &m) {
        if (m.message() == QRM_CLOSEPREVIEW)
            reinterpret_cast<TQRPrinter *>(m.lParam())->deleteWhenIdle();
    };
    const qintptr address = reinterpret_cast<qintptr>(doc.data());
    doc->ClosePreview();
    // QRM_CLOSEPREVIEW is sent, not posted, so the host has handled it before ClosePreview
    // returns; lParam carries the document's address.
    ASSERT_EQ(host.received.size(), 1); // handled before ClosePreview returned
    EXPECT_EQ(host.received[0].number, QRM_CLOSEPREVIEW);
    EXPECT_EQ(host.received[0].lParam, address);
    // The document is gone once ClosePreview returns, so the host may free it from inside its
    // handler.
    EXPECT_TRUE(doc.isNull());

    TQRPrinter alone(recorder());
    alone.ClosePreview(); // no host: nothing
}

TEST(ReportDocument, PrintOfAGeneratedReportWithAHostOnlyAsksTheHost)
{
    auto device = recorder();
    // The raw pointer is taken before ownership moves into the document, so the device log can
    // still be read.
    RecordingPrinterDevice *rec = device.get();
    TQRPrinter doc(std::move(device));
    MessageSink host;
    doc.SetHostControl(&host);
    doc.Print(); // whatever the status
    doc.BeginDoc();
    doc.NewPage();
    doc.EndDoc();
    doc.Print();
    deliverPosted();
    // With a host control set, each Print call posts one QRM_PRINT, both before any run and after
    // a finished run, and no begin entry reaches the device log.
    EXPECT_EQ(host.numbers(), (QList<int>{QRM_PRINT, QRM_PRINT}));
    EXPECT_FALSE(rec->log.join(u' ').contains(QStringLiteral("begin")));
}

TEST(ReportDocument, PrinterNumberReadsTheChosenPrinterAnew)
{
    RecordingPrinterConfig a, b;
    a.name = QStringLiteral("A");
    b.name = QStringLiteral("B");
    b.dpiX = b.dpiY = 300;
    b.physicalPixels = QSize(2550, 3300);
    // Printer B offers paper code 1 and three copies; DM_COPIES marks the copy count as valid.
    b.mode.dmPaperSize = 1;
    b.mode.dmCopies = 3;
    b.mode.dmFields |= DeviceMode::DM_COPIES;
    TQRPrinter doc(std::make_unique<RecordingPrinterDevice>(QList<RecordingPrinterConfig>{a, b}, 0));
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::A4);
    doc.SetOrientation(poLandscape);
    doc.SetPrinterNumber(1);
    EXPECT_EQ(doc.Printer()->printerName(), QStringLiteral("B"));
    // Selecting printer B rereads its paper, copies and resolution, while the landscape
    // orientation set earlier is kept.
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::Letter);
    EXPECT_EQ(doc.Copies(), 3);
    EXPECT_EQ(doc.PrinterSettings()->DotsPerInchX(), 300);
    EXPECT_EQ(doc.Orientation(), poLandscape); // kept
    doc.SetPrinterNumber(7);                   // no such printer: nothing
    EXPECT_EQ(doc.PrinterNumber(), 1);
    // An index of -1 brings back printer A.
    doc.SetPrinterNumber(-1);
    EXPECT_EQ(doc.Printer()->printerName(), QStringLiteral("A"));
}

TEST(ReportDocument, MachineWithoutPrinters)
{
    TQRPrinter doc(std::make_unique<RecordingPrinterDevice>(QList<RecordingPrinterConfig>{}, 0));
    EXPECT_FALSE(doc.HasPrinter());
    doc.SetPaperSize(TQRPaperSize::Letter);
    // Without a printer, named sizes and orientation changes are refused; Default is accepted, but
    // with no physical page its width is 0.
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::A4);
    doc.SetOrientation(poLandscape);
    EXPECT_EQ(doc.Orientation(), poPortrait);
    doc.SetPaperSize(TQRPaperSize::Default);
    EXPECT_EQ(doc.PaperSize(), TQRPaperSize::Default);
    EXPECT_EQ(doc.SheetWidth(), 0);
    doc.SetPrinterNumber(0); // ignored
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qrp");
    writeReport(file, 2);
    doc.Load(file);
    doc.Print(); // no printer: nothing, no error
}

TEST(ReportDocument, PaperDimensionRule)
{
    TQRPrinter doc(recorder(allCodes()));
    doc.SetOrientation(poLandscape);
    doc.SetPaperSize(TQRPaperSize::Note);
    // In landscape, width and length swap: Note reads 2790 by 2159, and Env9's length is its
    // portrait width of 984.
    EXPECT_EQ(doc.SheetWidth(), 2790);
    EXPECT_EQ(doc.SheetLength(), 2159);
    doc.SetPaperSize(TQRPaperSize::Env9);
    EXPECT_EQ(doc.SheetLength(), 984);
    doc.SetPaperSize(TQRPaperSize::Default); // the printer's physical page, turned
    // Default takes the printer's physical page, turned for landscape.
    EXPECT_EQ(doc.SheetWidth(), 2970);
    EXPECT_EQ(doc.SheetLength(), 2100);
    doc.SetPaperSize(TQRPaperSize::Custom);
    doc.SetCustomSheetWidth(1000);
    doc.SetCustomSheetLength(2000);
    // Custom dimensions are used exactly as set and are not swapped by orientation.
    EXPECT_EQ(doc.SheetWidth(), 1000); // used as given
    EXPECT_EQ(doc.SheetLength(), 2000);
    doc.SetOrientation(poPortrait);
    EXPECT_EQ(doc.SheetWidth(), 1000);
    doc.SetPaperSize(TQRPaperSize::A4);
    // A custom width is refused unless the size is Custom, so switching back still shows 1000.
    doc.SetCustomSheetWidth(500); // not Custom: refused
    doc.SetPaperSize(TQRPaperSize::Custom);
    EXPECT_EQ(doc.SheetWidth(), 1000);
}
