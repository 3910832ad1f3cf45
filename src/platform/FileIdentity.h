#pragma once
#include <QString>

// True when both names reach the same existing file: the same path, a symbolic
// link to it or (where the system has them) a hard link. Writing one would
// destroy the other.
bool sameFile(const QString &a, const QString &b);

// True when the file at path is a whole PDF: it starts with the PDF signature and
// its last kilobyte holds the end-of-file marker. A write cut short (full disk)
// leaves no marker.
bool pdfFileComplete(const QString &path);
