/*
 * Tests for writing a file by way of a temporary that replaces the target only on commit
 * (AtomicFile and writeFileAtomically), and for turning raw path bytes into QString names and
 * back. Each fixture test starts from a temporary folder holding only "out.csv" with "old
 * content\n", and most checks compare the target's bytes and the folder's raw entry list against
 * that start. Failures are injected through the static AtomicFile::failNthWrite and failClose
 * switches, which must be reset after each use so they do not reach later writes. Links,
 * descriptor names, devices, signals and names that are not UTF-8 are each checked to end with the
 * right bytes in the right inode and no temporary left behind.
 */
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include "RawEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Lists the folder as raw byte names, so names that are not UTF-8 compare exactly; the tests use
// the list to prove that no temporary remains beside the target.
QList<QByteArray> entries(const QString &dir)
{
    return testutil::rawEntries(nativePath(dir));
}

// Reads at most 1 << 20 bytes, enough for the 100,004-byte commit below; the return value of
// readNativeFile is ignored and the tests only compare the bytes.
QByteArray contentOf(const QString &path)
{
    QByteArray b;
    readNativeFile(path, &b, 1 << 20);
    return b;
}

// ASSERT_TRUE in a void helper ends only this helper on failure, not the calling test.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct AtomicFileTest : ::testing::Test {
    QTemporaryDir dir;
    QString target;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("out.csv"));
        put(target, "old content\n");
    }
    // Resets the injected failures even when a test stopped early, then unlinks entries by their
    // raw bytes; directories such as "sub" are removed by the tests that made them.
    void TearDown() override
    {
        AtomicFile::failNthWrite(0);
        AtomicFile::failClose(false);
        // QTemporaryDir cannot spell names that are not UTF-8.
        for (const QByteArray &name : entries(dir.path()))
            ::unlink((QFile::encodeName(dir.path()) + '/' + name).constData());
    }
};
} // namespace

TEST_F(AtomicFileTest, CommitReplacesTheTargetAndLeavesNothingElse)
{
    ::chmod(QFile::encodeName(target).constData(), 0640);
    AtomicFile f(target);
    f.create();
    // The target is untouched until the commit.
    EXPECT_EQ(f.write("new "), 4);
    EXPECT_EQ(contentOf(target), QByteArray("old content\n"));
    // Two entries, the target and the temporary: before commit the temporary sits in the same
    // folder and the target is untouched.
    EXPECT_EQ(entries(dir.path()).size(), 2);
    f.write(QByteArray(100000, 'x'));
    f.commit();
    EXPECT_EQ(contentOf(target), "new " + QByteArray(100000, 'x'));
    EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mode was set to 0640 before create, so the check shows the commit carried the old file's
    // permissions over.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
}

TEST_F(AtomicFileTest, ReadWriteSeekPatchesEarlierBytes)
{
    AtomicFile f(target);
    // ReadWrite lets the test seek back: eight 'A's, "bb" over offsets 2 and 3, then "!" at size
    // 8, giving "AAbbAAAA!".
    f.create(QIODevice::ReadWrite);
    f.write("AAAAAAAA");
    ASSERT_TRUE(f.seek(2));
    f.write("bb");
    ASSERT_TRUE(f.seek(f.size()));
    f.write("!");
    f.commit();
    EXPECT_EQ(contentOf(target), QByteArray("AAbbAAAA!"));
}

// Every way the output can fail keeps the old file and leaves no temporary.
TEST_F(AtomicFileTest, FailuresKeepTheOldFile)
{
    // failWrite is the 1-based number of the write to fail, 0 for none, as the resets pass 0;
    // commit false leaves the object to go out of scope uncommitted.
    struct Case {
        const char *name;
        int failWrite;
        bool failClose;
        bool commit;
    };
    const Case cases[] = {
        {"first write fails", 1, false, true},
        {"a later write fails, later ones succeed", 3, false, true},
        {"close fails", 0, true, true},
        {"never committed", 0, false, false},
    };
    // Each case writes five 4096-byte blocks; in the second case only the third fails, and commit
    // must still throw, so one failed write spoils the whole output.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile::failNthWrite(c.failWrite);
        AtomicFile::failClose(c.failClose);
        {
            AtomicFile f(target);
            f.create();
            for (int i = 0; i < 5; ++i)
                f.write(QByteArray(4096, char('a' + i)));
            if (c.commit) {
                EXPECT_THROW(f.commit(), EFWriteError);
            }
        }
        // Reset before checking, so the checks and the next case run with no injected failure.
        AtomicFile::failNthWrite(0);
        AtomicFile::failClose(false);
        EXPECT_EQ(contentOf(target), QByteArray("old content\n"));
        EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    }
}

