#pragma once
#include <QString>

// What a report text is as a spreadsheet value, read in the report's notation
// (blanks between thousands, decimal comma, U+2212 minus, bracketed negatives,
// dd.mm.yyyy dates). Codes with leading zeros, long digit strings (tax numbers,
// accounts) and anything ambiguous stay text.
struct CellValue {
    enum Kind { Text, Number, Percent, Date, Time };
    Kind kind = Text;
    double value = 0;     // the number; a percent as a fraction (15 % = 0.15)
    int decimals = 0;     // digits shown after the comma
    bool grouped = false; // thousands were separated
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool shortYear = false;  // dd.mm.yy
    bool hasSeconds = false; // hh:mm:ss
};

CellValue cellValueOf(const QString &text);

// The number format that shows the value as the report did, in the workbook's
// own notation ("#,##0.00", "0.0%", "dd.mm.yyyy"); empty for text.
QString cellNumberFormat(const CellValue &v);
