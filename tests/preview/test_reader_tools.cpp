// The reader's tools at the real window: a report changed on disk shown anew (and F5),
// the list of find results, printing the current page or a list of pages with a
// print preview, the properties of the report, and the toolbar from the keyboard.
#include "ModalAnswerer.h"
#include "ReportWatch.h"
#include "TextReport.h"
#include "document/TQRPreview.h"
#include "document/TQRPrinter.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>

using testutil::ModalAnswerer;
using testutil::PlacedText;

namespace
{

// Page n of edition e: its text tells both apart.
std::function<std::vector<PlacedText>(int)> edition(int e)
{
    return [e](int n) {
        return std::vector<PlacedText>{{100, 100, QStringLiteral("Выпуск %1 страница %2").arg(e).arg(n)},
                                       {100, 400, QStringLiteral("Итого: %1").arg(n * 10)}};
    };
}

class ReaderTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    }
    void TearDown() override
    {
        delete window.data();
        doc.reset();
        PreviewMessages::Info = nullptr;
        PreviewMessages::CommandError = nullptr;
    }
    QString report(int pages, int ed = 1, const QString &name = "report.qrp")
    {
        const QString path = dir.filePath(name);
        testutil::writeTextReport(path, pages, edition(ed));
        return path;
    }
    void open(const QString &file)
    {
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->LoadFile(file);
    }
    void keys(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    QString shownText() const { return window->QRPreview->CurrentPageText().searchText(); }
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Rewrites the file in place, as a program that does not write beside it does.
    static void overwrite(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    // Waits for the condition itself, however slow the machine.
    template <class F> static bool waitFor(F &&f) { return QTest::qWaitFor(std::forward<F>(f), 30000); }

    QTemporaryDir dir;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
};

} // namespace

// ---------------------------------------------------------------- changed on disk, F5

// Rewritten by a rename (a new file under the old name) or in place: the window shows
// the new report at the page and zoom it was at; fewer pages: the last one.
TEST_F(ReaderTools, ReportChangedOnDiskIsShownAnewAtItsPage)
{
    const QString path = report(5);
    open(path);
    window->GoToPage(3);
    window->QRPreview->SetZoom(150);
    ASSERT_TRUE(shownText().contains("Выпуск 1 страница 3"));

    struct Case {
        const char *how;
        int pages, ed, page;
    };
    for (const Case c : {Case{"rename", 4, 2, 3}, Case{"in place", 6, 3, 3}, Case{"rename", 2, 4, 2}}) {
        SCOPED_TRACE(c.how);
        if (QLatin1String(c.how) == QLatin1String("rename")) {
            report(c.pages, c.ed, "next.qrp");
            ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.qrp")).constData(),
                                  QFile::encodeName(path).constData()),
                      0);
        } else {
            report(c.pages, c.ed, "next.qrp");
            overwrite(path, bytes(dir.filePath("next.qrp")));
        }
        ASSERT_TRUE(waitFor([&] { return doc->PageTotal() == c.pages; }));
        EXPECT_EQ(window->QRPreview->PageNumber(), c.page);
        EXPECT_EQ(window->QRPreview->Zoom(), 150);
        EXPECT_TRUE(shownText().contains(QStringLiteral("Выпуск %1 страница %2").arg(c.ed).arg(c.page)))
            << shownText().toStdString();
        EXPECT_TRUE(window->StatusBar->panelText(2).contains(QString::number(c.pages)));
        EXPECT_FALSE(window->FileNotice->isVisible());
    }
}

// A file that becomes damaged or goes away leaves the report shown and says so; put
// right, it is shown anew.
TEST_F(ReaderTools, DamagedOrRemovedFileKeepsTheReportAndSaysSo)
{
    const QString path = report(3);
    open(path);
    window->GoToPage(2);
    const QByteArray good = bytes(path);
    PreviewMessages::CommandError = [](const QString &) { ADD_FAILURE() << "no box for a file changed"; };

    overwrite(path, good.left(good.size() / 3));
    ASSERT_TRUE(waitFor([&] { return window->FileNotice->isVisible(); }));
    EXPECT_TRUE(window->FileNoticeText->text().contains("прочитать его нельзя"));
    EXPECT_EQ(doc->PageTotal(), 3);
    EXPECT_EQ(window->QRPreview->PageNumber(), 2);
    EXPECT_TRUE(shownText().contains("Выпуск 1 страница 2"));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return window->FileNoticeText->text().contains("удалён"); }));
    EXPECT_EQ(doc->PageTotal(), 3);

    report(4, 2);
    ASSERT_TRUE(waitFor([&] { return doc->PageTotal() == 4; }));
    EXPECT_FALSE(window->FileNotice->isVisible());
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 2"));
    // The window shows it still; a screenshot for a look.
    if (!qEnvironmentVariableIsEmpty("QRP_SHOTS")) {
        overwrite(path, "not a report");
        waitFor([&] { return window->FileNotice->isVisible(); });
        window->grab().save(qEnvironmentVariable("QRP_SHOTS") + "/file-notice.png");
    }
}

// F5 reads the file again at once; a file that cannot be read is reported in a box and
// the report stays.
TEST_F(ReaderTools, F5ReadsTheFileAgain)
{
    const QString path = report(3);
    open(path);
    window->Watch->setDelay(3600 * 1000); // only F5 reloads here
    window->GoToPage(3);
    report(5, 2, "next.qrp");
    ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("next.qrp")).constData(),
                          QFile::encodeName(path).constData()),
              0);
    keys(Qt::Key_F5);
    EXPECT_EQ(doc->PageTotal(), 5);
    EXPECT_EQ(window->QRPreview->PageNumber(), 3);
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 3"));

    QStringList errors;
    PreviewMessages::CommandError = [&](const QString &text) { errors << text; };
    overwrite(path, "not a report at all, but long enough to be read as one");
    keys(Qt::Key_F5);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(doc->PageTotal(), 5);
    EXPECT_TRUE(shownText().contains("Выпуск 2 страница 3"));
}