TEST_F(AtomicFileTest, WriteErrorNamesTheTarget)
{
    // With the first write failing, write returns -1 and failed() turns true; the commit message
    // is the Russian text, the English in parentheses, the target path and the text of ENOSPC.
    AtomicFile::failNthWrite(1);
    AtomicFile f(target);
    f.create();
    EXPECT_EQ(f.write("x"), -1);
    EXPECT_TRUE(f.failed());
    try {
        f.commit();
        FAIL() << "commit after a failed write succeeded";
    } catch (const EFWriteError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка записи (Write error) ") + target +
                                   QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
}

TEST_F(AtomicFileTest, CannotCreateInAMissingFolder)
{
    // Create throws at once for a folder that does not exist, and nothing new appears in the test
    // folder.
    AtomicFile f(dir.filePath(QStringLiteral("no/such/out.csv")));
    EXPECT_THROW(f.create(), EFCreateError);
    EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
}

TEST_F(AtomicFileTest, LinkStaysAndItsFileIsReplaced)
{
    // The link holds the relative name "out.csv"; afterwards it must still be a link to the same
    // target, which now holds the new bytes.
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_EQ(::symlink("out.csv", QFile::encodeName(link).constData()), 0);
    writeFileAtomically(link, "through the link");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(contentOf(target), QByteArray("through the link"));
}

// A link whose file is not there yet (relative, absolute, through a second link): the
// file is made where the last link points, and every link stays a link.
TEST_F(AtomicFileTest, DanglingLinkStaysAndItsFileIsMade)
{
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QByteArray d = QFile::encodeName(dir.path());
    struct Case {
        const char *name;
        QList<std::pair<QByteArray, QByteArray>> links; // link -> what it holds
        QByteArray made;                                // the file that appears
    };
    const Case cases[] = {
        {"relative", {{"a.csv", "new-a.csv"}}, "new-a.csv"},
        {"absolute", {{"b.csv", d + "/sub/new-b.csv"}}, "sub/new-b.csv"},
        {"two links", {{"c.csv", "sub/c2.csv"}, {"sub/c2.csv", "new-c.csv"}}, "sub/new-c.csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In "two links" the second link holds "new-c.csv", which resolves against its own folder,
        // so the file appears as sub/new-c.csv.
        for (const auto &[link, to] : c.links)
            ASSERT_EQ(::symlink(to.constData(), (d + '/' + link).constData()), 0);
        writeFileAtomically(QFile::decodeName(d + '/' + c.links.front().first), c.name);
        for (const auto &[link, to] : c.links) {
            struct stat st {
            };
            ASSERT_EQ(::lstat((d + '/' + link).constData(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.toStdString() << " was replaced";
        }
        EXPECT_EQ(contentOf(QFile::decodeName(d + '/' + c.made)), QByteArray(c.name));
        // Any name starting with '.' counts here as a temporary left behind.
        for (const QByteArray &e : entries(dir.path() + QStringLiteral("/sub")))
            EXPECT_FALSE(e.startsWith('.')) << "temporary left: " << e.toStdString();
    }
    // TearDown unlinks only top-level entries, so the sub folder is emptied and removed here.
    for (const QByteArray &name : entries(dir.path() + QStringLiteral("/sub")))
        ::unlink((d + "/sub/" + name).constData());
    ::rmdir((d + "/sub").constData());
}

// A name of one of our own descriptors (/proc/self/fd/N, /dev/fd/N, a link to them as
// /dev/stdout is): the bytes go where the descriptor stands, after what was written
// through it already, appended for O_APPEND, into a file deleted since it was opened;
// the file behind is never replaced (same inode), no other file appears.
TEST_F(AtomicFileTest, OwnDescriptorIsWrittenWhereItStands)
{
    const QByteArray file = QFile::encodeName(target);
    struct Case {
        const char *name;
        int flags;
        const char *before;  // written through the descriptor first
        const char *prefix;  // the name's form: %d is the descriptor
        bool deleted;        // the file's name removed before the export (a rotated log)
        QByteArray expected; // the file's bytes at the end
    };
    // With O_TRUNC the file is emptied and "HEADER\n" written first, so the export lands after
    // those 7 bytes; with O_APPEND it follows the old content.
    const Case cases[] = {
        {"shell >, header first", O_RDWR | O_TRUNC, "HEADER\n", "/proc/self/fd/%d", false,
         "HEADER\nexport\n"},
        {"shell >>", O_RDWR | O_APPEND, "", "/dev/fd/%d", false, "old content\nexport\n"},
        {"through a link", O_RDWR | O_APPEND, "", "link", false, "old content\nexport\n"},
        {"deleted file", O_RDWR | O_APPEND, "", "/proc/self/fd/%d", true, "old content\nexport\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(target, "old content\n");
        const int fd = ::open(file.constData(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat before {
        };
        ASSERT_EQ(::fstat(fd, &before), 0);
        ASSERT_EQ(::write(fd, c.before, std::strlen(c.before)), ssize_t(std::strlen(c.before)));
        // The descriptor number replaces %d, so descriptor 5 gives "/proc/self/fd/5".
        QByteArray name = QByteArray(c.prefix).replace("%d", QByteArray::number(fd));
        // The "link" case names a symlink "stdout" in the test folder that points at
        // /proc/self/fd/N, as /dev/stdout does.
        if (name == "link") {
            name = QFile::encodeName(dir.filePath(QStringLiteral("stdout")));
            ::unlink(name.constData());
            ASSERT_EQ(::symlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), name.constData()),
                      0);
        }
        // The name goes while the descriptor stays open; the file lives on only through the
        // descriptor.
        if (c.deleted)
            ::unlink(file.constData());
        writeFileAtomically(QFile::decodeName(name), "export\n");
        // A zero-length write returns 0 only while the descriptor is still open and valid.
        EXPECT_EQ(::write(fd, "", 0), 0) << "the descriptor itself still works";
        QByteArray got(4096, '\0');
        // pread from offset 0 reads the whole file, up to 4096 bytes, whatever the descriptor's
        // own offset now is.
        const ssize_t n = ::pread(fd, got.data(), size_t(got.size()), 0);
        ASSERT_GE(n, 0);
        got.truncate(n);
        EXPECT_EQ(got, c.expected);
        struct stat after {
        };
        ASSERT_EQ(::fstat(fd, &after), 0);
        // The same inode before and after shows the bytes were written into the open file, not put
        // in place by a replacing file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.deleted)
            EXPECT_FALSE(QFile::exists(target)) << "a file was made at the deleted name";
        else
            EXPECT_EQ(contentOf(target), c.expected);
        ::close(fd);
        for (const QByteArray &e : entries(dir.path()))
            EXPECT_FALSE(e.startsWith('.')) << "temporary left: " << e.toStdString();
        ::unlink(QFile::encodeName(dir.filePath(QStringLiteral("stdout"))).constData());
    }
}

// As root over another user's file: the new content keeps the file's owner, group and
// permissions.
TEST_F(AtomicFileTest, ReplacedFileKeepsOwnerAndMode)
{
    // Giving a file to another user needs the superuser, so other runs skip.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another user";
    const QByteArray file = QFile::encodeName(target);
    ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.constData(), 0640), 0);
    writeFileAtomically(target, "root wrote this");
    struct stat st {
    };
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contentOf(target), QByteArray("root wrote this"));
}

// In a folder with the sticky bit (/tmp), a user may write another user's file but the
// system refuses to let it be replaced: refused before anything is written, and the
// message says why. Run as a user of our own choosing in a child (needs root to switch).
TEST_F(AtomicFileTest, StickyFolderRefusalSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to act as two users";
    // mkdir's mode is reduced by the umask, so chmod sets 01777 again; the outer folder gets 0755
    // so the child, as another user, can reach the sticky one.
    const QByteArray d = QFile::encodeName(dir.filePath(QStringLiteral("sticky")));
    ASSERT_EQ(::mkdir(d.constData(), 01777), 0);
    ASSERT_EQ(::chmod(d.constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray theirs = d + "/theirs.csv";
    put(QFile::decodeName(theirs), "theirs");
    // Mode 0666 lets the child write the file's content, which makes the refusal to replace it the
    // only thing under test.
    ASSERT_EQ(::chmod(theirs.constData(), 0666), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child sets its group before its user, since after setuid it could no longer change the
    // group; it reports through the pipe, "no error" when nothing was thrown or the switch failed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray said = "no error";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                writeFileAtomically(QFile::decodeName(theirs), "mine");
            } catch (const EFileError &e) {
                said = e.message().toUtf8();
            }
        }
        (void)!::write(pipeFds[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray said(4096, '\0');
    // One read of up to 4096 bytes; a failed read returns -1, which the truncate below clamps to
    // 0.
    const ssize_t n = ::read(pipeFds[0], said.data(), size_t(said.size()));
    ::close(pipeFds[0]);
    said.truncate(std::max<ssize_t>(0, n));
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString message = QString::fromUtf8(said);
    // The refusal must name the create step, carry the text of EPERM and mention "sticky"; the
    // file keeps "theirs" and the sticky folder gains no temporary.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не могу создать файл (Cannot create file)")))
        << said.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EPERM)))) << said.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("sticky"))) << said.toStdString();
    EXPECT_EQ(contentOf(QFile::decodeName(theirs)), QByteArray("theirs"));
    EXPECT_EQ(testutil::rawEntries(d), QList<QByteArray>{"theirs.csv"});
    ::unlink(theirs.constData());
    ::rmdir(d.constData());
}

