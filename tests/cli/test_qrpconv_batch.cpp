#include "ProgramRun.h"
// qrpconv as scripts call it for whole archives: options through the parser,
// folders, parallel jobs, page ranges and thumbnails.
#include "DemoReport.h"
#include "SymbolFacesReport.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
using ConvRun = ProgramRun;

ConvRun qrpconv(const QStringList &args, const QString &workingDir = QString())
{
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, QProcessEnvironment::systemEnvironment(),
                      120000, workingDir);
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The sample report (several pages of tables) under the given names, and a damaged one.
void makeArchive(const QString &root)
{
    QDir().mkpath(root + "/sub/deeper");
    writeDemoReport(root + "/a.qrp", false);
    writeDemoReport(root + "/sub/b.QRP", true);
    writeDemoReport(root + "/sub/deeper/c.qr", false);
    QByteArray bad = testutil::readFile(root + "/a.qrp");
    bad.truncate(300);
    testutil::writeFile(root + "/sub/damaged.qrp", bad);
    testutil::writeFile(root + "/notes.txt", "not a report");
}

QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QString &f : d.entryList(QDir::Files, QDir::Name))
        out << f;
    for (const QString &sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString &f : filesBelow(d.filePath(sub)))
            out << sub + '/' + f;
    return out;
}
} // namespace

