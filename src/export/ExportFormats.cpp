/*
 * Holds the table of export formats and builds filters from it by name. Each row carries a
 * page-layout filter class and, for csv, txt and xlsx, a table-layout one. createFilterForFormat
 * finds the row with exportFormat, ignoring case. It then picks one of the two classes and sets
 * the requested text encoding on the new filter.
 */
#include "export/ExportFormats.h"
#include "ExportFilters.h"
#include "export/ExportComponents.h"
#include "export/PdfExport.h"
#include "export/TableExport.h"

namespace
{
// These adapters bind the delimited or plain mode, so the table text filter fits the one-argument
// filter-class signature.
std::unique_ptr<TQRExportFilter> createTableCsv(const QString &target)
{
    return std::make_unique<TQRTableTextExportFilter>(target, TQRTableTextExportFilter::Delimited);
}
std::unique_ptr<TQRExportFilter> createTableTxt(const QString &target)
{
    return std::make_unique<TQRTableTextExportFilter>(target, TQRTableTextExportFilter::Plain);
}
} // namespace

const QList<ExportFormat> &exportFormats()
{
    // These strings are read only when the static table is first built; later calls compute them
    // and discard them.
    const QString perPage = QStringLiteral("one file per page: OUT001.emf, ...");
    const QString xlsx =
        QStringLiteral("xlsx rebuilds the report's tables: one worksheet per report, one sheet "
                       "column per report column on every page, the column header row frozen, "
                       "typed cells.");
    // Who offers it in the save dialog: the library, the viewer, none.
    constexpr auto L = SaveDialogPlace::Library, V = SaveDialogPlace::Viewer, N = SaveDialogPlace::None;
    // clang-format off
    static const QList<ExportFormat> formats{
        // name, suffix, filter, table layout, per page, enhanced, save dialog, type there, note, help
        {"xls",  "xls",  &createFilter<TQRXLSFilter>,            nullptr,                            false, false, L, 2, {}, {}},
        {"xlsx", "xlsx", &createFilter<TQRXLSXExportFilter>,     &createFilter<TQRXLSXExportFilter>, false, false, V, 9, {}, xlsx},
        {"rtf",  "rtf",  &createFilter<TQRRTFExportFilter>,      nullptr,                            false, false, L, 3, {}, {}},
        {"wmf",  "wmf",  &createFilter<TQRWMFExportFilter>,      nullptr,                            true,  false, L, 4, perPage, {}},
        {"emf",  "emf",  &TQRWMFExportFilter::createEnhanced,    nullptr,                            true,  true,  N, 0, perPage, {}},
        {"txt",  "txt",  &createFilter<TQRAsciiExportFilter>,    &createTableTxt,                    false, false, L, 5, {}, {}},
        {"csv",  "csv",  &createFilter<TQRCommaSeparatedFilter>, &createTableCsv,                    false, false, L, 6, {}, {}},
        {"html", "htm",  &createFilter<TQRHTMLDocumentFilter>,   nullptr,                            false, false, L, 7, {}, {}},
        {"pdf",  "pdf",  &createFilter<TQRPDFExportFilter>,      nullptr,                            false, false, V, 8, {}, {}},
    };
    // clang-format on
    return formats;
}

const ExportFormat *exportFormat(const QString &name)
{
    // A linear search; the returned pointer points into the static table and stays valid for the
    // whole run of the program.
    for (const ExportFormat &f : exportFormats())
        if (name.compare(f.name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

std::unique_ptr<TQRExportFilter> createFilterForFormat(const QString &format, const QString &targetFile,
                                                       TextEncoding encoding, bool tableLayout)
{
    const ExportFormat *f = exportFormat(format);
    if (!f)
        return nullptr;
    // Table layout falls back to the page filter when the format has none, so pdf with tableLayout
    // still gives a PDF filter.
    const TQRExportFilterClass cls =
        tableLayout && f->tableFilterClass ? f->tableFilterClass : f->filterClass;
    std::unique_ptr<TQRExportFilter> filter = cls(targetFile);
    // The encoding is set on every filter, whatever its format.
    filter->Encoding = encoding;
    return filter;
}
