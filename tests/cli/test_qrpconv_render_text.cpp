/*
 * Tests the render, text and trace subcommands of the qrpconv binary against a report built on the
 * spot. writeReport draws two 794 x 1123 px EMF pages, each with one text run and a frame 20 px in
 * from the edges, and saves them as a store in the given temporary directory. The qrpconv helper
 * runs the binary synchronously and returns its exit code with stdout and stderr decoded as UTF-8.
 * The tests then check image sizes, pixels and the text and trace lines: exit 0 on success, 2 for
 * bad arguments, 1 for a missing page or file.
 */
#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Exit code, or -1 when the process did not end normally; out and err are the decoded streams.
struct ProcessRun {
    int code = -1;
    QString out, err;
};

ProcessRun qrpconv(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args);
    // The exit code is kept only for a normal exit, so a crash reads as -1 and fails every code
    // check.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString writeReport(const QTemporaryDir &dir)
{
    TQRPageList list;
    list.SetStream(new TQRStream(1 << 30));
    for (int n = 1; n <= 2; ++n) {
        EmfCanvas c(794, 1123);
        // Page 1 carries Cyrillic to check UTF-8 output; page 2 has different text so page
        // selection is visible.
        c.textOut(100, 200, n == 1 ? QStringLiteral("Итого: 42") : QStringLiteral("Second"));
        // The frame lies 20 px inside each edge: 20 + 754 + 20 = 794 and 20 + 1083 + 20 = 1123.
        c.rectangle(QRect(20, 20, 754, 1083));
        list.AddPage(c.finish());
    }
    list.Finish();
    const QString path = dir.filePath(QStringLiteral("r.qrp"));
    list.SaveToFile(path);
    return path;
}

TEST(QrpconvRender, ReportPageToPngAtTheAskedSize)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir);
    const QString png = dir.filePath(QStringLiteral("p.png"));
    // 397 x 562 is half the page: 794 / 2 = 397 and 1123 / 2 = 561.5, rounded to 562.
    ProcessRun r =
        qrpconv({QStringLiteral("render"), report, QStringLiteral("2"), png, QStringLiteral("--width"),
                 QStringLiteral("397"), QStringLiteral("--height"), QStringLiteral("562")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QImage img(png);
    ASSERT_EQ(img.size(), QSize(397, 562));
    // The frame's left side at page x = 20 lands at x = 10 once halved, so that pixel must be
    // dark.
    EXPECT_LT(qRed(img.pixel(10, 100)), 128); // the page frame, halved
    // The alpha byte is masked off; the page centre holds no drawing and must be white.
    EXPECT_EQ(img.pixel(200, 400) & 0xFFFFFF, 0xFFFFFFu);

    // A bare page at 48 dpi: half its 96-dpi size.
    const QString emf = dir.filePath(QStringLiteral("p.emf"));
    {
        EmfCanvas c(794, 1123);
        c.rectangle(QRect(20, 20, 754, 1083));
        QFile f(emf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.finish().bytes());
    }
    // 794 px at 96 dpi rendered at 48 dpi gives 794 * 48 / 96 = 397 px.
    r = qrpconv({QStringLiteral("render"), emf, QStringLiteral("1"), png, QStringLiteral("--dpi"),
                 QStringLiteral("48")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_NEAR(QImage(png).width(), 397, 1);
}

TEST(QrpconvRender, BadArgumentsAndMissingPages)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir);
    const QString png = dir.filePath(QStringLiteral("p.png"));
    // Page 0 and a width without a height are usage errors (2); page 9 of two and a missing file
    // fail with 1.
    EXPECT_EQ(qrpconv({QStringLiteral("render"), report, QStringLiteral("0"), png}).code, 2);
    EXPECT_EQ(qrpconv({QStringLiteral("render"), report, QStringLiteral("1"), png, QStringLiteral("--width"),
                       QStringLiteral("100")})
                  .code,
              2);
    const ProcessRun r = qrpconv({QStringLiteral("render"), report, QStringLiteral("9"), png});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_EQ(qrpconv({QStringLiteral("render"), dir.filePath(QStringLiteral("none.qrp")),
                       QStringLiteral("1"), png})
                  .code,
              1);
}

TEST(QrpconvText, OneUtf8LinePerRunWithPosition)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir);
    ProcessRun r = qrpconv({QStringLiteral("text"), report});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One run per page gives one line per page.
    ASSERT_EQ(lines.size(), 2);
    const QStringList f = lines[0].split(QLatin1Char('\t'));
    ASSERT_GE(f.size(), 9);
    EXPECT_EQ(f[0], QStringLiteral("1"));
    // 100 px on a page 794 px wide that stands for 210 mm: 100 * 210 / 794 ≈ 26.4 mm.
    EXPECT_NEAR(f[1].toDouble(), 100 * 210.0 / 794, 0.5); // x in mm
    EXPECT_EQ(f.last(), QStringLiteral("Итого: 42"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2\t")));
    r = qrpconv({QStringLiteral("text"), report, QStringLiteral("2")});
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Second")));
}

TEST(QrpconvTrace, OneLinePerDrawingCallOfThePage)
{
    QTemporaryDir dir;
    const QString report = writeReport(dir);
    ProcessRun r = qrpconv({QStringLiteral("trace"), report, QStringLiteral("1")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    // Only a prefix of the height is matched, so "1123" passes.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("# page 1: EMF, 794 x 112")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("# "))) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" records, 0 unknown")));
    EXPECT_EQ(lines.filter(QStringLiteral("text \"Итого: 42\" at 100,")).size(), 1) << r.out.toStdString();
    // The rectangle shows up as exactly one stroke whose path starts at 20,20.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^stroke \\[20,20 "))).size(), 1)
        << r.out.toStdString();
    // At 192 dpi the same page is twice as large.
    r = qrpconv({QStringLiteral("trace"), report, QStringLiteral("1"), QStringLiteral("--dpi"),
                 QStringLiteral("192")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("# page 1: EMF, 1588 x 224")))
        << r.out.left(40).toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("text \"Итого: 42\" at 200,")));

    // A missing page number and a dpi of 0 are usage errors; a page beyond the two gives 1 and
    // names it.
    EXPECT_EQ(qrpconv({QStringLiteral("trace"), report}).code, 2);
    EXPECT_EQ(qrpconv({QStringLiteral("trace"), report, QStringLiteral("1"), QStringLiteral("--dpi"),
                       QStringLiteral("0")})
                  .code,
              2);
    r = qrpconv({QStringLiteral("trace"), report, QStringLiteral("3")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("page 3 does not exist"))) << r.err.toStdString();
}
} // namespace
