#pragma once
#include <QString>

// Reads a written workbook back: every member of its zip inflates to its recorded size
// and checksum, every XML part is well-formed, and its first worksheet holds `cells`
// cells. The workbook library writes each sheet through spill files whose failed writes
// (a full disk) it never notices; what it then packs is cut or has holes, which this
// finds. Returns false with why set when the file is not whole.
bool workbookComplete(const QString &file, qint64 cells, QString *why);
