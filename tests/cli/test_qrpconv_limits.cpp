#include "ProgramRun.h"
// qrpconv as scripts and file managers call it on pages that ask for too much, text that
// would drive the terminal, names that would split a line, and output that is a pipe.
#include "../../bench/HostilePages.h"
#include "../metafile/EmfBuilder.h"
#include "TestUtil.h"

#include "../common/TextReport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

QProcessEnvironment conversionEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    static QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return env;
}

ProgramRun qrpconv(const QStringList &args, int timeoutMs = 60000)
{
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, conversionEnv(), timeoutMs);
}

bool hasControlCharacters(const QString &s, bool allowNewlines)
{
    for (QChar c : s) {
        if (allowNewlines && c == QLatin1Char('\n'))
            continue;
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            return true;
        if (c.unicode() >= 0x7F && c.unicode() <= 0x9F)
            return true;
    }
    return false;
}

// thumbnail and render end within their time limit whatever the page asks, write what
// was drawn and say where the page was cut; a page drawn in time says nothing.
TEST(QrpconvLimits, ThumbnailAndRenderKeepToTheirTimeLimit)
{
    QTemporaryDir dir;
    const QString text = writeTestFile(dir, QStringLiteral("run.emf"), hostile::textRun(1000000));
    const QString gradients = writeTestFile(dir, QStringLiteral("g.emf"), hostile::gradientsStaggered(50000));
    EmfBuilder plain;
    plain.text(100, 100, QStringLiteral("Hello"));
    const QString normal = writeTestFile(dir, QStringLiteral("plain.emf"), plain.bytes());
    const QString out = dir.filePath(QStringLiteral("o.png"));
    struct Case {
        const char *name;
        QStringList args;
        const char *cut; // nullptr: drawn whole, no warning
    };
    const QVector<Case> cases = {
        {"thumbnail of a 1M-character run", {"thumbnail", text, out}, "EMR_EXTTEXTOUTW"},
        {"thumbnail, a tight time limit",
         {"thumbnail", "--time-limit", "0.001", gradients, out},
         "time limit"},
        {"render by default", {"render", gradients, "1", out}, "EMR_GRADIENTFILL"},
        {"render, a tight time limit",
         {"render", "--time-limit", "0.001", gradients, "1", out},
         "time limit"},
        {"render into a folder",
         {"render", "--time-limit", "0.001", "--output-dir", dir.filePath("pngs"), gradients},
         "time limit"},
        {"an ordinary page", {"thumbnail", "--time-limit", "20", normal, out}, nullptr},
        {"an ordinary page rendered", {"render", "--time-limit", "0", normal, "1", out}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        const ProgramRun r = qrpconv(c.args, 30000);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (c.cut) {
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("qrpconv: warning: "))) << r.err.toStdString();
            // A tight limit may stop the page before its first record: never "record 0".
            static const QRegularExpression where(
                QStringLiteral("page cut at record [1-9]|page not drawn: "));
            EXPECT_TRUE(r.err.contains(where)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QLatin1String(c.cut))) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.err, QString());
        }
        if (!c.args.contains(QStringLiteral("--output-dir"))) {
            EXPECT_FALSE(QImage(out).isNull());
        }
    }
    for (const QStringList &bad : {QStringList{"thumbnail", "--time-limit", "soon", normal, out},
                                   QStringList{"render", "--time-limit", "-1", normal, "1", out}}) {
        const ProgramRun r = qrpconv(bad);
        EXPECT_EQ(r.code, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("--time-limit"))) << r.err.toStdString();
    }
    const ProgramRun help = qrpconv({QStringLiteral("thumbnail"), QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("--time-limit"))) << help.out.toStdString();
}

