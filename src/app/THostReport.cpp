#include "THostReport.h"

#include "TMessForm.h"
#include "document/QRMessage.h"
#include "document/TQRPrinter.h"
#include "export/ExportRun.h"
#include "platform/Errors.h"
#include "platform/PrinterDevice.h"
#include "preview/ExportProgressWindow.h"
#include "preview/PreviewMessages.h"
#include "preview/TQRPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>

THostReport::THostReport(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("HostReport1"));
}

THostReport::~THostReport()
{
    delete m_document;
}

void THostReport::applySettings(TQRPrinter &doc)
{
    if (doc.HasPrinter())
        doc.SetPrinterNumber(PrinterIndex);
    doc.SetPaperSize(PaperSize);
    if (PaperSize == TQRPaperSize::Custom) {
        doc.SetCustomSheetWidth(PageWidth);
        doc.SetCustomSheetLength(PageLength);
    }
    doc.SetOrientation(Orientation);
    doc.SetCopies(Copies);
    doc.SetOutputBin(OutputBin);
    doc.SetFirstPage(FirstPage);
    doc.SetLastPage(LastPage);
}

void THostReport::Preview()
{
    QCoreApplication::processEvents();
    if (m_generating)
        return;
    delete m_document;
    m_document = new TQRPrinter();
    TQRPrinter *doc = m_document;
    doc->SetOutputTarget(dtPageStore);
    doc->SetHostControl(this);
    doc->PrintSetupHandler = [this] { return PrintSetupHandler(); };
    doc->ExportHandler = [this](TQRExportFilter *f) { ExportHandler(f); };
    doc->SetTitle(ReportTitle);
    applySettings(*doc);
    QPointer<TQRPrinter> guard(doc);
    doc->Preview();
    // The window may have been closed, and the document freed, while it opened.
    if (!guard)
        return;

    runGeneration(*doc);
    if (m_freeAfterRun)
        freeDocument();

    // One message at a time until the window has closed.
    m_waiting = true;
    while (m_document && m_document->InPreview())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_waiting = false;
}

void THostReport::runGeneration(TQRPrinter &doc)
{
    QPointer<TQRPrinter> guard(&doc);
    m_generating = true;
    m_cancelled = false;
    m_freeAfterRun = false;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_generating};

    doc.BeginDoc();
    bool moreData = true;
    if (OnNeedData)
        OnNeedData(this, moreData);
    while (moreData) {
        QCoreApplication::processEvents();
        if (!guard || guard->CancelRequested() || m_cancelled)
            break;
        // The report has no bands: a detail pass draws nothing.
        moreData = false;
        if (OnNeedData)
            OnNeedData(this, moreData);
    }
    if (guard)
        guard->EndDoc();
}

void THostReport::freeDocument()
{
    TQRPrinter *doc = m_document;
    m_document = nullptr;
    if (doc)
        doc->deleteWhenIdle();
}

bool THostReport::event(QEvent *e)
{
    const int type = static_cast<int>(e->type());
    if (type == QRM_CLOSEPREVIEW) {
        if (m_generating) {
            m_cancelled = true;
            if (m_document)
                m_document->Cancel();
            m_freeAfterRun = true;
        } else {
            freeDocument();
        }
        return true;
    }
    if (type == QRM_PRINT) {
        // No exception may leave an event handler.
        try {
            printReport();
        } catch (const std::exception &err) {
            showCommandError(err);
        }
        return true;
    }
    return QObject::event(e);
}

// The report run again, to the printer, in a document of its own.
void THostReport::printReport()
{
    if (m_generating)
        return;
    TQRPrinter doc;
    doc.SetOutputTarget(dtPrinter);
    doc.SetHostControl(this);
    doc.SetTitle(ReportTitle);
    applySettings(doc);
    runGeneration(doc);
}

namespace
{
// A PDF named after the report, in the report's folder; empty for a report without a file.
QString pdfBeside(TQRPrinter *doc)
{
    if (!doc || doc->FileName().isEmpty() || doc->JobTitle().isEmpty())
        return QString();
    return QFileInfo(doc->FileName()).absoluteDir().filePath(doc->JobTitle() + QStringLiteral(".pdf"));
}
} // namespace

