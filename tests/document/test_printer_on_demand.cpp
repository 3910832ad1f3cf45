// The document reads its printer (the print service's list) only when printing or the
// print settings need it, and then ends up where reading it at once would have put it.
#include "DocumentTestUtil.h"
#include "FakeSystemPrinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using testutil::FakeSystemPrinters;

namespace
{

// A two-page report on the given paper, made through a document on the recording printer.
void writeReportOn(const QString &file, TQRPaperSize size, TPrinterOrientation orientation,
                   qint32 customW = 0, qint32 customL = 0)
{
    // The generating device offers only these paper codes.
    RecordingPrinterConfig cfg;
    cfg.paperCodes = {1, 5, 8, 9, 11};
    TQRPrinter gen(std::make_unique<RecordingPrinterDevice>(QList<RecordingPrinterConfig>{cfg}));
    gen.SetPaperSize(size);
    gen.SetCustomSheetWidth(customW);
    gen.SetCustomSheetLength(customL);
    gen.SetOrientation(orientation);
    gen.BeginDoc();
    gen.NewPage();
    gen.NewPage();
    gen.EndDoc();
    // Two NewPage calls make the two pages; the saved report carries the paper and orientation it
    // was generated with.
    gen.Save(file);
}

// What the window's host does to a new document, then opening the report.
void openAsTheWindowDoes(TQRPrinter &doc, const QString &file)
{
    // Settings go in before Load, in the same order for every document the test compares.
    doc.SetPrinterNumber(-1);
    doc.SetPaperSize(TQRPaperSize::A4);
    doc.SetOrientation(poPortrait);
    doc.SetCopies(2);
    doc.SetOutputBin(TQRBin::Auto);
    doc.Load(file);
}

// The values a document settles on once it has read its printer; the defaulted == compares every
// field.
struct Settled {
    TQRPaperSize paper;
    TPrinterOrientation orientation;
    qint32 width, length;
    int copies, printer;
    QString device;
    bool operator==(const Settled &) const = default;
};
Settled settled(TQRPrinter &doc)
{
    return {doc.PaperSize(),
            doc.Orientation(),
            doc.SheetWidth(),
            doc.SheetLength(),
            doc.Copies(),
            doc.PrinterNumber(),
            doc.PrinterSettings()->DeviceName()};
}

} // namespace

TEST(PrinterOnDemand, OpeningAReportListsNoPrintersAndReadingThemLaterSettlesAsBefore)
{
    const QPageSize a4(QPageSize::A4), letter(QPageSize::Letter), a3(QPageSize::A3);
    const struct {
        const char *what;
        TQRPaperSize size;
        TPrinterOrientation orientation;
        qint32 customW, customL;
    } reports[] = {
        {"A4 portrait", TQRPaperSize::A4, poPortrait, 0, 0},
        {"A3 landscape (the printer lacks A3)", TQRPaperSize::A3, poLandscape, 0, 0},
        {"Letter landscape", TQRPaperSize::Letter, poLandscape, 0, 0},
        {"a size of no table entry", TQRPaperSize::Custom, poPortrait, 1000, 1500},
    };
    const struct {
        const char *what;
        QList<FakeSystemPrinters::Printer> printers;
        QString defaultName;
    } services[] = {
        {"Letter by default", {{"Office", letter, {a4, letter}}, {"Plotter", a3, {a3}}}, "Office"},
        {"second printer by default",
         {{"Office", letter, {a4, letter}}, {"Plotter", a3, {a3, a4}}},
         "Plotter"},
        {"no printers", {}, {}},
    };
    QTemporaryDir dir;
    for (const auto &service : services) {
        for (const auto &report : reports) {
            SCOPED_TRACE(std::string(service.what) + " / " + report.what);
            const QString file = dir.filePath("r.qrp");
            writeReportOn(file, report.size, report.orientation, report.customW, report.customL);
            // The counter tells how many times the printer list has been made since install.
            const std::shared_ptr<int> made =
                FakeSystemPrinters::install(service.printers, service.defaultName);

            // Read at once: the list made before the document.
            auto listed = std::make_unique<QtPrinterDevice>();
            // Listing before the document takes the device makes the list at once, so the count is
            // 1 before onDemand exists.
            listed->printers();
            TQRPrinter atOnce(std::move(listed));
            openAsTheWindowDoes(atOnce, file);
            ASSERT_EQ(*made, 1);

            TQRPrinter onDemand;
            openAsTheWindowDoes(onDemand, file);
            // Shown until then: the paper as the PDF printer gives it.
            TQRPrinter pdf(std::make_unique<QtPrinterDevice>(QtPrinterDevice::Printers::PdfOnly));
            openAsTheWindowDoes(pdf, file);
            // Until the printers are read, the sheet size is the one a PDF-only device gives for
            // the same report.
            EXPECT_EQ(onDemand.SheetWidth(), pdf.SheetWidth());
            EXPECT_EQ(onDemand.SheetLength(), pdf.SheetLength());
            EXPECT_TRUE(onDemand.HasPrinter());
            EXPECT_EQ(onDemand.PageTotal(), 2);
            // Opening the report, the sheet size, HasPrinter and PageTotal together leave the list
            // unmade.
            EXPECT_EQ(*made, 1) << "opening the report listed the printers";

            // Reading the settled values makes the list once for onDemand, and they must match
            // those read at once.
            EXPECT_EQ(settled(onDemand), settled(atOnce));
            EXPECT_EQ(*made, 2);
            // Asking for the printers again reuses that list, so the count stays 2.
            EXPECT_EQ(onDemand.Printer()->printers(), atOnce.Printer()->printers());
            EXPECT_EQ(*made, 2) << "listed twice";
        }
    }
    FakeSystemPrinters::uninstall();
}

// Printing and the generation run to the printer read the printer themselves.
TEST(PrinterOnDemand, PrintingReadsThePrinterFirst)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("r.qrp");
    writeReportOn(file, TQRPaperSize::A4, poPortrait);
    // With no system printers installed, the PDF printer is the only printer, number 0.
    const std::shared_ptr<int> made = FakeSystemPrinters::install({});
    {
        TQRPrinter doc;
        doc.Load(file);
        doc.SetPrinterNumber(0); // the PDF printer, the only one
        doc.SetFirstPage(1);
        doc.SetLastPage(1);
        EXPECT_EQ(*made, 0);
        // Printer() is the first call to make the list: the count goes from 0 to 1.
        auto *qt = dynamic_cast<QtPrinterDevice *>(doc.Printer());
        ASSERT_NE(qt, nullptr);
        EXPECT_EQ(*made, 1);
        qt->setOutputFileName(dir.filePath("out.pdf"));
        doc.PrintProgressMinPages = 0;
        doc.Print();
        EXPECT_GT(QFileInfo(dir.filePath("out.pdf")).size(), 0);
    }
    {
        TQRPrinter run;
        run.SetOutputTarget(dtPrinter);
        EXPECT_EQ(*made, 1);
        // Choosing the printer target does not list printers; BeginDoc does.
        run.BeginDoc();
        EXPECT_EQ(*made, 2);
        run.AbortDoc();
    }
    FakeSystemPrinters::uninstall();
}
