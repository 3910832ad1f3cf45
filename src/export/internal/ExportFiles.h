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
