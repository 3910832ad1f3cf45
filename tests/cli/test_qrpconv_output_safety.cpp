// What qrpconv writes can be trusted: a full disk, a failing write, a kill or a
// second writer never leaves a cut file at the output's name nor destroys the old
// one; names that are not UTF-8 are reached and kept; what a walk cannot reach is
// told. Programs are started with argument bytes as given (QProcess would recode).
#include "DemoReport.h"
#include "RawEntries.h"
#include "TestUtil.h"
#include "TextReport.h"

#include "platform/AtomicFile.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace
{
struct ConvRun {
    int code = -1; // exit code; 128 + n when killed by signal n
    QString err;
};

QByteArray bytesOf(const QString &path)
{
    return nativePath(path);
}

// Starts qrpconv with raw argument bytes; env entries are added to the environment.
pid_t spawnQrpconv(const QList<QByteArray> &args, const QList<QByteArray> &env, const QByteArray &errFile)
{
    QList<QByteArray> argv{QByteArray(QRP_BIN_DIR "/qrpconv")};
    argv += args;
    std::vector<char *> av;
    for (QByteArray &a : argv)
        av.push_back(a.data());
    av.push_back(nullptr);
    QList<QByteArray> envs = env;
    for (char **e = environ; *e; ++e)
        envs << QByteArray(*e);
    std::vector<char *> ev;
    for (QByteArray &e : envs)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

ConvRun finish(pid_t pid, const QByteArray &errFile)
{
    ConvRun r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    QByteArray err;
    readNativeFile(QString::fromUtf8(errFile), &err, 1 << 20);
    r.err = QString::fromUtf8(err);
    return r;
}

ConvRun qrpconv(const QList<QByteArray> &args, const QList<QByteArray> &env = {})
{
    const QByteArray errFile =
        QFile::encodeName(QDir::tempPath()) + "/qrpconv-err-" + QByteArray::number(getpid());
    const ConvRun r = finish(spawnQrpconv(args, env, errFile), errFile);
    ::unlink(errFile.constData());
    return r;
}

QList<QByteArray> entries(const QByteArray &dir)
{
    return testutil::rawEntries(dir);
}

QByteArray contentOf(const QByteArray &path)
{
    QByteArray b;
    readNativeFile(pathFromNative(path), &b, 64 << 20);
    return b;
}

void put(const QByteArray &path, const QByteArray &bytes)
{
    writeFileAtomically(pathFromNative(path), bytes);
}

// Removes a tree whatever its names' bytes (QDir cannot spell names that are not UTF-8)
// and however deep (by descriptors, so paths past the system's limit go too).
void removeAt(int parent, const char *name)
{
    struct stat st {
    };
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::fchmodat(parent, name, 0755, 0);
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY);
        if (DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
            QList<QByteArray> names;
            while (dirent *e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names << QByteArray(e->d_name);
            for (const QByteArray &n : names)
                removeAt(::dirfd(d), n.constData());
            ::closedir(d);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parent, name, 0);
    }
}
void removeTree(const QByteArray &dir)
{
    removeAt(AT_FDCWD, dir.constData());
}

// Each output command of qrpconv, writing to OUT in a folder. The old file at OUT
// holds "old"; for the one-file-per-page commands OUT is the first page's name.
struct Writer {
    const char *name;
    QList<QByteArray> args; // "IN" and "OUT" / "DIR" are replaced
    const char *out;        // the output file name inside DIR
    bool perPage = false;   // one whole file per page (several at once): which write fails first varies
    bool byName =
        false; // Qt's PDF engine and the workbook library write the temporary by name, past the seam
};
const Writer kWriters[] = {
    {"xls", {"export", "--format", "xls", "IN", "OUT"}, "out.xls"},
    {"xlsx", {"export", "--format", "xlsx", "IN", "OUT"}, "out.xlsx", false, true},
    {"rtf", {"export", "--format", "rtf", "IN", "OUT"}, "out.rtf"},
    {"txt", {"export", "--format", "txt", "IN", "OUT"}, "out.txt"},
    {"csv", {"export", "--format", "csv", "IN", "OUT"}, "out.csv"},
    {"html", {"export", "--format", "html", "IN", "OUT"}, "out.html"},
    {"pdf", {"export", "--format", "pdf", "IN", "OUT"}, "out.pdf", false, true},
    {"emf", {"export", "--format", "emf", "IN", "OUT"}, "out001.emf", true},
    {"wmf", {"export", "--format", "wmf", "IN", "OUT"}, "out001.wmf", true},
    {"print", {"print", "IN", "--output", "OUT"}, "out.pdf", false, true},
    {"unpack", {"unpack", "IN", "DIR"}, "page001.emf", true},
    {"render", {"render", "IN", "1", "OUT"}, "out.png"},
    {"render folder", {"render", "--output-dir", "DIR", "IN"}, "d-001.png", true},
    {"thumbnail", {"thumbnail", "IN", "OUT"}, "out.png"},
};

QList<QByteArray> argsFor(const Writer &w, const QByteArray &in, const QByteArray &dir)
{
    QList<QByteArray> args;
    for (const QByteArray &a : w.args)
        args << (a == "IN"    ? in
                 : a == "DIR" ? dir
                 : a == "OUT" ? dir + "/" + QByteArray(w.out).replace("001", "")
                              : a);
    return args;
}

struct OutputSafety : ::testing::Test {
    QTemporaryDir tmp;
    QByteArray report;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        report = bytesOf(tmp.filePath("d.qrp"));
        writeDemoReport(tmp.filePath("d.qrp"), false);
    }
    void TearDown() override { removeTree(bytesOf(tmp.path())); }
};
} // namespace

