#pragma once
#include "document/QRMessage.h"
#include "document/TPrinterSettings.h"
#include "document/TQRPreviewInterface.h"
#include "platform/Errors.h"

#include <QObject>
#include <QPageRanges>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class Canvas;
class EmfCanvas;
class Metafile;
class PrinterDevice;
class QPainter;
class QWidget;
class TQRExportFilter;
class TQRPageList;
class TQRStream;

// A report document called in the wrong order (texts are the system's own).
class EQRError : public EAppError
{
public:
    using EAppError::EAppError;
    static QString notReadyMessage() { return QStringLiteral("QRPrinter не читает"); }
    static QString newPageMessage() { return QStringLiteral("Неправильный расчет следующей страницы"); }
};

enum TQRPrinterStatus : quint8 { stReady = 0, stBusy = 1, stFinished = 2 };
enum TQRPrinterDestination : quint8 { dtPageStore = 0, dtPrinter = 1 };

class TQRPrinter;
// Events: a routine with its receiver bound in (std::bind or a lambda), sender first.
using TQRNotifyEvent = std::function<void(TQRPrinter *Sender)>;
using TQRAfterPrintEvent = TQRNotifyEvent;
using TQRAfterPreviewEvent = TQRNotifyEvent;
using TQRPreviewEvent = TQRNotifyEvent;
using TQRExportHandler = std::function<void(TQRExportFilter *Filter)>;
using TQRPrintSetupHandler = std::function<bool()>;

// The small window a long print shows (page n of m, cancel). Made through a factory that
// the window library installs (installPrintProgressWindow), so that the document needs no
// widgets; without one, and outside a widget application, prints show none.
class PrintProgress
{
public:
    virtual ~PrintProgress() = default;
    virtual void setPage(int n, int total) = 0;
};
using PrintProgressFactory = std::function<std::unique_ptr<PrintProgress>(std::function<void()> onCancel)>;
void setPrintProgressFactory(PrintProgressFactory factory);

// The report document: one report's pages with the paper and printer state
// that belongs to them. Pages come from a generation run (BeginDoc/NewPage/
// EndDoc) into the page store or straight onto the printer, or from a report
// file (Load). Lives on the GUI thread.
class TQRPrinter : public QObject
{
    Q_OBJECT
public:
    // The printer object comes from createPrinterDevice() unless one is given.
    explicit TQRPrinter(QObject *parent = nullptr);
    explicit TQRPrinter(std::unique_ptr<PrinterDevice> printer, QObject *parent = nullptr);
    ~TQRPrinter() override;

    // Events and handlers of the host; an unset one is skipped.
    TQRAfterPrintEvent AfterPrint;          // end of a run to the printer
    TQRAfterPreviewEvent AfterPreview;      // the preview stopped showing the document
    TQRPreviewEvent OnPreview;              // replaces the preview interface in Preview
    TQRExportHandler ExportHandler;         // performs ExportToFilter
    TQRPrintSetupHandler PrintSetupHandler; // performs PrintSetup

    // State
    TQRPrinterStatus State() const { return m_state; }
    int PageTotal() const { return m_pageTotal; }
    int PageNumber() const { return m_pageNumber; }
    int ReadyPages() const { return m_readyPages; }
    int Progress() const { return m_progress; }
    bool HasPrinter() const;
    bool InPreview() const { return m_inPreview; }
    bool LoadedFromFile() const { return m_loadedFromFile; }
    // Changes whenever the pages are replaced (a file loaded, a new run): a page kept
    // from before is another report's.
    quint64 StoreGeneration() const { return m_storeGeneration; }
    bool CancelRequested() const { return m_cancelRequested; }

    TQRPrinterDestination OutputTarget() const { return m_outputTarget; }
    void SetOutputTarget(TQRPrinterDestination d) { m_outputTarget = d; } // before BeginDoc
    bool Compression() const;
    void SetCompression(bool on); // before BeginDoc
    QString Title() const { return m_title; }
    void SetTitle(const QString &t) { m_title = t; }
    // The name a print job or a printed file gets: the title, else the name of the file
    // the report was loaded from (without its extension).
    QString JobTitle() const;
    // The file the report was loaded from; empty for a generated report.
    QString FileName() const;
    int FirstPage() const { return m_firstPage; }
    void SetFirstPage(int p) { m_firstPage = p; }
    int LastPage() const { return m_lastPage; }
    void SetLastPage(int p) { m_lastPage = p; }
    // A list of pages to print ("1-3, 7"): when not empty, Print prints these (in page
    // order, each once) instead of FirstPage..LastPage.
    QPageRanges PrintPages() const { return m_printPages; }
    void SetPrintPages(const QPageRanges &pages) { m_printPages = pages; }
    // The pages Print prints now, in their order.
    QList<int> PagesToPrint() const;
    qint32 LeftMarginCut() const;
    qint32 TopMarginCut() const;
    long double XScale() const { return m_xScale; }
    long double YScale() const { return m_yScale; }

    // Receivers of the messages (not owned; a destroyed receiver reads as none).
    QObject *ViewControl() const { return m_viewControl; }
    void SetViewControl(QObject *c) { m_viewControl = c; }
    QObject *HostControl() const { return m_hostControl; }
    void SetHostControl(QObject *c) { m_hostControl = c; }
    // The preview window (a QWidget) the installed preview interface opened.
    QObject *PreviewForm() const { return m_previewForm; }

