#include "AtomicFile.h"

#include "Errors.h"
#include "NativePath.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <filesystem>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// Temporaries the signal handler removes. Fixed storage, so the handler reads it
// without allocating or locking (only unlink and sigaction: async-signal-safe).
constexpr int kSlots = 512;
constexpr size_t kPathMax = 4096;
struct Slot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 armed
    char path[kPathMax];
};
Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM,
#ifndef _WIN32
                            SIGHUP, SIGPIPE
#endif
};
#ifndef _WIN32
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
#endif

void removeTemporaries()
{
    for (Slot &s : g_slots)
        if (s.state.load(std::memory_order_acquire) == 2)
            ::unlink(s.path);
}

#ifndef _WIN32
void onSignal(int sig)
{
    const int saved = errno;
    removeTemporaries();
    // Die of the signal as the program would have without us.
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        if (kSignals[i] == sig)
            ::sigaction(sig, &g_previous[i], nullptr);
    errno = saved;
    ::raise(sig);
}
#endif

void installHandlers()
{
#ifndef _WIN32
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
            struct sigaction old {
            };
            if (::sigaction(kSignals[i], nullptr, &old) != 0)
                continue;
            // A program that ignores or handles the signal itself keeps doing so.
            if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            g_previous[i] = old;
            struct sigaction sa {
            };
            sa.sa_handler = onSignal;
            sigemptyset(&sa.sa_mask);
            for (int other : kSignals)
                sigaddset(&sa.sa_mask, other);
            sa.sa_flags = 0;
            ::sigaction(kSignals[i], &sa, nullptr);
        }
    });
#endif
}

int armSlot(const QByteArray &path)
{
    if (size_t(path.size()) >= kPathMax)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].path, path.constData(), size_t(path.size()) + 1);
            g_slots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1; // removed on failure, but not on a signal
}

void disarmSlot(int &slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(0, std::memory_order_release);
    slot = -1;
}

// The test seam: writes left until one fails (0 = none), and whether the close fails.
std::atomic<int> g_failWriteIn{0};
std::atomic<bool> g_failClose{false};
void readFaultEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray v = qgetenv("QRP_TEST_FAIL_WRITE");
        if (v == "close")
            g_failClose = true;
        else if (v.toInt() > 0)
            g_failWriteIn = v.toInt();
    });
}
bool injectedWriteFault()
{
    int n = g_failWriteIn.load();
    while (n > 0) {
        if (g_failWriteIn.compare_exchange_weak(n, n - 1))
            return n == 1;
    }
    return false;
}

#ifndef _WIN32
mode_t newFileMode()
{
    static mode_t mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

QByteArray dirOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Whose descriptor path names through a process's fd folder (/proc/self/fd/N, /dev/fd/N,
// /proc/thread-self/fd/N, /proc/PID/fd/N): 1 = one of ours (*fd), 2 = another process's,
// 0 = the path is no such name.
int descriptorName(const QByteArray &path, int *fd)
{
    const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
    bool number = false;
    *fd = base.toInt(&number);
    if (!number || *fd < 0 || !std::isdigit(static_cast<unsigned char>(base.front())))
        return 0;
    char *real = ::realpath(dirOf(path).constData(), nullptr);
    if (!real)
        return 0;
    const QByteArray folder(real);
    std::free(real);
    const QList<QByteArray> parts = folder.split('/'); // "", "proc", PID, ["task", TID,] "fd"
    if (parts.size() < 4 || parts[1] != "proc" || parts.last() != "fd" ||
        !(parts.size() == 4 || (parts.size() == 6 && parts[3] == "task")))
        return 0;
    return parts[2] == QByteArray::number(::getpid()) ? 1 : 2;
}

struct Target {
    QByteArray path;      // what to replace or create, links followed
    int descriptor = -1;  // one of our own descriptors the name reaches
    bool foreign = false; // another process's descriptor, reached by name
    bool exists = false;
    struct stat st {
    };
};

// Follows the links of path one at a time (one to a file not there yet too, so that the
// link stays and the file it names is made), stopping at a descriptor reached by name:
// such a link names an open file, whose own name may be gone or reused. 0 or an errno.
int resolveTarget(const QByteArray &path, Target *out)
{
    QByteArray p = path;
    for (int hop = 0; hop < 40; ++hop) {
        out->path = p;
        int fd = -1;
        switch (descriptorName(p, &fd)) {
        case 1:
            if (::fcntl(fd, F_GETFD) == -1)
                return EBADF;
            out->descriptor = fd;
            return 0;
        case 2:
            out->foreign = true;
            if (::stat(p.constData(), &out->st) != 0)
                return errno;
            out->exists = true;
            return 0;
        default:
            break;
        }
        struct stat lst {
        };
        if (::lstat(p.constData(), &lst) != 0)
            return errno == ENOENT ? 0 : errno; // made where the name says
        if (!S_ISLNK(lst.st_mode)) {
            out->exists = true;
            out->st = lst;
            return 0;
        }
        QByteArray link(4096, '\0');
        const auto n = ::readlink(p.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return errno;
        if (n >= link.size())
            return ENAMETOOLONG;
        link.truncate(n);
        p = link.startsWith('/') ? link : dirOf(p) + '/' + link;
    }
    return ELOOP;
}

// May a file at path with that status be renamed over by us? Not in a folder with the
// sticky bit, unless we own the file or the folder (or are the superuser).
bool mayReplace(const QByteArray &path, const struct stat &st)
{
    struct stat dir {
    };
    if (::stat(dirOf(path).constData(), &dir) != 0 || !(dir.st_mode & S_ISVTX))
        return true;
    const uid_t me = ::geteuid();
    return me == 0 || st.st_uid == me || dir.st_uid == me;
}
#endif
} // namespace

AtomicFile::AtomicFile(const QString &target, QObject *parent) : QIODevice(parent), m_target(target) {}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0 || !m_tempPath.isEmpty())
        discard();
}