// The fault-injecting writer: the first or a later write, or the close, fails as on a
// full disk. Every command reports it, exits 1 and keeps the old file.
TEST_F(OutputSafety, FailedWritesKeepTheOldFileAndLeaveNoTemporary)
{
    for (const Writer &w : kWriters) {
        for (const QByteArray &fault : {QByteArray("1"), QByteArray("3"), QByteArray("close")}) {
            if ((w.perPage || w.byName) && fault != "close")
                continue; // the full disk below covers their writes
            SCOPED_TRACE(std::string(w.name) + " fault " + fault.toStdString());
            const QByteArray dir = bytesOf(tmp.filePath("out"));
            removeTree(dir);
            ::mkdir(dir.constData(), 0755);
            const QByteArray out = dir + "/" + w.out;
            put(out, "old");
            const ConvRun r = qrpconv(argsFor(w, report, dir), {"QRP_TEST_FAIL_WRITE=" + fault});
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_FALSE(r.err.isEmpty());
            EXPECT_EQ(contentOf(out), QByteArray("old"));
            for (const QByteArray &e : entries(dir))
                EXPECT_FALSE(e.startsWith('.')) << "temporary left: " << e.toStdString();
        }
    }
}

// A real full disk: a 200 KB tmpfs almost filled (needs mounting rights, as in CI).
TEST_F(OutputSafety, FullDiskKeepsTheOldFile)
{
    constexpr off_t kFreeBytes = 4096; // every output of the sample report is larger
    const QByteArray mnt = bytesOf(tmp.filePath("small"));
    ::mkdir(mnt.constData(), 0755);
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "): the fault seam covers it";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount(at.constData()); }
    } unmount{mnt};
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const QByteArray dir = mnt + "/out";
        removeTree(dir);
        ::mkdir(dir.constData(), 0755);
        const QByteArray out = dir + "/" + w.out;
        put(out, "old");
        // What is left: less than any of these outputs needs.
        const QByteArray filler = mnt + "/filler";
        ::unlink(filler.constData());
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT, 0644);
        const QByteArray block(4096, 'x');
        off_t size = 0;
        while (::write(fd, block.constData(), block.size()) == block.size())
            size += block.size();
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - kFreeBytes)), 0);
        ::close(fd);
        const ConvRun r = qrpconv(argsFor(w, report, dir));
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Write error") || r.err.contains("cannot write") ||
                    r.err.contains("Cannot create"))
            << r.err.toStdString();
        EXPECT_EQ(contentOf(out), QByteArray("old"));
        for (const QByteArray &e : entries(dir))
            EXPECT_FALSE(e.startsWith('.')) << "temporary left: " << e.toStdString();
        ::unlink(filler.constData());
    }
}

