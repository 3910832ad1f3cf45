#include "FakeSystemPrinters.h"
#include "ModalAnswerer.h"
#include "Startup.h"
#include "TForm2.h"
#include "THostReport.h"
#include "TestUtil.h"
#include "TextReport.h"
#include "document/QRMessage.h"
#include "document/TQRPrinter.h"
#include "export/ExportFormats.h"
#include "export/TQRExportFilter.h"
#include "platform/AtomicFile.h"
#include "platform/NativePath.h"
#include "platform/PrinterDevice.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

using testutil::ModalAnswerer;

namespace
{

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
class StartUp : public ::testing::Test
{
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
        form.HostReport1->Preview();                       // returns when the window has closed
        EXPECT_EQ(form.HostReport1->QRPrinter(), nullptr); // the document was freed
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
    EXPECT_EQ(s.caption, "my report.qrp — Предварительный просмотр: " + file); // the name first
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
    EXPECT_EQ(s.status, TNivoEditPreview::noPagesText());
    EXPECT_EQ(s.caption, "Предварительный просмотр");
}

TEST_F(StartUp, NoArgumentOpensTheEmptyWindowSilently)
{
    ModalAnswerer answerer;
    const Shown s = run({});
    EXPECT_EQ(answerer.count(), 0);
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.status, TNivoEditPreview::noPagesText());
    EXPECT_EQ(s.zoomMode, zsWidth); // the page-available message of the empty run
    EXPECT_FALSE(s.printEnabled);   // nothing to print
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
    ASSERT_TRUE(s.seen); // the program did not end: the window was there to close
    EXPECT_EQ(s.status, TNivoEditPreview::noPagesText());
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
    EXPECT_EQ(s.caption, TNivoEditPreview::captionFor(second));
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

// Asking the print service for its printers can take long (a server that does not answer):
// the window opens a report without asking, and asks when the user prints.
TEST_F(StartUp, OpeningAReportAsksThePrintServiceNothingPrintingDoes)
{
    clearPrinterDeviceFactory(); // the window's own printers, over a made-up print service
    const QString file = makeReport(dir.filePath("list.qrp"), 3);
    const std::shared_ptr<int> made = testutil::FakeSystemPrinters::install(
        {{"Office", QPageSize(QPageSize::A4), {QPageSize(QPageSize::A4)}}}, "Office");
    int atOpen = -1, afterSetup = -1;
    QStringList printers;
    const Shown s = run({file}, [&](TNivoEditPreview *w) {
        atOpen = *made;
        THostReport *host = qobject_cast<THostReport *>(w->Document->HostControl());
        ASSERT_TRUE(host);
        host->PrintDialog = [](QPrinter &, int, int) { return false; };
        w->BtnPrint->click();
        afterSetup = *made;
        printers = w->Document->Printer()->printers();
    });
    testutil::FakeSystemPrinters::uninstall();
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.status, "Стр.  1  из  3");
    EXPECT_TRUE(s.printEnabled);
    EXPECT_EQ(atOpen, 0) << "opening the report listed the printers";
    EXPECT_EQ(afterSetup, 1);
    EXPECT_EQ(printers, (QStringList{"Office", "PDF file"}));
}

