// Where and what qrpconv writes when the target is no ordinary file or the text no
// ordinary text, as a script calls it: standard output and descriptors as the shell
// opened them, pipes, a nearly full disk under the workbook library's spill files,
// characters no reader takes as text, more columns than a worksheet holds. What comes
// out is read with the programs people open it with.
#include "ProgramRun.h"
#include "TableReports.h"
#include "TestUtil.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace tablereports;

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("Q", QStringLiteral(QRP_BIN_DIR "/qrpconv"));
    return env;
}

ProgramRun qrpconv(const QStringList &args, const QProcessEnvironment &env = programEnvironment())
{
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, env, 180000);
}

// A script as a user types it; $Q is qrpconv.
ProgramRun shell(const QString &script, const QString &dir)
{
    return runProgram(QStringLiteral("/bin/sh"), {"-c", script}, programEnvironment(), 180000, dir);
}

ProgramRun python(const QString &script, const QStringList &args)
{
    return runProgram(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script} + args);
}

bool hasOpenpyxl()
{
    return python(QStringLiteral("import openpyxl"), {}).code == 0;
}

void writePages(const QString &path, const std::vector<Metafile> &pages)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (const Metafile &p : pages)
        store.AddPage(p);
    store.Finish();
    store.SaveToFile(path);
}

// Every row of the first sheet as openpyxl reads it, cells joined by TAB; exit 0 only
// when the workbook opens.
ProgramRun workbookRows(const QString &file)
{
    return python(QStringLiteral("import sys, openpyxl\n"
                                 "s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "for r in s.iter_rows(values_only=True):\n"
                                 "    print('\\t'.join('' if v is None else str(v) for v in r))\n"),
                  {file});
}

// A stock list of `pages` pages: the workbook's sheet XML is many times its zip.
QString writeStockReport(const QTemporaryDir &dir, int pages)
{
    const QString report = dir.filePath(QStringLiteral("stock.qrp"));
    writePages(report, longTable(pages, 40));
    return report;
}

} // namespace