bool THostReport::PrintSetupHandler()
{
    TQRPrinter *doc = m_document;
    QPrinter printer(QPrinter::HighResolution);
    if (doc)
        printer.setDocName(doc->JobTitle()); // the dialog's PDF file is named after it
    PrinterDevice *device = doc ? doc->Printer() : nullptr;
    if (device && PrinterIndex >= 0 && PrinterIndex < device->printers().size()) {
        const QString name = device->printers().at(PrinterIndex);
        if (name == QtPrinterDevice::pdfPrinterName()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            // Named after the report, beside it (the dialog offers ~/print.pdf otherwise).
            if (!pdfBeside(doc).isEmpty())
                printer.setOutputFileName(pdfBeside(doc));
        } else
            printer.setPrinterName(name);
    }

    int minPage = 0, maxPage = 9999;
    const bool finished = doc && doc->State() == stFinished;
    // The page the window shows, for "current page".
    const auto *view = doc ? qobject_cast<TQRPreview *>(doc->ViewControl()) : nullptr;
    const int shownPage = finished && view ? view->PageNumber() : 0;
    if (finished) {
        minPage = 1;
        maxPage = std::max(1, doc->PageTotal());
        printer.setFromTo(1, maxPage);
    }
    // A loaded report keeps the orientation of its pages unless the user changes it.
    const TPrinterOrientation preset = doc && doc->LoadedFromFile() ? doc->Orientation() : Orientation;
    printer.setPageOrientation(preset == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(Copies);

    bool confirmed;
    if (PrintDialog) {
        confirmed = PrintDialog(printer, minPage, maxPage);
    } else {
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        dialog.setMinMax(minPage, maxPage);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, finished && shownPage > 0);
        // Qt's field for a list of pages ("1-3, 7") serves CUPS printers only and leaves
        // the choice to the print service; here the job prints the pages itself, so the
        // field serves every printer, the PDF printer too.
        auto *pagesChoice = dialog.findChild<QRadioButton *>(QStringLiteral("pagesRadioButton"));
        auto *pagesEdit = dialog.findChild<QLineEdit *>(QStringLiteral("pagesLineEdit"));
        if (pagesChoice && pagesEdit && finished) {
            auto enable = [pagesChoice, pagesEdit] {
                pagesChoice->setEnabled(true);
                pagesEdit->setEnabled(pagesChoice->isChecked());
            };
            QObject::connect(pagesChoice, &QRadioButton::toggled, pagesEdit, enable);
            // Qt sets the field again whenever another printer is picked.
            if (auto *list = dialog.findChild<QComboBox *>(QStringLiteral("printers")))
                QObject::connect(list, &QComboBox::currentIndexChanged, pagesEdit, enable,
                                 Qt::QueuedConnection);
            QTimer::singleShot(0, pagesEdit, enable);
        }
        // Printing to a file from another printer: the file is proposed beside the report
        // too, not in the home folder.
        if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("filename")))
            if (!pdfBeside(doc).isEmpty() && printer.outputFileName().isEmpty())
                name->setText(pdfBeside(doc));
        confirmed = dialog.exec() == QDialog::Accepted;
        if (confirmed && pagesChoice && pagesEdit && pagesChoice->isChecked()) {
            const QPageRanges list = QPageRanges::fromString(pagesEdit->text());
            if (!list.isEmpty()) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(list);
            }
        }
    }
    if (!confirmed)
        return false;

    Copies = printer.copyCount();
    if (device) {
        const QStringList names = device->printers();
        int index = -1;
        if (printer.outputFormat() == QPrinter::PdfFormat) {
            index = names.indexOf(QtPrinterDevice::pdfPrinterName());
            if (auto *qt = dynamic_cast<QtPrinterDevice *>(device); qt && !printer.outputFileName().isEmpty())
                qt->setOutputFileName(printer.outputFileName());
        } else {
            index = names.indexOf(printer.printerName());
        }
        PrinterIndex = index;
    }
    Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    QPageRanges pageList;
    if (printer.printRange() == QPrinter::CurrentPage && shownPage > 0) {
        FirstPage = LastPage = shownPage;
    } else if (printer.printRange() == QPrinter::PageRange) {
        FirstPage = printer.fromPage();
        LastPage = printer.toPage();
        // A list of pages is kept as such; the host's settings hold its first and last page.
        const QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
        if (ranges.size() > 1)
            pageList = printer.pageRanges();
    } else {
        FirstPage = 0;
        LastPage = 0;
    }
    if (doc) {
        if (doc->HasPrinter())
            doc->SetPrinterNumber(PrinterIndex);
        // What the user chose applies to a loaded report too: the host has no
        // report of its own to keep it for.
        doc->SetCopies(Copies);
        doc->SetOrientation(Orientation);
        doc->SetFirstPage(FirstPage);
        doc->SetLastPage(LastPage);
        doc->SetPrintPages(pageList);
    }
    return true;
}

void THostReport::ExportHandler(TQRExportFilter *filter)
{
    if (!filter || !m_document)
        return;
    auto progress = makeExportProgressWindow(QApplication::activeWindow());
    const ExportResult result = runExport(*m_document, *filter, progress.get());
    progress.reset();
    for (const QString &notice : result.notices)
        MessInfo(notice, QStringLiteral("!!!"));
}
