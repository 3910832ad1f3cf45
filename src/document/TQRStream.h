#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>

class QFile;
class QIODevice;

// The byte stream that holds a report's page store. Two ways of working, chosen
// at creation:
//  - in memory with a size limit: content up to the limit stays in memory; the
//    first write that makes it larger moves everything to a new temporary file
//    ("QRP" prefix, system temporary folder, created exclusively) which is used
//    from then on and deleted on destruction;
//  - on an existing file, opened for reading only and shared; never deleted.
// Every Read/Write/Seek runs under a re-entrant lock. Reads from a file go
// through a block cache, so reading one byte at a time costs no system call per
// byte. Read and Write report the bytes moved (-1 for a failing file write) and
// never throw; only a failing spill throws (EFCreateError).
class TQRStream
{
public:
    static constexpr quint16 soFromBeginning = 0;
    static constexpr quint16 soFromCurrent = 1;
    static constexpr quint16 soFromEnd = 2;

    explicit TQRStream(qint32 memoryLimit);
    // Read-only, shared with other readers and writers. Throws EFOpenError
    // (nothing is left open then).
    explicit TQRStream(const QString &fileName);
    ~TQRStream();

    TQRStream(const TQRStream &) = delete;
    TQRStream &operator=(const TQRStream &) = delete;

    qint32 Read(void *buf, qint32 count);
    qint32 Write(const void *buf, qint32 count);
    // origin: soFromBeginning, soFromCurrent or soFromEnd. The position never
    // goes below 0. Returns the new position (saturated to 32 bits).
    qint32 Seek(qint32 offset, quint16 origin);

    qint64 Position();
    void SetPosition(qint64 pos);
    qint64 Size();

    // Copies the whole content from offset 0 in blocks of 10240 bytes; the
    // position is then at the end. False when the target took fewer bytes.
    bool CopyTo(QIODevice &target);
    bool CopyTo(TQRStream &target);

    // Cuts the content to size bytes (not beyond the current size). Used to
    // take back a page record that could not be written completely.
    bool Truncate(qint64 size);

    void EnterLock() { m_lock.lock(); }
    void LeaveLock() { m_lock.unlock(); }

    bool HeldInMemory() const { return m_heldInMemory; }
    qint32 SpillLimit() const { return m_spillLimit; }
    // Name of the spill file, empty until a spill began.
    QString TempFileName() const { return m_tempFileName; }
    // The file a stream created on a file reads; empty otherwise.
    QString FileName() const { return m_fileName; }

    // True when some stream of this process holds the file (same file, also
    // through another path) open for reading. Saving onto it must fail.
    static bool IsOpenForReading(const QString &fileName);

private:
    void spill();
    void dropCache();
    qint64 fileSize() const;

    std::recursive_mutex m_lock;
    QByteArray m_memoryBuffer; // content while held in memory
    QString m_tempFileName;
    std::unique_ptr<QFile> m_spillFile; // content otherwise (spill or loaded file)
    bool m_heldInMemory = true;
    qint32 m_spillLimit = 0;
    QString m_fileName;
    bool m_registered = false;
    qint64 m_pos = 0;

    // Read cache over the file: bytes [m_cacheStart, m_cacheStart + m_cache.size()).
    QByteArray m_cache;
    qint64 m_cacheStart = 0;
};
