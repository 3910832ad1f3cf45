#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

// What tells a file apart from its earlier self without reading it: a re-check of
// an archive compares these only. Paths are the system's bytes (names from Windows
// archives are not UTF-8, and Qt's decoding of them is lossy).
struct FileStamp {
    qint64 size = 0;
    qint64 mtimeNs = 0; // modification time, nanoseconds since the epoch
    qint64 inode = 0;   // 0 where the system has none
    bool operator==(const FileStamp &o) const = default;
};

// False when path does not name a regular file (through symbolic links).
bool statRegularFile(const QByteArray &path, FileStamp *stamp);
bool isDirectoryPath(const QByteArray &path);
// The absolute, cleaned form of path (symbolic links kept).
QByteArray absolutePathBytes(const QByteArray &path);
// The real path: absolute, every symbolic link and . or .. resolved; empty when the file
// cannot be reached.
QByteArray canonicalPathBytes(const QByteArray &path);

// Calls found(path, link) for every entry below dir that is not a folder (subfolders are
// walked too): regular files, and also links, FIFOs and devices, so that a caller can tell
// what it cannot read; link: the entry is a symbolic link (to a file, or broken). Symbolic
// links to folders are not followed, so no walk goes round for ever. An unreadable folder
// goes to failed(path, reason) and the walk goes on.
void walkFiles(const QByteArray &dir, const std::function<void(const QByteArray &, bool link)> &found,
               const std::function<void(const QByteArray &, const QString &)> &failed);

// A name Qt's file classes can open for the file at path: the path itself when it
// survives Qt's decoding, otherwise (Linux) /proc/self/fd/N of a descriptor this
// object holds open. Empty when the file cannot be opened.
class ReadablePath
{
public:
    explicit ReadablePath(const QByteArray &path);
    ~ReadablePath();
    ReadablePath(const ReadablePath &) = delete;
    ReadablePath &operator=(const ReadablePath &) = delete;
    const QString &name() const { return m_name; }

private:
    int m_fd = -1;
    QString m_name;
};
