/*
 * Tests the info and unpack subcommands of qrpconv and its exit codes on bad input. startQrpconv
 * launches the binary without waiting, with the offscreen Qt platform and a private runtime
 * folder. finish waits up to 20 s through finishProgram, and qrpconv runs both steps in one call.
 * The damaged-file test starts several processes before it waits on any of them, then collects
 * their results in start order.
 */
#include "../document/ReportFixtures.h"
#include "ProgramRun.h"
#include "TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
using ConvResult = ProgramRun;

std::unique_ptr<QProcess> startQrpconv(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Static, so every run in this test process shares one folder that lives until the process
    // exits.
    static QTemporaryDir runtime; // keeps Qt's runtime-folder warning off stderr
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args);
    return p;
}

ConvResult finish(QProcess &p)
{
    return finishProgram(p, 20000);
}

ConvResult qrpconv(const QStringList &args)
{
    return finish(*startQrpconv(args));
}
} // namespace

TEST(QrpconvStore, InfoListsHeaderAndPages)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("r.qrp");
    testutil::writeFile(name, fixtures::makeReport(3, true));
    const ConvResult r = qrpconv({"info", name});
    ASSERT_EQ(0, r.code) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Header lines must match whole; the output has no extra spaces.
    EXPECT_TRUE(lines.contains("format: 3 305"));
    EXPECT_TRUE(lines.contains("pages: 3"));
    EXPECT_TRUE(lines.contains("compression: yes"));
    const QDate today = QDate::currentDate();
    // The stamp may carry yesterday's date if midnight passes between writing the store and
    // checking it.
    EXPECT_TRUE(r.out.contains("time stamp: " + today.toString("yyyy-MM-dd")) ||
                r.out.contains("time stamp: " + today.addDays(-1).toString("yyyy-MM-dd")))
        << r.out.toStdString();
    // number, offset, stored, expanded, kind, frame
    const int expanded = int(fixtures::makeEmf(fixtures::pageSizes(1)[0], 1).size());
    const QString first =
        QStringLiteral("^1\\t128\\t\\d+\\t%1\\tEMF\\t0.00 0.00 210.00 297.00$").arg(expanded);
    EXPECT_EQ(1, lines.filter(QRegularExpression(first)).size()) << r.out.toStdString();
    EXPECT_EQ(1, lines.filter(QRegularExpression("^3\\t")).size());
}

TEST(QrpconvStore, UnpackGivesThePageBytes)
{
    const QString shared = testutil::sharedData("qrp");
    SKIP_WITHOUT_SHARED(shared);
    QTemporaryDir out;
    // The plain and the compressed store must unpack to the same three files, named page001.emf to
    // page003.emf.
    for (const char *f : {"plain_3pages.qrp", "compressed_3pages.qrp"}) {
        const QString target = out.filePath(f);
        const ConvResult r = qrpconv({"unpack", QDir(shared).filePath(f), target});
        ASSERT_EQ(0, r.code) << r.err.toStdString();
        EXPECT_EQ(QStringList({"page001.emf", "page002.emf", "page003.emf"}),
                  QDir(target).entryList(QDir::Files));
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(testutil::readFile(QDir(shared).filePath(QStringLiteral("pages/page%1.emf").arg(i))),
                      testutil::readFile(QDir(target).filePath(QStringLiteral("page00%1.emf").arg(i))));
    }
}

TEST(QrpconvStore, UsageErrorsExitTwo)
{
    EXPECT_EQ(2, qrpconv({"info"}).code);
    EXPECT_EQ(2, qrpconv({"info", "a", "b"}).code);
    EXPECT_EQ(2, qrpconv({"unpack", "a"}).code);
}

TEST(QrpconvStore, DamagedFilesGiveOneLineAndExitOne)
{
    QTemporaryDir dir;
    const QByteArray good[2] = {fixtures::makeReport(3, false), fixtures::makeReport(3, true)};
    std::vector<std::pair<std::string, QByteArray>> cases;
    for (const fixtures::DamageCase &c : fixtures::damageCases()) {
        // A copy of the good store of the matching kind, then damaged in place.
        QByteArray b = good[c.compressed ? 1 : 0];
        c.damage(b);
        // The in-process test covers every variant; here the plain ones and
        // those only a compressed store has.
        if (c.compressed && !QByteArray(c.name).contains("length") && !QByteArray(c.name).contains("code") &&
            !QByteArray(c.name).contains("bit stream"))
            continue;
        cases.push_back({std::string(c.name) + (c.compressed ? " (compressed)" : " (plain)"), b});
    }
    // Four at a time: each run starts a Qt application.
    for (size_t base = 0; base < cases.size(); base += 4) {
        std::vector<std::unique_ptr<QProcess>> procs;
        std::vector<QString> names;
        for (size_t i = base; i < std::min(cases.size(), base + 4); ++i) {
            names.push_back(dir.filePath(QStringLiteral("d%1.qrp").arg(i)));
            testutil::writeFile(names.back(), cases[i].second);
            procs.push_back(startQrpconv({"info", names.back()}));
        }
        for (size_t k = 0; k < procs.size(); ++k) {
            const std::string &what = cases[base + k].first;
            SCOPED_TRACE(what);
            const ConvResult r = finish(*procs[k]);
            EXPECT_EQ(1, r.code);
            const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
            // Each damaged store gives exactly one stderr line, and it names the file.
            ASSERT_EQ(1, lines.size()) << r.err.toStdString();
            EXPECT_TRUE(lines[0].contains(names[k])) << lines[0].toStdString();
            // With QRP_SHOW_ERRORS set, each case's name is printed with the message text taken
            // from the first ": " at or after character 30.
            if (qEnvironmentVariableIsSet("QRP_SHOW_ERRORS"))
                std::printf("%-50s %s\n", what.c_str(), qPrintable(lines[0].mid(lines[0].indexOf(": ", 30))));
        }
    }
    // A store that does not exist is handled like a damaged one: exit 1 and one line.
    const ConvResult missing = qrpconv({"info", dir.filePath("missing.qrp")});
    EXPECT_EQ(1, missing.code);
    EXPECT_EQ(1, missing.err.split('\n', Qt::SkipEmptyParts).size());
}
