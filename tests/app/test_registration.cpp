/*
 * Tests how the viewer registers its two report types with an XDG desktop and how it detects a
 * copy installed by a package. Each XdgFolders test points the XDG variables at a fresh temporary
 * folder, runs RegisterFileTypes through an XdgClassesRoot, and then reads back the MIME package
 * files, the desktop entry and mimeapps.list written there. A ModalAnswerer records every message
 * box, and its queued answers decide each replace-or-keep question. SetUp must run before
 * registerAs so nothing reaches the real user folders, and TearDown puts the environment back. The
 * tests without a fixture check the Exec quoting helpers and InstalledByPackage.
 */
#include "FileTypeRegistration.h"
#include "ModalAnswerer.h"
#include "XdgClassesRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testutil::ModalAnswerer;

namespace
{

QString readText(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty string, so a later contains check fails instead
    // of the test stopping.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString &path, const QString &text)
{
    // Creates any missing parent folders, so a path deep inside the data home can be written in
    // one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An ASSERT in a void helper returns only from this helper; the calling test goes on running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Empty XDG folders for one test; the process environment is restored afterwards.
class XdgFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the temporary folder, every XDG variable would point at a path that does not
        // exist.
        ASSERT_TRUE(m_dir.isValid());
        // Both the value and whether the variable was set are saved, so TearDown can tell unset
        // apart from set-to-empty.
        for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            m_saved.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
        // The system data and config folders are never created, so the machine's own MIME data and
        // defaults cannot change any result.
        qputenv("XDG_DATA_DIRS", (m_dir.path() + "/sysdata").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (m_dir.path() + "/sysconfig").toUtf8());
    }
    void TearDown() override
    {
        for (const auto &s : m_saved) {
            // A variable that was unset before the test is removed again rather than left empty,
            // which keeps the environment exactly as it was found.
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString dataHome() const { return m_dir.path() + "/data"; }
    QString configHome() const { return m_dir.path() + "/config"; }
    QString mimeapps() const { return readText(configHome() + "/mimeapps.list"); }

    // Another viewer that owns both types.
    void installOtherViewer()
    {
        // The other viewer's package defines both types, and its mimeapps defaults name
        // other.desktop, so registration must ask about each extension.
        writeText(
            dataHome() + "/mime/packages/other.xml",
            "<?xml version=\"1.0\"?>\n<mime-info "
            "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "<mime-type type=\"application/x-qrp\"><glob pattern=\"*.qrp\"/></mime-type>\n"
            "<mime-type type=\"application/x-qr\"><glob pattern=\"*.qr\"/></mime-type>\n</mime-info>\n");
        writeText(dataHome() + "/applications/other.desktop",
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=/opt/other/viewer %f\n"
                  "MimeType=application/x-qrp;application/x-qr;\n");
        // The unrelated text/plain default lets a test check that rewriting mimeapps.list keeps
        // lines it does not own.
        writeText(
            configHome() + "/mimeapps.list",
            "[Default Applications]\napplication/x-qrp=other.desktop;\napplication/x-qr=other.desktop;\n"
            "text/plain=gedit.desktop;\n");
    }

    void registerAs(const QString &exe)
    {
        // A fresh root on each call means a second call in the same test sees only what the first
        // one left on disk.
        XdgClassesRoot root;
        RegisterFileTypes(root, exe);
    }

    QTemporaryDir m_dir;
    struct Saved {
        const char *name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> m_saved;
};

// The space in the path exercises quoting; the desktop entry must contain Exec="/opt/my
// viewer/qrpview" %f.
const QString Exe = QStringLiteral("/opt/my viewer/qrpview");
const QString SuccessText =
    QStringLiteral("Сервер для файлов QRP зарегистрирован!\nТеперь вызов данной программы "
                   "будет по умолчанию для файлов *.qrp или *.qr");

} // namespace

TEST(XdgQuoting, ExecArgumentFollowsDesktopEntryRules)
{
    EXPECT_EQ(XdgClassesRoot::quoteExecArgument("/opt/my viewer/qrpview"), "\"/opt/my viewer/qrpview\"");
    EXPECT_EQ(XdgClassesRoot::quoteExecArgument("/a\"b`c$d\\e%f"), "\"/a\\\"b\\`c\\$d\\\\e%%f\"");
    const QString exec = XdgClassesRoot::quoteExecArgument("/x\\y") + " %f";
    // The desktop-file string escape, which doubles the backslashes already added by quoting, must
    // undo exactly.
    EXPECT_EQ(XdgClassesRoot::unescapeDesktopString(XdgClassesRoot::escapeDesktopString(exec)), exec);
}

TEST_F(XdgFolders, FreshSystemWritesTheThreePiecesAndSaysSoOnce)
{
    ModalAnswerer answerer;
    registerAs(Exe);
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(answerer.seen()[0].caption, "!!!");
    EXPECT_EQ(answerer.seen()[0].text, SuccessText);

    // Each type gets its own package file, qrpview-x-qrp.xml and qrpview-x-qr.xml.
    const QString qrp = readText(dataHome() + "/mime/packages/qrpview-x-qrp.xml");
    EXPECT_TRUE(qrp.contains("type=\"application/x-qrp\""));
    EXPECT_TRUE(qrp.contains("pattern=\"*.qrp\""));
    const QString qr = readText(dataHome() + "/mime/packages/qrpview-x-qr.xml");
    EXPECT_TRUE(qr.contains("type=\"application/x-qr\""));
    EXPECT_TRUE(qr.contains("pattern=\"*.qr\""));

    const QString entry = readText(dataHome() + "/applications/qrpview.desktop");
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/my viewer/qrpview\" %f\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=application/x-qrp;application/x-qr;"));

    EXPECT_TRUE(mimeapps().contains("application/x-qrp=qrpview.desktop;"));
    EXPECT_TRUE(mimeapps().contains("application/x-qr=qrpview.desktop;"));

    // A second start finds everything in place: nothing is asked, written or shown.
    ModalAnswerer second;
    registerAs(Exe);
    EXPECT_EQ(second.count(), 0);
}

TEST_F(XdgFolders, XdgMimeNamesOurEntry)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-utils not installed";
    {
        ModalAnswerer answerer;
        registerAs(Exe);
    }
    QProcess p;
    p.start("xdg-mime", {"query", "default", "application/x-qrp"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "qrpview.desktop");
}

TEST_F(XdgFolders, AnotherViewerIsReplacedOnlyWhereTheUserSaysOk)
{
    installOtherViewer();
    ModalAnswerer answerer;
    // Answers are used in the order the questions come, QRP first and then QR.
    answerer.push(ModalAnswerer::enter());  // QRP: replace
    answerer.push(ModalAnswerer::escape()); // QR: keep the other viewer
    registerAs(Exe);

    ASSERT_EQ(answerer.count(), 2); // one question per extension, no success message
    const QString tail =
        QStringLiteral(" зарегистрирована\nдругая программа просмотра: \"/opt/other/viewer %f\"\n"
                       "Провести перерегистрацию на данную программу?");
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("В настроящий момент для файлов-отчетов QRP") + tail);
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("В настроящий момент для файлов-отчетов QR") + tail);

    EXPECT_TRUE(mimeapps().contains("application/x-qrp=qrpview.desktop;"));
    EXPECT_TRUE(mimeapps().contains("application/x-qr=other.desktop;"));
    EXPECT_TRUE(mimeapps().contains("text/plain=gedit.desktop;")); // other lines are kept
}

