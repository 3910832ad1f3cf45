#pragma once
#include <QFile>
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
#ifdef _WIN32
    const std::filesystem::path p(path.toStdWString());
#else
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
#endif
    return std::filesystem::is_regular_file(p, ec);
}
