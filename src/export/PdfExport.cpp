/*
 * Turns a report's pages into a PDF file through the PDF-only printer device. EndExport picks the
 * title (the filter's Title, then the source's title, then the target file's base name) and hands
 * the source pages to writeReportPdf. writeReportPdf sets the paper from the report's sheet size
 * and draws each page's metafile in order, turning the sheet for each page whose frame is oriented
 * differently. Unreadable pages stay blank and are reported to the host, while a cancel or an
 * exception aborts the printer. exportDocumentToPdf drives the same filter through the generic
 * export run.
 */
#include "export/PdfExport.h"

#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "platform/Errors.h"
#include "platform/PrinterDevice.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>

QString TQRPDFExportFilter::DescriptionText() const
{
    return QStringLiteral("PDF Export filter");
}
QString TQRPDFExportFilter::DefaultExtension() const
{
    return QStringLiteral("PDF");
}
QString TQRPDFExportFilter::DisplayName() const
{
    return QStringLiteral("PDF");
}

void TQRPDFExportFilter::EndExport()
{
    // Without a source document nothing is written, but the base EndExport still runs so the run
    // is ended.
    if (SourceDocument) {
        QString title = Title;
        if (title.isEmpty())
            title = SourceDocument->title();
        if (title.isEmpty())
            title = QFileInfo(TargetFile).completeBaseName();
        writeReportPdf(*SourceDocument, TargetFile, title, HostReport);
    }
    TQRExportFilter::EndExport();
}

namespace
{
// The report's paper as a device mode of the PDF printer: a standard size by its
// code when there is one, else the size itself.
DeviceMode paperMode(DeviceMode mode, int width, int length)
{
    // Sizes are in 0.1 mm. For example, width 2970 and length 2100 give landscape, a 210 mm short
    // side and a 297 mm long side. The clamp keeps both within qint16 and at least 1 mm.
    const bool landscape = width > length;
    const int shortSide = std::clamp(std::min(width, length), 10, 32767);
    const int longSide = std::clamp(std::max(width, length), 10, 32767);
    const QPageSize size(QSizeF(shortSide / 10.0, longSide / 10.0), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    mode.dmFields |= DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE | DeviceMode::DM_PAPERLENGTH |
                     DeviceMode::DM_PAPERWIDTH;
    // A code that is not positive means no standard paper matched exactly, so the mode carries the
    // user-size code together with the explicit width and length.
    const int code = paperCodeForPageSize(size);
    mode.dmPaperSize = qint16(code > 0 ? code : int(DeviceMode::DMPAPER_USER));
    mode.dmPaperWidth = qint16(shortSide);
    mode.dmPaperLength = qint16(longSide);
    mode.dmOrientation = landscape ? DeviceMode::DMORIENT_LANDSCAPE : DeviceMode::DMORIENT_PORTRAIT;
    mode.dmCopies = 1;
    return mode;
}
} // namespace

bool writeReportPdf(const ExportSource &pages, const QString &fileName, const QString &title,
                    ExportHost *host)
{
    // An empty name throws before any printer is created, so no file is touched.
    if (fileName.isEmpty())
        throw EFCreateError(fileName);
    // Export prints nothing: the PDF printer alone, the print service is not asked.
    QtPrinterDevice printer(QtPrinterDevice::Printers::PdfOnly);
    printer.setOutputFileName(QFileInfo(fileName).absoluteFilePath());
    // Without a positive size from the source, the sheet falls back to 2100 × 2970 tenths of a
    // millimetre (210 × 297 mm).
    const int width = pages.sheetWidth() > 0 ? pages.sheetWidth() : 2100;
    const int length = pages.sheetLength() > 0 ? pages.sheetLength() : 2970;
    printer.setDeviceMode(paperMode(printer.deviceMode(), width, length));
    printer.setTitle(title);

    const int total = pages.pageTotal();
    // Each page keeps its own orientation: a landscape page of a portrait report
    // turns its sheet instead of being squeezed onto it.
    auto orientationOf = [](const Metafile &page, bool otherwise) {
        // A null page gives an empty rectangle, and so does any square frame: width equals height,
        // so the current orientation is kept.
        const QRect frame = page.isNull() ? QRect() : page.frame();
        return frame.width() == frame.height() ? otherwise : frame.width() > frame.height();
    };
    bool landscape = width > length;
    if (total >= 1) {
        try {
            // The first page's orientation is set before beginDoc, so the first sheet already has
            // it. If reading page 1 throws here, the loop reads it again and reports the error
            // there.
            const bool first = orientationOf(pages.page(1), landscape);
            // The tracked orientation changes only when the printer accepts the turn.
            if (first != landscape && printer.setPageOrientation(first))
                landscape = first;
        } catch (const std::exception &) {
            // told when the page is drawn
        }
    }
    printer.beginDoc();
    try {
        for (int n = 1; n <= total; ++n) {
            if (host) {
                host->pageStarted(n, total);
                // Cancel is checked after the host has been told of the page. Aborting the printer
                // discards the partial file, and false tells the caller.
                if (host->cancelRequested()) {
                    printer.abort();
                    return false;
                }
            }
            Metafile page;
            QString error;
            try {
                page = pages.page(n);
            } catch (const std::exception &e) {
                error = errorMessage(e);
            }
            // The turn comes before newPage so that the new sheet takes it. Page 1 needs no
            // newPage because beginDoc opened its sheet.
            if (n > 1) {
                const bool turn = orientationOf(page, landscape);
                if (turn != landscape && printer.setPageOrientation(turn))
                    landscape = turn;
                printer.newPage();
            }
            // An unreadable page still got its newPage above, so later pages keep their numbers.
            if (!error.isEmpty()) {
                // The page stays blank, so the page numbers still match the report's.
                if (host)
                    host->pageUnreadable(n, error);
                continue;
            }
            // The page fills the whole printable area in device units.
            const QRectF target(0, 0, printer.horzRes(), printer.vertRes());
            if (!page.isNull() && printer.painter()) {
                // A cut other than None means drawing stopped short of the whole page, and cutNote
                // says why.
                const PlayResult r = drawMetafile(*printer.painter(), page, target);
                if (host && r.cut != PlayResult::Cut::None) // a crafted page: what was drawn, and why not all
                    host->notice(QStringLiteral("page %1: %2").arg(n).arg(r.cutNote));
            }
        }
    } catch (...) {
        // Any exception aborts the printer before it is passed on, so no half-written PDF is left
        // finished.
        printer.abort();
        throw;
    }
    printer.endDoc();
    return true;
}

ExportResult exportDocumentToPdf(TQRPrinter &document, const QString &fileName, ExportProgress *progress)
{
    // The filter takes fileName as its target. runExport then drives its BeginExport, pages and
    // EndExport.
    TQRPDFExportFilter filter(fileName);
    return runExport(document, filter, progress);
}
