#include "ModalAnswerer.h"
#include "app/THostReport.h"
#include "app/TForm2.h"
#include "document/QRMessage.h"
#include "document/TQRPreview.h"
#include "document/TQRPrinter.h"
#include "export/TQRExportFilter.h"
#include "platform/PrinterDevice.h"
#include "preview/TNivoEditPreview.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using testutil::ModalAnswerer;

namespace {

QString makeReport(const QString &path, int pages)
{
    TQRPrinter doc;
    doc.BeginDoc();
    for (int i = 0; i < pages; ++i)
        doc.NewPage();
    doc.EndDoc();
    doc.Save(path);
    return path;
}

// What the window showed when the start-up had settled, before it was closed.
struct Shown {
    bool seen = false;
    QString caption, status;
    int page = 0, zoomMode = -1;
    bool printEnabled = false;
};

// Runs the host report's preview as start-up does; `whileOpen` runs once on the
// open window, which is then closed.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        InitPreviewUnit();
        InstallMessageBoxes();
        setPrinterDeviceFactory([] { return std::make_unique<RecordingPrinterDevice>(); });
    }
    void TearDown() override { clearPrinterDeviceFactory(); }

    Shown run(const QStringList &args, std::function<void(TNivoEditPreview *)> whileOpen = {})
    {
        Shown shown;
        TForm2 form(args);
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            TNivoEditPreview *w = PreviewWindow;
            if (!w || !w->isVisible() || QApplication::activeModalWidget() || !form.HostReport1->Waiting())
                return;
            closer.stop();
            if (whileOpen)
                whileOpen(w);
            shown.seen = true;
            shown.caption = w->windowTitle();
            shown.status = w->StatusBar->panelText(2);
            shown.page = w->QRPreview->PageNumber();
            shown.zoomMode = w->QRPreview->ZoomMode();
            shown.printEnabled = w->BtnPrint->isEnabled();
            w->close();
        });
        closer.start();
        form.HostReport1->Preview();   // returns when the window has closed
        EXPECT_EQ(form.HostReport1->QRPrinter(), nullptr);   // the document was freed
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(PreviewWindow, nullptr);
        return shown;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(StartUp, FileArgumentOpensPageOneAtFit)
{
    const QString file = makeReport(dir.filePath("my report.qrp"), 4);
    ModalAnswerer answerer;
    const Shown s = run({file, "ignored second argument"});
    EXPECT_EQ(answerer.count(), 0);
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.caption, "Предварительный просмотр: " + file);
    EXPECT_EQ(s.status, "Стр.  1  из  4");
    EXPECT_EQ(s.page, 1);
    EXPECT_EQ(s.zoomMode, zsFit);
    EXPECT_TRUE(s.printEnabled);
}

TEST_F(StartUp, MissingFileIsReportedOnceAndTheEmptyWindowOpens)
{
    ModalAnswerer answerer;
    const Shown s = run({dir.filePath("nothing.qrp")});
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_EQ(answerer.seen()[0].caption, "!!!");
    EXPECT_EQ(answerer.seen()[0].text, "Файл не найден!");
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.status, "Стр.  1  из  0");
    EXPECT_EQ(s.caption, "Предварительный просмотр: ");
}

TEST_F(StartUp, NoArgumentOpensTheEmptyWindowSilently)
{
    ModalAnswerer answerer;
    const Shown s = run({});
    EXPECT_EQ(answerer.count(), 0);
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.status, "Стр.  1  из  0");
    EXPECT_EQ(s.zoomMode, zsWidth);   // the page-available message of the empty run
    EXPECT_TRUE(s.printEnabled);
}

TEST_F(StartUp, DamagedFileShowsItsErrorAndTheWindowStaysOpen)
{
    const QString file = dir.filePath("damaged.qrp");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'x'));
    }
    ModalAnswerer answerer;
    const Shown s = run({file});
    ASSERT_EQ(answerer.count(), 1);
    EXPECT_FALSE(answerer.seen()[0].text.isEmpty());
    ASSERT_TRUE(s.seen);   // the program did not end: the window was there to close
    EXPECT_EQ(s.status, "Стр.  1  из  0");
}

TEST_F(StartUp, LaterRunsNeverReloadTheCommandLineFile)
{
    const QString first = makeReport(dir.filePath("first.qrp"), 2);
    const QString second = makeReport(dir.filePath("second.qrp"), 5);
    ModalAnswerer answerer;
    const Shown s = run({first}, [&](TNivoEditPreview *w) {
        w->LoadFile(second);
        // The host report runs its empty report to the printer (its need-data events run).
        QRMessage print(QRM_PRINT);
        QCoreApplication::sendEvent(w->Document->HostControl(), &print);
        // And an export of the shown report.
        w->SaveToFile(dir.filePath("out.htm"), 7);
    });
    for (const auto &box : answerer.seen())
        ADD_FAILURE() << box.caption.toStdString() << ": " << box.text.toStdString();
    EXPECT_EQ(s.caption, "Предварительный просмотр: " + second);
    EXPECT_EQ(s.status, "Стр.  1  из  5");
    EXPECT_TRUE(QFile::exists(dir.filePath("out.htm")));
}

