#pragma once
// The target files of the filters that write straight to a file.
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QString>

#include <memory>

// The error every filter reports when its output could not be written; the device
// that failed says why (a full disk, a closed pipe).
inline EFileError writeError(const QString &fileName, const QIODevice *device = nullptr)
{
    return EFWriteError(displayPath(fileName), device ? device->errorString() : QString());
}

// Starts the file (a temporary beside it until closeTargetFile) into out; throws
// EFCreateError, leaving out empty.
inline void openTargetFile(std::unique_ptr<AtomicFile> &out, const QString &fileName,
                           QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    out = std::make_unique<AtomicFile>(fileName);
    if (!out->open(mode)) {
        const QString why = out->errorString();
        out.reset();
        throw EFCreateError(displayPath(fileName), why);
    }
}

// Puts the written file in place, if any (discard: throws it away, as a cancelled run
// does); any failed write, the sync or the rename shows here as a write error and the
// old file stays.
inline void closeTargetFile(std::unique_ptr<AtomicFile> &out, bool discard = false)
{
    if (!out)
        return;
    std::unique_ptr<AtomicFile> file = std::move(out);
    if (!discard)
        file->commit();
}
