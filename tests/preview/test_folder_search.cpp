// "Найти в папке…" in the real window: Ctrl+Shift+F, the folder indexed in the
// background, the results list, a result opened at its page with the hit lit.
#include "FolderSearchDialog.h"
#include "PageSearch.h"
#include "TextReport.h"
#include "document/TQRPrinter.h"
#include "index/IndexStore.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

using testutil::PlacedText;

namespace
{
bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

std::vector<PlacedText> invoicePage(int n)
{
    std::vector<PlacedText> runs = {{100, 100, QStringLiteral("Страница %1").arg(n)}};
    if (n >= 2)
        runs.push_back({100, 300, QStringLiteral("Счёт № 100%1").arg(n)});
    return runs;
}

class FolderSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
        oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
        PreviewMessages::CommandError = [this](const QString &text) { errors.push_back(text); };
        archive = dir.filePath("archive");
        QDir().mkpath(archive + "/sub");
        testutil::writeTextReport(archive + "/a.qrp", 3, invoicePage);
        testutil::writeTextReport(archive + "/sub/b.qrp", 2, [](int n) -> std::vector<PlacedText> {
            return {{100, 100, n == 1 ? QStringLiteral("Оплата по счету 77") : QStringLiteral("Акт")}};
        });
        doc = std::make_unique<TQRPrinter>();
        window = new TNivoEditPreview(nullptr, doc.get());
        window->setWindowState(Qt::WindowNoState);
        window->resize(1000, 800);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->LoadFile(archive + "/a.qrp");
    }
    void TearDown() override
    {
        delete window.data();
        doc.reset();
        PreviewMessages::CommandError = nullptr;
        qputenv("XDG_CACHE_HOME", oldCache);
    }
    FolderSearchDialog *openDialog()
    {
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        auto *d = window->findChild<FolderSearchDialog *>();
        if (!d || !d->isVisible() || !QTest::qWaitForWindowActive(d))
            return nullptr;
        return d;
    }
    QString resultAt(FolderSearchDialog *d, int row) const
    {
        QTreeWidgetItem *item = d->Results->topLevelItem(row);
        return item ? item->text(0) + ":" + item->text(1) : QString();
    }

    QTemporaryDir dir;
    QByteArray oldCache;
    QString archive;
    std::unique_ptr<TQRPrinter> doc;
    QPointer<TNivoEditPreview> window;
    std::vector<QString> errors;
};
} // namespace

TEST_F(FolderSearch, FindsInTheReportsFolderAndOpensAHitAtItsPage)
{
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FolderEdit->text(),
              QFileInfo(archive + "/a.qrp").absolutePath()); // the open report's folder
    EXPECT_EQ(d->focusWidget(), d->QueryEdit)
        << (d->focusWidget() ? d->focusWidget()->metaObject()->className() : "none");
    d->QueryEdit->setText(QStringLiteral("СЧЕТ*")); // QTest types ASCII only
    QTest::keyClick(d->QueryEdit, Qt::Key_Return);
    EXPECT_TRUE(d->running());
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    // ё found by е, case folded, a prefix, both files, every matching page.
    QStringList found;
    for (int i = 0; i < d->Results->topLevelItemCount(); ++i)
        found << resultAt(d, i);
    found.sort();
    EXPECT_EQ(found, (QStringList{"a.qrp:2", "a.qrp:3", "b.qrp:1"}));
    EXPECT_EQ(d->Status->text(), "Найдено страниц: 3");
    EXPECT_TRUE(QFile::exists(dir.filePath("cache/qrpview/index.sqlite"))); // qrpconv's index

    // Enter on a result: its report at its page, the hit lit by the find bar.
    QTreeWidgetItem *b = d->Results->findItems("b.qrp", Qt::MatchExactly, 0).value(0);
    ASSERT_NE(b, nullptr);
    d->Results->setFocus();
    d->Results->setCurrentItem(b);
    QTest::keyClick(d->Results, Qt::Key_Return);
    EXPECT_TRUE(window->ReportPath.endsWith("sub/b.qrp")) << window->ReportPath.toStdString();
    EXPECT_EQ(window->QRPreview->PageNumber(), 1);
    EXPECT_TRUE(window->FindPanel->isVisible());
    EXPECT_EQ(window->FindPanel->FindEdit->text(), "счету");
    ASSERT_TRUE(waitUntil([&] { return !window->Search->running() && !window->Search->hits().isEmpty(); }));
    ASSERT_TRUE(
        waitUntil([&] { return !window->QRPreview->ImageControl()->CurrentHighlights().isEmpty(); }, 3000));

    // F3 in the list: the next result, opened the same way.
    const int row = d->Results->indexOfTopLevelItem(b);
    const bool last = row + 1 >= d->Results->topLevelItemCount();
    QTest::keyClick(d->Results, Qt::Key_F3, last ? Qt::ShiftModifier : Qt::NoModifier);
    QTreeWidgetItem *next = d->Results->currentItem();
    ASSERT_NE(next, b);
    EXPECT_TRUE(window->ReportPath.endsWith(next->text(0)));
    EXPECT_EQ(window->QRPreview->PageNumber(), next->text(1).toInt());
    EXPECT_TRUE(window->FindPanel->FindEdit->text().startsWith(QStringLiteral("Счёт")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderSearch, AReRunListsAtOnceAndABadQueryIsSaidInTheDialog)
{
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("акт"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(d->Results->topLevelItemCount(), 1);

    // A new file is read, a changed one read again.
    testutil::writeTextReport(archive + "/c.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{100, 100, QStringLiteral("Акт сверки")}};
    });
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(d->Results->topLevelItemCount(), 2);
    testutil::writeTextReport(archive + "/sub/b.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{100, 100, QStringLiteral("Оплата")}};
    });
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    ASSERT_EQ(d->Results->topLevelItemCount(), 1);
    EXPECT_EQ(resultAt(d, 0), "c.qrp:1");

    d->QueryEdit->setText(QStringLiteral("(акт"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(d->Results->topLevelItemCount(), 0);
    EXPECT_TRUE(d->Status->text().startsWith(QStringLiteral("Запрос не понят")))
        << d->Status->text().toStdString();

    d->FolderEdit->setText(dir.filePath("no-such-folder"));
    d->QueryEdit->setText(QStringLiteral("акт"));
    d->startSearch();
    EXPECT_FALSE(d->running());
    EXPECT_TRUE(d->Status->text().startsWith(QStringLiteral("Нет такой папки")));
}

TEST_F(FolderSearch, TheIndexNamedInTheProgramsSettingsFileIsUsedAndOneEntryPerFileKept)
{
    // [index] database in the file that holds the recent files.
    const QString custom = dir.filePath("office/index.sqlite");
    QSettings(QSettings::IniFormat, QSettings::UserScope, "qrpview", "qrpview")
        .setValue("index/database", custom);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(archive).constData(), QFile::encodeName(dir.filePath("via")).constData()),
        0);
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("акт"));
    // The same folder by two paths: one entry per file, found by either.
    for (const QString &folder : {archive, dir.filePath("via")}) {
        d->FolderEdit->setText(folder);
        d->startSearch();
        ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
        EXPECT_EQ(d->Results->topLevelItemCount(), 1) << folder.toStdString();
    }
    EXPECT_TRUE(QFile::exists(custom));
    EXPECT_FALSE(QFile::exists(dir.filePath("cache/qrpview/index.sqlite")));
    const std::unique_ptr<IndexStore> store = IndexStore::open(custom, true);
    EXPECT_EQ(store->files().size(), 2);
}
