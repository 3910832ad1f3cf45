/*
 * Drives one report document. A generation run (BeginDoc, NewPage per page, then EndDoc or
 * AbortDoc) draws either into metafile pages kept in a TQRPageList or straight onto a printer. A
 * finished or loaded document can be saved, previewed, or replayed to the printer page by page.
 * Printer settings are read lazily: until readPrinter runs, setters queue themselves and apply to
 * provisional settings against a PDF-only device, and the queue replays in order on first real
 * access. Ready pages and progress are posted as messages to the view control.
 */
#include "TQRPrinter.h"

#include "TQRPageList.h"
#include "TQRStream.h"
#include "metafile/Canvas.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/PrinterDevice.h"
#include "platform/RoundHalfEven.h"
#include "platform/ScreenMetrics.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <exception>

namespace
{
// Handed to each new TQRStream in BeginDoc.
constexpr qint32 kSpillLimit = 100000;

// Whole 4 mm steps, truncated; out-of-range values never match a table entry.
qint64 steps4(long double v)
{
    // Guards the integer conversion: NaN, infinities and magnitudes beyond 1e15 give -1 instead of
    // overflowing qint64.
    if (!std::isfinite(v) || std::fabs(v) > 1e15L)
        return -1;
    return qint64(std::trunc(v));
}

PrintProgressFactory &printProgressFactory()
{
    // Empty until setPrintProgressFactory installs one; replayPages then shows no progress.
    static PrintProgressFactory f;
    return f;
}
} // namespace

void setPrintProgressFactory(PrintProgressFactory factory)
{
    printProgressFactory() = std::move(factory);
}

TQRPrinter::TQRPrinter(QObject *parent) : TQRPrinter(nullptr, parent) {}

TQRPrinter::TQRPrinter(std::unique_ptr<PrinterDevice> printer, QObject *parent)
    : QObject(parent), m_printer(printer ? std::move(printer) : createPrinterDevice())
{
    m_settings = std::make_unique<TPrinterSettings>();
    m_pageStore = std::make_unique<TQRPageList>();
    // A printer that lists quickly is read at once and needs no provisional settings.
    if (!m_printer->listingIsSlow()) {
        readPrinter();
        return;
    }
    // Opening a report must not wait on the print service: until printing or the print
    // settings need the printer, the paper is worked out as the PDF printer gives it.
    m_provisionalPrinter = std::make_unique<QtPrinterDevice>(QtPrinterDevice::Printers::PdfOnly);
    m_provisional = std::make_unique<TPrinterSettings>();
    m_provisional->SetPrinter(m_provisionalPrinter.get());
}

void TQRPrinter::readPrinter() const
{
    // Runs once. The flag is set before the replay, so a queued setter applies directly instead of
    // queuing itself again, and nested calls return at once.
    if (m_printerRead)
        return;
    m_printerRead = true;
    auto *self = const_cast<TQRPrinter *>(this);
    self->m_hasPrinter = !m_printer->printers().isEmpty();
    if (m_hasPrinter)
        m_settings->SetPrinter(m_printer.get());
    // Margins already fixed by BeginDoc are kept.
    if (!m_marginsSet) {
        self->m_topMarginCut = m_settings->UnprintableTop();
        self->m_leftMarginCut = m_settings->UnprintableLeft();
    }
    // In the order they were asked for, now against the real printer.
    const std::vector<std::function<void()>> changes = std::move(m_deferred);
    m_deferred.clear();
    for (const std::function<void()> &change : changes)
        change();
}

bool TQRPrinter::defer(std::function<void()> change,
                       const std::function<void(TPrinterSettings &)> &provisional)
{
    // After the printer is read, the caller applies the change itself. Before that, the change is
    // queued, and any provisional version updates the settings that SheetWidth and SheetLength
    // read meanwhile.
    if (m_printerRead)
        return false;
    m_deferred.push_back(std::move(change));
    if (provisional)
        provisional(*m_provisional);
    return true;
}

