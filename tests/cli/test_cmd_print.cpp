/*
 * Tests the print command end to end on a five-page report written by writeFivePages. Page ranges
 * and copies are printed to PDF files whose page count pdfinfo reads. Usage errors must exit with
 * 2 and runtime failures with 1. An output path that is the report itself, through a symlink, a
 * hard link or a ./ path, must be refused with the report's bytes left unchanged.
 */
#include "Commands.h"
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

// Each page carries its number as text and a frame, at A4 size in 96-dpi pixels.
void writeFivePages(const QString &path)
{
    TQRPageList list;
    list.SetStream(new TQRStream(1 << 30));
    for (int n = 1; n <= 5; ++n) {
        EmfCanvas c(794, 1123);
        c.textOut(40, 40, QStringLiteral("Page %1").arg(n));
        c.rectangle(QRect(20, 20, 754, 1083));
        list.AddPage(c.finish());
    }
    list.Finish();
    list.SaveToFile(path);
}

// Returns -2 when pdfinfo is not installed. Returns -1 when its output has no Pages line, for
// example when the PDF was never written.
int pdfPages(const QString &file)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty())
        return -2;
    QProcess p;
    p.start(pdfinfo, {file});
    // Waits up to 20 s. The output of a process still running is read as it stands.
    p.waitForFinished(20000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(QString::fromLatin1(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(CmdPrint, PrintsLoadedReportToPdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("five.qrp");
    writeFivePages(report);
    // Ranges are cut to the report's five pages. 4-8 keeps pages 4 and 5 (2 pages), and
    // 3-999999999 keeps 3..5 (3 pages).
    struct Case {
        QStringList extra;
        int pages;
    } cases[] = {
        {{}, 5},
        {{"--pages", "2-3"}, 2},
        {{"--pages", "4-8"}, 2}, // cut to the report's pages: no blank pages past its end
        {{"--pages", "3-999999999"}, 3},
        {{"--pages", "3", "--copies", "2", "--printer", "PDF file"}, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case writes its own file, out1.pdf to out5.pdf, so one count never reads another
        // case's output.
        const QString out = dir.filePath(QStringLiteral("out%1.pdf").arg(++n));
        EXPECT_EQ(cmdPrint(QStringList{report, "--output", out} + c.extra), 0);
        EXPECT_EQ(pdfPages(out), c.pages) << c.extra.join(' ').toStdString();
    }
}

TEST(CmdPrint, UsageAndFailures)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("five.qrp");
    writeFivePages(report);
    // Exit code 2 covers bad usage: no report, a non-numeric or zero page, zero copies, an unknown
    // option, --output without a value, and --output combined with a printer that is not the PDF
    // one.
    EXPECT_EQ(cmdPrint({}), 2);
    EXPECT_EQ(cmdPrint({report, "--pages", "x-3"}), 2);
    EXPECT_EQ(cmdPrint({report, "--pages", "0-3"}), 2);
    EXPECT_EQ(cmdPrint({report, "--copies", "0"}), 2);
    EXPECT_EQ(cmdPrint({report, "--bogus"}), 2);
    EXPECT_EQ(cmdPrint({report, "--output"}), 2);
    EXPECT_EQ(cmdPrint({report, "--printer", "No Such Printer", "--output", dir.filePath("x.pdf")}), 2);
    // The same unknown printer without --output is a runtime failure, so the exit code is 1.
    EXPECT_EQ(cmdPrint({report, "--printer", "No Such Printer"}), 1);
    // A range that lies wholly past page 5 fails with 1 and must leave no file behind.
    EXPECT_EQ(cmdPrint({report, "--pages", "6-999999999", "--output", dir.filePath("none.pdf")}), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.pdf")));
    EXPECT_EQ(cmdPrint({dir.filePath("missing.qrp"), "--output", dir.filePath("m.pdf")}), 1);
    EXPECT_EQ(cmdPrint({"--list-printers"}), 0);
}

TEST(CmdPrint, OutputThatIsTheReportIsRefusedAndAFailedWriteIsAnError)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("five.qrp");
    writeFivePages(report);
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_TRUE(QFile::link(report, dir.filePath("link.pdf")));
    // A hard link has the same file as the report under another name; QFile::link only makes
    // symbolic links, so POSIX link() is used.
    ASSERT_EQ(::link(QFile::encodeName(report).constData(),
                     QFile::encodeName(dir.filePath("hard.pdf")).constData()),
              0);
    for (const QString &out :
         {report, dir.filePath("link.pdf"), dir.filePath("hard.pdf"), dir.filePath("./five.qrp")}) {
        // Each alias must be refused with exit code 1, and the report's bytes must match those
        // read before.
        EXPECT_EQ(cmdPrint({report, "--output", out}), 1) << out.toStdString();
        QFile r(report);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.readAll(), before) << out.toStdString();
    }
    // A disk that takes nothing: the truncated PDF is an error, not "printed".
    if (QFileInfo(QStringLiteral("/dev/full")).isWritable()) {
        EXPECT_EQ(cmdPrint({report, "--output", "/dev/full"}), 1);
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full"))); // never removed: not ours
    }
}