TEST_F(StartUp, RunViewerEndsWithExitCodeZeroAndNoTemporaryFile)
{
    const QString file = makeReport(dir.filePath("r.qrp"), 3);
    // A temporary folder of our own, so that other test processes cannot interfere.
    QTemporaryDir temp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (PreviewWindow && PreviewWindow->isVisible() && !QApplication::activeModalWidget()) {
            closer.stop();
            PreviewWindow->ExitButton->click();
        }
    });
    closer.start();
    EXPECT_EQ(RunViewer({file}), 0);
    EXPECT_EQ(PreviewWindow, nullptr);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
}

TEST_F(StartUp, WindowClosedWhileItOpensEndsTheRunCleanly)
{
    TForm2 form({});
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (PreviewWindow && PreviewWindow->isVisible()) {
            closer.stop();
            PreviewWindow->close();
        }
    });
    closer.start();
    form.HostReport1->Preview();
    EXPECT_EQ(form.HostReport1->QRPrinter(), nullptr);
}

TEST_F(StartUp, PrintDialogChoicesReachALoadedReport)
{
    const QString file = makeReport(dir.filePath("print.qrp"), 5);
    int started = -1, cancelledStarted = -1;
    QList<int> limits;
    run({file}, [&](TNivoEditPreview *w) {
        THostReport *host = qobject_cast<THostReport *>(w->Document->HostControl());
        ASSERT_TRUE(host);
        auto *device = dynamic_cast<RecordingPrinterDevice *>(w->Document->Printer());
        ASSERT_TRUE(device);
        // Cancelled: nothing is printed.
        host->PrintDialog = [](QPrinter &, int, int) { return false; };
        w->BtnPrint->click();
        cancelledStarted = device->pagesStarted();
        // Pages 2 to 4, two copies.
        host->PrintDialog = [&](QPrinter &p, int minPage, int maxPage) {
            limits = {minPage, maxPage, p.fromPage(), p.toPage()};
            p.setPrintRange(QPrinter::PageRange);
            p.setFromTo(2, 4);
            p.setCopyCount(2);
            return true;
        };
        w->BtnPrint->click();
        device = dynamic_cast<RecordingPrinterDevice *>(w->Document->Printer());
        started = device->pagesStarted();
        EXPECT_EQ(w->Document->FirstPage(), 2);
        EXPECT_EQ(w->Document->LastPage(), 4);
        EXPECT_EQ(host->Copies, 2);
    });
    EXPECT_EQ(cancelledStarted, 0);
    EXPECT_EQ(limits, (QList<int>{1, 5, 1, 5}));
    EXPECT_EQ(started, 3);
}

TEST_F(StartUp, SaveDialogWritesTheReportOrAnExport)
{
    const QString file = makeReport(dir.filePath("source.qrp"), 2);
    auto saveThroughDialog = [](const QString &name, int filterIndex) {
        return [name, filterIndex](QWidget *box) {
            auto *dialog = qobject_cast<QFileDialog *>(box);
            ASSERT_TRUE(dialog) << box->metaObject()->className();
            EXPECT_EQ(dialog->windowTitle(), "Сохранить отчет");
            EXPECT_EQ(dialog->nameFilters().size(), 7);
            dialog->selectNameFilter(dialog->nameFilters().at(filterIndex));
            dialog->selectFile(name);
            QMetaObject::invokeMethod(dialog, "accept");
        };
    };
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    answerer.push(saveThroughDialog(dir.filePath("copy"), 0));           // no extension: .QRP added
    answerer.push(saveThroughDialog(dir.filePath("other.txt"), 0));      // report file whatever the name
    answerer.push(saveThroughDialog(dir.filePath("table.htm"), 6));      // type 7: HTML
    run({file}, [&](TNivoEditPreview *w) {
        w->SaveReport->click();
        w->SaveReport->click();
        w->SaveReport->click();
    });
    EXPECT_EQ(answerer.count(), 3);
    for (const QString &name : {"copy.QRP", "other.txt"}) {
        TQRPrinter copy;
        copy.Load(dir.filePath(name));
        EXPECT_EQ(copy.PageTotal(), 2) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("table.htm")));
}