bool TQRPrinter::HasPrinter() const
{
    // Before the first read, the device is asked directly, without selecting it into the settings
    // or replaying queued changes.
    return m_printerRead ? m_hasPrinter : m_printer->hasPrinters();
}

PrinterDevice *TQRPrinter::Printer() const
{
    readPrinter();
    return m_printer.get();
}

TPrinterSettings *TQRPrinter::PrinterSettings() const
{
    readPrinter();
    return m_settings.get();
}

int TQRPrinter::PrinterNumber() const
{
    readPrinter();
    return m_printerNumber;
}

qint32 TQRPrinter::LeftMarginCut() const
{
    // Once BeginDoc has fixed the margins, reading them no longer touches the printer.
    if (!m_marginsSet)
        readPrinter();
    return m_leftMarginCut;
}

qint32 TQRPrinter::TopMarginCut() const
{
    if (!m_marginsSet)
        readPrinter();
    return m_topMarginCut;
}

TQRPrinter::~TQRPrinter()
{
    // Exceptions from Cleanup are swallowed, since none may leave a destructor.
    try {
        if (m_state != stReady)
            Cleanup();
    } catch (...) {
    }
    // Canvases go before the printer, so nothing paints on a page that the abort below ends.
    m_canvas = nullptr;
    m_emfCanvas.reset();
    m_printerCanvas.reset();
    if (m_printer && m_printer->printing()) {
        try {
            m_printer->abort();
        } catch (...) {
        }
    }
    m_stream = nullptr;
    m_pageStore.reset(); // frees a stream still set (a failed load)
}

bool TQRPrinter::Compression() const
{
    return m_pageStore->Compression();
}

void TQRPrinter::SetCompression(bool on)
{
    m_pageStore->SetCompression(on);
}

// ---------------------------------------------------------------------------
// Generation run

void TQRPrinter::setScreenScale()
{
    const ScreenMetrics sm = screenMetrics();
    // Scale is dots per inch over 254, so 254 units span one inch of pixels: at 96 dpi, about
    // 0.378 pixels per unit.
    m_xScale = sm.dpiX / 254.0L;
    m_yScale = sm.dpiY / 254.0L;
}

void TQRPrinter::setPrinterScale()
{
    m_xScale = m_printer->logPixelsX() / 254.0L;
    m_yScale = m_printer->logPixelsY() / 254.0L;
}

void TQRPrinter::BeginDoc()
{
    m_readyPages = 0;
    m_cancelRequested = false;
    // Only printer output applies the settings and takes the unprintable margins; other outputs
    // draw from the sheet's edge.
    if (m_outputTarget == dtPrinter) {
        readPrinter();
        m_settings->ApplySettings();
        m_topMarginCut = m_settings->UnprintableTop();
        m_leftMarginCut = m_settings->UnprintableLeft();
    } else {
        m_topMarginCut = 0;
        m_leftMarginCut = 0;
    }
    m_marginsSet = true;
    // A document still holding a run or loaded pages must go through Cleanup first.
    if (m_state != stReady)
        throw EQRError(EQRError::notReadyMessage());
    m_pageNumber = 0;
    m_pageTotal = 0;
    m_state = stBusy;
    m_storeNeedsFinish = false;
    if (m_outputTarget == dtPageStore) {
        // The stream is created here and deleted in Cleanup; the page list is only given it.
        m_stream = new TQRStream(kSpillLimit);
        m_pageStore->SetStream(m_stream);
        // Page store output measures in screen pixels, printer output in printer pixels.
        setScreenScale();
    } else {
        setPrinterScale();
    }
}

void TQRPrinter::startMetafilePage()
{
    // At least one pixel each way, so a zero-size sheet still gets a canvas.
    const int w = std::max(1, XSize(SheetWidth()));
    const int h = std::max(1, YSize(SheetLength()));
    m_emfCanvas = std::make_unique<EmfCanvas>(w, h);
    m_canvas = m_emfCanvas.get();
    // This switches to the screen scale, also for out-of-range pages during printer output.
    setScreenScale();
}

