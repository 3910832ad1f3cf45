/*
 * Maps the system's path bytes to QString and back without loss on POSIX: valid UTF-8 decodes
 * normally, and each byte outside valid UTF-8 becomes one character in U+DC80..U+DCFF that
 * nativePath turns back into that byte. On Windows plain UTF-8 and wide strings are used. The file
 * helpers build on this pair: openNativeFile lets QFile open names without escapes and opens
 * escaped ones with open(2) before handing the descriptor over, and the existence, folder and
 * absolute-path checks go through std::filesystem paths built from the same bytes.
 */
#include "NativePath.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF carry the bytes 0x80..0xFF

bool isEscape(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
int utf8Sequence(const unsigned char *s, qsizetype i, qsizetype n)
{
    const unsigned char b = s[i];
    int len;
    char32_t cp;
    if (b < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so the two-byte range starts
    // at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid, so its lead byte is escaped alone.
    if (i + len > n)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}
} // namespace

#ifdef _WIN32
QByteArray nativePath(const QString &path)
{
    return path.toUtf8();
}
QString pathFromNative(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}
std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}
QString pathFromFs(const std::filesystem::path &path)
{
    return QString::fromStdWString(path.wstring());
}
#else
QByteArray nativePath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size() * 2);
    const char16_t *s = reinterpret_cast<const char16_t *>(path.utf16());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (isEscape(c)) {
            // An escape goes back to its byte: U+DC80 gives 0x80, U+DCFF gives 0xFF.
            out.append(char(c - kEscapeBase));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            out.append(QString(reinterpret_cast<const QChar *>(s + i), 2).toUtf8());
            ++i;
        } else {
            out.append(QString(QChar(c)).toUtf8());
        }
    }
    return out;
}

QString pathFromNative(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const int len = utf8Sequence(s, i, n);
        // Each invalid byte is escaped and decoding resumes at the next byte, so the bytes a,
        // 0xFF, b give a, U+DCFF, b.
        if (len == 0) {
            out.append(QChar(char16_t(kEscapeBase + s[i])));
            ++i;
            continue;
        }
        if (len == 1)
            out.append(QChar(char16_t(s[i])));
        else
            out.append(QString::fromUtf8(reinterpret_cast<const char *>(s + i), len));
        i += len;
    }
    return out;
}

std::filesystem::path fsPath(const QString &path)
{
    const QByteArray b = nativePath(path);
    return std::filesystem::path(std::string(b.constData(), size_t(b.size())));
}

QString pathFromFs(const std::filesystem::path &path)
{
    const std::string &s = path.native();
    return pathFromNative(QByteArray(s.data(), qsizetype(s.size())));
}
#endif

bool hasForeignBytes(const QString &path)
{
    for (QChar c : path)
        if (isEscape(c.unicode()))
            return true;
    return false;
}

// Escapes become U+FFFD for showing, so the result cannot be turned back into the path's bytes.
QString displayPath(const QString &path)
{
    if (!hasForeignBytes(path))
        return path;
    QString out = path;
    for (QChar &c : out)
        if (isEscape(c.unicode()))
            c = QChar(QChar::ReplacementCharacter);
    return out;
}

QStringList argumentsFromNative(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << pathFromNative(QByteArray(argv[i]));
    return args;
}

bool openNativeFile(QFile &f, const QString &path, int openMode, QString *error)
{
    const auto mode = QIODevice::OpenMode(openMode);
#ifdef _WIN32
    f.setFileName(path);
    const bool ok = f.open(mode);
    if (!ok && error)
        *error = f.errorString();
    return ok;
#else
    // Names without escapes are opened by QFile itself; only escaped ones need their raw bytes.
    if (!hasForeignBytes(path)) {
        f.setFileName(path);
        const bool ok = f.open(mode);
        if (!ok && error)
            *error = f.errorString();
        return ok;
    }
    int flags = O_CLOEXEC;
    // ReadWrite is tested first because it contains the WriteOnly bit; both create the file when
    // it is missing.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const QByteArray name = nativePath(path);
    int fd;
    // The open is retried while a signal interrupts it; the process umask reduces 0666.
    do
        fd = ::open(name.constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // On success QFile owns the descriptor and closes it; when QFile refuses it, it is closed
    // here.
    if (!f.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = f.errorString();
        ::close(fd);
        return false;
    }
    return true;
#endif
}

bool readNativeFile(const QString &path, QByteArray *bytes, qint64 maxBytes, QString *error)
{
    QFile f;
    if (!openNativeFile(f, path, QIODevice::ReadOnly, error))
        return false;
    *bytes = f.read(maxBytes);
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool nativeExists(const QString &path)
{
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::exists(fsPath(path), ec);
}

bool nativeIsDir(const QString &path)
{
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(fsPath(path), ec);
}

QString nativeAbsolutePath(const QString &path)
{
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(fsPath(path), ec);
    // When the absolute form fails, the given path comes back unnormalized.
    return pathFromFs(ec ? fsPath(path) : abs.lexically_normal());
}

QString nativeFileName(const QString &path)
{
    // Splits at the last '/' only: "/a/b.txt" gives "b.txt", and a name without '/' is returned
    // whole.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString nativeDirName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "b.txt" gives ".", "/b.txt" gives "/", "/a/b.txt" gives "/a".
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}