// Killed in mid-export: SIGINT and SIGTERM leave the old file and no temporary;
// SIGKILL cannot be handled, but the old file is still whole at the output's name.
TEST_F(OutputSafety, KilledExportLeavesTheOldFile)
{
    const QString big = tmp.filePath("big.qrp");
    testutil::writeTextReport(big, 1500, [](int page) {
        std::vector<testutil::PlacedText> runs;
        for (int row = 0; row < 40; ++row)
            runs.push_back(
                {40 + (row % 5) * 120, 40 + row * 24, QStringLiteral("%1 строка %2").arg(page).arg(row)});
        return runs;
    });
    for (const char *format : {"csv", "pdf", "xls"}) {
        for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
            SCOPED_TRACE(std::string(format) + " signal " + std::to_string(sig));
            const QByteArray dir = bytesOf(tmp.filePath("killed"));
            removeTree(dir);
            ::mkdir(dir.constData(), 0755);
            const QByteArray out = dir + "/out." + format;
            put(out, "old");
            const QByteArray errFile = bytesOf(tmp.filePath("err.txt"));
            const pid_t pid = spawnQrpconv({"export", "--format", format, bytesOf(big), out}, {}, errFile);
            ASSERT_GT(pid, 0);
            // Killed once its temporary exists, i.e. in the middle of writing.
            bool started = false;
            for (int i = 0; i < 3000 && !started; ++i) {
                for (const QByteArray &e : entries(dir))
                    started = started || e.startsWith('.');
                if (!started)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::kill(pid, sig);
            const ConvRun r = finish(pid, errFile);
            if (!started || r.code == 0) {
                ADD_FAILURE() << "the export ended before the signal: make the report bigger";
                continue;
            }
            EXPECT_EQ(r.code, 128 + sig);
            EXPECT_EQ(contentOf(out), QByteArray("old"));
            if (sig != SIGKILL) {
                EXPECT_EQ(entries(dir), QList<QByteArray>{"out." + QByteArray(format)});
            }
        }
    }
}

// Two exports into one file at once: the file is one of the two whole exports.
TEST_F(OutputSafety, TwoWritersOfOneFileNeverMix)
{
    const QString other = tmp.filePath("other.qrp");
    writeDemoReport(other, true);
    const QByteArray dir = bytesOf(tmp.filePath("two"));
    ::mkdir(dir.constData(), 0755);
    const ConvRun a1 = qrpconv({"export", "--format", "csv", report, dir + "/a.csv"});
    const ConvRun b1 = qrpconv({"export", "--format", "csv", bytesOf(other), dir + "/b.csv"});
    ASSERT_EQ(a1.code, 0);
    ASSERT_EQ(b1.code, 0);
    const QByteArray wholeA = contentOf(dir + "/a.csv"), wholeB = contentOf(dir + "/b.csv");
    ASSERT_NE(wholeA, wholeB);
    for (int round = 0; round < 4; ++round) {
        const QByteArray err = bytesOf(tmp.filePath("e1")), err2 = bytesOf(tmp.filePath("e2"));
        const pid_t p1 = spawnQrpconv({"export", "--format", "csv", report, dir + "/one.csv"}, {}, err);
        const pid_t p2 =
            spawnQrpconv({"export", "--format", "csv", bytesOf(other), dir + "/one.csv"}, {}, err2);
        EXPECT_EQ(finish(p1, err).code, 0);
        EXPECT_EQ(finish(p2, err2).code, 0);
        const QByteArray got = contentOf(dir + "/one.csv");
        EXPECT_TRUE(got == wholeA || got == wholeB) << "mixed output of " << got.size() << " bytes";
    }
}

