/*
 * Holds a report's bytes in one of two places. Most streams keep a QByteArray until a write pushes
 * it past the spill limit, then move it to a temporary file. A stream built on an existing file
 * only reads it, and that file's name is entered in a process-wide list that IsOpenForReading
 * checks. File reads go through one cached block, and any write that overlaps the block drops it.
 * Every public call takes the recursive lock, so CopyTo can hold it while copyFromStart calls Read
 * and SetPosition.
 */
#include "TQRStream.h"

#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
// Size of the read cache block (65536 bytes); reads of at least this size skip the cache.
constexpr qint64 kCacheBlock = 64 * 1024;
constexpr qint64 kCopyBlock = 10240;

// Files held open for reading by streams of this process (one entry per stream).
std::mutex g_openMutex;
// One entry per file stream, so two streams on the same path give two equal entries.
std::vector<QString> g_openFiles;

// Positions are 64-bit, but Seek reports 32 bits: a position of 3 GiB reads as 2147483647.
qint32 saturate32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, 0, INT_MAX));
}
} // namespace

// Write spills once the buffer is larger than memoryLimit, so with a limit of 0 the first
// non-empty write spills.
TQRStream::TQRStream(qint32 memoryLimit) : m_heldInMemory(true), m_spillLimit(memoryLimit) {}

