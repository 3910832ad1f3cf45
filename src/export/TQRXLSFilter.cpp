#include "ExportFilters.h"
#include "ReportNumber.h"

#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <QtEndian>

#include <cmath>
#include <iterator>

QString TQRXLSFilter::DescriptionText() const
{
    return QStringLiteral("Excel формат файла");
}
QString TQRXLSFilter::DefaultExtension() const
{
    return QStringLiteral("XLS");
}
QString TQRXLSFilter::DisplayName() const
{
    return QStringLiteral("Excel -лист");
}

namespace
{
QByteArray le16(int v)
{
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    return QByteArray(b, 2);
}

// The number formats, by index: General, then 0 to 4 decimals without and with
// thousands groups. Written in the file's own notation; readers show them with
// their locale's separators.
const char *const kNumberFormats[] = {"General", "0",       "0.0",      "0.00",      "0.000",     "0.0000",
                                      "#,##0",   "#,##0.0", "#,##0.00", "#,##0.000", "#,##0.0000"};
constexpr int kMaxFormatDecimals = 4;
} // namespace

int TQRXLSFilter::NumberFormatIndex(int decimals, bool grouped)
{
    if (decimals > kMaxFormatDecimals)
        return 0; // General shows all of them
    if (!grouped)
        return decimals == 0 ? 0 : 1 + decimals;
    return 6 + decimals;
}

void TQRXLSFilter::WriteRecordHeader(quint16 type, quint16 length)
{
    Emit(le16(type) + le16(length));
}

void TQRXLSFilter::WriteDimensions(int rows, int columns)
{
    WriteRecordHeader(0x0200, 10);
    Emit(le16(0) + le16(rows) + le16(0) + le16(columns) + le16(0));
}

void TQRXLSFilter::OpenOutput(const QString &fileName)
{
    TQRAbstractExportFilter::OpenOutput(fileName);
    // The cells are records of the first file version, so the file says it is one:
    // readers then also take its formats (with another version they read the cells
    // but drop the formats).
    WriteRecordHeader(0x0009, 4);
    Emit(le16(0) + le16(0x0010));
    // The code page, so that labels read as Cyrillic whatever the reader's machine uses.
    WriteRecordHeader(0x0042, 2);
    Emit(le16(1251));
    // The one font the formats refer to: the report's base font.
    const QByteArray font("Arial");
    WriteRecordHeader(0x0031, quint16(5 + font.size()));
    Emit(le16(200) + le16(0) + char(font.size()) + font);
    // Number formats, so that numbers show their decimals and groups as the report
    // did, and one cell format per number format (cell format i shows format i).
    for (const char *format : kNumberFormats) {
        const QByteArray f(format);
        WriteRecordHeader(0x001E, quint16(1 + f.size()));
        Emit(QByteArray(1, char(f.size())) + f);
    }
    for (int i = 0; i < int(std::size(kNumberFormats)); ++i) {
        WriteRecordHeader(0x0043, 4);
        Emit(QByteArray(1, '\0') + '\0' + char(i) + '\0');
    }
    m_dimensionsAt = OutStream->pos();
    WriteDimensions(0, 0);
}

void TQRXLSFilter::CloseOutput()
{
    if (OutStream) {
        // The used range is known only now: write the dimensions again in place (a pipe
        // keeps the first ones: what was sent cannot be changed).
        if (m_dimensionsAt >= 0 && (m_usedRows || m_usedColumns) && !OutStream->isSequential()) {
            const qint64 end = OutStream->pos();
            OutStream->seek(m_dimensionsAt);
            WriteDimensions(m_usedRows, m_usedColumns);
            OutStream->seek(end);
        }
        WriteRecordHeader(0x000A, 0);
    }
    TQRAbstractExportFilter::CloseOutput();
    // Said once per export: what the file's format could not carry.
    if (HostReport && m_cutCells > 0)
        HostReport->notice(QStringLiteral("Ячеек длиннее 255 символов: %1, в файле %2 они обрезаны "
                                          "(формат XLSX хранит их целиком).")
                               .arg(m_cutCells)
                               .arg(TargetFile));
    if (HostReport && m_foreignCharacters > 0)
        HostReport->notice(QStringLiteral("Символов вне кодовой страницы 1251: %1, в файле %2 они заменены "
                                          "знаком «?» (формат XLSX хранит их).")
                               .arg(m_foreignCharacters)
                               .arg(TargetFile));
}

void TQRXLSFilter::WritePage()
{
    // A cut export is no export: the rows or columns beyond the sheet fail it, before
    // anything of the page is written.
    if (RowCount > MaxRows)
        throw EAppError(QStringLiteral("Лист Excel (XLS) вмещает не более %1 строк, в отчете их %2: "
                                       "файл %3 не записан. Сохраните отчет в формате XLSX (Книга Excel), "
                                       "у которого нет этого предела.")
                            .arg(MaxRows)
                            .arg(RowCount)
                            .arg(TargetFile));
    if (ColumnCount > MaxColumns)
        throw EAppError(QStringLiteral("Лист Excel (XLS) вмещает не более %1 столбцов, в отчете их %2: "
                                       "файл %3 не записан. Сохраните отчет в формате XLSX (Книга Excel), "
                                       "у которого нет этого предела.")
                            .arg(MaxColumns)
                            .arg(ColumnCount)
                            .arg(TargetFile));
    const int rows = RowCount;
    m_usedRows = std::max(m_usedRows, rows);
    m_usedColumns = std::max(m_usedColumns, std::min(ColumnCount, MaxColumns));
    for (int i = 0; i < rows; ++i) {
        if (HostReport)
            HostReport->setProgress(int(qint64(i) * 100 / RowCount));
        for (int index : RowItems(i + 1)) {
            const TTextEntry &e = TextItems()[index];
            const int j = e.Column - 1;
            if (j >= MaxColumns)
                break;
            if (e.Text.isEmpty())
                continue;
            // Numbers are read as the report wrote them, the same on every machine.
            ReportNumber number;
            if (parseReportNumber(e.Text, &number)) {
                m_format = NumberFormatIndex(number.decimals, number.grouped);
                WriteCell(2, i, j, e.Text);
            } else {
                WriteCell(3, i, j, e.Text);
            }
        }
    }
}

void TQRXLSFilter::WriteCell(int kind, int row, int column, const QString &text)
{
    if (kind == 2) {
        ReportNumber number;
        parseReportNumber(text, &number);
        char d[8];
        qToLittleEndian<double>(number.value, d);
        // Cell attributes: the cell format's index, then the number format's.
        const QByteArray attributes = QByteArray(1, char(m_format & 0x3F)) + char(m_format & 0x3F) + '\0';
        WriteRecordHeader(0x0003, 15);
        Emit(le16(row) + le16(column) + attributes + QByteArray(d, 8));
    } else if (kind == 3) {
        QByteArray t = cp1251::encode(text);
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t[i] == '?' && text.size() == t.size() && text[i] != QLatin1Char('?'))
                ++m_foreignCharacters;
        if (t.size() > 255) {
            ++m_cutCells;
            t.truncate(255);
        }
        WriteRecordHeader(0x0004, quint16(8 + t.size()));
        Emit(le16(row) + le16(column) + QByteArray(3, '\0') + QByteArray(1, char(t.size())) + t);
    }
}
