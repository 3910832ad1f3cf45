#include "export/ExportFiles.h"
#include "export/ExportComponents.h"
#include "export/ExportFilters.h"
#include "export/ExportRun.h"

#include "platform/Errors.h"

#include "metafile/EmfToWmf.h"

QString TQRWMFExportFilter::DescriptionText() const { return QStringLiteral("WMF Export filter"); }
QString TQRWMFExportFilter::DefaultExtension() const { return QStringLiteral("WMF"); }
QString TQRWMFExportFilter::DisplayName() const { return QStringLiteral("WMF File"); }

QString TQRWMFExportFilter::PageFileName(const QString &baseName, int pageNumber, bool enhanced)
{
    return baseName + QString::number(pageNumber).rightJustified(3, QLatin1Char('0'))
           + (enhanced ? QStringLiteral(".emf") : QStringLiteral(".wmf"));
}

void TQRWMFExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    BaseName = TargetFile;
    const qsizetype dot = BaseName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        BaseName.truncate(dot);
    TQRExportFilter::BeginExport(paperWidth, paperLength, font);
}

void TQRWMFExportFilter::EndExport()
{
    if (HostReport && SourceDocument) {
        const bool enhanced = CurrentEnhanced;
        const int total = SourceDocument->pageTotal();
        QList<int> unreadable;
        QString firstError;
        for (int n = 1; n <= total; ++n) {
            Metafile image;
            try {
                image = SourceDocument->page(n);
            } catch (const EAppError &e) {
                // A damaged page is skipped like one the document cannot supply, but told.
                unreadable << n;
                if (firstError.isEmpty())
                    firstError = e.message().simplified();
                continue;
            }
            if (image.isNull())
                continue;
            QByteArray bytes;
            if (enhanced || image.kind() == Metafile::Kind::Wmf) {
                bytes = image.bytes();
            } else {
                bytes = emfToPlaceableWmf(image);
            }
            const QString name = PageFileName(BaseName, n, enhanced);
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFCreateError(name);
            if (f.write(bytes) != bytes.size() || !f.flush())
                throw writeError(name);
        }
        if (!unreadable.isEmpty())
            HostReport->notice(unreadablePagesNotice(unreadable, firstError));
    }
    TQRExportFilter::EndExport();
}