void TQRPrinter::closeMetafilePage(bool store)
{
    if (!m_emfCanvas)
        return;
    std::unique_ptr<EmfCanvas> canvas = std::move(m_emfCanvas);
    // The canvas pointer is cleared before finishing, so no caller draws into a completed page.
    m_canvas = nullptr;
    const Metafile page = canvas->finish();
    canvas.reset();
    if (store)
        m_pageStore->AddPage(page);
}

// The printer page in progress ends: no canvas draws on it any more (a metafile
// page begun meanwhile is dropped).
void TQRPrinter::closePrinterPage()
{
    closeMetafilePage(false);
    m_printerCanvas.reset();
    m_canvas = nullptr;
}

void TQRPrinter::startPrinterPage()
{
    // The previous printer canvas is released before the printer moves on.
    m_printerCanvas.reset();
    m_canvas = nullptr;
    // The first page in range starts the print job with the title; each later one only asks for a
    // new page.
    if (!m_printer->printing()) {
        m_printer->setTitle(m_title);
        m_printer->beginDoc();
    } else {
        m_printer->newPage();
    }
    // Without a painter, m_canvas stays null for this page.
    if (QPainter *p = m_printer->painter()) {
        m_printerCanvas = std::make_unique<PainterCanvas>(*p, m_printer->logPixelsY());
        m_canvas = m_printerCanvas.get();
    }
    setPrinterScale();
}

bool TQRPrinter::PageInRange() const
{
    // Zero for either bound means no limit on that side: with first 3 and last 5, pages 3 to 5 are
    // in range and pages 2 and 6 are not.
    if (m_firstPage > 0 && m_pageTotal < m_firstPage)
        return false;
    if (m_lastPage > 0 && m_pageTotal > m_lastPage)
        return false;
    return true;
}

void TQRPrinter::NewPage()
{
    // NewPage is valid only between BeginDoc and EndDoc or AbortDoc.
    if (m_state != stBusy)
        throw EQRError(EQRError::newPageMessage());
    // The first call has no previous page to close or count.
    if (m_pageNumber > 0) {
        if (m_outputTarget == dtPageStore) {
            closeMetafilePage(true);
        } else {
            // A page out of range was drawn into a page image that is dropped now.
            // A printed page is left open: the printer moves to a new page only
            // when the next page in range opens, so each printed page gets exactly
            // one page start and no blank page follows the last.
            closePrinterPage();
        }
        // Each closed page is announced to the view control as ready.
        SetReadyPages(m_readyPages + 1);
    }
    ++m_pageTotal;
    ++m_pageNumber;
    // Printer output draws in-range pages on the printer and every other page into a metafile page
    // that closePrinterPage later drops.
    if (m_outputTarget == dtPrinter && PageInRange())
        startPrinterPage();
    else
        startMetafilePage();
}

void TQRPrinter::EndDoc()
{
    // A second EndDoc, or one without BeginDoc, does nothing.
    if (m_state != stBusy)
        return;
    if (m_outputTarget == dtPrinter) {
        closePrinterPage();
        if (m_printer->printing())
            m_printer->endDoc();
    } else if (m_pageTotal > 0) {
        closeMetafilePage(true);
    }
    // Counts the last page, closed just above.
    SetReadyPages(m_readyPages + 1);
    m_state = stFinished;
    if (m_outputTarget == dtPageStore) {
        // A page store run finalises its list; a printer run calls AfterPrint instead.
        m_pageStore->Finish();
    } else if (AfterPrint) {
        AfterPrint(this);
    }
}

void TQRPrinter::AbortDoc()
{
    if (m_outputTarget == dtPrinter) {
        closePrinterPage();
        if (m_printer->printing())
            m_printer->abort();
    } else if (m_emfCanvas) {
        // The page in progress is kept, and Save later writes the real page count into the store.
        closeMetafilePage(true);
        m_storeNeedsFinish = true;
    }
    m_state = stFinished;
}

