/*
 * Reads file facts by raw path bytes: stamps, folder tests, absolute and canonical forms, a
 * name-sorted recursive walk, and a Qt-openable name for paths Qt cannot decode. On Windows the
 * bytes are taken as UTF-8 and passed on as wide paths; elsewhere they go to the system unchanged.
 * Failures come back as false, empty bytes or a call to failed().
 */
#include "platform/FileStamp.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{
fs::path toPath(const QByteArray &bytes)
{
#ifdef _WIN32
    return fs::path(QString::fromUtf8(bytes).toStdWString());
#else
    return fs::path(bytes.toStdString());
#endif
}
QByteArray fromPath(const fs::path &p)
{
#ifdef _WIN32
    return QString::fromStdWString(p.wstring()).toUtf8();
#else
    return QByteArray::fromStdString(p.native());
#endif
}
} // namespace

bool statRegularFile(const QByteArray &path, FileStamp *stamp)
{
#ifndef _WIN32
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->size = st.st_size;
    // Seconds and nanoseconds join into one count, e.g. 2 s and 5 ns give 2000000005.
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->inode = qint64(st.st_ino);
    return true;
#else
    std::error_code ec;
    const fs::path p = toPath(path);
    if (!fs::is_regular_file(p, ec))
        return false;
    stamp->size = qint64(fs::file_size(p, ec));
    stamp->mtimeNs = qint64(fs::last_write_time(p, ec).time_since_epoch().count());
    // With no inode to compare, any error from the size or time query makes the result false.
    stamp->inode = 0;
    return !ec;
#endif
}

bool isDirectoryPath(const QByteArray &path)
{
    std::error_code ec;
    return fs::is_directory(toPath(path), ec);
}

QByteArray absolutePathBytes(const QByteArray &path)
{
    std::error_code ec;
    fs::path p = fs::absolute(toPath(path), ec);
    // When no absolute form can be built, the path as given is only normalized.
    if (ec)
        p = toPath(path);
    QByteArray out = fromPath(p.lexically_normal());
    // Trailing slashes left by normalization go, except a lone root slash: "/a/b/" becomes "/a/b".
    while (out.size() > 1 && out.endsWith('/'))
        out.chop(1);
    return out;
}

QByteArray canonicalPathBytes(const QByteArray &path)
{
    std::error_code ec;
    const fs::path p = fs::canonical(toPath(path), ec);
    return ec ? QByteArray() : fromPath(p);
}

void walkFiles(const QByteArray &dir, const std::function<void(const QByteArray &, bool link)> &found,
               const std::function<void(const QByteArray &, const QString &)> &failed)
{
    std::error_code ec;
    fs::directory_iterator it(toPath(dir), ec);
    if (ec) {
        failed(dir, QString::fromLocal8Bit(ec.message()));
        return;
    }
    // Name order, so runs and their messages come out the same each time.
    struct Entry {
        QByteArray path;
        bool folder, link;
        bool operator<(const Entry &o) const { return path < o.path; }
    };
    std::vector<Entry> entries;
    // A link is tested without following it; a link that reaches a folder is neither walked nor
    // reported, while other links, broken ones included, go to found with link set.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        const bool link = it->is_symlink(typeEc);
        if (!link && it->is_directory(typeEc))
            entries.push_back({fromPath(it->path()), true, false});
        else if (!link || !it->is_directory(typeEc))
            entries.push_back({fromPath(it->path()), false, link});
    }
    // An error partway reports the folder, and the entries gathered before it are still walked.
    if (ec)
        failed(dir, QString::fromLocal8Bit(ec.message()));
    std::sort(entries.begin(), entries.end());
    for (const Entry &e : entries) {
        if (e.folder)
            walkFiles(e.path, found, failed);
        else
            found(e.path, e.link);
    }
}

ReadablePath::ReadablePath(const QByteArray &path)
{
    const QString decoded = QFile::decodeName(path);
    // A name survives when encoding its decoded form gives back the same bytes; otherwise on Linux
    // the descriptor opened here names the file until destruction.
    if (QFile::encodeName(decoded) == path) {
        m_name = decoded;
        return;
    }
#ifndef _WIN32
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0)
        m_name = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
#endif
}

ReadablePath::~ReadablePath()
{
#ifndef _WIN32
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}
