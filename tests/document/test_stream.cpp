/*
 * Tests TQRStream, which keeps written bytes in memory up to a size limit and then moves them into
 * a QRP temporary file that it removes when it is destroyed; it can also wrap an existing report
 * file read-only. The tests cover the spill threshold and file removal, reading, seeking and
 * copying at the edges, buffered reads of a file, open error messages, and on Linux a spill that
 * fails under a file size limit and is retried by the next write.
 */
#include "ReportFixtures.h"
#include "TestUtil.h"
#include "document/TQRStream.h"
#include "platform/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef __linux__
#include <csignal>
#include <sys/resource.h>
#endif

namespace
{
// Produces deterministic bytes from the index and a salt; the i >> 8 term changes the pattern
// every 256 bytes, so misplaced blocks do not compare equal.
QByteArray pattern(int n, int salt = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + salt) ^ (i >> 8));
    return b;
}

// Reads the whole stream from position 0 and checks that Read returned its full size.
QByteArray readAll(TQRStream &s)
{
    QByteArray out(s.Size(), '\0');
    s.SetPosition(0);
    EXPECT_EQ(out.size(), s.Read(out.data(), qint32(out.size())));
    return out;
}

} // namespace

TEST(TQRStream, SpillsOnlyAboveTheLimitAndRemovesItsFile)
{
    fixtures::TempDirScope tmp;
    const QByteArray data = pattern(100001);
    QString spillName;
    {
        // At a limit of 100000, exactly that many bytes stay in memory; one more byte moves all
        // 100001 into a file in the directory that TempDirScope provides.
        TQRStream s(100000);
        EXPECT_EQ(100000, s.Write(data.constData(), 100000));
        EXPECT_TRUE(s.HeldInMemory());
        EXPECT_TRUE(s.TempFileName().isEmpty());
        EXPECT_TRUE(tmp.files().isEmpty());

        EXPECT_EQ(1, s.Write(data.constData() + 100000, 1));
        EXPECT_FALSE(s.HeldInMemory());
        spillName = s.TempFileName();
        EXPECT_TRUE(QFileInfo(spillName).fileName().startsWith("QRP")) << spillName.toStdString();
        EXPECT_EQ(QDir(tmp.path()).canonicalPath(), QFileInfo(spillName).canonicalPath());
        EXPECT_EQ(100001, s.Position());
        EXPECT_EQ(100001, QFileInfo(spillName).size());
        EXPECT_EQ(data, readAll(s));

        // Overwriting in the middle works on the file and keeps its size.
        s.SetPosition(5000);
        EXPECT_EQ(3, s.Write("xyz", 3));
        EXPECT_EQ(100001, s.Size());
        QByteArray expected = data;
        expected.replace(5000, 3, "xyz");
        EXPECT_EQ(expected, readAll(s));
    }
    EXPECT_FALSE(QFile::exists(spillName));
    EXPECT_TRUE(tmp.files().isEmpty());
}

TEST(TQRStream, LimitZeroSpillsAtTheFirstByte)
{
    fixtures::TempDirScope tmp;
    TQRStream s(0);
    // An empty write does not spill even at limit 0; the first real byte does.
    EXPECT_EQ(0, s.Write("", 0));
    EXPECT_TRUE(s.HeldInMemory());
    EXPECT_EQ(1, s.Write("a", 1));
    EXPECT_FALSE(s.HeldInMemory());
    EXPECT_EQ(1, tmp.files().size());
}

TEST(TQRStream, TwoSpillsGetDifferentFiles)
{
    fixtures::TempDirScope tmp;
    TQRStream a(0), b(0);
    a.Write("a", 1);
    b.Write("b", 1);
    EXPECT_NE(a.TempFileName(), b.TempFileName());
}

TEST(TQRStream, ReadSeekAndCopyEdges)
{
    TQRStream s(1000);
    char c;
    // An empty stream reads nothing, and copying it succeeds with nothing written.
    EXPECT_EQ(0, s.Read(&c, 1));
    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    EXPECT_TRUE(s.CopyTo(copy));
    EXPECT_TRUE(copy.data().isEmpty());

    s.Write("hello", 5);
    EXPECT_EQ(0, s.Read(&c, 1)); // at the end
    // Three back from the end of five bytes is position 2, which holds l.
    EXPECT_EQ(2, s.Seek(-3, TQRStream::soFromEnd));
    EXPECT_EQ(1, s.Read(&c, 1));
    EXPECT_EQ('l', c);
    EXPECT_EQ(0, s.Seek(-100, TQRStream::soFromCurrent)); // never before the start
    EXPECT_EQ(5, s.Size());
    TQRStream target(1000);
    EXPECT_TRUE(s.CopyTo(target));
    EXPECT_EQ(QByteArray("hello"), readAll(target));
    // After CopyTo the source position sits at its end, 5.
    EXPECT_EQ(5, s.Position());
}