TEST(QrpconvOptions, HelpPerCommandVersionAndUsageErrors)
{
    ConvRun r = qrpconv({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(QRegularExpression("^qrpconv \\d+\\.\\d+\\.\\d+\n$").match(r.out).hasMatch())
        << r.out.toStdString();

    r = qrpconv({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("thumbnail")) << r.out.toStdString();

    for (const char *command : {"info", "unpack", "render", "thumbnail", "text", "print", "export", "demo"}) {
        SCOPED_TRACE(command);
        r = qrpconv({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: qrpconv %1 ").arg(command)))
            << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    EXPECT_TRUE(qrpconv({"render", "--help"}).out.contains("--output-dir"));

    struct Bad {
        QStringList args;
        const char *message;
    };
    const Bad bad[] = {
        {{"export", "--format", "csv", "--bogus", "a.qrp", "out"}, "export: unknown option --bogus"},
        {{"render", "a.qrp", "1", "x.png", "--dpi"}, "--dpi wants a number from 1 to 2400"},
        {{"render", "a.qrp", "1", "x.png", "--dpi", "0"}, "--dpi wants a number from 1 to 2400"},
        {{"render", "--pages", "2-3", "a.qrp", "1", "x.png"}, "render: --pages goes with --output-dir"},
        {{"render", "--output-dir", "o", "--pages", "3-2", "a.qrp"}, "render: --pages takes A-B"},
        {{"render", "--output-dir", "o"}, "render: --output-dir wants at least one FILE or FOLDER"},
        {{"export", "--format", "csv", "--jobs", "0", "a.qrp", "out"},
         "export: --jobs takes a number from 1 to 256"},
        {{"thumbnail", "-s", "0", "a.qrp", "x.png"}, "thumbnail: -s takes a number of pixels"},
        {{"thumbnail", "a.qrp"}, "thumbnail wants FILE OUT.png"},
        {{"info", "-x", "a.qrp"}, "info: unknown option -x"},
        {{"print", "a.qrp", "--copies"}, "print: --copies takes a number from 1 to 9999"},
        {{"frobnicate"}, "unknown command: frobnicate"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        r = qrpconv(b.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qrpconv: ") + b.message)) << r.err.toStdString();
    }
}

TEST(QrpconvArchive, FoldersRecursionAndOneLinePerFailure)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    makeArchive(in);

    // Without -r: only the folder's own report files.
    ConvRun r = qrpconv({"export", "--format", "csv", in, dir.filePath("flat")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(filesBelow(dir.filePath("flat")), QStringList{"a.csv"});

    // With -r: the tree is kept; the damaged file fails alone, on one line, and
    // stderr carries no progress when it is not a terminal.
    r = qrpconv({"export", "--format", "csv", "-r", "--jobs", "2", in, dir.filePath("deep")});
    EXPECT_EQ(r.code, 1);
    const QStringList errLines = lines(r.err);
    ASSERT_EQ(errLines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(errLines[0].startsWith("qrpconv: " + in + "/sub/damaged.qrp: ")) << errLines[0].toStdString();
    EXPECT_FALSE(r.err.contains('\r'));
    EXPECT_EQ(filesBelow(dir.filePath("deep")), (QStringList{"a.csv", "sub/b.csv", "sub/deeper/c.csv"}));

    // Folders named relative to the working folder give the same tree.
    r = qrpconv({"export", "--format", "csv", "-r", "in", "relative"}, dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(filesBelow(dir.filePath("relative")), (QStringList{"a.csv", "sub/b.csv", "sub/deeper/c.csv"}));

    // Each file of the archive is what a single export of it gives.
    r = qrpconv({"export", "--format", "csv", in + "/sub/b.QRP", dir.filePath("single.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray single = testutil::readFile(dir.filePath("single.csv"));
    EXPECT_GT(single.size(), 1000);
    EXPECT_EQ(testutil::readFile(dir.filePath("deep/sub/b.csv")), single);

    // A folder that holds no report file is a failure, not a silent success.
    QDir().mkpath(dir.filePath("empty"));
    r = qrpconv({"export", "--format", "csv", dir.filePath("empty"), dir.filePath("none")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines(r.err).size(), 1) << r.err.toStdString();
}

// Files are converted on several threads at once: each format must come out
// exactly as when converted one after the other.
TEST(QrpconvArchive, ParallelJobsWriteWhatOneJobWrites)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    QDir().mkpath(in);
    for (int i = 0; i < 6; ++i)
        writeDemoReport(in + QStringLiteral("/r%1.qrp").arg(i), i % 2);
    // A report in the dingbat faces among them: the first page in Wingdings is met on one
    // job while others write (the RTF font table once changed when its face was first used).
    writeSymbolFacesReport(in + QStringLiteral("/r3-dingbats.qrp"));
    for (const char *format : {"csv", "rtf", "xls", "html", "txt", "emf"}) {
        SCOPED_TRACE(format);
        const QString one = dir.filePath(QStringLiteral("one-%1").arg(format));
        const QString four = dir.filePath(QStringLiteral("four-%1").arg(format));
        ConvRun r1 = qrpconv({"export", "--format", format, "--jobs", "1", in, one});
        ConvRun r4 = qrpconv({"export", "--format", format, "--jobs", "4", in, four});
        ASSERT_EQ(r1.code, 0) << r1.err.toStdString();
        ASSERT_EQ(r4.code, 0) << r4.err.toStdString();
        const QStringList names = filesBelow(one);
        EXPECT_GE(names.size(), 6);
        EXPECT_EQ(filesBelow(four), names);
        for (const QString &n : names)
            EXPECT_EQ(testutil::readFile(one + '/' + n), testutil::readFile(four + '/' + n))
                << n.toStdString();
    }
}

// Pages drawn on two jobs while one of them meets the run's first Wingdings page come out
// as one job draws them.
TEST(QrpconvArchive, ParallelJobsDrawWhatOneJobDraws)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    QDir().mkpath(in);
    writeDemoReport(in + "/a.qrp", false);
    writeSymbolFacesReport(in + "/b-dingbats.qrp");
    writeDemoReport(in + "/c.qrp", true);
    const ConvRun r1 =
        qrpconv({"render", "--output-dir", dir.filePath("one"), "--dpi", "48", "--jobs", "1", in});
    const ConvRun r2 =
        qrpconv({"render", "--output-dir", dir.filePath("two"), "--dpi", "48", "--jobs", "2", in});
    ASSERT_EQ(r1.code, 0) << r1.err.toStdString();
    ASSERT_EQ(r2.code, 0) << r2.err.toStdString();
    const QStringList names = filesBelow(dir.filePath("one"));
    EXPECT_GE(names.size(), 5);
    EXPECT_EQ(filesBelow(dir.filePath("two")), names);
    for (const QString &n : names) {
        const QImage one(dir.filePath("one/" + n)), two(dir.filePath("two/" + n));
        ASSERT_FALSE(one.isNull()) << n.toStdString();
        EXPECT_TRUE(one == two) << n.toStdString();
    }
}

TEST(QrpconvArchive, SameOutputNameIsRefusedNotOverwritten)
{
    QTemporaryDir dir;
    writeDemoReport(dir.filePath("x.qrp"), false);
    writeDemoReport(dir.filePath("x.qr"), true);
    const ConvRun r = qrpconv(
        {"export", "--format", "txt", dir.filePath("x.qrp"), dir.filePath("x.qr"), dir.filePath("out")});
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(lines(r.err).size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dir.filePath("x.qr") + ": not exported")) << r.err.toStdString();
    EXPECT_EQ(filesBelow(dir.filePath("out")), QStringList{"x.txt"});

    // The portrait file (x.qrp) was written, not the landscape one.
    const ConvRun single =
        qrpconv({"export", "--format", "txt", dir.filePath("x.qrp"), dir.filePath("x.txt")});
    ASSERT_EQ(single.code, 0);
    EXPECT_EQ(testutil::readFile(dir.filePath("out/x.txt")), testutil::readFile(dir.filePath("x.txt")));
}

TEST(QrpconvArchive, RenderRangesIntoAFolder)
{
    QTemporaryDir dir;
    writeDemoReport(dir.filePath("p.qrp"), false);
    writeDemoReport(dir.filePath("l.qrp"), true);
    const int pages = DemoReport(false).pageCount();
    ASSERT_GE(pages, 3);

    ConvRun r = qrpconv({"render", "--output-dir", dir.filePath("png"), "--pages", "2-3", "--dpi", "24",
                         "--jobs", "2", dir.filePath("p.qrp"), dir.filePath("l.qrp")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(filesBelow(dir.filePath("png")),
              (QStringList{"l-002.png", "l-003.png", "p-002.png", "p-003.png"}));
    const QImage portrait(dir.filePath("png/p-002.png")), landscape(dir.filePath("png/l-003.png"));
    EXPECT_EQ(portrait.size(), QSize(199, 281)); // A4 at 24 per inch (the frame is a little over 210 mm)
    EXPECT_EQ(landscape.size(), QSize(281, 199));

    // One report on two jobs: its pages are shared out, the pictures the same.
    r = qrpconv(
        {"render", "--output-dir", dir.filePath("one"), "--dpi", "24", "--jobs", "1", dir.filePath("p.qrp")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = qrpconv(
        {"render", "--output-dir", dir.filePath("two"), "--dpi", "24", "--jobs", "2", dir.filePath("p.qrp")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList all = filesBelow(dir.filePath("one"));
    EXPECT_EQ(all.size(), pages);
    EXPECT_EQ(filesBelow(dir.filePath("two")), all);
    for (const QString &f : all)
        EXPECT_EQ(QImage(dir.filePath("one/" + f)), QImage(dir.filePath("two/" + f))) << f.toStdString();

    // The same page alone, as before: identical picture.
    r = qrpconv({"render", dir.filePath("p.qrp"), "2", dir.filePath("alone.png"), "--dpi", "24"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("alone.png")), portrait);

    // A range past the end renders what exists; one wholly past it fails that file only.
    r = qrpconv({"render", "--output-dir", dir.filePath("tail"), "--pages",
                 QStringLiteral("%1-999").arg(pages), "--dpi", "10", dir.filePath("p.qrp")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(filesBelow(dir.filePath("tail")),
              QStringList{QStringLiteral("p-%1.png").arg(pages, 3, 10, QLatin1Char('0'))});
    r = qrpconv({"render", "--output-dir", dir.filePath("past"), "--pages", "900", "--dpi", "10",
                 dir.filePath("p.qrp"), dir.filePath("missing.qrp")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines(r.err).size(), 2) << r.err.toStdString();
}

// Large and path text comes from glyph outlines: a page must not depend on what its
// worker drew before it (the same page twice in one job, or next to others on four jobs).
TEST(QrpconvArchive, RenderedPageDoesNotDependOnThePagesBefore)
{
    QTemporaryDir dir;
    QStringList inputs;
    for (const char *name : {"wmf/text_fonts.wmf", "wmf/paths.wmf", "emf/text_fonts.emf"}) {
        const QString src = testutil::sharedData(QStringLiteral("gdi/") + name);
        if (src.isEmpty())
            GTEST_SKIP() << "shared test data not present";
        const QString file = QString::fromLatin1(name).replace('/', '_');
        for (const char *copy : {"a_", "b_"}) {
            inputs << dir.filePath(copy + file);
            ASSERT_TRUE(QFile::copy(src, inputs.last()));
        }
    }
    for (const QString &in : inputs) {
        const QFileInfo fi(in);
        const ConvRun r = qrpconv(
            {"render", in, "1", dir.filePath("alone_" + fi.completeBaseName() + ".png"), "--dpi", "200"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    for (const char *jobs : {"1", "4"}) {
        const QString out = dir.filePath(QStringLiteral("jobs") + jobs);
        const ConvRun r =
            qrpconv(QStringList{"render", "--output-dir", out, "--dpi", "200", "--jobs", jobs} + inputs);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString &in : inputs) {
            const QString base = QFileInfo(in).completeBaseName();
            EXPECT_EQ(QImage(out + "/" + base + "-001.png"), QImage(dir.filePath("alone_" + base + ".png")))
                << jobs << " jobs: " << base.toStdString();
        }
    }
}

TEST(QrpconvThumbnail, PageOneFittedToTheAskedSize)
{
    QTemporaryDir dir;
    writeDemoReport(dir.filePath("p.qrp"), false);
    writeDemoReport(dir.filePath("l.qrp"), true);
    struct Case {
        const char *file;
        QStringList size;
        QSize expected;
    };
    const Case cases[] = {
        {"p.qrp", {}, QSize(181, 256)},
        {"p.qrp", {"-s", "64"}, QSize(45, 64)},
        {"l.qrp", {"--size", "128"}, QSize(128, 91)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + c.size.join(' ').toStdString());
        const QString png = dir.filePath("t.png");
        QFile::remove(png);
        const ConvRun r = qrpconv(QStringList{"thumbnail"} + c.size + QStringList{dir.filePath(c.file), png});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QImage img(png);
        EXPECT_EQ(img.size(), c.expected);
        // Something is drawn on the white page.
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ink += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(ink, 20);
    }
    // As a file manager runs it: its session's platform set, no display to reach.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"),
            {"thumbnail", "-s", "32", dir.filePath("p.qrp"), dir.filePath("s.png")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(dir.filePath("s.png")).size(), QSize(23, 32));

    const ConvRun missing = qrpconv({"thumbnail", dir.filePath("none.qrp"), dir.filePath("n.png")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(lines(missing.err).size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("n.png")));
}

// The pictures are read back by another PNG reader than the one that wrote
// them: Pillow decodes every row and agrees on size and mode.
TEST(QrpconvRender, PngReadByPillow)
{
    QTemporaryDir dir;
    writeDemoReport(dir.filePath("p.qrp"), false);
    const QString page = dir.filePath("page.png"), thumb = dir.filePath("thumb.png");
    ASSERT_EQ(qrpconv({"render", dir.filePath("p.qrp"), "1", page}).code, 0);
    ASSERT_EQ(qrpconv({"thumbnail", "-s", "100", dir.filePath("p.qrp"), thumb}).code, 0);
    QProcess py;
    py.start("/usr/bin/python3", {"-c",
                                  "import sys\n"
                                  "from PIL import Image\n"
                                  "for f in sys.argv[1:]:\n"
                                  "    im = Image.open(f); im.load()\n"
                                  "    dark = sum(1 for p in im.convert('L').getdata() if p < 128)\n"
                                  "    print(im.format, im.mode, im.size[0], im.size[1], dark > 50)\n",
                                  page, thumb});
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        const QByteArray err = py.readAllStandardError();
        if (err.contains("No module named") || py.error() == QProcess::FailedToStart)
            GTEST_SKIP() << "Debian's python3-pil not installed";
        FAIL() << err.toStdString();
    }
    const QStringList got = lines(QString::fromUtf8(py.readAllStandardOutput()));
    const QSize full = QImage(page).size();
    EXPECT_EQ(got, (QStringList{QStringLiteral("PNG RGB %1 %2 True").arg(full.width()).arg(full.height()),
                                QStringLiteral("PNG RGB 71 100 True")}));
}

// On a terminal a progress line is shown on stderr (and cleared at the end).
TEST(QrpconvArchive, ProgressLineOnlyOnATerminal)
{
    const QString script = QStandardPaths::findExecutable("script");
    if (script.isEmpty())
        GTEST_SKIP() << "script (util-linux) not installed";
    QTemporaryDir dir;
    writeDemoReport(dir.filePath("a.qrp"), false);
    writeDemoReport(dir.filePath("b.qrp"), false);
    const QString command = QStringLiteral("'%1' export --format txt --jobs 1 '%2' '%3' '%4'")
                                .arg(QStringLiteral(QRP_BIN_DIR "/qrpconv"), dir.filePath("a.qrp"),
                                     dir.filePath("b.qrp"), dir.filePath("out"));
    QProcess p;
    p.start(script, {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString all = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << all.toStdString();
    EXPECT_TRUE(all.contains("\rqrpconv: 2/2 files")) << all.toStdString();
    EXPECT_TRUE(all.endsWith("\r\x1b[K")) << all.toStdString();
}
