#include "ExportFiles.h"
#include "ExportFilters.h"
#include "ExportRounding.h"

#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <algorithm>

namespace
{
constexpr double kPointsToTenthMm = 254.0 / 72.0;
// Far beyond any real page; keeps a damaged position from building a huge line.
constexpr double kMaxColumn = 100000;
constexpr double kMaxLine = 10000000;
} // namespace

TQRAsciiExportFilter::~TQRAsciiExportFilter() = default;

QString TQRAsciiExportFilter::DescriptionText() const
{
    return QStringLiteral("Фильтр экспорта текстов (ASCII)");
}
QString TQRAsciiExportFilter::DefaultExtension() const
{
    return QStringLiteral("TXT");
}
QString TQRAsciiExportFilter::DisplayName() const
{
    return QStringLiteral("Текстовый файл");
}

void TQRAsciiExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    openTargetFile(m_out, TargetFile);
    RowHeight = ColumnWidth = std::max(1, font.Size) * kPointsToTenthMm;
    RowCount = roundToInt(paperLength / RowHeight);
    LineBuffers.clear();
    TQRExportFilter::BeginExport(paperWidth, paperLength, font);
}

void TQRAsciiExportFilter::BeginPage()
{
    LineBuffers.clear();
}

void TQRAsciiExportFilter::PutText(double x, double y, const ExportFont &, TColor, int alignment,
                                   const QString &text)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    double column = x / ColumnWidth * 1.7;
    const double row = y / RowHeight;
    if (alignment == 1)
        column -= text.size();
    column = std::clamp(column, -kMaxColumn, kMaxColumn);
    // The buffers grow with the page; a line above the top edge joins the first line.
    const int n = roundToInt(std::clamp(row, 0.0, kMaxLine));
    QString &s = LineBuffers[n];
    if (column > s.size())
        s.append(QString(roundToInt(column) - s.size(), QLatin1Char(' ')));
    int p = roundToInt(column);
    // A text never overwrites what is already on the line, nor runs into it (71 and
    // 483,00 must not read 71483,00): it moves right past it, one blank after.
    if (p >= 1) {
        for (;;) {
            const qsizetype from = p >= 2 ? p - 2 : p - 1;
            const qsizetype to = std::min<qsizetype>(s.size(), p - 1 + text.size());
            qsizetype last = -1;
            for (qsizetype i = to - 1; i >= from; --i)
                if (s[i] != QLatin1Char(' ')) {
                    last = i;
                    break;
                }
            if (last < 0)
                break;
            p = int(last) + 3;
        }
        if (p - 1 > s.size())
            s.append(QString(p - 1 - s.size(), QLatin1Char(' ')));
    }
    if (p >= 1 && p <= s.size())
        s.remove(p - 1, std::min<qsizetype>(text.size(), s.size() - p + 1));
    if (p < 1)
        s.prepend(text);
    else if (p > s.size())
        s.append(text);
    else
        s.insert(p - 1, text);
}

void TQRAsciiExportFilter::CompletePage()
{
    if (!m_out)
        return;
    QByteArray out;
    for (const auto &[n, line] : LineBuffers) {
        if (line.isEmpty())
            continue;
        out += encodeText(line, Encoding);
        out += "\r\n";
    }
    if (m_out->write(out) != out.size())
        throw writeError(TargetFile);
}

void TQRAsciiExportFilter::EndExport()
{
    closeTargetFile(m_out, Cancelled);
    TQRExportFilter::EndExport();
}
