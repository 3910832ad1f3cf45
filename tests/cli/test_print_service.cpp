/*
 * Starts a loopback TCP listener that accepts connections but never answers, and points
 * CUPS_SERVER at it. First it checks that listing printers does connect, and skips if this Qt asks
 * no print service. It then runs each non-printing qrpconv command and requires exit code 0, a
 * non-empty output file where one is named, and no new connection to the listener.
 */
#include "ProgramRun.h"
#include "TextReport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A print service that takes connections and never answers: a client that asks it
// anything waits until its own time-out.
class SilentService
{
public:
    SilentService()
    {
        // The port stays 0 in the address, so bind lets the system choose a free port, which
        // getsockname then reads back.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // On any failure, m_port stays 0 and the test's ASSERT_GT stops.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_fd, 64) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~SilentService()
    {
        // Connections are held until here, so a connected client waits on the open socket.
        for (int c : m_taken)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // Connections made since the last call (taken and held open, unanswered).
    int takeConnections(int waitMs = 0)
    {
        int n = 0;
        pollfd p{m_fd, POLLIN, 0};
        // Only the first poll waits up to waitMs. Later polls do not wait and only drain
        // connections already queued, so the call returns as soon as the queue is empty.
        while (::poll(&p, 1, n == 0 ? waitMs : 0) > 0) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                break;
            m_taken.push_back(c);
            ++n;
        }
        return n;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_taken;
};

// offscreen lets the commands run without a display. XDG_RUNTIME_DIR points at a fresh folder.
// CUPS_SERVER sends the CUPS client to the silent listener.
QProcessEnvironment serviceEnv(int port, const QString &runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(port));
    return env;
}
} // namespace

// Only printing asks the print service for its printers: exporting (PDF too), converting,
// rendering and printing to a PDF file never connect to it, so a service that hangs
// cannot hold them up.
TEST(PrintService, CommandsThatPrintNothingNeverConnect)
{
    SilentService service;
    ASSERT_GT(service.port(), 0);
    QTemporaryDir dir, runtime;
    const QString report = dir.filePath("report.qrp");
    testutil::writeTextReport(report, 2, [](int page) {
        return std::vector<testutil::PlacedText>{{40, 40, QStringLiteral("Счёт %1").arg(page)}};
    });
    QDir(dir.path()).mkdir("batch");
    testutil::writeTextReport(dir.filePath("batch/a.qrp"), 1, [](int) {
        return std::vector<testutil::PlacedText>{{40, 40, QStringLiteral("a")}};
    });
    testutil::writeTextReport(dir.filePath("batch/b.qrp"), 1, [](int) {
        return std::vector<testutil::PlacedText>{{40, 40, QStringLiteral("b")}};
    });
    const QProcessEnvironment env = serviceEnv(service.port(), runtime.path());
    // QRP_BIN_DIR is a compile-time definition giving the folder of the built qrpconv.
    const QString conv = QStringLiteral(QRP_BIN_DIR "/qrpconv");

    // The setup reaches the service: listing the printers does connect.
    {
        QProcess lister;
        lister.setProcessEnvironment(env);
        lister.start(conv, {"print", "--list-printers"});
        // Waits up to 20 s for the first connection. The lister is then killed, since the silent
        // service would keep it waiting.
        const int seen = service.takeConnections(20000);
        lister.kill();
        lister.waitForFinished();
        if (seen == 0)
            GTEST_SKIP() << "this Qt asks no print service (no CUPS support)";
    }

    const struct {
        const char *what;
        QStringList args;
        QString output;
    } cases[] = {
        {"export pdf",
         {"export", "--format", "pdf", report, dir.filePath("out.pdf")},
         dir.filePath("out.pdf")},
        {"batch export pdf",
         {"export", "--format", "pdf", "--jobs", "1", dir.filePath("batch"), dir.filePath("pdfs")},
         dir.filePath("pdfs/b.pdf")},
        {"export csv",
         {"export", "--format", "csv", report, dir.filePath("out.csv")},
         dir.filePath("out.csv")},
        {"render", {"render", report, "1", dir.filePath("p.png")}, dir.filePath("p.png")},
        {"thumbnail", {"thumbnail", report, dir.filePath("t.png")}, dir.filePath("t.png")},
        {"text", {"text", report}, QString()},
        {"info", {"info", report}, QString()},
        {"print to a PDF file",
         {"print", report, "--output", dir.filePath("printed.pdf")},
         dir.filePath("printed.pdf")},
    };
    for (const auto &c : cases) {
        // Each command gets 120 s before finishProgram kills it and reports code -1.
        const ProgramRun r = runProgram(conv, c.args, env, 120000);
        EXPECT_EQ(r.code, 0) << c.what << ": " << r.err.toStdString();
        // The text and info commands name no output file, so only the exit code and the connection
        // count are checked for them.
        if (!c.output.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.output).size() > 0) << c.what;
        }
        // With no wait, this counts only connections already queued since the previous call, which
        // means those this command made.
        EXPECT_EQ(service.takeConnections(), 0) << c.what << " connected to the print service";
    }
}