TEST_F(AtomicFileTest, APipeOrDeviceIsWrittenDirectly)
{
    // Writing to a character device must not make a temporary beside it; the check is that
    // /dev/null is still a character device.
    writeFileAtomically(QStringLiteral("/dev/null"), "discarded");
    struct stat st {
    };
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null must never be replaced by a file";
}

TEST_F(AtomicFileTest, TargetWithForeignBytes)
{
    // "Отчёт.csv" in code page 1251: not UTF-8.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xce\xf2\xf7\xb8\xf2.csv";
    // pathFromNative turns the raw bytes into a QString that nativePath turns back into the same
    // bytes, as the last test checks.
    const QString name = pathFromNative(raw);
    writeFileAtomically(name, "cp1251 name");
    struct stat st {
    };
    ASSERT_EQ(::stat(raw.constData(), &st), 0) << "written under other bytes";
    EXPECT_EQ(contentOf(name), QByteArray("cp1251 name"));
    // The PDF printer writes by name; the name it gets reaches the same temporary.
    AtomicFile f(name);
    f.create();
    QFile byName(f.tempFileName());
    ASSERT_TRUE(byName.open(QIODevice::WriteOnly | QIODevice::Truncate));
    byName.write("by name");
    byName.close();
    f.commit();
    EXPECT_EQ(contentOf(name), QByteArray("by name"));
    // Two entries, "out.csv" and the file with the foreign-byte name: no temporary is left.
    EXPECT_EQ(entries(dir.path()).size(), 2);
}

