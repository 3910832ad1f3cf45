#include "TestUtil.h"

#include "document/TQRPageList.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"
#include "platform/Cp1251.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct ConvRun {
    int code = -1;
    QString err;
};

ConvRun qrpconv(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir runtime;
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), QStringList{"export"} + args);
    ConvRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A report file of three A4 pages, each with a two-column table of two rows.
void writeReport(const QString &path)
{
    TQRPageList store;
    store.SetStream(new TQRStream(100000));
    for (int page = 1; page <= 3; ++page) {
        EmfCanvas c(794, 1123);
        CanvasBrush clear;
        clear.style = CanvasBrushStyle::Clear;
        c.setBrush(clear);
        CanvasFont f;
        f.charset = 204;
        c.setFont(f);
        for (int r = 0; r < 2; ++r) {
            c.textOut(60, 100 + 20 * r, QStringLiteral("Стр%1 \"р%2\"").arg(page).arg(r));
            c.textOut(400, 100 + 20 * r, QString::number(page * 10 + r), TextAlign::Right);
        }
        store.AddPage(c.finish());
    }
    store.Finish();
    store.SaveToFile(path);
}
} // namespace

TEST(QrpconvExport, WritesEachFormatThroughTheRun)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.qrp");
    writeReport(report);

    ConvRun r = qrpconv({"--format", "csv", report, dir.filePath("out.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(cp1251::decode(testutil::readFile(dir.filePath("out.csv"))),
              QStringLiteral("\"Стр1 \"\"р0\"\"\",\"10\"\r\n\"Стр1 \"\"р1\"\"\",\"11\"\r\n"
                             "\"Стр2 \"\"р0\"\"\",\"20\"\r\n\"Стр2 \"\"р1\"\"\",\"21\"\r\n"
                             "\"Стр3 \"\"р0\"\"\",\"30\"\r\n\"Стр3 \"\"р1\"\"\",\"31\"\r\n"));

    r = qrpconv({"--format=html", report, dir.filePath("out.htm")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString html = cp1251::decode(testutil::readFile(dir.filePath("out.htm")));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<TABLE WIDTH=100% CELLPADDING=2 BORDER=0></TABLE>"
                                               "<TABLE WIDTH=100% CELLPADDING=2 BORDER=0><TR><TD>Стр1 &quot;р0&quot;</TD><TD>10</TD></TR>")))
        << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("<TR>")), 6);

    // Metafiles: one per page, named after OUT; OUT itself is not written.
    r = qrpconv({"--format", "emf", report, dir.filePath("pages.emf")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList pages = QDir(dir.path()).entryList(QStringList{"pages*"}, QDir::Files);
    EXPECT_EQ(pages, (QStringList{"pages001.emf", "pages002.emf", "pages003.emf"}));
}

TEST(QrpconvExport, SeveralInputsGoToAFolderAndFailuresAreReported)
{
    QTemporaryDir dir;
    writeReport(dir.filePath("a.qrp"));
    writeReport(dir.filePath("b.qrp"));
    ConvRun r = qrpconv({"--format", "txt", dir.filePath("a.qrp"), dir.filePath("missing.qrp"),
                     dir.filePath("b.qrp"), dir.filePath("out")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("missing.qrp"))) << r.err.toStdString();
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"a.txt", "b.txt"}));
    const QString text = cp1251::decode(testutil::readFile(dir.filePath("out/b.txt")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 6);
    // 158.75 / 35.28 * 1.7 rounds to column 8: seven blanks before the text
    EXPECT_TRUE(text.startsWith(QString(7, QLatin1Char(' ')) + QStringLiteral("Стр1"))) << text.toStdString();

    EXPECT_EQ(qrpconv({"--format", "pdf", dir.filePath("a.qrp"), dir.filePath("x")}).code, 2);
    EXPECT_EQ(qrpconv({dir.filePath("a.qrp"), dir.filePath("x")}).code, 2);
    EXPECT_EQ(qrpconv({"--format", "csv", dir.filePath("a.qrp")}).code, 2);
}