void AtomicFile::failNthWrite(int n)
{
    readFaultEnvironment();
    g_failWriteIn = n;
}

void AtomicFile::failClose(bool fail)
{
    readFaultEnvironment();
    g_failClose = fail;
}

bool AtomicFile::open(OpenMode mode)
{
    if (isOpen()) {
        setErrorString(QStringLiteral("already open"));
        return false;
    }
    readFaultEnvironment();
    installHandlers();
    m_failed = false;
    m_errno = 0;
    m_direct = false;
    m_reason.clear();
    m_tempPath.clear();
    const QByteArray target = nativePath(m_target);
    if (target.isEmpty()) {
        setErrorString(QString::fromLocal8Bit(std::strerror(ENOENT)));
        return false;
    }
#ifdef _WIN32
    m_finalPath = target;
    m_tempPath = target + ".tmp";
    m_fd = ::_open(m_tempPath.constData(), _O_BINARY | _O_CREAT | _O_TRUNC | _O_RDWR, 0666);
#else
    Target where;
    int err = resolveTarget(target, &where);
    m_finalPath = where.path;
    if (err == 0 && where.descriptor >= 0) {
        // One of our own descriptors reached by name (/dev/stdout, /proc/self/fd/N): written
        // where the shell opened it, at its offset, appending when it appends.
        m_direct = true;
        m_fd = ::fcntl(where.descriptor, F_DUPFD_CLOEXEC, 3);
        err = m_fd < 0 ? errno : 0;
    } else if (err == 0 && where.exists && (where.foreign || !S_ISREG(where.st.st_mode))) {
        // A pipe or a device: nothing to replace, the bytes go straight to it; so does
        // another program's open file, emptied first as a shell's redirection would.
        m_direct = true;
        const int flags = O_WRONLY | O_CLOEXEC | (S_ISREG(where.st.st_mode) ? O_TRUNC : 0);
        int fd;
        do
            fd = ::open(m_finalPath.constData(), flags);
        while (fd < 0 && errno == EINTR);
        m_fd = fd;
        err = fd < 0 ? errno : 0;
    } else if (err == 0 && where.exists && ::access(m_finalPath.constData(), W_OK) != 0) {
        err = errno; // a file the user may not change is not replaced either
    } else if (err == 0 && where.exists && !mayReplace(m_finalPath, where.st)) {
        err = EPERM;
        m_reason = QStringLiteral("only its owner may replace a file in a folder with the sticky bit");
    } else if (err == 0) {
        const QByteArray dir = dirOf(m_finalPath);
        QByteArray base = m_finalPath.mid(m_finalPath.lastIndexOf('/') + 1);
        if (base.size() > 100)
            base.truncate(100); // room for the suffix within the longest name
        // The name is registered for the signal handler before the file exists, so a
        // signal at any moment (on any thread) finds every temporary there is.
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            QByteArray name = dir + "/." + base + ".";
            for (int i = 0; i < 6; ++i)
                name += kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))];
            m_slot = armSlot(name);
            int fd;
            do
                fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                m_fd = fd;
                m_tempPath = name;
                break;
            }
            err = errno;
            disarmSlot(m_slot);
            if (err != EEXIST)
                break;
        }
        if (m_fd >= 0) {
            err = 0;
            // A replaced file keeps its owner (when we may give it: root may) and its
            // permissions; a new one gets the usual ones.
            if (where.exists && (where.st.st_uid != ::geteuid() || where.st.st_gid != ::getegid()) &&
                ::fchown(m_fd, where.st.st_uid, where.st.st_gid) != 0)
                (void)!::fchown(m_fd, uid_t(-1), where.st.st_gid);
            ::fchmod(m_fd, where.exists ? (where.st.st_mode & 07777) : newFileMode());
        }
    }
    errno = err;
