#pragma once
// The target files of the filters that write straight to a file.
#include "platform/Errors.h"

#include <QFile>
#include <QString>

#include <memory>

// The error every filter reports when its output could not be written.
inline EFileError writeError(const QString &fileName)
{
    return EFileError(QStringLiteral("Ошибка записи (Write error) %1").arg(fileName));
}

// Creates (truncates) the file for writing into out; throws EFCreateError, leaving out empty.
inline void openTargetFile(std::unique_ptr<QFile> &out, const QString &fileName)
{
    out = std::make_unique<QFile>(fileName);
    if (fileName.isEmpty() || !out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.reset();
        throw EFCreateError(fileName);
    }
}

// Closes and releases the file, if any; a failed buffered write shows here as a write error.
inline void closeTargetFile(std::unique_ptr<QFile> &out, const QString &fileName)
{
    if (!out)
        return;
    out->close();
    const bool failed = out->error() != QFileDevice::NoError;
    out.reset();
    if (failed)
        throw writeError(fileName);
}

// ---------------------------------------------------------------------------
// Exports of report files by format name, as scripts ask for them (qrpconv export).

#include "export/TQRExportFilter.h"

#include <QStringList>

// The file-name suffix of a format's output (html -> htm, emf keeps emf, ...).
QString exportFileSuffix(const QString &format);

// The output names for several inputs exported into one folder: each input's base
// name with the suffix, made unique within the list.
QStringList exportTargetsInFolder(const QStringList &inputs, const QString &folder,
                                  const QString &suffix);

struct FileExportOutcome {
    bool ok = false;           // written completely, every page read
    QStringList messages;      // errors and notices, one line each, for the user
    QList<int> unreadablePages;
};

// Loads input and exports it to target in format (a name of createFilterForFormat).
// Refuses (without writing) when target is the input itself. Catches every error
// into the outcome.
FileExportOutcome exportReportFile(const QString &input, const QString &target, const QString &format,
                                   TextEncoding encoding = TextEncoding::Cp1251);
