#include "AtomicFile.h"

#include "Errors.h"
#include "NativePath.h"

#include <QFile>

#include <atomic>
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
    m_finalPath = target;
    struct stat st {
    };
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A pipe or a device: nothing to replace, the bytes go straight to it.
        m_direct = true;
        int fd;
        do
            fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        m_fd = fd;
    } else if (exists && ::access(target.constData(), W_OK) != 0) {
        m_fd = -1; // a file the user may not change is not replaced either
    } else {
        struct stat lst {
        };
        if (::lstat(target.constData(), &lst) == 0 && S_ISLNK(lst.st_mode) && exists) {
            if (char *real = ::realpath(target.constData(), nullptr)) {
                m_finalPath = QByteArray(real);
                std::free(real);
            }
        }
        const QByteArray dir = dirOf(m_finalPath);
        QByteArray base = m_finalPath.mid(m_finalPath.lastIndexOf('/') + 1);
        if (base.size() > 100)
            base.truncate(100); // room for the suffix within the longest name
        QByteArray templ = dir + "/." + base + ".XXXXXX";
        m_fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (m_fd >= 0) {
            m_tempPath = templ;
            m_slot = armSlot(m_tempPath);
            // A replaced file keeps its permissions; a new one gets the usual ones.
            ::fchmod(m_fd, exists ? (st.st_mode & 07777) : newFileMode());
        }
    }
#endif
    if (m_fd < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        m_tempPath.clear();
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

void AtomicFile::create(OpenMode mode)
{
    if (!open(mode))
        throw EFCreateError(displayPath(m_target));
}

QString AtomicFile::tempFileName() const
{
    if (m_fd < 0)
        return QString();
    const QByteArray name = m_direct ? m_finalPath : m_tempPath;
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
        throw EFWriteError(displayPath(m_target));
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