// Every export format to /dev/stdout between lines the script writes itself, appended
// with >>, through a pipe, and to a descriptor whose file was deleted since (a rotated
// log): the bytes go where the shell's descriptor stands, nothing is replaced, /dev/stdout
// stays what it is, and what arrives is the whole export.
TEST(QrpconvWriting, StandardOutputAndDescriptorsAreWrittenWhereTheShellOpenedThem)
{
    QTemporaryDir dir;
    const QString report = writeStockReport(dir, 2);
    const char *formats[] = {"csv", "txt", "html", "xls", "rtf", "xlsx", "pdf"};
    for (const char *format : formats) {
        SCOPED_TRACE(format);
        const QString f = QString::fromLatin1(format);
        const ProgramRun ref = qrpconv({"export", "--format", f, report, dir.filePath("ref." + f)});
        ASSERT_EQ(ref.code, 0) << ref.err.toStdString();
        const QByteArray whole = testutil::readFile(dir.filePath("ref." + f));
        ASSERT_GT(whole.size(), 100);
        // Text formats come out the same byte for byte; the workbook and the PDF carry the
        // time they were made, in text of the same length; the spreadsheet sent to a stream
        // keeps the dimensions it began with (what was sent cannot be changed).
        const bool exact = f != "xlsx" && f != "pdf" && f != "xls";
        auto same = [&](const QByteArray &got) {
            if (exact)
                EXPECT_EQ(got, whole);
            else
                EXPECT_EQ(got.size(), whole.size());
            EXPECT_EQ(got.left(4), whole.left(4));
        };
        const ProgramRun between = shell(
            QStringLiteral(
                "{ echo HEADER; \"$Q\" export --format %1 stock.qrp /dev/stdout; echo FOOTER; } > out.%1")
                .arg(f),
            dir.path());
        ASSERT_EQ(between.code, 0) << between.err.toStdString();
        const QByteArray out = testutil::readFile(dir.filePath("out." + f));
        EXPECT_TRUE(out.startsWith("HEADER\n"));
        EXPECT_TRUE(out.endsWith("FOOTER\n"));
        same(out.mid(7, out.size() - 14));

        const ProgramRun appended = shell(
            QStringLiteral("echo earlier > all.%1; \"$Q\" export --format %1 stock.qrp /dev/stdout >> all.%1")
                .arg(f),
            dir.path());
        ASSERT_EQ(appended.code, 0) << appended.err.toStdString();
        const QByteArray all = testutil::readFile(dir.filePath("all." + f));
        EXPECT_TRUE(all.startsWith("earlier\n"));
        same(all.mid(8));

        const ProgramRun piped =
            shell(QStringLiteral("\"$Q\" export --format %1 stock.qrp /dev/stdout | cat > piped.%1").arg(f),
                  dir.path());
        ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
        same(testutil::readFile(dir.filePath("piped." + f)));

        const ProgramRun rotated = shell(
            QStringLiteral(
                "exec 3> rotated.log; rm rotated.log; \"$Q\" export --format %1 stock.qrp /proc/self/fd/3")
                .arg(f),
            dir.path());
        EXPECT_EQ(rotated.code, 0) << rotated.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("rotated.log"))) << "a file was made at the deleted name";
        for (const QString &e : QDir(dir.path()).entryList(QDir::Hidden | QDir::Files))
            EXPECT_FALSE(e.startsWith(QLatin1Char('.'))) << "temporary left: " << e.toStdString();
    }
    struct stat st {
    };
    ASSERT_EQ(::lstat("/dev/stdout", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "/dev/stdout was replaced";
    if (hasOpenpyxl()) {
        const ProgramRun rows = workbookRows(dir.filePath("piped.xlsx"));
        EXPECT_EQ(rows.code, 0) << rows.err.toStdString();
        EXPECT_EQ(rows.out, workbookRows(dir.filePath("ref.xlsx")).out);
    }
}

// A workbook for a pipe is made whole before a byte is sent: when the sending fails, the
// pipe has received nothing (no broken zip in the reader's hands) and the run fails.
TEST(QrpconvWriting, WorkbookForAPipeIsSentWholeOrNotAtAll)
{
    QTemporaryDir dir;
    writeStockReport(dir, 2);
    const ProgramRun failed =
        shell(QStringLiteral("QRP_TEST_FAIL_WRITE=1 \"$Q\" export --format xlsx stock.qrp "
                             "/dev/stdout | wc -c > count; cat count"),
              dir.path());
    EXPECT_EQ(failed.out.trimmed(), QStringLiteral("0"));
    const ProgramRun direct = shell(
        QStringLiteral("QRP_TEST_FAIL_WRITE=1 \"$Q\" export --format xlsx stock.qrp /dev/stdout > /dev/null"),
        dir.path());
    EXPECT_EQ(direct.code, 1);
    EXPECT_TRUE(direct.err.contains(QStringLiteral("Write error"))) << direct.err.toStdString();
}

// The workbook library spills the sheet's rows to files beside the target and never
// checks their writes. On a disk with room for the workbook but not for its spill files,
// every run either fails, says so and keeps the old file, or writes a workbook that
// opens with all its rows; somewhere in the range the spill files are what fails.
TEST(QrpconvWriting, WorkbookOnANearlyFullDiskNeverClaimsSuccess)
{
    QTemporaryDir dir;
    const QString report = writeStockReport(dir, 12);
    const ProgramRun ref = qrpconv({"export", "--format", "xlsx", report, dir.filePath("ref.xlsx")});
    ASSERT_EQ(ref.code, 0) << ref.err.toStdString();
    const qint64 zipSize = QFileInfo(dir.filePath("ref.xlsx")).size();
    const QString mnt = dir.filePath("small");
    QDir().mkpath(mnt);
    if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        QString at;
        ~Unmount() { ::umount(QFile::encodeName(at).constData()); }
    } unmount{mnt};
    const bool openpyxl = hasOpenpyxl();
    int incomplete = 0;
    // Free space from a little over the workbook's size up to room for everything.
    for (const int times : {2, 4, 8, 16, 64}) {
        SCOPED_TRACE(times);
        const QString out = mnt + "/o.xlsx";
        QFile::remove(mnt + "/filler");
        testutil::writeFile(out, "the old file");
        // Fill the disk, then give back what is to stay free.
        QFile filler(mnt + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - times * zipSize)));
        filler.close();
        const ProgramRun r = qrpconv({"export", "--format", "xlsx", report, out});
        if (r.code == 0) {
            if (openpyxl) {
                const ProgramRun rows = workbookRows(out);
                EXPECT_EQ(rows.code, 0) << "a cut workbook was called a success: " << rows.err.toStdString();
                EXPECT_EQ(rows.out, workbookRows(dir.filePath("ref.xlsx")).out);
            }
        } else {
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("o.xlsx"))) << r.err.toStdString();
            EXPECT_EQ(testutil::readFile(out), QByteArray("the old file"));
            incomplete += r.err.contains(QStringLiteral("incomplete"));
        }
        const QStringList left = QDir(mnt).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, (QStringList{"filler", "o.xlsx"})) << left.join(' ').toStdString();
    }
    EXPECT_GT(incomplete, 0) << "no free space in the range failed the spill files alone";
}

