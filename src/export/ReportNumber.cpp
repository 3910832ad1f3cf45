/*
 * Recognises a number written in the report's form and converts it to a double. It accepts
 * optional surrounding blanks, a minus sign (ASCII or U+2212), and integer digits, optionally in
 * groups of three split by one kind of separator. A decimal comma must be followed by at least one
 * digit. The digits are rebuilt in the C locale's form and parsed there, and *number is filled
 * only when the pointer is non-null.
 */
#include "ReportNumber.h"

#include <QLocale>

#include <cmath>

namespace
{
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isGroupSeparator(QChar c)
{
    switch (c.unicode()) {
    case 0x0020: // blank
    case 0x00A0: // no-break blank
    case 0x2009: // thin blank
    case 0x202F: // narrow no-break blank
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    return c.unicode() == 0x20 || c.unicode() == 0xA0;
}
} // namespace

bool parseReportNumber(const QString &text, ReportNumber *number)
{
    qsizetype i = 0, n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    // Only space and no-break space are trimmed; a thin blank at either end makes the text fail.
    while (n > i && isBlank(text[n - 1]))
        --n;
    if (i == n)
        return false;

    QByteArray c; // the number in the C locale's form
    if (text[i] == QLatin1Char('-') || text[i].unicode() == 0x2212) {
        c += '-';
        ++i;
    }
    // Integer part: digits, optionally in groups of three after a first group of one to three.
    const qsizetype intStart = i;
    while (i < n && isAsciiDigit(text[i]))
        c += char(text[i++].unicode());
    const qsizetype firstGroup = i - intStart;
    if (firstGroup == 0)
        return false;
    // A lone zero passes, so "0,5" parses, but "007" does not.
    if (firstGroup > 1 && text[intStart] == QLatin1Char('0'))
        return false; // 007: a code, not a number
    bool grouped = false;
    QChar separator;
    // Each group needs a separator and three digits, so the loop needs i + 3 < n. For example, "1
    // 234 567,89" becomes "1234567.89", grouped, with 2 decimals, while "12 34" leaves text unread
    // and fails.
    while (i + 3 < n && isGroupSeparator(text[i]) && isAsciiDigit(text[i + 1])) {
        // Grouping forbids a first group of four or more ("1234 567") and a first group starting
        // with zero ("0 123").
        if (firstGroup > 3 || text[intStart] == QLatin1Char('0'))
            return false;
        if (grouped && text[i] != separator)
            return false; // two kinds of separator
        separator = text[i];
        if (!(isAsciiDigit(text[i + 1]) && isAsciiDigit(text[i + 2]) && isAsciiDigit(text[i + 3])))
            return false;
        // "1 2345" fails, because its group runs past three digits.
        if (i + 4 < n && isAsciiDigit(text[i + 4]))
            return false; // a group of more than three
        c += char(text[i + 1].unicode());
        c += char(text[i + 2].unicode());
        c += char(text[i + 3].unicode());
        grouped = true;
        i += 4;
    }
    int decimals = 0;
    if (i < n && text[i] == QLatin1Char(',')) {
        ++i;
        c += '.';
        while (i < n && isAsciiDigit(text[i])) {
            c += char(text[i++].unicode());
            ++decimals;
        }
        if (decimals == 0)
            return false;
    }
    if (i != n)
        return false;

    // Digits count after the leading zeros, decimals included, so "0,000123" has 3 significant
    // digits. Text with more than 15 is refused.
    int significant = 0;
    bool leading = true;
    for (char d : c) {
        if (d < '0' || d > '9')
            continue;
        if (leading && d == '0')
            continue;
        leading = false;
        ++significant;
    }
    if (significant > 15)
        return false;

    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromLatin1(c), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    if (number) {
        // Adding 0.0 turns a parsed -0 into +0.
        number->value = v + 0.0;
        number->decimals = decimals;
        number->grouped = grouped;
    }
    return true;
}
