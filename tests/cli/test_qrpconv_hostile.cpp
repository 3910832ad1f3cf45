#include "ProgramRun.h"
// qrpconv on inputs that would block it, or make it allocate far more than asked for,
// as a script calls it.
#include "../metafile/EmfBuilder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>
#include <climits>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{
using ConvRun = ProgramRun;

ConvRun qrpconv(const QStringList &args,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return runProgram(QStringLiteral(QRP_BIN_DIR "/qrpconv"), args, env, 20000);
}

// One line on stderr, prefixed as all our errors are.
void expectOneLine(const ConvRun &r, const char *containing)
{
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("qrpconv: "))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(containing))) << r.err.toStdString();
}

#ifdef Q_OS_UNIX
// A FIFO would block the open for ever; a directory is no page either.
TEST(QrpconvHostile, TextAndRenderRefuseWhatIsNoRegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.qrp"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.emf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {fifo, folder}) {
        const ConvRun text = qrpconv({QStringLiteral("text"), path});
        EXPECT_EQ(text.code, 1) << path.toStdString();
        expectOneLine(text, "not a regular file");
        const ConvRun render =
            qrpconv({QStringLiteral("render"), path, QStringLiteral("1"), dir.filePath("o.png")});
        EXPECT_EQ(render.code, 1) << path.toStdString();
        expectOneLine(render, "not a regular file");
    }
}
#endif

// A 128-byte page may claim a frame of metres: its own size is held to a limit with a
// clear message, an asked size still renders, and a frame at the integer limits is
// computed without overflow.
TEST(QrpconvHostile, RenderHoldsThePageSizeToALimit)
{
    QTemporaryDir dir;
    const QString huge = writeTestFile(dir, QStringLiteral("huge.emf"), EmfBuilder().bytes(500000, 500000));
    const QString out = dir.filePath(QStringLiteral("o.png"));
    const ConvRun byDefault = qrpconv({QStringLiteral("render"), huge, QStringLiteral("1"), out});
    EXPECT_EQ(byDefault.code, 1);
    expectOneLine(byDefault, "megapixels");
    EXPECT_FALSE(QFile::exists(out));

    const ConvRun asked =
        qrpconv({QStringLiteral("render"), huge, QStringLiteral("1"), out, QStringLiteral("--width"),
                 QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("200")});
    EXPECT_EQ(asked.code, 0) << asked.err.toStdString();
    EXPECT_EQ(QImage(out).size(), QSize(200, 200));

    // The frame is the header's rclFrame (bytes 24..39): from INT_MIN to INT_MAX.
    QByteArray limits = EmfBuilder().bytes();
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<qint32>(i < 2 ? INT_MIN : INT_MAX, limits.data() + 24 + 4 * i);
    const ConvRun edge =
        qrpconv({QStringLiteral("render"), writeTestFile(dir, QStringLiteral("edge.emf"), limits),
                 QStringLiteral("1"), dir.filePath(QStringLiteral("e.png"))});
    EXPECT_EQ(edge.code, 1);
    expectOneLine(edge, "megapixels");
}

// Qt's own messages stay off stderr unless QRP_DEBUG asks for them.
TEST(QrpconvHostile, QtMessagesReachStderrOnlyInDebugMode)
{
    QTemporaryDir dir;
    EmfBuilder b;
    b.text(100, 100, QStringLiteral("Hello"));
    const QString page = writeTestFile(dir, QStringLiteral("p.emf"), b.bytes());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    env.remove(QStringLiteral("QRP_DEBUG"));
    const ConvRun quiet = qrpconv({QStringLiteral("text"), page}, env);
    EXPECT_EQ(quiet.code, 0);
    EXPECT_TRUE(quiet.out.contains(QStringLiteral("Hello")));
    EXPECT_EQ(quiet.err, QString());
    env.insert(QStringLiteral("QRP_DEBUG"), QStringLiteral("1"));
    const ConvRun debug = qrpconv({QStringLiteral("text"), page}, env);
    EXPECT_EQ(debug.code, 0);
    EXPECT_TRUE(debug.err.contains(QStringLiteral("qt."))) << debug.err.left(200).toStdString();
}
} // namespace