// Text from a page (runs and font names) reaches the terminal with its control characters
// shown escaped: ESC as \x1b, BEL as \x07, CR as \x0d, TAB as \x09, C1 as \x9b.
TEST(QrpconvLimits, TextAndTraceShowControlCharactersEscaped)
{
    QTemporaryDir dir;
    const QString hostileText = QStringLiteral("A\x1b]0;owned\x07"
                                               "B\rC\tD") +
                                QChar(0x9B) + QStringLiteral("2J");
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Ari\x1b[2Kal"));
    b.rec(emf::EMR_SELECTOBJECT, {1});
    b.text(100, 100, hostileText);
    const QString page = writeTestFile(dir, QStringLiteral("esc.emf"), b.bytes());
    const QString report = dir.filePath(QStringLiteral("esc.qrp"));
    testutil::writeTextReport(report, 1, [&](int) {
        return std::vector<testutil::PlacedText>{{100, 100, hostileText}};
    });
    for (const QStringList &args : {QStringList{"text", page}, QStringList{"text", report, "1"},
                                    QStringList{"trace", page, "1"}, QStringList{"trace", report, "1"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProgramRun r = qrpconv(args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_FALSE(hasControlCharacters(r.out, true)) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("A\\x1b]0;owned\\x07B\\x0dC\\x09D\\x9b2J")))
            << r.out.toStdString();
        if (args[0] == QLatin1String("text")) {
            const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
            EXPECT_EQ(lines[0].split(QLatin1Char('\t')).size(), 9) << r.out.toStdString();
        }
    }
    const ProgramRun r = qrpconv({QStringLiteral("text"), page});
    EXPECT_TRUE(r.out.contains(QStringLiteral("Ari\\x1b[2Kal"))) << r.out.toStdString();
}

#ifdef Q_OS_UNIX
// A name with a newline or an escape in it stays on its one stderr line, in every command.
TEST(QrpconvLimits, FileNamesOnStderrKeepToOneLine)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("bad\nname\x1b[31m.qrp");
    writeTestFile(dir, name, QByteArray("not a report at all, but long enough to be read as one"));
    const QString path = dir.filePath(name);
    struct Case {
        const char *name;
        QStringList args;
    };
    for (const Case &c :
         {Case{"text", {"text", path}}, Case{"info", {"info", path}},
          Case{"render", {"render", path, "1", dir.filePath("o.png")}},
          Case{"render a folder", {"render", "--output-dir", dir.filePath("pngs"), dir.path()}},
          Case{"export a folder", {"export", "--format", "csv", dir.path(), dir.filePath("out")}},
          Case{"thumbnail", {"thumbnail", path, dir.filePath("t.png")}}}) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = qrpconv(c.args);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_FALSE(hasControlCharacters(r.err, true)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("bad\\x0aname\\x1b[31m.qrp"))) << r.err.toStdString();
    }
}

// PDF written to a pipe or a FIFO ends: nothing is read back from what is not a regular
// file, and nothing there is removed.
TEST(QrpconvLimits, PdfToAPipeOrAFifoEnds)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("r.qrp"));
    testutil::writeTextReport(report, 2, [](int n) {
        return std::vector<testutil::PlacedText>{{100, 100, QStringLiteral("page %1").arg(n)}};
    });
    auto isPdf = [](const QByteArray &b) { return b.startsWith("%PDF-") && b.trimmed().endsWith("%%EOF"); };

    // Standard output is a pipe here.
    for (const QStringList &args : {QStringList{"export", "--format", "pdf", report, "/dev/stdout"},
                                    QStringList{"print", report, "--output", "/dev/stdout"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(conversionEnv());
        p.start(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args);
        ASSERT_TRUE(p.waitForFinished(30000)) << "still running";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(isPdf(p.readAllStandardOutput()));
    }

    // A FIFO with a reader at the other end.
    const QString fifo = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QStringList &args : {QStringList{"export", "--format", "pdf", report, fifo},
                                    QStringList{"print", report, "--output", fifo}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess reader;
        reader.start(QStringLiteral("cat"), {fifo});
        ASSERT_TRUE(reader.waitForStarted());
        const ProgramRun r = qrpconv(args, 30000);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_TRUE(reader.waitForFinished(10000));
        EXPECT_TRUE(isPdf(reader.readAllStandardOutput()));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)); // still the FIFO
    }
}
#endif

} // namespace
