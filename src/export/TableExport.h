#pragma once
// The table exports: the report's tables rebuilt from its pages (ReportTable.h)
// written as an Office Open XML workbook, or as delimited or fixed-width text.
#include "export/TQRExportFilter.h"

// "Книга Excel (XLSX)": one worksheet per report, one sheet column per report
// column, the column header row frozen and filtered, typed cells.
class TQRXLSXExportFilter : public TQRExportFilter
{
public:
    using TQRExportFilter::TQRExportFilter;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool ReadsPageImages() const override { return true; }
    void EndExport() override;

    // The most rows a worksheet holds.
    static constexpr int MaxRows = 1048576;
};

// Delimited text (CSV) or plain text (TXT) in the table layout of the workbook.
class TQRTableTextExportFilter : public TQRExportFilter
{
public:
    enum Kind { Delimited, Plain };
    TQRTableTextExportFilter(const QString &targetFile, Kind kind) : TQRExportFilter(targetFile), m_kind(kind)
    {
    }
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool HasTextEncoding() const override { return true; }
    bool ReadsPageImages() const override { return true; }
    void EndExport() override;

private:
    Kind m_kind;
};