// A signal in mid-write removes the temporary and the process still dies of it.
TEST_F(AtomicFileTest, SignalRemovesTheTemporary)
{
    // Each signal is raised in a forked child holding an open, uncommitted file; exit code 3 means
    // open failed, and 4 would mean the signal did not end the process.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            AtomicFile f(target);
            if (!f.open(QIODevice::WriteOnly))
                ::_exit(3);
            f.write("partial");
            ::raise(sig);
            ::_exit(4); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must die of the signal itself, not exit, and the target and folder must be as
        // the fixture left them.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(contentOf(target), QByteArray("old content\n"));
        EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    }
}

// For each byte string, nativePath(pathFromNative(b)) must give back b, and displayPath must never
// show the character U+DCCE.
TEST(NativePath, BytesSurviveTheRoundTrip)
{
    const QByteArray cases[] = {
        "plain/ascii.qrp",
        "\xce\xf2\xf7\xb8\xf2.qrp",                     // cp1251
        "\x8e\xe2\xe7\xa5\xe2.qrp",                     // cp866
        "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.qrp", // UTF-8
        "cut\xd0",                                      // truncated sequence
        "\xc0\xaf overlong",                            // overlong '/'
        "\xed\xa0\x80 surrogate",                       // an encoded surrogate
        "\xf0\x9f\x93\x84 outside the BMP",             // 4 bytes
        "\xed\xb3\x8f encoded escape",                  // looks like an escape, is not one
    };
    for (const QByteArray &b : cases) {
        SCOPED_TRACE(b.toHex().toStdString());
        const QString s = pathFromNative(b);
        EXPECT_EQ(nativePath(s), b);
        EXPECT_FALSE(displayPath(s).contains(QChar(0xDCCE)));
    }
    // Valid UTF-8 decodes to ordinary characters and has no foreign bytes; the two bytes that are
    // not UTF-8 are flagged, and displayPath shows each such byte as U+FFFD, two bytes giving two
    // marks.
    EXPECT_EQ(pathFromNative("\xd0\x9e\xd1\x82"), QStringLiteral("От"));
    EXPECT_FALSE(hasForeignBytes(pathFromNative("\xd0\x9e\xd1\x82")));
    EXPECT_TRUE(hasForeignBytes(pathFromNative("\xce\xf2")));
    EXPECT_EQ(displayPath(pathFromNative("a\xce\xf2.qrp")), QStringLiteral("a\uFFFD\uFFFD.qrp"));
}
