/*
 * Turns the text of one report cell into a typed spreadsheet value and picks the number format
 * that shows it as the report did. cellValueOf trims the text, then tries a percent, a number, a
 * date dd.mm.yy(yy) and a time h:mm(:ss), in that order. The first pattern that matches decides: a
 * match whose values are out of range leaves the value as it was built. cellNumberFormat reads
 * back the kind, decimals, grouping, short year and seconds that cellValueOf stored.
 */
#include "CellValue.h"

#include "ReportNumber.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace
{
// The blanks the reports put inside and around numbers: space, no-break space, thin space and
// narrow no-break space. Tabs and line breaks are not among them.
bool isBlank(QChar c)
{
    return c.unicode() == 0x20 || c.unicode() == 0xA0 || c.unicode() == 0x2009 || c.unicode() == 0x202F;
}

QString trimmed(const QString &text)
{
    qsizetype i = 0, n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    while (n > i && isBlank(text[n - 1]))
        --n;
    return text.mid(i, n - i);
}

// A number as the reports write it, also "(1 234,56)" and "- 1 234,56" for negatives.
bool readNumber(QString t, ReportNumber *n)
{
    bool negative = false;
    if (t.size() > 2 && t.front() == QLatin1Char('(') && t.back() == QLatin1Char(')')) {
        t = trimmed(t.mid(1, t.size() - 2));
        negative = true;
    } else if (t.size() > 2 && (t.front() == QLatin1Char('-') || t.front().unicode() == 0x2212) &&
               isBlank(t[1])) {
        t = trimmed(t.mid(1));
        negative = true;
    }
    // Once a sign has been taken, a second one ("(-5)", "- -5") rejects the text rather than
    // turning it positive.
    if (negative && (t.startsWith(QLatin1Char('-')) || t.startsWith(QChar(0x2212))))
        return false; // a double sign is no number
    if (!parseReportNumber(t, n))
        return false;
    // Long digit strings without groups or decimals are tax numbers, accounts, codes.
    if (!n->grouped && n->decimals == 0) {
        int digits = 0;
        for (QChar c : t)
            digits += c.isDigit();
        if (digits >= 9)
            return false;
    }
    if (negative)
        n->value = -n->value;
    return true;
}
} // namespace

CellValue cellValueOf(const QString &text)
{
    CellValue v;
    const QString t = trimmed(text);
    // Blank text, or text over 40 characters, is returned as built and never parsed.
    if (t.isEmpty() || t.size() > 40)
        return v;
    ReportNumber n;
    // A trailing percent sign settles the kind. If the rest does not read as a number, the cell
    // stays as built and no date or time is tried. The value is kept as a fraction, so 12 %
    // becomes 0.12.
    if (t.endsWith(QLatin1Char('%'))) {
        if (readNumber(trimmed(t.left(t.size() - 1)), &n)) {
            v.kind = CellValue::Percent;
            v.value = n.value / 100.0;
            v.decimals = n.decimals;
            v.grouped = n.grouped;
        }
        return v;
    }
    if (readNumber(t, &n)) {
        v.kind = CellValue::Number;
        v.value = n.value;
        v.decimals = n.decimals;
        v.grouped = n.grouped;
        return v;
    }
    static const QRegularExpression date(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4}|\\d{2})$"));
    if (const auto m = date.match(t); m.hasMatch()) {
        int year = m.captured(3).toInt();
        const bool shortYear = m.captured(3).size() == 2;
        // Two-digit years split at 50: "05.03.49" gives 2049 and "05.03.50" gives 1950.
        if (shortYear)
            year += year < 50 ? 2000 : 1900;
        // QDate rejects days such as 31.02, which leaves the cell as built.
        const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
        // Before 1900 the workbook has no date serials.
        if (d.isValid() && year >= 1900 && year <= 9999) {
            v.kind = CellValue::Date;
            v.year = year;
            v.month = d.month();
            v.day = d.day();
            v.shortYear = shortYear;
        }
        return v;
    }
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    if (const auto m = time.match(t); m.hasMatch()) {
        const int h = m.captured(1).toInt(), mi = m.captured(2).toInt();
        const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        // Hours run only to 23, so "24:00" and "7:60" stay as built, while "7:05" gives a time
        // without seconds.
        if (h < 24 && mi < 60 && s < 60) {
            v.kind = CellValue::Time;
            v.hour = h;
            v.minute = mi;
            v.second = s;
            v.hasSeconds = !m.captured(3).isEmpty();
        }
    }
    return v;
}

QString cellNumberFormat(const CellValue &v)
{
    // Two decimals give ".00"; none gives an empty suffix.
    const QString decimals =
        v.decimals > 0 ? QStringLiteral(".") + QString(v.decimals, QLatin1Char('0')) : QString();
    switch (v.kind) {
    case CellValue::Number:
        // Below a thousand the grouped format shows the same: a column of amounts gets
        // one format whatever each amount's size.
        return (v.grouped || std::abs(v.value) < 1000 ? QStringLiteral("#,##0") : QStringLiteral("0")) +
               decimals;
    case CellValue::Percent:
        return QStringLiteral("0") + decimals + QLatin1Char('%');
    case CellValue::Date:
        return v.shortYear ? QStringLiteral("dd.mm.yy") : QStringLiteral("dd.mm.yyyy");
    case CellValue::Time:
        return v.hasSeconds ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    case CellValue::Text:
        break;
    }
    // Text cells get an empty format.
    return QString();
}