void TQRPrinter::Cleanup()
{
    if (m_state == stBusy) {
        // A busy run is cancelled, and any print job still open is aborted before the pages go.
        Cancel();
        closePrinterPage();
        if (m_printer->printing())
            m_printer->abort();
    }
    if (m_stream) {
        TQRStream *stream = m_stream;
        m_stream = nullptr;
        // The page list is detached from the stream before the stream is deleted.
        m_pageStore->SetStream(nullptr);
        delete stream;
    }
    m_pageStore->Clear();
    m_state = stReady;
    m_storeNeedsFinish = false;
    // A changed generation tells a running replayPages that its pages are gone.
    ++m_storeGeneration;
}

// ---------------------------------------------------------------------------
// Conversions and paper

qint32 TQRPrinter::XPixelPos(long double x) const
{
    // Positions are measured from the printable area's corner: at a scale of 0.378, x 1000 with a
    // left cut of 50 gives 950 times 0.378, about 359.
    return roundHalfEvenToInt((x - (long double)LeftMarginCut()) * m_xScale);
}

qint32 TQRPrinter::XSize(long double w) const
{
    return roundHalfEvenToInt(w * m_xScale);
}

qint32 TQRPrinter::YPixelPos(long double y) const
{
    return roundHalfEvenToInt((y - (long double)TopMarginCut()) * m_yScale);
}

qint32 TQRPrinter::YSize(long double h) const
{
    return roundHalfEvenToInt(h * m_yScale);
}

qint32 TQRPrinter::SheetWidth() const
{
    // Reading the sheet size never forces the printer to be read; the provisional settings answer
    // until then.
    const TPrinterSettings &s = m_printerRead ? *m_settings : *m_provisional;
    // Table and Default sizes turn with the orientation; Custom is used as given.
    if (s.Orientation() == poLandscape && s.PaperSize() != TQRPaperSize::Custom)
        return s.SheetLength();
    return s.SheetWidth();
}

qint32 TQRPrinter::SheetLength() const
{
    const TPrinterSettings &s = m_printerRead ? *m_settings : *m_provisional;
    if (s.Orientation() == poLandscape && s.PaperSize() != TQRPaperSize::Custom)
        return s.SheetWidth();
    return s.SheetLength();
}

TQRPaperSize TQRPrinter::PaperSize() const
{
    // Getters read the printer, which also replays queued setters, so they report the value as
    // finally applied.
    readPrinter();
    return m_settings->PaperSize();
}

void TQRPrinter::SetPaperSize(TQRPaperSize s)
{
    // Queued, and mirrored into the provisional settings, until the printer has been read.
    if (!defer([this, s] { SetPaperSize(s); }, [s](TPrinterSettings &p) { p.SetPaperSize(s); }))
        m_settings->SetPaperSize(s);
}

TPrinterOrientation TQRPrinter::Orientation() const
{
    readPrinter();
    return m_settings->Orientation();
}

void TQRPrinter::SetOrientation(TPrinterOrientation o)
{
    if (!defer([this, o] { SetOrientation(o); }, [o](TPrinterSettings &p) { p.SetOrientation(o); }))
        m_settings->SetOrientation(o);
}

int TQRPrinter::Copies() const
{
    readPrinter();
    return m_settings->Copies();
}

void TQRPrinter::SetCopies(int n)
{
    // Copies has no provisional counterpart: until the printer is read, only the queued change
    // records it.
    if (!defer([this, n] { SetCopies(n); }, nullptr))
        m_settings->SetCopies(n);
}

TQRBin TQRPrinter::OutputBin() const
{
    readPrinter();
    return m_settings->OutputBin();
}

void TQRPrinter::SetOutputBin(TQRBin b)
{
    if (!defer([this, b] { SetOutputBin(b); }, nullptr))
        m_settings->SetOutputBin(b);
}

void TQRPrinter::SetCustomSheetWidth(qint32 w)
{
    if (!defer([this, w] { SetCustomSheetWidth(w); }, [w](TPrinterSettings &p) { p.SetSheetWidth(w); }))
        m_settings->SetSheetWidth(w);
}