    // Owned parts. The printer and its settings are read when first needed (a printer list
    // may wait on the print service): these two read them.
    PrinterDevice *Printer() const;
    TPrinterSettings *PrinterSettings() const;
    TQRPageList *PageStore() const { return m_pageStore.get(); }
    TQRStream *Stream() const { return m_stream; }
    // The drawing surface of the open page (none outside a page).
    ::Canvas *Canvas() const { return m_canvas; }

    // Generation run.
    void BeginDoc();
    void NewPage();
    void EndDoc();
    void AbortDoc();
    void Cancel() { m_cancelRequested = true; }
    void Cleanup();

    // 0.1 mm on the paper -> device pixels, rounded half to even.
    qint32 XPixelPos(long double x) const;
    qint32 XSize(long double w) const;
    qint32 YPixelPos(long double y) const;
    qint32 YSize(long double h) const;

    // Paper as placed on the page (0.1 mm), by the paper dimension rule.
    qint32 SheetWidth() const;
    qint32 SheetLength() const;
    // Paper and printer properties, forwarded to PrinterSettings / Printer.
    TQRPaperSize PaperSize() const;
    void SetPaperSize(TQRPaperSize s);
    TPrinterOrientation Orientation() const;
    void SetOrientation(TPrinterOrientation o);
    int Copies() const;
    void SetCopies(int n);
    TQRBin OutputBin() const;
    void SetOutputBin(TQRBin b);
    void SetCustomSheetWidth(qint32 w); // only while PaperSize is Custom
    void SetCustomSheetLength(qint32 l);
    int PrinterNumber() const;
    void SetPrinterNumber(int index); // -1 = the default printer

    // Pages: a new page image owned by the caller, or null.
    std::unique_ptr<Metafile> GetPage(int n);
    void Load(const QString &fileName);
    void Save(const QString &fileName);

    void ExportToFilter(TQRExportFilter *filter);
    void Preview();
    bool PrintSetup();
    // Replays a finished loaded report on the printer, or asks the host to
    // print (QRM_PRINT). Processes messages before each page: see deleteWhenIdle.
    void Print();
    // During a run to the printer: the page being generated (PageTotal) is to be printed.
    bool PageInRange() const;

    // Sends QRM_CLOSEPREVIEW to the host; the document may be gone afterwards.
    void ClosePreview(QWidget *closing = nullptr);
    void SetReadyPages(int n);
    void SetProgress(int n);
    void SetInPreview(bool value);

    // Lifetime while Print runs: Print lets messages run, in which the host may
    // want to free the document. It must free it with deleteWhenIdle(), which
    // deletes at once when no Print loop runs and otherwise when the outermost
    // Print returns (the job is printed to its end; Cancel stops it earlier).
    void deleteWhenIdle();

    // The small progress window of Print (page n of m, cancel button): shown for
    // ranges of at least this many pages when a widget application runs; 0 = never.
    int PrintProgressMinPages = 10;

private:
    void startMetafilePage();
    void closePrinterPage();
    void closeMetafilePage(bool store);
    void startPrinterPage();
    void postMessage(QObject *target, int message, qintptr wParam, qintptr lParam);
    void replayPages();
    void deducePaper();
    void setScreenScale();
    void setPrinterScale();
    // Reads the printer and its settings, and applies the changes asked for until then.
    void readPrinter() const;
    // Until the printer is read, keeps the change for then and applies it to the
    // provisional settings; false when the printer has been read.
    bool defer(std::function<void()> change, const std::function<void(TPrinterSettings &)> &provisional);

    std::unique_ptr<PrinterDevice> m_printer;
    std::unique_ptr<TPrinterSettings> m_settings;
    TQRStream *m_stream = nullptr; // the page list's stream; freed by Cleanup or the page list
    std::unique_ptr<TQRPageList> m_pageStore;
    ::Canvas *m_canvas = nullptr;
    std::unique_ptr<EmfCanvas> m_emfCanvas;    // the open metafile page
    std::unique_ptr<::Canvas> m_printerCanvas; // over the printer's painter
    QPointer<QObject> m_viewControl, m_hostControl;
    QPointer<QObject> m_previewForm;
    // Before the printer is read: the changes asked for, and the paper as the PDF printer
    // gives it (what the preview shows until then).
    mutable bool m_printerRead = false;
    mutable std::vector<std::function<void()>> m_deferred;
    std::unique_ptr<PrinterDevice> m_provisionalPrinter;
    std::unique_ptr<TPrinterSettings> m_provisional;
    bool m_marginsSet = false; // by a run (BeginDoc), else from the printer

    TQRPrinterStatus m_state = stReady;
    TQRPrinterDestination m_outputTarget = dtPageStore;
    int m_readyPages = 0, m_pageTotal = 0, m_pageNumber = 0, m_progress = 0;
    int m_firstPage = 0, m_lastPage = 0, m_printerNumber = -1;
    QPageRanges m_printPages;
    qint32 m_leftMarginCut = 0, m_topMarginCut = 0;
    long double m_xScale = 1.0L, m_yScale = 1.0L;
    bool m_cancelRequested = false, m_hasPrinter = false, m_inPreview = false, m_loadedFromFile = false;
    QString m_title;
    int m_printDepth = 0;
    bool m_deletePending = false;
    bool m_storeNeedsFinish = false; // an aborted run left the header count stale
    quint64 m_storeGeneration = 0;   // bumped when the pages are replaced
};
