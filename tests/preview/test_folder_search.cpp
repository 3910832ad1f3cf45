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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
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
    // "report:page" of each page listed, in the list's order (pages under their report's row).
    QStringList listed(FolderSearchDialog *d) const
    {
        QStringList out;
        for (int g = 0; g < d->Results->topLevelItemCount(); ++g) {
            QTreeWidgetItem *group = d->Results->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i)
                out << group->text(0) + ":" + group->child(i)->text(1);
        }
        return out;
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
    QStringList found = listed(d);
    found.sort();
    EXPECT_EQ(found, (QStringList{"a.qrp:2", "a.qrp:3", "b.qrp:1"}));
    EXPECT_EQ(d->Status->text(), "Найдено страниц: 3") << d->Status->text().toStdString();
    // One row per report, the number of its pages found beside it.
    ASSERT_EQ(d->Results->topLevelItemCount(), 2);
    EXPECT_EQ(d->Results->findItems("a.qrp", Qt::MatchExactly, 0).value(0)->text(1), "2");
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

    // F3 in the list: the next page found (over the reports' rows), opened the same way.
    EXPECT_EQ(d->Results->currentItem(), b->child(0));
    const bool last = d->Results->indexOfTopLevelItem(b) + 1 >= d->Results->topLevelItemCount();
    QTest::keyClick(d->Results, Qt::Key_F3, last ? Qt::ShiftModifier : Qt::NoModifier);
    QTreeWidgetItem *next = d->Results->currentItem();
    ASSERT_NE(next, b->child(0));
    ASSERT_NE(next->parent(), nullptr);
    EXPECT_EQ(next->parent()->text(0), "a.qrp");
    EXPECT_TRUE(window->ReportPath.endsWith(next->parent()->text(0)));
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
    EXPECT_EQ(listed(d), QStringList{"c.qrp:1"});

    d->QueryEdit->setText(QStringLiteral("(акт"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(d->Results->topLevelItemCount(), 0);
    EXPECT_TRUE(d->Status->text().startsWith(QStringLiteral("Запрос не понят: не закрыта скобка")))
        << d->Status->text().toStdString();

    // The window reads queries with the command line's parser: no crash however deep they nest.
    d->QueryEdit->setText(QString(20000, QLatin1Char('(')) + QStringLiteral("акт") +
                          QString(20000, QLatin1Char(')')));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_TRUE(
        d->Status->text().startsWith(QStringLiteral("Запрос не понят: слишком много вложенных скобок")))
        << d->Status->text().toStdString();

    d->FolderEdit->setText(dir.filePath("no-such-folder"));
    d->QueryEdit->setText(QStringLiteral("акт"));
    d->startSearch();
    EXPECT_FALSE(d->running());
    EXPECT_TRUE(d->Status->text().startsWith(QStringLiteral("Нет такой папки")));
}

TEST_F(FolderSearch, TheListStaysBestFirstAsNewFilesAreRead)
{
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("оплата"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(listed(d), QStringList{"b.qrp:1"});
    // A report read in a later batch with a better page: it goes to the top, not to the end.
    testutil::writeTextReport(archive + "/c.qrp", 2, [](int n) -> std::vector<PlacedText> {
        return {{100, 100, n == 1 ? QStringLiteral("Оплата оплата оплата") : QStringLiteral("Оплатой")}};
    });
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    EXPECT_EQ(listed(d), (QStringList{"c.qrp:1", "c.qrp:2", "b.qrp:1"}));
    EXPECT_EQ(d->Status->text(), "Найдено страниц: 3");
}

TEST_F(FolderSearch, TheDialogMovesOffTheHitItOpened)
{
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("страница"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    TQRPreviewImage *image = window->QRPreview->ImageControl();
    d->openResult(d->Results->topLevelItem(0));
    ASSERT_TRUE(waitUntil([&] { return !image->CurrentHighlights().isEmpty(); }, 5000));
    QRect hit;
    for (const QRectF &box : image->CurrentHighlights())
        hit |= image->PageToImage().mapRect(box).toAlignedRect();
    hit = QRect(image->mapToGlobal(hit.topLeft()), hit.size());
    // The dialog put over the hit, the result opened again: the dialog moves off it.
    d->move(hit.center() - QPoint(d->frameGeometry().width() / 2, d->frameGeometry().height() / 2));
    ASSERT_TRUE(waitUntil([&] { return d->frameGeometry().intersects(hit); }, 3000));
    d->openResult(d->Results->currentItem());
    ASSERT_TRUE(waitUntil([&] { return !d->frameGeometry().intersects(hit); }, 3000))
        << "dialog " << d->frameGeometry().x() << "," << d->frameGeometry().y() << " hit " << hit.x() << ","
        << hit.y();
    EXPECT_TRUE(d->isVisible());
}

// A result opened after the same word was searched in the window (find bar open, closed,
// or the search done) is lit all the same, in this report and in another.
TEST_F(FolderSearch, AResultIsLitWhateverTheWindowSearchedBefore)
{
    struct Case {
        const char *name;
        bool barOpen;         // the find bar is left open after the earlier search
        const char *openedIn; // the report the window shows when the result is opened
    };
    const Case cases[] = {
        {"bar open, same report", true, "a.qrp"},
        {"bar closed, same report", false, "a.qrp"},
        {"bar open, other report", true, "sub/b.qrp"},
        {"bar closed, other report", false, "sub/b.qrp"},
    };
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("счёт"));
    d->startSearch();
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }));
    QTreeWidgetItem *page3 = nullptr;
    for (int g = 0; g < d->Results->topLevelItemCount(); ++g)
        for (int i = 0; i < d->Results->topLevelItem(g)->childCount(); ++i)
            if (d->Results->topLevelItem(g)->text(0) == "a.qrp" &&
                d->Results->topLevelItem(g)->child(i)->text(1) == "3")
                page3 = d->Results->topLevelItem(g)->child(i);
    ASSERT_NE(page3, nullptr);
    const QString word = page3->data(0, Qt::UserRole + 2).toString();
    ASSERT_FALSE(word.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->LoadFile(archive + "/" + c.openedIn);
        // The window's own search for the same word, finished.
        window->OpenFind();
        window->FindPanel->FindEdit->setText(word);
        QTest::keyClick(window->FindPanel->FindEdit, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !window->Search->running(); }));
        if (!c.barOpen)
            window->CloseFind();
        d->openResult(page3);
        EXPECT_TRUE(window->ReportPath.endsWith("a.qrp"));
        EXPECT_EQ(window->QRPreview->PageNumber(), 3);
        ASSERT_TRUE(waitUntil([&] { return window->CurrentHit >= 0; }, 10000));
        EXPECT_EQ(window->Search->hits().at(window->CurrentHit).page, 3);
        EXPECT_FALSE(window->QRPreview->ImageControl()->CurrentHighlights().isEmpty());
        EXPECT_TRUE(window->FindPanel->FindStatus->text().contains(QStringLiteral(" из 2")))
            << window->FindPanel->FindStatus->text().toStdString();
    }
}