TEST_F(XdgFolders, OnlyQrMissingComparesQrpThenRegistersQr)
{
    // The other viewer defines only *.qrp.
    writeText(dataHome() + "/mime/packages/other.xml",
              "<mime-info><mime-type type=\"application/x-qrp\"><glob "
              "pattern=\"*.qrp\"/></mime-type></mime-info>\n");
    ModalAnswerer answerer;
    answerer.push(ModalAnswerer::click("BitBtnCancel")); // the QRP question (no default: empty name)
    registerAs(Exe);
    ASSERT_EQ(answerer.count(), 2);
    // No default names the other viewer, so the quoted command in the question is empty.
    EXPECT_TRUE(answerer.seen()[0].text.contains("просмотра: \"\"\n"));
    EXPECT_EQ(answerer.seen()[1].text, SuccessText);
    // Cancelling the QRP question writes no default for it at all.
    EXPECT_FALSE(mimeapps().contains("application/x-qrp="));
    EXPECT_TRUE(mimeapps().contains("application/x-qr=qrpview.desktop;"));
}

TEST_F(XdgFolders, CommandsDifferingOnlyInCaseAreTheSame)
{
    {
        ModalAnswerer answerer;
        registerAs(Exe);
    }
    ModalAnswerer answerer;
    // "/OPT/MY VIEWER/QRPVIEW" is matched against the stored command without regard to case, so
    // nothing is asked or shown.
    registerAs(Exe.toUpper());
    EXPECT_EQ(answerer.count(), 0);
}

TEST_F(XdgFolders, UnwritableFolderShowsTheErrorBoxAndGoesOn)
{
    // The data folder is a file: nothing can be created below it.
    writeText(dataHome(), "not a folder");
    ModalAnswerer answerer;
    registerAs(Exe);
    // There is only the error box; no success message follows the failed write.
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(answerer.seen()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("Ошибка: \n")));
    EXPECT_TRUE(
        answerer.seen()[0].text.endsWith(QStringLiteral("необходимо сопоставить его файлам *.qrp или *.qr")));
}

// A package's copy (<prefix>/bin next to <prefix>/share with our desktop entry
// and MIME types) leaves the registration to the system files.
TEST(InstalledCopy, KnownByTheSystemFilesBesideItsFolder)
{
    struct Case {
        bool desktop, mime;
        bool installed;
    };
    // Only the case with both the desktop entry and the MIME package counts as installed; either
    // one alone does not.
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "desktop " << c.desktop << ", mime " << c.mime);
        // Each case gets a new prefix, so files written in one case cannot leak into the next.
        QTemporaryDir prefix;
        QDir().mkpath(prefix.filePath("bin"));
        if (c.desktop)
            writeText(prefix.filePath("share/applications/qrpview.desktop"), "[Desktop Entry]\n");
        if (c.mime)
            writeText(prefix.filePath("share/mime/packages/qrpview.xml"), "<mime-info/>\n");
        // Given the bin folder, the check looks in the share folder beside it.
        EXPECT_EQ(InstalledByPackage(prefix.filePath("bin")), c.installed);
    }
    // The test program itself runs from the build folder.
    EXPECT_FALSE(InstalledByPackage());
}