// Names from Windows archives (code pages 1251 and 866) in every command, under a
// UTF-8 and under the C locale: found by walks, opened, and their output names keep the bytes.
TEST_F(OutputSafety, NamesThatAreNotUtf8)
{
    const QByteArray root = bytesOf(tmp.path());
    const QByteArray cp1251 = root + "/\xce\xf2\xf7\xe5\xf2.qrp"; // "Отчет.qrp"
    const QByteArray folder = root + "/\x80\xe0\xe5\xa8\xa2";     // "Архив" in 866
    const QByteArray inFolder = folder + "/\xc8\xfe\xed\xfc.qrp"; // "Июнь.qrp"
    const QByteArray twin = folder + "/\xc8\xfe\xeb\xfc.qrp";     // "Июль.qrp": same length
    ::mkdir(folder.constData(), 0755);
    const QByteArray bytes = contentOf(report);
    for (const QByteArray &p : {cp1251, inFolder, twin})
        put(p, bytes);
    for (const char *lang : {"LANG=C.UTF-8", "LANG=C"}) {
        SCOPED_TRACE(lang);
        const QList<QByteArray> env{lang, "LC_ALL="};
        for (const QList<QByteArray> &args :
             QList<QList<QByteArray>>{{"info", cp1251}, {"text", cp1251, "1"}, {"trace", cp1251, "1"}}) {
            SCOPED_TRACE(args.first().toStdString());
            const ConvRun r = qrpconv(args, env);
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
        }
        // Output names derived from the input keep its bytes; two names of one length stay two files.
        const QByteArray outDir = root + "/out-" + QByteArray(lang).mid(5);
        ConvRun r = qrpconv({"export", "--format", "csv", folder, cp1251, outDir}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(entries(outDir), (QList<QByteArray>{"\xc8\xfe\xeb\xfc.csv", "\xc8\xfe\xed\xfc.csv",
                                                      "\xce\xf2\xf7\xe5\xf2.csv"}));
        r = qrpconv({"render", "--output-dir", outDir + "/png", "--pages", "1", "-r", root}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(entries(outDir + "/png/\x80\xe0\xe5\xa8\xa2").contains("\xc8\xfe\xed\xfc-001.png"));
        r = qrpconv({"unpack", cp1251, folder + "/pages"}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(entries(folder + "/pages").contains("page001.emf"));
        r = qrpconv({"export", "--format", "pdf", cp1251, folder + "/\xce\xf2.pdf"}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(contentOf(folder + "/\xce\xf2.pdf").startsWith("%PDF-"));
        removeTree(outDir);
        removeTree(folder + "/pages");
        ::unlink((folder + "/\xce\xf2.pdf").constData());
        // On screen the name shows with replacement characters, never raw bytes.
        r = qrpconv({"info", root + "/\xce\xf2-missing.qrp"}, env);
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.err.toUtf8().contains("\xce\xf2")) << r.err.toStdString();
    }
}

// Every file a walk finds but cannot reach gets its own line and exit 1; the rest still convert.
TEST_F(OutputSafety, WalkTellsWhatItCannotReach)
{
    const QByteArray root = bytesOf(tmp.filePath("walk"));
    ::mkdir(root.constData(), 0755);
    put(root + "/good.qrp", contentOf(report));
    ASSERT_EQ(::mkfifo((root + "/fifo.qrp").constData(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/null", (root + "/device.qrp").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.qrp", (root + "/dangling.qrp").constData()), 0);
    // A folder below the longest path the system opens.
    QByteArray deep = root + "/deep";
    ::mkdir(deep.constData(), 0755);
    {
        const int top = ::open(deep.constData(), O_RDONLY | O_DIRECTORY);
        int fd = top;
        const QByteArray name(200, 'd');
        for (int i = 0; i < 22; ++i) {
            ::mkdirat(fd, name.constData(), 0755);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            if (fd != top)
                ::close(fd);
            fd = next;
        }
        const int file = ::openat(fd, "far.qrp", O_WRONLY | O_CREAT, 0644);
        const QByteArray b = contentOf(report);
        EXPECT_EQ(::write(file, b.constData(), b.size()), b.size());
        ::close(file);
        ::close(fd);
        ::close(top);
    }
    const bool root_ = ::geteuid() == 0;
    if (!root_) {
        put(root + "/locked.qrp", contentOf(report));
        ::chmod((root + "/locked.qrp").constData(), 0);
        ::mkdir((root + "/closed").constData(), 0);
    }
    const ConvRun r = qrpconv({"export", "--format", "csv", "-r", root, bytesOf(tmp.filePath("walk-out"))});
    EXPECT_EQ(r.code, 1);
    QStringList expected{"fifo.qrp", "device.qrp", "dangling.qrp", "deep/"};
    if (!root_)
        expected << "locked.qrp"
                 << "closed";
    for (const QString &name : expected)
        EXPECT_TRUE(r.err.contains(name)) << name.toStdString() << " not told in:\n" << r.err.toStdString();
    EXPECT_TRUE(entries(bytesOf(tmp.filePath("walk-out"))).contains("good.csv"));
    if (!root_) {
        ::chmod((root + "/closed").constData(), 0755);
        ::chmod((root + "/locked.qrp").constData(), 0644);
    }
    // The long path cannot be removed by name: cut the chain from its top.
    removeTree(deep);
}

// One file per page: a.qrp with 1,001 pages and a1.qrp both name a page a1001.emf.
TEST_F(OutputSafety, PerPageNamesClash)
{
    const QByteArray in = bytesOf(tmp.filePath("in"));
    ::mkdir(in.constData(), 0755);
    const auto onePage = [](int page) {
        return std::vector<testutil::PlacedText>{{10, 10, QString::number(page)}};
    };
    testutil::writeTextReport(pathFromNative(in + "/a.qrp"), 1001, onePage);
    testutil::writeTextReport(pathFromNative(in + "/a1.qrp"), 2, onePage);
    testutil::writeTextReport(pathFromNative(in + "/b.qrp"), 5, onePage);
    testutil::writeTextReport(pathFromNative(in + "/b1.qrp"), 2, onePage); // b has too few pages to meet it
    {
        const char *format = "emf";
        const QByteArray out = bytesOf(tmp.filePath("pages-")) + format;
        const ConvRun r = qrpconv({"export", "--format", format, in, out});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("a1.qrp: not exported")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("b1.qrp")) << r.err.toStdString();
        const QList<QByteArray> written = entries(out);
        EXPECT_EQ(written.size(), 1001 + 5 + 2);
        const QByteArray page1001 = contentOf(out + "/a1001." + format);
        EXPECT_FALSE(page1001.isEmpty());
    }
}

// unpack refuses to write a page over its own input (the same name or a link to it).
TEST_F(OutputSafety, UnpackRefusesItsInput)
{
    const QByteArray dir = bytesOf(tmp.filePath("u"));
    ::mkdir(dir.constData(), 0755);
    const QByteArray original = contentOf(report);
    put(dir + "/page001.emf", original);
    ASSERT_EQ(::symlink((dir + "/page001.emf").constData(), (dir + "/link.qrp").constData()), 0);
    for (const QByteArray &input : {dir + "/page001.emf", dir + "/link.qrp"}) {
        SCOPED_TRACE(input.toStdString());
        const ConvRun r = qrpconv({"unpack", input, dir});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("page001.emf")) << r.err.toStdString();
        EXPECT_EQ(contentOf(dir + "/page001.emf"), original);
        EXPECT_FALSE(entries(dir).contains("page002.emf")) << "refused after writing";
    }
}

// A report without pages: one rule for every format and for print (exit 1, no file).
TEST_F(OutputSafety, ReportWithoutPagesIsRefusedByEveryFormat)
{
    const QString empty = tmp.filePath("empty.qrp");
    testutil::writeTextReport(empty, 0, [](int) { return std::vector<testutil::PlacedText>{}; });
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const QByteArray dir = bytesOf(tmp.filePath("none"));
        removeTree(dir);
        ::mkdir(dir.constData(), 0755);
        const ConvRun r = qrpconv(argsFor(w, bytesOf(empty), dir));
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("no pages") || r.err.contains("does not exist")) << r.err.toStdString();
        EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(' ').toStdString();
    }
}

// A page number that is no page: negative or not a number, the same answer.
TEST_F(OutputSafety, BadPageNumbersAnswerAlike)
{
    for (const QByteArray &page : {QByteArray("-1"), QByteArray("1x"), QByteArray("0"), QByteArray("99")}) {
        SCOPED_TRACE(page.toStdString());
        const ConvRun r = qrpconv({"text", report, page});
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("page " + QString::fromLatin1(page) + " does not exist"))
            << r.err.toStdString();
    }
}
