#pragma once
#include "platform/NativePath.h"

#include <QString>

#include <filesystem>
#include <system_error>

// True when path names a regular file (through symbolic links). QFileInfo::isFile()
// says yes to FIFOs and devices, whose open would block or whose reading never ends.
inline bool isRegularFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(fsPath(path), ec);
}
