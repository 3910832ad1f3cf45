/*
 * Writes each laid-out page as delimited rows. Every row from 1 to RowCount has ColumnCount quoted
 * fields, empty cells included, joined by CurrentSeparator and ended by CRLF.
 */
#include "ExportFilters.h"
#include "export/ExportComponents.h"

QString TQRCommaSeparatedFilter::DescriptionText() const
{
    return QStringLiteral("Текстовый файл с разделителями");
}
QString TQRCommaSeparatedFilter::DefaultExtension() const
{
    return QStringLiteral("CSV");
}
QString TQRCommaSeparatedFilter::DisplayName() const
{
    return QStringLiteral("Разделенные пробелами");
}

void TQRCommaSeparatedFilter::OpenOutput(const QString &fileName)
{
    TQRAbstractExportFilter::OpenOutput(fileName);
    // A UTF-8 file starts with a byte order mark.
    if (Encoding == TextEncoding::Utf8)
        Emit(QByteArray("\xEF\xBB\xBF"));
}

void TQRCommaSeparatedFilter::WritePage()
{
    // The separator is encoded in the same way as the fields.
    const QByteArray separator = Encode(QString(CurrentSeparator));
    for (int r = 1; r <= RowCount; ++r) {
        QByteArray line;
        for (int c = 1; c <= ColumnCount; ++c) {
            QString t = CellText(c, r);
            // A quotation mark inside a field is doubled so it cannot end the field.
            t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            line += '"';
            line += Encode(t);
            line += '"';
            if (c == ColumnCount)
                line += "\r\n";
            else
                line += separator;
        }
        Emit(line);
    }
}
