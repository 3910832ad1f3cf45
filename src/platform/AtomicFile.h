#pragma once
// Every file the product writes goes through AtomicFile: the bytes go to a new
// temporary file beside the target (same folder, so the rename cannot cross file
// systems), every write is checked as it happens (no buffer whose error a later
// call could lose), commit() syncs the data to the disk, checks the close and
// renames the temporary over the target. On any failure, on destruction without
// commit() and on SIGINT/SIGTERM/SIGHUP/SIGPIPE the temporary is removed and the
// old target stays as it was. Two writers of one target each write their own
// temporary: the last rename wins and the target is always one whole file.
//
// A target that exists and is not a regular file (a pipe, a device) cannot be
// replaced: it is written directly, still with every write checked. A name of one
// of our own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor, where the shell opened it (appending after what is there
// for >>), never by replacing the file behind it.
//
// The name may carry foreign bytes (NativePath.h); a symbolic link as the target
// is followed, so the link stays and the file it names is replaced (or made, when
// it is not there yet). A replaced file keeps its permissions and, where we may give
// it (as root), its owner and group. A file in a folder with the sticky bit that
// neither it nor the folder is ours is refused before anything is written: the
// system would refuse the rename at the end.
#include <QIODevice>
#include <QString>

#include <functional>

class AtomicFile : public QIODevice
{
    Q_OBJECT
public:
    explicit AtomicFile(const QString &target, QObject *parent = nullptr);
    ~AtomicFile() override; // discards the temporary unless committed

    // Creates the temporary (mode: WriteOnly, or ReadWrite for writers that read back);
    // false with errorString() set when it cannot be created.
    bool open(OpenMode mode) override;
    // open(), throwing EFCreateError naming the target when it fails.
    void create(OpenMode mode = WriteOnly);
    // Makes the written bytes the target's content; throws EFWriteError naming the
    // target (and removes the temporary) when any write, the sync, the close or the
    // rename failed. Closes the device either way.
    void commit();
    // Removes the temporary; the target keeps its old content.
    void discard();

    QString target() const { return m_target; }
    // A name under which Qt's own writers (QPdfWriter, QPrinter) can create the
    // temporary again and write it; commit() then takes what they wrote. Valid
    // while open; empty for a target written directly (isSequential()), which such
    // writers fill through a temporary of their own and copy.
    QString tempFileName() const;
    // True once a write failed: the rest of the output is thrown away at commit().
    bool failed() const { return m_failed; }
    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override; // = discard() unless committed

    // Test seam: the n-th write from now (1 = the next), or the close when n = 0 and
    // failClose, fails as a full disk does. Also set by QRP_TEST_FAIL_WRITE=N (and
    // QRP_TEST_FAIL_WRITE=close) in the environment, so tests can fail the real programs.
    static void failNthWrite(int n);
    static void failClose(bool fail);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(int err);
    bool finish(QString *why);
    void removeTemp();

    QString m_target;
    QByteArray m_finalPath; // the target's bytes after following links
    QByteArray m_tempPath;  // empty when writing the target directly
    int m_fd = -1;
    int m_slot = -1; // in the signal handler's list of temporaries
    bool m_failed = false;
    bool m_direct = false;
    int m_errno = 0;
    QString m_reason; // what the system's error alone does not say
};

// Writes the whole of bytes to target through an AtomicFile; throws as commit() does.
void writeFileAtomically(const QString &target, const QByteArray &bytes);