namespace
{

QByteArray runReader(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// The text of a written file as a program people open it with reads it.
QString independentText(const QString &kind, const QString &file)
{
    bool ok = false;
    QByteArray out;
    if (kind == "xls")
        out = runReader(
            "/usr/bin/python3",
            {"-c",
             "import sys, xlrd\n"
             "b = xlrd.open_workbook(sys.argv[1])\n"
             "s = b.sheet_by_index(0)\n"
             "print('\\n'.join(str(s.cell_value(r, c)) for r in range(s.nrows) for c in range(s.ncols)))",
             file},
            &ok);
    else if (kind == "html" || kind == "html-utf8")
        out = runReader("/usr/bin/python3",
                        {"-c",
                         "import sys, html.parser\n"
                         "class P(html.parser.HTMLParser):\n"
                         "    def handle_data(self, d): print(d)\n"
                         "P().feed(open(sys.argv[1], encoding=sys.argv[2], errors='strict').read())",
                         file, kind == "html" ? "cp1251" : "utf-8"},
                        &ok);
    else if (kind == "pdf")
        out = runReader("/usr/bin/pdftotext", {"-enc", "UTF-8", file, "-"}, &ok);
    else if (kind == "xlsx")
        out = runReader(
            "/usr/bin/python3",
            {"-c",
             "import sys, openpyxl\n"
             "s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
             "print('\\n'.join(str(c.value) for r in s.iter_rows() for c in r if c.value is not None))",
             file},
            &ok);
    EXPECT_TRUE(ok) << kind.toStdString() << " reader failed on " << file.toStdString();
    return QString::fromUtf8(out);
}

// Picks a type in the save dialog as a user does: in its list of types.
void chooseType(QFileDialog *dialog, int type)
{
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(type - 1);
    emit combo->activated(type - 1); // what a click on an entry emits
    emit combo->textActivated(combo->itemText(type - 1));
    EXPECT_EQ(TNivoEditPreview::filterType(dialog->nameFilters(), dialog->selectedNameFilter()), type);
}

std::vector<testutil::PlacedText> tablePage(int n)
{
    return {{100, 100, QStringLiteral("Кол-во")},
            {300, 100, QStringLiteral("Цена")},
            {100, 130, QStringLiteral("Страница %1").arg(n)}};
}

} // namespace

TEST_F(StartUp, SaveDialogWritesEveryTypeInItsFormat)
{
    const QString file = dir.filePath("source.qrp");
    testutil::writeTextReport(file, 2, tablePage);
    const struct {
        const char *name;      // typed without extension
        int type;              // 1-based in the dialog
        const char *written;   // what appears
        QByteArray firstBytes; // a BIFF record type starts a spreadsheet (BOF 0x0009 or 0x0809)
        const char *reader;    // independent check of the text, "" for none
        const char *codec;     // the text in the file's bytes: "cp1251", "" for none
    } types[] = {
        {"t1", 1, "t1.qrp", QByteArray(), "", ""},
        {"t2", 2, "t2.xls", QByteArray::fromHex("09"), "xls", ""},
        {"t3", 3, "t3.rtf", "{\\rtf1", "", "rtf"},
        {"t4", 4, "t4001.wmf", QByteArray::fromHex("d7cdc69a"), "", ""},
        {"t5", 5, "t5.txt", QByteArray(), "", "cp1251"},
        {"t6", 6, "t6.csv", QByteArray(), "", "cp1251"},
        {"t7", 7, "t7.htm", "<", "html", ""},
        {"t8", 8, "t8.pdf", "%PDF-", "pdf", ""},
        {"t9", 9, "t9.xlsx", "PK", "xlsx", ""}, // a workbook: a zip package
        {"t10", 10, "t10.txt", QByteArray(), "", "utf-8"},
        {"t11", 11, "t11.csv", "\xef\xbb\xbf", "", "utf-8"}, // a byte-order mark for spreadsheet programs
        {"t12", 12, "t12.htm", "<", "html-utf8", ""},
    };
    QStringList shown;
    QString startName;
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    for (const auto &t : types) {
        answerer.push([&, t](QWidget *box) {
            auto *dialog = qobject_cast<QFileDialog *>(box);
            ASSERT_TRUE(dialog) << box->metaObject()->className();
            EXPECT_EQ(dialog->windowTitle(), "Сохранить отчет");
            shown = dialog->nameFilters();
            // It opens in the report's folder with the report's name.
            startName = dialog->selectedFiles().value(0);
            ASSERT_GE(dialog->nameFilters().size(), t.type);
            chooseType(dialog, t.type);
            dialog->selectFile(dir.filePath(t.name));
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
    run({file}, [&](TNivoEditPreview *w) {
        for (size_t i = 0; i < std::size(types); ++i)
            w->SaveReport->click();
    });
    EXPECT_EQ(answerer.count(), int(std::size(types)));
    EXPECT_EQ(startName, dir.filePath("source.qrp"));
    ASSERT_EQ(shown.size(), 12);
    EXPECT_TRUE(shown[0].startsWith("QRP файл(*.QRP)"));
    EXPECT_TRUE(shown[7].startsWith("PDF (*.PDF)"));
    EXPECT_TRUE(shown[8].startsWith("Книга Excel (XLSX) (*.XLSX)"));
    EXPECT_TRUE(shown[9].startsWith("Текстовый файл (UTF-8) (*.TXT)"));
    for (const auto &t : types) {
        SCOPED_TRACE(t.written);
        const QString out = dir.filePath(t.written);
        ASSERT_TRUE(QFile::exists(out));
        const QByteArray bytes = testutil::readFile(out);
        EXPECT_TRUE(bytes.startsWith(t.firstBytes)) << bytes.left(8).toHex().toStdString();
        if (t.type == 1) {
            TQRPrinter copy;
            copy.Load(out);
            EXPECT_EQ(copy.PageTotal(), 2);
            EXPECT_EQ(testutil::readFile(out), testutil::readFile(file));
            continue;
        }
        EXPECT_FALSE(bytes.startsWith(testutil::readFile(file).left(16))); // no copy of the report
        if (QString(t.codec) == "cp1251") {
            EXPECT_TRUE(bytes.contains(QByteArray("\xca\xee\xeb-\xe2\xee"))) << "Кол-во in code page 1251";
        }
        if (QString(t.codec) == "utf-8") {
            EXPECT_TRUE(bytes.contains(QStringLiteral("Кол-во").toUtf8()));
        }
        if (QString(t.codec) == "rtf") {
            EXPECT_TRUE(bytes.contains("\\'ca\\'ee\\'eb")) << "Кол in RTF escapes";
        }
        if (*t.reader) {
            // The test pages space their letters wider than the font does: a PDF reader sees gaps.
            const QString read = independentText(t.reader, out);
            EXPECT_TRUE(QString(read).remove(' ').contains("Кол-во")) << read.toStdString();
        }
    }
}

// The save dialog offers every format of the export table that has a type there, at
// that type, in the system's own words, and a chosen type gives the table's suffix.
TEST_F(StartUp, SaveDialogOffersTheFormatsOfTheExportTable)
{
    const QString file = dir.filePath("source.qrp");
    testutil::writeTextReport(file, 1, tablePage);
    QStringList shown;
    std::map<int, QString> suffixes; // per type, after choosing it
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    answerer.push([&](QWidget *box) {
        auto *dialog = qobject_cast<QFileDialog *>(box);
        ASSERT_TRUE(dialog);
        shown = dialog->nameFilters();
        for (int type = 1; type <= shown.size(); ++type) {
            chooseType(dialog, type);
            suffixes[type] = dialog->defaultSuffix();
        }
        QMetaObject::invokeMethod(dialog, "reject");
    });
    run({file}, [&](TNivoEditPreview *w) { w->SaveReport->click(); });
    ASSERT_EQ(answerer.count(), 1);
    const auto entry = [](const QString &text, const QString &extension) {
        return text + QStringLiteral(" (*.") + extension + QStringLiteral(") (*.") + extension.toLower() +
               QStringLiteral(" *.") + extension + QLatin1Char(')');
    };
    EXPECT_EQ(
        shown,
        (QStringList{"QRP файл(*.QRP) (*.qrp *.QRP)", entry("Excel -лист", "XLS"), entry("RTF File", "RTF"),
                     entry("WMF File", "WMF"), entry("Текстовый файл", "TXT"),
                     entry("Разделенные пробелами", "CSV"), entry("HTML файл", "HTM"), entry("PDF", "PDF"),
                     entry("Книга Excel (XLSX)", "XLSX"), entry("Текстовый файл (UTF-8)", "TXT"),
                     entry("Разделенные пробелами (UTF-8)", "CSV"), entry("HTML файл (UTF-8)", "HTM")}));
    int offered = 1, utf8 = 0;
    for (const ExportFormat &f : exportFormats()) {
        SCOPED_TRACE(f.name.toStdString());
        EXPECT_EQ(f.saveDialogType > 0, f.saveDialog != SaveDialogPlace::None);
        if (f.saveDialogType == 0)
            continue;
        ++offered;
        const auto probe = f.filterClass(QString());
        ASSERT_LE(f.saveDialogType, shown.size());
        EXPECT_EQ(shown[f.saveDialogType - 1], entry(probe->DisplayName(), probe->DefaultExtension()));
        EXPECT_EQ(suffixes[f.saveDialogType], f.suffix);
        if (probe->HasTextEncoding()) {
            ++utf8;
            EXPECT_TRUE(shown.contains(entry(probe->DisplayName() + " (UTF-8)", probe->DefaultExtension())));
        }
    }
    EXPECT_EQ(shown.size(), offered + utf8);
}

TEST_F(StartUp, SaveDialogAsksBeforeReplacingAFile)
{
    const QString file = dir.filePath("source.qrp");
    testutil::writeTextReport(file, 2, tablePage);
    const QString existing = dir.filePath("keep.txt");
    testutil::writeFile(existing, "the user's notes");
    auto saveAs = [&](const QString &name, int type) {
        return [&, name, type](QWidget *box) {
            auto *dialog = qobject_cast<QFileDialog *>(box);
            ASSERT_TRUE(dialog);
            chooseType(dialog, type);
            dialog->selectFile(name);
            // Later, so that the question it asks is answered by the next tick.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        };
    };
    ModalAnswerer answerer;
    answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
    // "keep" as plain text is keep.txt, which is there: No keeps it.
    answerer.push(saveAs(dir.filePath("keep"), 5));
    answerer.push([](QWidget *box) {
        auto *question = qobject_cast<QMessageBox *>(box);
        ASSERT_TRUE(question);
        question->button(QMessageBox::No)->click();
    });
    answerer.push(ModalAnswerer::escape()); // the dialog stays open after No: cancel it
    // Yes replaces it.
    answerer.push(saveAs(dir.filePath("keep"), 5));
    answerer.push([](QWidget *box) {
        auto *question = qobject_cast<QMessageBox *>(box);
        ASSERT_TRUE(question);
        question->button(QMessageBox::Yes)->click();
    });
    run({file}, [&](TNivoEditPreview *w) {
        w->SaveReport->click();
        EXPECT_EQ(testutil::readFile(existing), "the user's notes");
        w->SaveReport->click();
    });
    EXPECT_EQ(answerer.count(), 5);
    EXPECT_TRUE(answerer.seen()[1].text.contains("keep.txt")) << answerer.seen()[1].text.toStdString();
    EXPECT_TRUE(testutil::readFile(existing).contains("\xca\xee\xeb-\xe2\xee"));
}

// Saving from the window onto a disk that fails (a full 200 KB tmpfs where the machine lets
// us mount one, and the writer's fault seam: a failed write, a failed close): the error box
// names the file, the old file stays as it was and no temporary is left beside it.
TEST_F(StartUp, SaveOntoAFailingDiskKeepsTheOldFile)
{
    const QString file = dir.filePath("source.qrp");
    testutil::writeTextReport(file, 3, tablePage);
    QString small = dir.filePath("small");
    QDir().mkpath(small);
    const bool mounted = ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=200k") == 0;
    struct Unmount {
        QString at;
        bool on;
        ~Unmount()
        {
            if (on)
                ::umount(QFile::encodeName(at).constData());
        }
    } unmount{small, mounted};
    if (mounted) {
        for (const char *name : {"old.qrp", "old.pdf"})
            testutil::writeFile(small + "/" + name, "the old file");
        // Full: the old files are there, no block is left for a new one.
        QFile filler(small + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
    } else {
        std::cerr << "no tmpfs (cannot mount here): the fault seam only\n";
    }
    struct Case {
        const char *name;
        const char *target; // in dir, or in the full tmpfs
        int type;           // the dialog's type: 1 the report file, 6 delimited text, 8 PDF
        int failWrite;      // the writer's fault seam: the n-th write fails
        bool failClose;
        bool full;
    };
    const Case cases[] = {
        {"report file, a write fails", "old.qrp", 1, 1, false, false},
        {"report file, the close fails", "old.qrp", 1, 0, true, false},
        {"delimited text, a later write fails", "old.csv", 6, 2, false, false},
        {"PDF, the close fails", "old.pdf", 8, 0, true, false},
        {"report file on a full disk", "old.qrp", 1, 0, false, true},
        {"PDF on a full disk", "old.pdf", 8, 0, false, true},
    };
    for (const Case &c : cases) {
        if (c.full && !mounted)
            continue;
        SCOPED_TRACE(c.name);
        const QString folder = c.full ? small : dir.filePath("out");
        QDir().mkpath(folder);
        const QString target = folder + "/" + c.target;
        if (!c.full)
            testutil::writeFile(target, "the old file");
        const QStringList before =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ModalAnswerer answerer;
        answerer.alsoAnswer = [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; };
        answerer.push([&](QWidget *box) {
            auto *dialog = qobject_cast<QFileDialog *>(box);
            ASSERT_TRUE(dialog);
            chooseType(dialog, c.type);
            dialog->selectFile(target);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        answerer.push([](QWidget *box) { // replace the file? yes
            auto *question = qobject_cast<QMessageBox *>(box);
            ASSERT_TRUE(question);
            question->button(QMessageBox::Yes)->click();
        });
        answerer.push(ModalAnswerer::enter()); // the error box
        run({file}, [&](TNivoEditPreview *w) {
            // Nothing else writes through the seam until the save.
            AtomicFile::failNthWrite(c.failWrite);
            AtomicFile::failClose(c.failClose);
            w->SaveReport->click();
        });
        AtomicFile::failNthWrite(0);
        AtomicFile::failClose(false);
        ASSERT_GE(answerer.count(), 3);
        EXPECT_TRUE(answerer.seen()[2].text.contains("Ошибка записи (Write error)") ||
                    answerer.seen()[2].text.contains("Не могу"))
            << answerer.seen()[2].text.toStdString();
        EXPECT_TRUE(answerer.seen()[2].text.contains(c.target)) << answerer.seen()[2].text.toStdString();
        EXPECT_EQ(testutil::readFile(target), QByteArray("the old file"));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

// A report whose name is not UTF-8 (code page 1251, as Windows archives give them) opens
// from the command line; the caption shows the name with replacement characters.
TEST_F(StartUp, NameThatIsNotUtf8Opens)
{
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xce\xf2\xf7\xe5\xf2.qrp";
    testutil::writeTextReport(dir.filePath("plain.qrp"), 3, tablePage);
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("plain.qrp")).constData(), raw.constData()), 0);
    ModalAnswerer answerer;
    const Shown s =
        run(argumentsFromNative(1, std::vector<char *>{const_cast<char *>(raw.constData())}.data()));
    EXPECT_EQ(answerer.count(), 0) << (answerer.count() ? answerer.seen()[0].text.toStdString() : "");
    ASSERT_TRUE(s.seen);
    EXPECT_EQ(s.status, "Стр.  1  из  3");
    EXPECT_TRUE(s.caption.endsWith("/\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.qrp")) << s.caption.toStdString();
    ::unlink(raw.constData());
}

namespace
{

// Answers the real print dialog: choose(dialog) picks what a user picks, then OK.
std::function<bool(QWidget *)> printDialogAnswer(std::function<void(QWidget *)> choose, bool *seen)
{
    return [choose, seen](QWidget *box) {
        if (!box->inherits("QPrintDialog"))
            return false;
        *seen = true;
        choose(box);
        QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        return true;
    };
}

template <class W> W *child(QWidget *box, const char *name)
{
    W *w = box->findChild<W *>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
}

} // namespace

// "Current page" in the real print dialog prints the page the window shows.
TEST_F(StartUp, PrintDialogPrintsTheCurrentPage)
{
    const QString file = makeReport(dir.filePath("print.qrp"), 5);
    int started = -1;
    bool seen = false;
    ModalAnswerer answerer;
    answerer.alsoAnswer = printDialogAnswer(
        [this](QWidget *box) {
            auto *current = child<QRadioButton>(box, "printCurrentPage");
            ASSERT_TRUE(current && current->isEnabled());
            current->setChecked(true);
            // Printing to a file instead is proposed beside the report, not in the home folder.
            if (auto *name = child<QLineEdit>(box, "filename")) {
                EXPECT_EQ(name->text(), dir.filePath("print.pdf"));
            }
        },
        &seen);
    answerer.push([](QWidget *) {}); // accepted by the answer itself
    run({file}, [&](TNivoEditPreview *w) {
        w->GoToPage(4);
        w->BtnPrint->click();
        auto *device = dynamic_cast<RecordingPrinterDevice *>(w->Document->Printer());
        ASSERT_TRUE(device);
        started = device->pagesStarted();
        EXPECT_EQ(w->Document->PagesToPrint(), QList<int>{4});
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(started, 1);
}

// A list of pages typed in the real print dialog ("1-2, 4") prints those pages, also on
// the PDF printer (a field Qt gives CUPS printers only); the PDF has just them.
TEST_F(StartUp, PrintDialogPrintsAListOfPagesToPdf)
{
    setPrinterDeviceFactory(
        [] { return std::make_unique<QtPrinterDevice>(QtPrinterDevice::Printers::PdfOnly); });
    const QString file = dir.filePath("list.qrp"), pdf = dir.filePath("list.pdf");
    testutil::writeTextReport(file, 5, [](int n) {
        return std::vector<testutil::PlacedText>{{100, 100, QStringLiteral("Page%1").arg(n)}};
    });
    bool seen = false;
    ModalAnswerer answerer;
    answerer.alsoAnswer = printDialogAnswer(
        [&](QWidget *box) {
            auto *pages = child<QRadioButton>(box, "pagesRadioButton");
            auto *edit = child<QLineEdit>(box, "pagesLineEdit");
            auto *name = child<QLineEdit>(box, "filename");
            ASSERT_TRUE(pages && edit && name);
            EXPECT_TRUE(pages->isEnabled());
            pages->setChecked(true);
            EXPECT_TRUE(edit->isEnabled());
            edit->setText(QStringLiteral("1-2, 4"));
            name->setText(pdf);
        },
        &seen);
    answerer.push([](QWidget *) {});
    run({file}, [&](TNivoEditPreview *w) {
        w->BtnPrint->click();
        EXPECT_EQ(w->Document->PagesToPrint(), (QList<int>{1, 2, 4}));
    });
    ASSERT_TRUE(seen);
    bool ok = false;
    QString text = QString::fromUtf8(runReader(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &ok));
    text.remove(QLatin1Char(' ')); // the report places its letters apart
    ASSERT_TRUE(ok) << "pdftotext failed on " << pdf.toStdString();
    EXPECT_EQ(text.count(QChar('\f')), 3) << text.toStdString();
    for (const char *page : {"Page1", "Page2", "Page4"})
        EXPECT_TRUE(text.contains(QLatin1String(page))) << page << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Page3")));
    EXPECT_FALSE(text.contains(QLatin1String("Page5")));
}

// The command line as a script writes it: the file first, --page and --find in either
// spelling and order; what cannot be used is said on standard error.
TEST(StartOptionsParse, FileFirstThenPageAndFind)
{
    struct Case {
        QStringList args;
        QString file;
        int page;
        QString find, error;
    };
    const Case cases[] = {
        {{"r.qrp"}, "r.qrp", 0, "", ""},
        {{"r.qrp", "ignored"}, "r.qrp", 0, "", ""},
        {{"r.qrp", "--page", "7"}, "r.qrp", 7, "", ""},
        {{"r.qrp", "--page=7", "--find=Петров"}, "r.qrp", 7, "Петров", ""},
        {{"--find", "счёт 12", "--page", "3", "r.qrp"}, "r.qrp", 3, "счёт 12", ""},
        {{"r.qrp", "--", "--page"}, "r.qrp", 0, "", ""},
        {{"--", "--page"}, "--page", 0, "", ""},
        {{"r.qrp", "--page", "0"}, "r.qrp", 0, "", "--page needs a page number of 1 or more, not \"0\""},
        {{"r.qrp", "--page", "x"}, "r.qrp", 0, "", "--page needs a page number of 1 or more, not \"x\""},
        {{"r.qrp", "--page"}, "r.qrp", 0, "", "--page needs a value"},
        {{"r.qrp", "--find="}, "r.qrp", 0, "", "--find needs the text to find"},
        {{"--page", "2"}, "", 2, "", "--page and --find need a report file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const StartOptions o = parseStartArguments(c.args);
        EXPECT_EQ(o.error, c.error);
        if (!c.error.isEmpty() && c.error != "--page and --find need a report file")
            continue;
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.page, c.page);
        EXPECT_EQ(o.find, c.find);
    }
}

// qrpview FILE --page N --find TEXT: the window opens at the page with the hit lit; a
// page past the end opens the last one.
TEST_F(StartUp, PageAndFindOpenAtTheHit)
{
    const QString file = dir.filePath("found.qrp");
    testutil::writeTextReport(file, 6, [](int n) -> std::vector<testutil::PlacedText> {
        return {{100, 100, QStringLiteral("Страница %1").arg(n)},
                {100, 300, n % 2 ? QStringLiteral("Итого") : QStringLiteral("Петров и Сидоров")}};
    });
    struct Case {
        QStringList args;
        int page, hitPage;
    };
    const Case cases[] = {
        {{file, "--page", "3"}, 3, 0},
        {{file, "--page=99"}, 6, 0},
        {{file, "--page", "3", "--find", "Петров"}, 4, 4},
        {{file, "--find=Сидоров"}, 2, 2},
        {{"--find", "Петров", file, "--page", "5"}, 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        int hitPage = 0;
        bool lit = false;
        ModalAnswerer answerer;
        const Shown s = run(c.args, [&](TNivoEditPreview *w) {
            if (c.hitPage == 0)
                return;
            if (QTest::qWaitFor([&] { return w->CurrentHit >= 0; }, 10000))
                hitPage = w->QRPreview->PageNumber(); // the window goes to the hit lit
            lit = !w->QRPreview->ImageControl()->CurrentHighlights().isEmpty();
        });
        EXPECT_EQ(answerer.count(), 0);
        ASSERT_TRUE(s.seen);
        if (c.hitPage) {
            EXPECT_EQ(hitPage, c.hitPage);
            EXPECT_TRUE(lit);
        } else {
            EXPECT_EQ(s.page, c.page);
        }
    }
}

// As a script calls it: an option that cannot be used ends the program with its reason
// before any window opens.
TEST(StartOptionsProgram, BadOptionsExitWithTheReason)
{
    const QString program = QStringLiteral(QRP_BIN_DIR "/qrpview");
    if (!QFile::exists(program))
        GTEST_SKIP() << "qrpview is not built";
    struct Case {
        QStringList args;
        const char *says;
    };
    for (const Case &c : {Case{{"r.qrp", "--page", "abc"}, "--page needs a page number"},
                          Case{{"--find", "x"}, "need a report file"}}) {
        QProcess p;
        p.setProgram(program);
        p.setArguments(c.args);
        p.start();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says)) << c.says;
    }
    QProcess help;
    help.start(program, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_TRUE(help.readAllStandardOutput().contains("--page N"));
}