void TQRPrinter::SetCustomSheetLength(qint32 l)
{
    if (!defer([this, l] { SetCustomSheetLength(l); }, [l](TPrinterSettings &p) { p.SetSheetLength(l); }))
        m_settings->SetSheetLength(l);
}

void TQRPrinter::SetPrinterNumber(int index)
{
    // Without any printer, nothing is selected or queued.
    if (!HasPrinter())
        return;
    // Selecting a printer reads its default device mode: the PDF printer's, provisionally.
    if (defer([this, index] { SetPrinterNumber(index); }, [](TPrinterSettings &p) { p.ReadFromPrinter(); }))
        return;
    // Indices from -1 up to the last printer are accepted; others are ignored.
    if (index < -1 || index >= m_printer->printers().size())
        return;
    // Selecting reads the printer's default device mode anew.
    m_printer->setPrinterIndex(index);
    m_printerNumber = index;
    m_settings->ReadFromPrinter();
}

// ---------------------------------------------------------------------------
// Pages and files

std::unique_ptr<Metafile> TQRPrinter::GetPage(int n)
{
    // Pages exist only during or after a run or load; n must lie within both the document's and
    // the list's counts, and a stream must be set.
    if (m_state != stBusy && m_state != stFinished)
        return nullptr;
    if (n < 1 || n > m_pageTotal || n > m_pageStore->PageTotal() || !m_pageStore->Stream())
        return nullptr;
    return m_pageStore->GetPage(n);
}

void TQRPrinter::deducePaper()
{
    long double w = 0, h = 0;
    {
        // Page 1's size stands for the whole report; a document without a readable first page
        // keeps its paper settings.
        std::unique_ptr<Metafile> page = m_pageStore->GetPage(1);
        if (!page)
            return;
        w = page->width();
        h = page->height();
    }
    // The page size goes back through the scale and is divided by 40, each table side is divided
    // by 4, and both are truncated; a table side of 210 gives 52 steps, as does any from 208 to
    // 211.
    const qint64 w4 = steps4(w / m_xScale / 40);
    const qint64 h4 = steps4(h / m_xScale / 40);
    for (int i = 1; i <= 26; ++i) {
        const PaperDimensions &e = PaperSizeTable[i - 1];
        const qint64 tw = qint64(std::trunc(e.width / 4));
        const qint64 tl = qint64(std::trunc(e.length / 4));
        // Every entry is tested: a later match overrides an earlier one.
        if (w4 == tw && h4 == tl) {
            SetPaperSize(TQRPaperSize(i));
            SetOrientation(poPortrait);
        }
        if (h4 == tw && w4 == tl) {
            SetPaperSize(TQRPaperSize(i));
            SetOrientation(poLandscape);
        }
    }
}

void TQRPrinter::Load(const QString &fileName)
{
    // A running or filled document is reset first.
    if (m_state != stReady)
        Cleanup();
    m_stream = nullptr;
    // A fresh page list replaces the old one.
    m_pageStore = std::make_unique<TQRPageList>();
    // Bumped so that a print replay in progress stops rather than mix two reports.
    ++m_storeGeneration;
    m_pageStore->LoadFromFile(fileName);
    m_pageTotal = m_pageStore->PageTotal();
    // Loaded pages are taken in screen pixels, and deducePaper divides by this scale.
    setScreenScale();
    if (m_pageTotal > 0)
        deducePaper();
    // The stream the list opened becomes the document's stream, which FileName reads and Cleanup
    // deletes.
    m_stream = m_pageStore->Stream();
    m_state = stFinished;
    m_loadedFromFile = true;
}

QString TQRPrinter::FileName() const
{
    // Only a loaded document reports a file name; a generated one gives an empty string.
    return m_loadedFromFile && m_stream ? m_stream->FileName() : QString();
}

QString TQRPrinter::JobTitle() const
{
    // An explicit title wins; otherwise the file's name without its last suffix, so a file a.b.c
    // gives a.b.
    if (!m_title.isEmpty() || FileName().isEmpty())
        return m_title;
    return QFileInfo(FileName()).completeBaseName();
}