#endif
    if (m_fd < 0) {
        QString why = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        if (!m_reason.isEmpty())
            why += QStringLiteral(" (") + m_reason + QLatin1Char(')');
        setErrorString(why);
        m_tempPath.clear();
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

void AtomicFile::create(OpenMode mode)
{
    if (!open(mode))
        throw EFCreateError(displayPath(m_target), errorString());
}

QString AtomicFile::tempFileName() const
{
    if (m_fd < 0 || m_direct)
        return QString();
    const QByteArray name = m_tempPath;
    if (QFile::encodeName(QFile::decodeName(name)) == name)
        return QFile::decodeName(name);
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd); // a name Qt cannot spell
}

bool AtomicFile::isSequential() const
{
    return m_direct;
}

qint64 AtomicFile::size() const
{
#ifndef _WIN32
    struct stat st {
    };
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_size;
#endif
    return QIODevice::size();
}

bool AtomicFile::seek(qint64 pos)
{
    if (m_fd < 0 || m_direct)
        return false;
#ifdef _WIN32
    if (::_lseeki64(m_fd, pos, SEEK_SET) < 0)
        return false;
#else
    if (::lseek(m_fd, off_t(pos), SEEK_SET) < 0)
        return false;
#endif
    return QIODevice::seek(pos);
}

qint64 AtomicFile::readData(char *data, qint64 maxSize)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        const auto n = ::read(m_fd, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

void AtomicFile::fail(int err)
{
    if (!m_failed) {
        m_failed = true;
        m_errno = err;
        setErrorString(QString::fromLocal8Bit(std::strerror(err)));
    }
}

qint64 AtomicFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_failed)
        return -1; // after a failed write nothing more is kept
    if (injectedWriteFault()) {
        fail(ENOSPC);
        return -1;
    }
    qint64 done = 0;
    while (done < size) {
        const auto n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return -1;
        }
        if (n == 0) {
            fail(ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}

bool AtomicFile::finish(QString *why)
{
    bool ok = !m_failed;
    int err = m_errno;
#ifndef _WIN32
    // The data on the disk before the name points to it; a pipe or a terminal has nothing to sync.
    if (ok && !m_direct && ::fsync(m_fd) != 0) {
        ok = false;
        err = errno;
    }
#endif
    if (ok && g_failClose.load()) {
        ok = false;
        err = EIO;
    }
#ifdef _WIN32
    if (::_close(m_fd) != 0 && ok) {
#else
    if (::close(m_fd) != 0 && ok && errno != EINTR) {
#endif
        ok = false;
        err = errno;
    }
    m_fd = -1;
    if (ok && !m_direct) {
#ifdef _WIN32
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(m_tempPath.toStdString()),
                                std::filesystem::path(m_finalPath.toStdString()), ec);
        if (ec) {
            ok = false;
            err = ec.value();
        }
#else
        if (::rename(m_tempPath.constData(), m_finalPath.constData()) != 0) {
            ok = false;
            err = errno;
        }
#endif
        if (ok) {
            disarmSlot(m_slot);
            m_tempPath.clear();
        }
    }
    if (!ok && why)
        *why = QString::fromLocal8Bit(std::strerror(err ? err : EIO));
    return ok;
}

void AtomicFile::removeTemp()
{
    if (m_fd >= 0) {
#ifdef _WIN32
        ::_close(m_fd);
#else
        ::close(m_fd);
#endif
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty())
        ::unlink(m_tempPath.constData());
    disarmSlot(m_slot);
    m_tempPath.clear();
}

void AtomicFile::commit()
{
    if (m_fd < 0) {
        QIODevice::close();
        throw EFWriteError(displayPath(m_target));
    }
    QString why;
    const bool ok = finish(&why);
    removeTemp();
    QIODevice::close();
    if (!ok) {
        setErrorString(why);
        throw EFWriteError(displayPath(m_target), why);
    }
}

void AtomicFile::discard()
{
    removeTemp();
    if (isOpen())
        QIODevice::close();
}

void AtomicFile::close()
{
    discard();
}

void writeFileAtomically(const QString &target, const QByteArray &bytes)
{
    AtomicFile f(target);
    f.create();
    f.write(bytes);
    f.commit();
}
