// Totals and running heads: lines told apart by what they say, not where they stand.
#include "TableParts.h"

#include "CellValue.h"

#include <cmath>

namespace tableparts
{
bool startsTotal(const QString &text)
{
    const QString t = text.trimmed().toLower();
    for (const char *w :
         {"итог", "всего", "в том числе", "перенос", "с переноса", "к переносу", "total", "subtotal"})
        if (t.startsWith(QString::fromUtf8(w)))
            return true;
    return false;
}

bool namesPage(const QString &text)
{
    const QString t = text.toLower();
    for (const char *w :
         {"по странице", "на странице", "за страницу", "по листу", "на листе", "перенос", "page"})
        if (t.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

QString totalShape(const std::vector<TableChunk> &line)
{
    // Only lines that look like totals are counted (a label saying so, or all bold),
    // so the count stays small on a long report.
    bool values = false, label = false, bold = true;
    QString shape;
    for (const TableChunk &c : line) {
        bold = bold && c.bold;
        if (cellValueOf(c.text).kind != CellValue::Text) {
            values = true;
            shape += QStringLiteral("\tV%1").arg(std::lround(c.right / 50.0)); // 5 mm
            continue;
        }
        label = label || startsTotal(c.text);
        shape += QLatin1Char('\t');
        for (QChar ch : c.text)
            shape += ch.isDigit() ? QLatin1Char('#') : ch;
    }
    return values && (label || bold) ? shape : QString();
}

QString furnitureKey(const std::vector<TableChunk> &line)
{
    // Page numbers change from page to page: digits in text do not count. A value
    // (a page total) counts whole, so figures are never taken for a running foot.
    QString key = QString::number(std::lround(line.front().top / 50.0)); // 5 mm
    for (const TableChunk &c : line) {
        key += QLatin1Char('\t');
        if (cellValueOf(c.text).kind != CellValue::Text) {
            key += c.text;
            continue;
        }
        for (QChar ch : c.text)
            key += ch.isDigit() ? QLatin1Char('#') : ch;
    }
    return key;
}
} // namespace tableparts