void TQRPrinter::Save(const QString &fileName)
{
    // Only a finished run or load whose pages sit in a stream is written.
    if (m_state != stFinished || !m_pageStore->Stream())
        return;
    // An aborted run left the header's page count at 1: write the real count
    // before the copy, or the saved file would hide every page after the first.
    if (m_storeNeedsFinish && !m_loadedFromFile) {
        m_pageStore->Finish();
        m_storeNeedsFinish = false;
    }
    m_pageStore->SaveToFile(fileName);
}

// ---------------------------------------------------------------------------
// Host, preview and messages

void TQRPrinter::postMessage(QObject *target, int message, qintptr wParam, qintptr lParam)
{
    // Posted, so delivery is asynchronous; a null target drops the message.
    if (target)
        QCoreApplication::postEvent(target, new QRMessage(message, wParam, lParam));
}

void TQRPrinter::ExportToFilter(TQRExportFilter *filter)
{
    // Export is left to the host; without a handler, nothing happens.
    if (ExportHandler)
        ExportHandler(filter);
}

void TQRPrinter::Preview()
{
    // A host OnPreview hook replaces the installed preview factory entirely.
    if (OnPreview) {
        OnPreview(this);
        return;
    }
    const TQRPreviewInterfaceClass cls = PreviewInterfaceClass();
    if (!cls)
        return;
    std::unique_ptr<TQRPreviewInterface> iface = cls(); // freed also when Show raises
    if (!iface)
        return;
    // Show may delete this document, so the form is recorded only if the document still exists.
    QPointer<TQRPrinter> self(this);
    QObject *form = iface->Show(this);
    if (self)
        m_previewForm = form;
}

bool TQRPrinter::PrintSetup()
{
    // Without a setup handler, setup counts as accepted.
    return PrintSetupHandler ? PrintSetupHandler() : true;
}

void TQRPrinter::ClosePreview(QWidget *)
{
    if (!m_hostControl)
        return;
    // The handler may free the document: nothing here touches it afterwards.
    QRMessage msg(QRM_CLOSEPREVIEW, 0, reinterpret_cast<qintptr>(this));
    // sendEvent delivers at once, so the message can live on the stack.
    QCoreApplication::sendEvent(m_hostControl, &msg);
}

void TQRPrinter::SetReadyPages(int n)
{
    m_readyPages = n;
    // TQRPreview reads the low 16 bits of wParam as the page number.
    postMessage(m_viewControl, QRM_PAGEAVAILABLE, n, 0);
}

void TQRPrinter::SetProgress(int n)
{
    m_progress = n;
    postMessage(m_viewControl, QRM_PROGRESS, n, 0);
}

void TQRPrinter::SetInPreview(bool value)
{
    QPointer<TQRPrinter> self(this);
    try {
        // Only leaving preview acts: a busy run is cancelled and AfterPreview runs, which may
        // delete the document, as the guard below checks.
        if (m_inPreview && !value) {
            if (m_state == stBusy)
                Cancel();
            if (AfterPreview)
                AfterPreview(this);
        }
    } catch (...) {
        // The flag is still updated when a handler throws, unless the document was deleted.
        if (self)
            m_inPreview = value;
        throw;
    }
    if (self)
        m_inPreview = value;
}

void TQRPrinter::deleteWhenIdle()
{
    // While replayPages runs, deletion waits until the outermost replay finishes.
    if (m_printDepth > 0) {
        // The job the user asked for goes on to its end; the document goes then.
        m_deletePending = true;
        return;
    }
    delete this;
}

// ---------------------------------------------------------------------------
// Print job

void TQRPrinter::Print()
{
    // A generated document with a host control asks the host to print with a posted QRM_PRINT;
    // loaded files print here.
    if (m_hostControl && !m_loadedFromFile) {
        postMessage(m_hostControl, QRM_PRINT, 0, 0);
        return;
    }
    // The state and the HasPrinter check come before readPrinter; the real printer list is checked
    // again after reading.
    if (m_state != stFinished || !HasPrinter())
        return;
    readPrinter();
    if (!m_hasPrinter)
        return;
    // A second Print from inside the first one's message processing would
    // abort the running job under it.
    if (m_printDepth > 0)
        return;
    replayPages();
}

