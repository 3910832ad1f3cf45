#pragma once
// PDF: the pages as the PDF printer prints them, vector graphics with selectable
// text, the report's title as the document's Title and the program as its Creator.
#include "export/ExportRun.h"

class TQRPrinter;

class TQRPDFExportFilter : public TQRExportFilter
{
public:
    using TQRExportFilter::TQRExportFilter;
    QString DescriptionText() const override;
    QString DefaultExtension() const override; // "PDF"
    QString DisplayName() const override;      // "PDF"
    bool ReadsPageImages() const override { return true; }
    // Writes every page of SourceDocument; a page that cannot be read stays blank
    // and is told to the run. Cancelling through the run discards the file.
    void EndExport() override;

    // The PDF's Title; when empty, the source's title, else the target's base name.
    QString Title;
};

// Writes pages to fileName through the PDF printer. Unreadable pages are reported
// to host (when given) and printed blank; host's cancel request discards the file
// and returns false. Throws the printer's or the file's error.
bool writeReportPdf(const ExportSource &pages, const QString &fileName, const QString &title,
                    ExportHost *host = nullptr);

// The viewer's "save as PDF": the shown report document through the export run
// (progress window, cancel, refusing to overwrite the report's own file).
ExportResult exportDocumentToPdf(TQRPrinter &document, const QString &fileName,
                                 ExportProgress *progress = nullptr);