// Texts holding what XML 1.0 forbids and what no reader takes as text (NUL, BEL, ESC,
// U+FFFE, U+FFFF, DEL, a C1 control, a lone surrogate): every format, both layouts and
// both encodings stay readable by their programs, every row arrives, and each such
// character is written as U+FFFD (? in code page 1251).
TEST(QrpconvWriting, CharactersNoReaderTakesAsTextBecomeReplacementCharacters)
{
    QTemporaryDir dir;
    const QString bad[] = {QStringLiteral("A") + QChar(0) + QStringLiteral("B"),
                           QStringLiteral("C\u0007D"),
                           QStringLiteral("E\u001bF"),
                           QStringLiteral("G") + QChar(0xFFFE) + QStringLiteral("H"),
                           QStringLiteral("I") + QChar(0xFFFF) + QStringLiteral("J"),
                           QStringLiteral("K\u007fL"),
                           QStringLiteral("M\u009bN"),
                           QStringLiteral("O") + QChar(0xD800) + QStringLiteral("P")};
    Page p;
    int y = 40;
    for (const QString &t : bad) {
        p.text(40, y, t);
        p.text(300, y, QStringLiteral("12,50"), TextAlign::Right);
        y += 24;
    }
    p.text(40, y, QStringLiteral("последняя строка"));
    const QString report = dir.filePath(QStringLiteral("bad.qrp"));
    writePages(report, {p.finish()});
    const QStringList expected{"A\uFFFDB", "C\uFFFDD", "E\uFFFDF", "G\uFFFDH",
                               "I\uFFFDJ", "K\uFFFDL", "M\uFFFDN", "O\uFFFDP"};
    const bool openpyxl = hasOpenpyxl();
    struct Case {
        const char *format, *layout, *encoding;
    };
    const Case cases[] = {
        {"xlsx", "table", "utf-8"}, {"csv", "page", "utf-8"},   {"csv", "page", "cp1251"},
        {"csv", "table", "utf-8"},  {"txt", "page", "utf-8"},   {"txt", "table", "cp1251"},
        {"html", "page", "utf-8"},  {"html", "page", "cp1251"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.layout + " " + c.encoding);
        const QString out =
            dir.filePath(QStringLiteral("out-%1-%2-%3.%1").arg(c.format, c.layout, c.encoding));
        QStringList args{"export", "--format", c.format};
        if (QLatin1String(c.format) != QLatin1String("xlsx"))
            args << "--layout" << c.layout << "--encoding" << c.encoding;
        const ProgramRun r = qrpconv(args + QStringList{report, out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QByteArray bytes = testutil::readFile(out);
        QString text;
        if (QLatin1String(c.format) == QLatin1String("xlsx")) {
            if (!openpyxl)
                continue;
            const ProgramRun rows = workbookRows(out);
            ASSERT_EQ(rows.code, 0) << rows.err.toStdString();
            text = rows.out;
        } else {
            // No control byte but the line ends, the tab and the plain text's page feed.
            for (char b : bytes)
                EXPECT_FALSE(uchar(b) < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != '\f')
                    << "control byte " << int(b);
            text = QLatin1String(c.encoding) == QLatin1String("utf-8") ? QString::fromUtf8(bytes)
                                                                       : cp1251::decode(bytes);
            const QString reader =
                QLatin1String(c.format) == QLatin1String("csv")
                    ? QStringLiteral("import csv, sys\n"
                                     "rows = list(csv.reader(open(sys.argv[1], encoding=sys.argv[2], "
                                     "newline='')))\n"
                                     "print(len(rows))\n")
                    : QStringLiteral("import html.parser, sys\n"
                                     "html.parser.HTMLParser().feed(open(sys.argv[1], "
                                     "encoding=sys.argv[2]).read())\n");
            const ProgramRun read =
                python(reader, {out, c.encoding == QLatin1String("utf-8") ? "utf-8" : "cp1251"});
            EXPECT_EQ(read.code, 0) << read.err.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("последняя строка"))) << text.toStdString();
        for (QString want : expected) {
            // HTML names U+FFFD by a reference where the code page lacks it.
            if (QLatin1String(c.encoding) == QLatin1String("cp1251"))
                want.replace(QChar::ReplacementCharacter, QLatin1String(c.format) == QLatin1String("html")
                                                              ? QStringLiteral("&#65533;")
                                                              : QStringLiteral("?"));
            EXPECT_TRUE(text.contains(want)) << want.toStdString() << " in " << text.toStdString();
        }
    }
    // LibreOffice reads the workbook to its last row.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return;
    QProcessEnvironment lo = QProcessEnvironment::systemEnvironment();
    lo.insert("HOME", dir.path());
    const ProgramRun conv =
        runProgram(soffice,
                   {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                    "--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                    "--outdir", dir.filePath("lo"), dir.filePath("out-xlsx-table-utf-8.xlsx")},
                   lo, 240000);
    ASSERT_EQ(conv.code, 0) << conv.err.toStdString();
    const QString csv = QString::fromUtf8(testutil::readFile(dir.filePath("lo/out-xlsx-table-utf-8.csv")));
    EXPECT_TRUE(csv.contains(QStringLiteral("последняя строка"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("I\uFFFDJ"))) << csv.toStdString();
}
