#pragma once
#include <QString>

// A number as the reports write it: an optional minus, digits with a blank, no-break
// blank or thin blank between groups of three, a decimal comma.
struct ReportNumber {
    double value = 0;
    int decimals = 0;     // digits after the comma
    bool grouped = false; // thousands were separated
};

// Reads text as such a number, the same on every machine whatever its locale.
// Only unambiguous texts are numbers: no leading zero before other digits, no
// exponent, no point, one kind of group separator in groups of exactly three, at
// most 15 significant digits (more would not survive as a double). Blanks around
// the text are ignored. False otherwise.
bool parseReportNumber(const QString &text, ReportNumber *number);
