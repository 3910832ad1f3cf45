#pragma once
// Folder listings by the system's bytes (QDir cannot spell names that are not UTF-8).
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace testutil
{
// Every entry of a folder, hidden ones too, as raw names, sorted.
inline QList<QByteArray> rawEntries(const QByteArray &dir)
{
    QList<QByteArray> names;
    if (DIR *d = ::opendir(dir.constData())) {
        while (dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace testutil