QList<int> TQRPrinter::PagesToPrint() const
{
    QList<int> pages;
    // Explicit ranges are clipped to the report: a range 3 to 10 in a six-page report gives 3, 4,
    // 5 and 6.
    if (!m_printPages.isEmpty()) {
        // Only pages the report has.
        for (const QPageRanges::Range &r : m_printPages.toRangeList())
            for (int i = std::max(1, r.from); i <= std::min(r.to, m_pageTotal); ++i)
                pages << i;
        return pages;
    }
    qint64 first = m_firstPage, last = m_lastPage;
    // Both bounds zero means every page.
    if (first == 0 && last == 0) {
        first = 1;
        last = m_pageTotal;
    }
    for (qint64 i = first; i <= last; ++i)
        pages << int(i);
    return pages;
}

void TQRPrinter::replayPages()
{
    QPointer<TQRPrinter> self(this);
    PrinterDevice *printer = m_printer.get();
    // The depth counter marks a running replay for Print's reentry check and for deleteWhenIdle.
    ++m_printDepth;
    // Any exception is held until the job is closed and the depth counter restored, then rethrown.
    std::exception_ptr error;
    std::unique_ptr<PrintProgress> progress;
    try {
        printer->setTitle(JobTitle());
        // The PDF printer puts an unnamed file beside the report.
        if (!FileName().isEmpty())
            printer->setDefaultFolder(QFileInfo(FileName()).absolutePath());
        // A job left open on the device is aborted before the new one begins.
        if (printer->printing())
            printer->abort();
        m_settings->ApplySettings();
        printer->beginDoc();
        m_cancelRequested = false;

        const QList<int> pages = PagesToPrint();
        const QRectF target(0, 0, printer->horzRes(), printer->vertRes());
        const quint64 generation = m_storeGeneration;
        const qint64 count = pages.size();
        // A progress window appears only when a factory is installed and the page count reaches a
        // positive PrintProgressMinPages; its cancel callback checks that the document still
        // exists.
        if (PrintProgressMinPages > 0 && count >= PrintProgressMinPages && printProgressFactory())
            progress = printProgressFactory()([self] {
                if (self)
                    self->Cancel();
            });
        for (qsizetype at = 0; at < pages.size(); ++at) {
            const int i = pages[at];
            if (progress)
                progress->setPage(int(at + 1), int(count));
            // Lets the interface, including the progress window's cancel, run between pages; this
            // can also delete the document or load another file.
            QCoreApplication::processEvents();
            if (!self)
                return; // freed outright under the loop; its destructor aborted the job
            if (m_storeGeneration != generation) {
                // The pages were replaced meanwhile (another file loaded): stop
                // rather than print a mixture of two reports.
                printer->abort();
                break;
            }
            {
                // Page numbers outside the report get a page with nothing drawn.
                std::unique_ptr<Metafile> page = (i >= 1 && i <= m_pageTotal) ? GetPage(int(i)) : nullptr;
                if (page && printer->painter())
                    drawMetafile(*printer->painter(), *page, target);
            }
            // A new page goes between pages, never after the last.
            if (at + 1 != pages.size())
                printer->newPage();
            // Cancel is checked after each page, so the page in progress completes before the
            // abort.
            if (m_cancelRequested) {
                printer->abort();
                break;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    progress.reset();
    // Once the document is gone, no member is touched; only a held error is rethrown.
    if (!self) {
        if (error)
            std::rethrow_exception(error);
        return;
    }
    // A job still printing is ended here; an error from ending it is kept only if no earlier one
    // exists.
    if (printer->printing()) {
        try {
            printer->endDoc();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    // The outermost replay carries out a deletion requested meanwhile.
    if (--m_printDepth == 0 && m_deletePending)
        delete this;
    if (error)
        std::rethrow_exception(error);
}
