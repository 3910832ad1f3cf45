#include "export/ExportFilters.h"

#include "platform/Cp1251.h"

#include <QLocale>
#include <QtEndian>

#include <cmath>

QString TQRXLSFilter::DescriptionText() const { return QStringLiteral("Excel формат файла"); }
QString TQRXLSFilter::DefaultExtension() const { return QStringLiteral("XLS"); }
QString TQRXLSFilter::DisplayName() const { return QStringLiteral("Excel -лист"); }

namespace {
QByteArray le16(int v)
{
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    return QByteArray(b, 2);
}
} // namespace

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
    WriteRecordHeader(0x0809, 6);
    Emit(le16(0) + le16(0x0010) + le16(0));
    // The code page, so that labels read as Cyrillic whatever the reader's machine uses.
    WriteRecordHeader(0x0042, 2);
    Emit(le16(1251));
    m_dimensionsAt = OutStream->pos();
    WriteDimensions(0, 0);
}

void TQRXLSFilter::CloseOutput()
{
    if (OutStream) {
        // The used range is known only now: write the dimensions again in place.
        if (m_dimensionsAt >= 0 && (m_usedRows || m_usedColumns)) {
            const qint64 end = OutStream->pos();
            OutStream->seek(m_dimensionsAt);
            WriteDimensions(m_usedRows, m_usedColumns);
            OutStream->seek(end);
        }
        WriteRecordHeader(0x000A, 0);
    }
    TQRAbstractExportFilter::CloseOutput();
    if (m_rowsLeftOut > 0 && HostReport)
        HostReport->notice(
            QStringLiteral("Лист Excel вмещает не более %1 строк: %2 строк отчета не вошли в файл %3.")
                .arg(MaxRows)
                .arg(m_rowsLeftOut)
                .arg(TargetFile));
}

QString TQRXLSFilter::StripSeparators(const QString &text)
{
    const QString group = QLocale().groupSeparator();
    if (group.isEmpty())
        return text;
    QString s = text;
    s.remove(group);
    return s;
}

bool TQRXLSFilter::TextToNumber(const QString &text, double *value)
{
    // Blanks around the number, an optional sign, digits with the locale's decimal
    // separator, an optional exponent.
    const QString point = QLocale().decimalPoint();
    qsizetype i = 0, n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    while (n > i && text[n - 1] == QLatin1Char(' '))
        --n;
    QByteArray c;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        c += char(text[i++].unicode());
    int digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        c += char(text[i++].unicode());
        ++digits;
    }
    if (!point.isEmpty() && i < n && QStringView(text).mid(i).startsWith(point)) {
        i += point.size();
        c += '.';
        while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            c += char(text[i++].unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            c += char(text[i++].unicode());
        int expDigits = 0;
        while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            c += char(text[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromLatin1(c), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}

void TQRXLSFilter::WritePage()
{
    const int rows = std::min(RowCount, MaxRows);
    if (RowCount > MaxRows)
        m_rowsLeftOut += RowCount - MaxRows;   // stop instead of wrapping over earlier rows
    m_usedRows = std::max(m_usedRows, rows);
    m_usedColumns = std::max(m_usedColumns, std::min(ColumnCount, 0xFFFF));
    for (int i = 0; i < rows; ++i) {
        if (HostReport)
            HostReport->setProgress(int(qint64(i) * 100 / RowCount));
        for (int index : RowItems(i + 1)) {
            const TTextEntry &e = TextItems()[index];
            const int j = e.Column - 1;
            if (j > 0xFFFE)
                break;
            if (e.Text.isEmpty())
                continue;
            const QString s = StripSeparators(e.Text);
            if (TextToNumber(s, nullptr))
                WriteCell(2, i, j, s);
            else
                WriteCell(3, i, j, e.Text);
        }
    }
}

void TQRXLSFilter::WriteCell(int kind, int row, int column, const QString &text)
{
    if (kind == 2) {
        double v = 0;
        TextToNumber(text, &v);
        char d[8];
        qToLittleEndian<double>(v, d);
        WriteRecordHeader(0x0003, 15);
        Emit(le16(row) + le16(column) + QByteArray(3, '\0') + QByteArray(d, 8));
    } else if (kind == 3) {
        const QByteArray t = cp1251::encode(text).left(255);
        WriteRecordHeader(0x0004, quint16(8 + t.size()));
        Emit(le16(row) + le16(column) + QByteArray(3, '\0') + QByteArray(1, char(t.size())) + t);
    }
}
