#pragma once
#include "document/TPrinterSettings.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QPrinter;
class TQRExportFilter;
class TQRPrinter;

// The host report: an empty report that opens the preview window on a fresh
// document, runs its (empty) generation into it with need-data events, waits
// until the window has closed, and serves the document's print-setup and export
// handlers. Receives QRM_PRINT and QRM_CLOSEPREVIEW.
class THostReport : public QObject
{
    Q_OBJECT
public:
    using TQROnNeedDataEvent = std::function<void(QObject *Sender, bool &MoreData)>;

    explicit THostReport(QObject *owner = nullptr);
    ~THostReport() override;

    TQROnNeedDataEvent OnNeedData;

    // Stored settings of the report (page in 0.1 mm, A4 portrait).
    QString ReportTitle;
    TQRPaperSize PaperSize = TQRPaperSize::A4;
    TPrinterOrientation Orientation = poPortrait;
    int PageWidth = 2100, PageLength = 2970;
    int TopMargin = 100, BottomMargin = 100, LeftMargin = 100, RightMargin = 100;
    int Copies = 1;
    int FirstPage = 0, LastPage = 0;
    int PrinterIndex = -1; // -1 = the default printer
    TQRBin OutputBin = TQRBin::First;

    // The preview operation: returns when the preview window has closed.
    void Preview();
    TQRPrinter *QRPrinter() const { return m_document; }
    bool Generating() const { return m_generating; }
    // The generation is over and the preview waits for its window to close.
    bool Waiting() const { return m_waiting; }

    // Handlers installed on the document.
    bool PrintSetupHandler();
    void ExportHandler(TQRExportFilter *filter);

    // Replaces the print dialog (tests): gets the printer preset as the dialog would
    // show it and the page limits; answers whether the user confirmed.
    std::function<bool(QPrinter &printer, int minPage, int maxPage)> PrintDialog;

protected:
    bool event(QEvent *e) override;

private:
    void applySettings(TQRPrinter &doc);
    void runGeneration(TQRPrinter &doc);
    void printReport();
    void freeDocument();

    TQRPrinter *m_document = nullptr; // owned from creation to QRM_CLOSEPREVIEW
    bool m_generating = false;
    bool m_waiting = false;
    bool m_cancelled = false;
    bool m_freeAfterRun = false;
};
