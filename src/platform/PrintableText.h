#pragma once
#include <QString>

// Text from a report, or a file name, made safe to print on a terminal: every control
// character (C0 including TAB and LF, DEL, C1, and the line and paragraph separators
// U+2028/U+2029) is shown as a backslash escape, \x1b for ESC, \x0a for LF, \u2028 ...;
// so a line stays one line and nothing in it can move the cursor, retitle the terminal
// or erase what is shown. Everything else, a backslash too, stays as it is.
QString printableText(const QString &text);
