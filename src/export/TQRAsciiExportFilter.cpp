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
    m_blocks.clear();
    m_inPage = true;
}

namespace
{
// Texts of a line stay two blanks apart; free stretches shorter than a one-letter
// text with its two blanks on either side never take a text, so they join the
// texts around them into one block.
constexpr int kGap = 2;
constexpr int kSmallestFree = 1 + 2 * kGap;
} // namespace

void TQRAsciiExportFilter::PutText(double x, double y, const ExportFont &, TColor, int alignment,
                                   const QString &text)
{
    if (!std::isfinite(x) || !std::isfinite(y) || text.isEmpty())
        return;
    double column = x / ColumnWidth * 1.7;
    const double row = y / RowHeight;
    if (alignment == 1)
        column -= text.size();
    column = std::clamp(column, -kMaxColumn, kMaxColumn);
    // The buffers grow with the page; a line above the top edge joins the first line.
    const int n = roundToInt(std::clamp(row, 0.0, kMaxLine));
    QString &s = LineBuffers[n];
    std::map<int, int> &blocks = m_blocks[n];
    const int length = int(text.size());
    // A text never overwrites what is already on the line nor runs into it (71 and
    // 483,00 must not read 71483,00): it moves right past it, with the gap that the
    // page has between two texts (two blanks, as pdftotext -layout keeps).
    int at = std::max(0, roundToInt(column) - 1);
    for (;;) {
        auto it = blocks.upper_bound(at + length + kGap - 1);
        if (it == blocks.begin())
            break;
        --it;
        if (it->second + kGap <= at)
            break;
        at = it->second + kGap;
    }
    if (s.size() < at + length)
        s.append(QString(at + length - s.size(), QLatin1Char(' ')));
    s.replace(at, length, text);
    // The text's words become blocks, joined with their neighbours when no text fits between.
    for (int i = 0; i < length;) {
        while (i < length && text[i] == QLatin1Char(' '))
            ++i;
        int j = i;
        while (j < length && text[j] != QLatin1Char(' '))
            ++j;
        if (j > i) {
            int from = at + i, to = at + j;
            auto it = blocks.upper_bound(from);
            if (it != blocks.begin()) {
                auto before = std::prev(it);
                if (before->second + kSmallestFree > from) {
                    from = before->first;
                    to = std::max(to, before->second);
                    blocks.erase(before);
                }
            }
            it = blocks.lower_bound(from);
            while (it != blocks.end() && it->first < to + kSmallestFree) {
                to = std::max(to, it->second);
                it = blocks.erase(it);
            }
            blocks.emplace(from, to);
        }
        i = j;
    }
}

void TQRAsciiExportFilter::CompletePage()
{
    if (!m_out || !m_inPage)
        return; // the call before the first page
    QByteArray out;
    for (const auto &[n, line] : LineBuffers) {
        if (line.isEmpty())
            continue;
        out += encodeText(line, Encoding);
        out += "\r\n";
    }
    // Pages end with a form feed, as printed text and pdftotext's output do.
    out += '\f';
    if (m_out->write(out) != out.size())
        throw writeError(TargetFile, m_out.get());
    LineBuffers.clear();
    m_blocks.clear();
    m_inPage = false;
}

void TQRAsciiExportFilter::EndExport()
{
    closeTargetFile(m_out, Cancelled);
    TQRExportFilter::EndExport();
}
