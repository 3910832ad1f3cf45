#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Every entry of a folder, hidden ones too, as raw names.
QList<QByteArray> entries(const QString &dir)
{
    QList<QByteArray> names;
    if (DIR *d = ::opendir(nativePath(dir).constData())) {
        while (dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray contentOf(const QString &path)
{
    QByteArray b;
    readNativeFile(path, &b, 1 << 20);
    return b;
}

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
    EXPECT_EQ(entries(dir.path()).size(), 2);
    f.write(QByteArray(100000, 'x'));
    f.commit();
    EXPECT_EQ(contentOf(target), "new " + QByteArray(100000, 'x'));
    EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
}

TEST_F(AtomicFileTest, ReadWriteSeekPatchesEarlierBytes)
{
    AtomicFile f(target);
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
        AtomicFile::failNthWrite(0);
        AtomicFile::failClose(false);
        EXPECT_EQ(contentOf(target), QByteArray("old content\n"));
        EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    }
}

TEST_F(AtomicFileTest, WriteErrorNamesTheTarget)
{
    AtomicFile::failNthWrite(1);
    AtomicFile f(target);
    f.create();
    EXPECT_EQ(f.write("x"), -1);
    EXPECT_TRUE(f.failed());
    try {
        f.commit();
        FAIL() << "commit after a failed write succeeded";
    } catch (const EFWriteError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка записи (Write error) ") + target);
    }
}

TEST_F(AtomicFileTest, CannotCreateInAMissingFolder)
{
    AtomicFile f(dir.filePath(QStringLiteral("no/such/out.csv")));
    EXPECT_THROW(f.create(), EFCreateError);
    EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
}

TEST_F(AtomicFileTest, LinkStaysAndItsFileIsReplaced)
{
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_EQ(::symlink("out.csv", QFile::encodeName(link).constData()), 0);
    writeFileAtomically(link, "through the link");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(contentOf(target), QByteArray("through the link"));
}

TEST_F(AtomicFileTest, APipeOrDeviceIsWrittenDirectly)
{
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
    EXPECT_EQ(entries(dir.path()).size(), 2);
}

// A signal in mid-write removes the temporary and the process still dies of it.
TEST_F(AtomicFileTest, SignalRemovesTheTemporary)
{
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
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(contentOf(target), QByteArray("old content\n"));
        EXPECT_EQ(entries(dir.path()), QList<QByteArray>{"out.csv"});
    }
}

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
    EXPECT_EQ(pathFromNative("\xd0\x9e\xd1\x82"), QStringLiteral("От"));
    EXPECT_FALSE(hasForeignBytes(pathFromNative("\xd0\x9e\xd1\x82")));
    EXPECT_TRUE(hasForeignBytes(pathFromNative("\xce\xf2")));
    EXPECT_EQ(displayPath(pathFromNative("a\xce\xf2.qrp")), QStringLiteral("a\uFFFD\uFFFD.qrp"));
}