// The results list shows the text around the hit: a hit at the end of a long line stays
// in its column, the start of the line cut with "…"; a short line is left whole.
TEST(FolderSearchSnippet, AHitAtTheEndOfALongLineIsInView)
{
    const QFontMetrics fm(QApplication::font());
    const QString hs(QChar(0x02)), he(QChar(0x03));
    const QString longStart =
        QString("Поставщик ООО Ромашка, договор поставки номер сорок два от января ").repeated(4);
    struct Case {
        QString snippet;
        bool cut;
    };
    const Case cases[] = {
        {"Счёт " + hs + "Петров" + he + " оплачен", false},
        {hs + "Петров" + he + " в начале", false},
        {longStart + hs + "Петров" + he + " и Сидоров", true},
        {longStart + hs + "Петров" + he + " " + longStart + hs + "Иванов" + he, true},
    };
    const int width = 400;
    for (const Case &c : cases) {
        const QString shown = FolderSearchDialog::aroundHit(c.snippet, fm, width);
        const qsizetype hit = shown.indexOf(hs);
        ASSERT_GE(hit, 0);
        EXPECT_EQ(shown.startsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        // The hit starts within the first half of the column.
        QString before = shown.left(hit);
        EXPECT_LE(fm.horizontalAdvance(before.remove(he)), width / 2) << shown.toStdString();
        EXPECT_TRUE(c.snippet.endsWith(shown.mid(hit)));
    }
}

// A second Enter, or the window's closing, while a big report is being read does not wait
// for it: the search stopped ends on its own, the new one waits for it in its own thread,
// and its results are the whole answer.
TEST_F(FolderSearch, ASecondEnterOrClosingDoesNotWaitForTheFileBeingRead)
{
    testutil::writeTextReport(archive + "/big.qrp", 4000, [](int n) -> std::vector<PlacedText> {
        return {{100, 100, QStringLiteral("Строка %1 ведомости").arg(n)}, {100, 300, QStringLiteral("Акт")}};
    });
    FolderSearchDialog *d = openDialog();
    ASSERT_NE(d, nullptr);
    d->QueryEdit->setText(QStringLiteral("ведомости"));
    QTest::keyClick(d->QueryEdit, Qt::Key_Return);
    ASSERT_TRUE(d->running());
    QTest::qWait(50); // the big report is being read now
    d->QueryEdit->setText(QStringLiteral("оплата"));
    QTest::keyClick(d->QueryEdit, Qt::Key_Return);
    EXPECT_TRUE(d->running());
    EXPECT_EQ(FolderSearchDialog::stoppedSearches(), 1); // left to end on its own
    ASSERT_TRUE(waitUntil([&] { return !d->running(); }, 120000));
    EXPECT_EQ(listed(d), QStringList{"b.qrp:1"}) << d->Status->text().toStdString();

    // Closed while the big report is read again (it changed): the window goes at once.
    testutil::writeTextReport(archive + "/big.qrp", 4000, [](int n) -> std::vector<PlacedText> {
        return {{100, 100, QStringLiteral("Строка %1 описи").arg(n)}};
    });
    d->startSearch();
    QTest::qWait(50);
    delete window.data();
    EXPECT_EQ(FolderSearchDialog::stoppedSearches(), 1);
    EXPECT_TRUE(TNivoEditPreview::WaitForBackgroundWork(120000));
    EXPECT_EQ(FolderSearchDialog::stoppedSearches(), 0);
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