TEST(TQRStream, FileStreamIsReadOnlyBufferedAndLeftInPlace)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("r.qrp");
    const QByteArray data = pattern(300000, 5);
    testutil::writeFile(name, data);
    {
        TQRStream s(name);
        EXPECT_FALSE(s.HeldInMemory());
        EXPECT_TRUE(s.TempFileName().isEmpty());
        EXPECT_EQ(data.size(), s.Size());
        // A stream over an existing file refuses writes with -1, and IsOpenForReading recognises
        // the file even through a path containing a dot segment.
        EXPECT_EQ(-1, s.Write("x", 1));
        EXPECT_TRUE(TQRStream::IsOpenForReading(name));
        EXPECT_TRUE(TQRStream::IsOpenForReading(dir.path() + "/./r.qrp"));

        // Byte at a time with jumps across cache blocks gives the file's bytes.
        const qint64 starts[] = {0, 65535, 70000, 131071, 299990, 1000};
        for (qint64 st : starts) {
            s.SetPosition(st);
            for (int i = 0; i < 200 && st + i < data.size(); ++i) {
                char c = 0;
                ASSERT_EQ(1, s.Read(&c, 1));
                ASSERT_EQ(data[int(st + i)], c) << st + i;
            }
        }
        // Backwards, as a chain walked from the end is read.
        for (qint64 p = 200000; p > 0; p -= 997) {
            s.SetPosition(p);
            char b[6] = {};
            ASSERT_EQ(6, s.Read(b, 6));
            ASSERT_EQ(data.mid(int(p), 6), QByteArray(b, 6)) << p;
        }
        EXPECT_EQ(data, readAll(s));
        s.SetPosition(data.size() - 2);
        char tail[10];
        // A read of 10 bytes two bytes before the end returns 2, and the next returns 0.
        EXPECT_EQ(2, s.Read(tail, 10));
        EXPECT_EQ(0, s.Read(tail, 10));
    }
    // Once the stream is destroyed, the file is no longer open and its bytes are unchanged.
    EXPECT_FALSE(TQRStream::IsOpenForReading(name));
    EXPECT_EQ(data, testutil::readFile(name));
}

TEST(TQRStream, OpenErrorsCarryThePlatformMessage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("nope.qrp");
    try {
        TQRStream s(missing);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError &e) {
        // The message carries the system's text followed by the full path.
        EXPECT_EQ(QStringLiteral("Не могу открыть файл (Cannot open file) %1").arg(missing), e.message());
    }
    EXPECT_THROW(TQRStream s(dir.path()), EFOpenError); // a folder is no report file
    EXPECT_FALSE(TQRStream::IsOpenForReading(missing));
}

#ifdef __linux__
// A spill whose file cannot be written fails with the create error, leaves no
// file behind, keeps the content in memory, and the next write tries again.
TEST(TQRStream, FailedSpillLeavesNoFileAndRetries)
{
    fixtures::TempDirScope tmp;
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // With SIGXFSZ ignored, exceeding the size limit makes the write fail instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const QByteArray data = pattern(3000);
    TQRStream s(2000);
    s.Write(data.constData(), 1500);

    struct rlimit small = old;
    small.rlim_cur = 1000; // the spill cannot write its 2500 bytes
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    QString failedName;
    try {
        s.Write(data.constData() + 1500, 1000);
        ADD_FAILURE() << "spill did not fail";
    } catch (const EFCreateError &e) {
        // TempFileName still names the file that was attempted, and the error message quotes that
        // name.
        failedName = s.TempFileName();
        EXPECT_EQ(QStringLiteral("Не могу создать файл (Cannot create file) %1").arg(failedName),
                  e.message());
    }
    // The old limit and signal handler are restored before the remaining checks.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failedName.isEmpty());
    EXPECT_TRUE(tmp.files().isEmpty()) << tmp.files().join(",").toStdString();
    EXPECT_TRUE(s.HeldInMemory());
    EXPECT_EQ(data.left(2500), readAll(s));

    // Appending 500 bytes brings the size to 3000, over the 2000 limit, so the stream spills again
    // into a new file that now succeeds.
    s.SetPosition(s.Size());
    EXPECT_EQ(500, s.Write(data.constData() + 2500, 500));
    EXPECT_FALSE(s.HeldInMemory());
    EXPECT_NE(failedName, s.TempFileName());
    EXPECT_EQ(data, readAll(s));
    EXPECT_EQ(1, tmp.files().size());
}
#endif
