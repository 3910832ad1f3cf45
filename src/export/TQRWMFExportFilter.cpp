/*
 * Writes each page of the source document to its own metafile when the export ends, named from the
 * target's base name plus a three-digit page number. BeginExport records that base name before the
 * base class starts. EndExport walks the pages, reporting progress, stopping on cancellation and
 * skipping unreadable or null pages. Unless the enhanced variant is set, it converts enhanced
 * pages to placeable WMF.
 */
#include "ExportFiles.h"
#include "ExportFilters.h"
#include "export/ExportComponents.h"

#include "platform/Errors.h"

#include "metafile/EmfToWmf.h"

#include <algorithm>

std::unique_ptr<TQRExportFilter> TQRWMFExportFilter::createEnhanced(const QString &targetFile)
{
    auto filter = std::make_unique<TQRWMFExportFilter>(targetFile);
    // With Enhanced set, EndExport keeps each page's bytes unconverted and names non-WMF pages
    // .emf.
    filter->Enhanced = true;
    return filter;
}

QString TQRWMFExportFilter::DescriptionText() const
{
    return QStringLiteral("WMF Export filter");
}
QString TQRWMFExportFilter::DefaultExtension() const
{
    return QStringLiteral("WMF");
}
QString TQRWMFExportFilter::DisplayName() const
{
    return QStringLiteral("WMF File");
}

QString TQRWMFExportFilter::PageFileName(const QString &baseName, int pageNumber, bool enhanced)
{
    // For base "out", page 7 and enhanced false, this gives "out007.wmf". Page 1234 gives
    // "out1234.wmf", because rightJustified pads but does not cut.
    return baseName + QString::number(pageNumber).rightJustified(3, QLatin1Char('0')) +
           (enhanced ? QStringLiteral(".emf") : QStringLiteral(".wmf"));
}

QString TQRWMFExportFilter::BaseNameOf(const QString &targetFile)
{
    QString base = targetFile;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    // A dot counts as an extension only after the last separator: "a/b.txt" becomes "a/b", while
    // "dir.v2/report" stays whole.
    if (dot > slash)
        base.truncate(dot);
    return base;
}

QStringList TQRWMFExportFilter::OutputFiles(int pageTotal) const
{
    // Pages kept as Windows metafiles keep .wmf; both names are possible for each page.
    const QString base = BaseNameOf(TargetFile);
    QStringList files;
    for (int n = 1; n <= pageTotal; ++n) {
        files << PageFileName(base, n, false);
        if (Enhanced)
            files << PageFileName(base, n, true);
    }
    return files;
}

void TQRWMFExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    BaseName = BaseNameOf(TargetFile);
    TQRExportFilter::BeginExport(paperWidth, paperLength, font);
}

void TQRWMFExportFilter::EndExport()
{
    if (HostReport && SourceDocument) {
        const bool enhanced = Enhanced;
        const int total = SourceDocument->pageTotal();
        for (int n = 1; n <= total; ++n) {
            HostReport->pageStarted(n, total);
            // The cancel check follows the progress report, so page n is announced but never
            // written.
            if (HostReport->cancelRequested())
                break;
            Metafile image;
            try {
                image = SourceDocument->page(n);
            } catch (const std::exception &e) {
                // A damaged page is skipped like one the document cannot supply, but told.
                HostReport->pageUnreadable(n, errorMessage(e));
                continue;
            }
            if (image.isNull())
                continue;
            // A page that is a Windows metafile already has no enhanced form here:
            // it keeps its kind and its .wmf name rather than WMF bytes under .emf.
            const bool wmfPage = image.kind() == Metafile::Kind::Wmf;
            QStringList approximated;
            const QByteArray bytes =
                (enhanced || wmfPage) ? image.bytes() : emfToPlaceableWmf(image, &approximated);
            for (const QString &w : approximated)
                HostReport->notice(QStringLiteral("page %1: %2").arg(n).arg(w));
            const QString name = PageFileName(BaseName, n, enhanced && !wmfPage);
            writeFileAtomically(name, bytes);
        }
    }
    // The base class ends the export even when there is no host or document.
    TQRExportFilter::EndExport();
}
