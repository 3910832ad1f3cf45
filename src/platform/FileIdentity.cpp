/*
 * Compares two names by the file they reach (device and inode on POSIX, canonical path ignoring
 * case on Windows) and checks a PDF by its signature and an end marker near its tail.
 */
#include "platform/FileIdentity.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#endif

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
#ifndef _WIN32
    struct stat sa, sb;
    const QByteArray na = nativePath(a), nb = nativePath(b);
    if (::stat(na.constData(), &sa) != 0 || ::stat(nb.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca.compare(cb, Qt::CaseInsensitive) == 0;
#endif
}

bool pdfFileComplete(const QString &path)
{
    QFile f;
    if (!openNativeFile(f, path, QIODevice::ReadOnly))
        return false;
    if (f.read(5) != "%PDF-")
        return false;
    const qint64 size = f.size();
    // A file under 1024 bytes is read from offset 0, so its whole body is searched for the marker.
    if (size < 16 || !f.seek(std::max<qint64>(0, size - 1024)))
        return false;
    return f.read(1024).contains("%%EOF");
}