TQRStream::TQRStream(const QString &fileName) : m_heldInMemory(false), m_spillLimit(0)
{
    // Only regular files: a directory or a device is no report file, and a FIFO
    // would block the open.
    if (!isRegularFile(fileName))
        throw EFOpenError(displayPath(fileName));
    // Held in a unique_ptr, so a failing open below frees the file object before throwing.
    auto f = std::make_unique<QFile>();
    if (!openNativeFile(*f, fileName, QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFOpenError(displayPath(fileName));
    m_spillFile = std::move(f);
    m_fileName = fileName;
    // Registered only after a successful open, so a constructor that throws leaves no entry.
    std::lock_guard g(g_openMutex);
    g_openFiles.push_back(fileName);
    m_registered = true;
}

TQRStream::~TQRStream()
{
    // Taking the lock keeps a Read or Write on another thread away from the file while it is
    // closed.
    std::lock_guard g(m_lock);
    m_memoryBuffer.clear();
    if (m_spillFile) {
        m_spillFile->close();
        m_spillFile.reset();
    }
    // An empty name deletes nothing, so a loaded report file is never deleted.
    if (!m_tempFileName.isEmpty())
        QFile::remove(m_tempFileName);
    if (m_registered) {
        std::lock_guard og(g_openMutex);
        // Only the first matching entry is erased, so another stream on the same file stays
        // registered.
        auto it = std::find(g_openFiles.begin(), g_openFiles.end(), m_fileName);
        if (it != g_openFiles.end())
            g_openFiles.erase(it);
    }
}

bool TQRStream::IsOpenForReading(const QString &fileName)
{
    // equivalent compares file identity, so another path to the same file matches. The error_code
    // form does not throw, so a path that cannot be compared counts as no match.
    const std::filesystem::path target = fsPath(fileName);
    std::lock_guard g(g_openMutex);
    for (const QString &open : g_openFiles) {
        std::error_code ec;
        if (std::filesystem::equivalent(target, fsPath(open), ec))
            return true;
    }
    return false;
}

qint64 TQRStream::fileSize() const
{
    return m_spillFile ? m_spillFile->size() : 0;
}

void TQRStream::dropCache()
{
    m_cache.clear();
    m_cacheStart = 0;
}

qint32 TQRStream::Read(void *buf, qint32 count)
{
    std::lock_guard g(m_lock);
    if (count <= 0)
        return 0;
    char *out = static_cast<char *>(buf);
    if (m_heldInMemory) {
        // A position beyond the buffer end gives 0 bytes, not an error.
        const qint64 avail = qint64(m_memoryBuffer.size()) - m_pos;
        if (avail <= 0)
            return 0;
        const qint64 n = std::min<qint64>(avail, count);
        std::memcpy(out, m_memoryBuffer.constData() + m_pos, size_t(n));
        m_pos += n;
        return qint32(n);
    }
    qint64 done = 0;
    while (done < count) {
        const qint64 cacheEnd = m_cacheStart + m_cache.size();
        // Serve as much as possible from the cached block before touching the file.
        if (m_pos >= m_cacheStart && m_pos < cacheEnd) {
            const qint64 n = std::min<qint64>(cacheEnd - m_pos, count - done);
            std::memcpy(out + done, m_cache.constData() + (m_pos - m_cacheStart), size_t(n));
            m_pos += n;
            done += n;
            continue;
        }
        // For example, 100000 bytes asked at an uncached position are read straight from the file.
        const qint64 want = count - done;
        if (want >= kCacheBlock) {
            // Large reads go straight into the caller's buffer.
            if (!m_spillFile->seek(m_pos))
                break;
            const qint64 n = m_spillFile->read(out + done, want);
            if (n <= 0)
                break;
            m_pos += n;
            done += n;
            if (n < want)
                break;
            continue;
        }
        // Walking a chain backwards reads just before the cached block: take
        // the block that ends there instead of one starting at the position.
        qint64 blockStart = m_pos;
        // With the cache at 131072 and a read at 100000, blockStart becomes 65536, so the new
        // block ends where the old one began. Near the file start it clamps to 0.
        if (!m_cache.isEmpty() && m_pos < m_cacheStart && m_pos >= m_cacheStart - kCacheBlock)
            blockStart = std::max<qint64>(0, m_cacheStart - kCacheBlock);
        m_cache.resize(kCacheBlock);
        if (!m_spillFile->seek(blockStart)) {
            dropCache();
            break;
        }
        const qint64 n = m_spillFile->read(m_cache.data(), kCacheBlock);
        if (n <= 0) {
            dropCache();
            break;
        }
        m_cache.resize(n);
        m_cacheStart = blockStart;
        // Without this break the loop would refill the same block forever.
        if (m_pos >= blockStart + n)
            break; // the file ends before the position
    }
    return qint32(done);
}

qint32 TQRStream::Write(const void *buf, qint32 count)
{
    std::lock_guard g(m_lock);
    if (count <= 0)
        return 0;
    if (!m_heldInMemory) {
        // A loaded report has a file name but no temporary name. After a spill m_fileName stays
        // empty, so writes go on.
        if (m_fileName.size() && m_tempFileName.isEmpty())
            return -1; // a loaded report file is read-only
        // Keep the read cache coherent with what is written.
        const qint64 cacheEnd = m_cacheStart + m_cache.size();
        // True when the written range [m_pos, m_pos+count) overlaps the cached range.
        if (m_pos < cacheEnd && m_pos + count > m_cacheStart)
            dropCache();
        if (!m_spillFile->seek(m_pos))
            return -1;
        const qint64 n = m_spillFile->write(static_cast<const char *>(buf), count);
        if (n < 0)
            return -1;
        m_pos += n;
        return qint32(n);
    }
    const qint64 end = m_pos + count;
    // QByteArray sizes are int, so content beyond INT_MAX bytes is refused.
    if (end > INT_MAX)
        return -1;
    // Writing past the end fills the gap with zeros: at position 10 with 4 bytes held, 6 zero
    // bytes are added.
    if (m_pos > m_memoryBuffer.size())
        m_memoryBuffer.append(QByteArray(int(m_pos - m_memoryBuffer.size()), '\0'));
    if (end > m_memoryBuffer.size())
        m_memoryBuffer.resize(int(end));
    std::memcpy(m_memoryBuffer.data() + m_pos, buf, size_t(count));
    m_pos = end;
    // If spill throws, the bytes are already in the buffer and the position has moved on; the
    // stream stays in memory.
    if (m_memoryBuffer.size() > m_spillLimit)
        spill();
    return count;
}

void TQRStream::spill()
{
    // The system creates the file exclusively under a fresh name.
    QString name;
    {
        // The inner scope closes tmp. setAutoRemove(false) keeps the file so it can be reopened by
        // name below.
        QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/QRPXXXXXX"));
        tmp.setAutoRemove(false);
        if (!tmp.open())
            throw EFCreateError(QDir(QDir::tempPath()).filePath(QStringLiteral("QRP")));
        name = tmp.fileName();
    }
    m_tempFileName = name;
    auto f = std::make_unique<QFile>(name);
    bool ok = f->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered);
    if (ok) {
        const qint64 size = m_memoryBuffer.size();
        ok = f->write(m_memoryBuffer.constData(), size) == size;
    }
    if (!ok) {
        // Leave nothing behind: the next write over the limit tries a new name.
        f->close();
        QFile::remove(name);
        throw EFCreateError(name);
    }
    m_spillFile = std::move(f);
    // The position is kept, so the next call goes on at the same offset in the file.
    m_memoryBuffer = QByteArray();
    m_heldInMemory = false;
    dropCache();
}

qint32 TQRStream::Seek(qint32 offset, quint16 origin)
{
    std::lock_guard g(m_lock);
    qint64 base = 0;
    switch (origin) {
    case soFromBeginning:
        base = 0;
        break;
    case soFromCurrent:
        base = m_pos;
        break;
    case soFromEnd:
        base = m_heldInMemory ? m_memoryBuffer.size() : fileSize();
        break;
    default:
        // An unknown origin leaves the position unchanged and reports it.
        return saturate32(m_pos);
    }
    // For example, Seek(-10, soFromCurrent) at position 4 gives 0.
    m_pos = std::max<qint64>(0, base + offset);
    return saturate32(m_pos);
}

qint64 TQRStream::Position()
{
    std::lock_guard g(m_lock);
    return m_pos;
}

void TQRStream::SetPosition(qint64 pos)
{
    std::lock_guard g(m_lock);
    m_pos = std::max<qint64>(0, pos);
}

qint64 TQRStream::Size()
{
    std::lock_guard g(m_lock);
    return m_heldInMemory ? m_memoryBuffer.size() : fileSize();
}

bool TQRStream::Truncate(qint64 size)
{
    std::lock_guard g(m_lock);
    if (size < 0)
        return false;
    if (m_heldInMemory) {
        // A size larger than the content changes nothing and still succeeds.
        if (size < m_memoryBuffer.size())
            m_memoryBuffer.truncate(int(size));
        return true;
    }
    if (m_tempFileName.isEmpty())
        return false; // a loaded file is never changed
    dropCache();
    // A size at or beyond the file end needs no resize.
    return size >= fileSize() || m_spillFile->resize(size);
}

// The whole source from its start, block by block, into write(data, n), which
// returns how much it took; false as soon as a block is not taken whole.
template <class WriteBlock> static bool copyFromStart(TQRStream &source, WriteBlock write)
{
    source.SetPosition(0);
    QByteArray buf(int(kCopyBlock), Qt::Uninitialized);
    for (;;) {
        const qint32 n = source.Read(buf.data(), qint32(kCopyBlock));
        // Read returns 0 at the end, which ends the copy successfully.
        if (n <= 0)
            return true;
        if (write(buf.constData(), n) != n)
            return false;
    }
}

bool TQRStream::CopyTo(QIODevice &target)
{
    std::lock_guard g(m_lock);
    // The recursive lock lets Read and SetPosition inside copyFromStart lock again on this thread.
    // A write result of -1 never equals n.
    return copyFromStart(*this, [&](const char *data, qint32 n) { return target.write(data, n); });
}

bool TQRStream::CopyTo(TQRStream &target)
{
    // Copying onto itself is refused because source and target would share one position.
    if (&target == this)
        return false;
    std::lock_guard g(m_lock);
    // Only the source lock is held here; target.Write takes the target's own lock.
    return copyFromStart(*this, [&](const char *data, qint32 n) { return target.Write(data, n); });
}
