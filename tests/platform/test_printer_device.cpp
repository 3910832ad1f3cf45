/*
 * Exercises the printer layer: the mapping between paper codes and Qt page sizes, the Qt device
 * with its built-in PDF printer, the recording test double and the device factory. The job tests
 * follow the order the device needs: beginDoc, drawing through painter(), newPage, then endDoc or
 * abort, and then check the file left behind.
 */
#include "platform/PrinterDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PrinterDevice, PaperCodesMapToQtPageSizes)
{
    // Codes 1 to 26 all map to a size; anything outside that range gives an invalid size.
    for (int code = 1; code <= 26; ++code)
        EXPECT_TRUE(pageSizeForPaperCode(code).isValid()) << code;
    EXPECT_EQ(pageSizeForPaperCode(9).id(), QPageSize::A4);
    EXPECT_EQ(pageSizeForPaperCode(1).id(), QPageSize::Letter);
    EXPECT_FALSE(pageSizeForPaperCode(0).isValid());
    EXPECT_FALSE(pageSizeForPaperCode(256).isValid());
    EXPECT_FALSE(pageSizeForPaperCode(-3).isValid());
    EXPECT_EQ(paperCodeForPageSize(QPageSize(QPageSize::A4)), 9);
    for (int code = 1; code <= 26; ++code)
        if (code != 2 && code != 10 && code != 17 && code != 18) { // same sheet as an earlier code
            EXPECT_EQ(paperCodeForPageSize(pageSizeForPaperCode(code)), code) << code;
        }
    // Code 18 is the same sheet as Letter, so it maps back to the earlier code 1.
    EXPECT_EQ(paperCodeForPageSize(pageSizeForPaperCode(18)), 1);
    EXPECT_EQ(paperCodeForPageSize(pageSizeForPaperCode(14)), 14);
    // A size that matches no code gives 0.
    EXPECT_EQ(paperCodeForPageSize(QPageSize(QSizeF(123, 77), QPageSize::Millimeter)), 0);
}

TEST(PrinterDevice, QtDeviceAlwaysHasThePdfPrinter)
{
    QtPrinterDevice dev;
    const QStringList names = dev.printers();
    ASSERT_FALSE(names.isEmpty());
    // The PDF printer is listed last, so the list is not empty even with no system printers.
    EXPECT_EQ(names.last(), QtPrinterDevice::pdfPrinterName());
    dev.setPrinterIndex(dev.indexOf(QtPrinterDevice::pdfPrinterName()));
    ASSERT_TRUE(dev.isPdfPrinter());
    EXPECT_EQ(dev.deviceMode().dmPaperSize, 9);
    EXPECT_EQ(dev.logPixelsX(), 600);
    EXPECT_NEAR(dev.horzRes(), 4961, 5); // A4 at 600 DPI, no margins
    // 297 mm / 25.4 × 600 ≈ 7016, and 210 mm gives 4961 in the line above.
    EXPECT_NEAR(dev.vertRes(), 7016, 5);
    QPoint offset(-1, -1);
    EXPECT_TRUE(dev.printingOffset(offset));
    EXPECT_EQ(offset, QPoint(0, 0));
    EXPECT_EQ(dev.paperCodes().size(), 26);

    DeviceMode m = dev.deviceMode();
    m.dmOrientation = DeviceMode::DMORIENT_LANDSCAPE;
    m.dmPaperSize = 1;
    dev.setDeviceMode(m);
    EXPECT_NEAR(dev.horzRes(), 6600, 5); // Letter turned: 11 in
    // The short side is 8.5 in × 600 = 5100.
    EXPECT_NEAR(dev.vertRes(), 5100, 5);
    // An index past the end is ignored and the PDF printer stays selected.
    dev.setPrinterIndex(99); // no such printer: nothing changes
    EXPECT_TRUE(dev.isPdfPrinter());
}

TEST(PrinterDevice, PdfJobWritesPagesAndAbortDiscardsTheFile)
{
    QTemporaryDir dir;
    QtPrinterDevice dev;
    dev.setPrinterIndex(dev.indexOf(QtPrinterDevice::pdfPrinterName()));
    const QString out = dir.filePath("a.pdf");
    dev.setOutputFileName(out);
    dev.setTitle(QStringLiteral("T"));
    // There is no painter until beginDoc starts a job.
    EXPECT_EQ(dev.painter(), nullptr);
    dev.beginDoc();
    ASSERT_NE(dev.painter(), nullptr);
    dev.painter()->drawRect(100, 100, 1000, 1000);
    dev.newPage();
    dev.painter()->drawRect(100, 100, 1000, 1000);
    dev.endDoc();
    EXPECT_FALSE(dev.printing());
    EXPECT_EQ(dev.lastOutputFile(), out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    f.close();

    const QString gone = dir.filePath("b.pdf");
    dev.setOutputFileName(gone);
    dev.beginDoc();
    dev.painter()->drawRect(1, 1, 10, 10);
    // Aborting a started job deletes its partial output file.
    dev.abort();
    EXPECT_FALSE(QFileInfo::exists(gone));

    dev.setOutputFileName(dir.filePath("no/such/dir/c.pdf"));
    // An output path in a missing folder makes beginDoc throw, and no job is left running.
    EXPECT_ANY_THROW(dev.beginDoc());
    EXPECT_FALSE(dev.printing());
}

TEST(PrinterDevice, RecordingDoubleLogsTheJobAndTurnsWithOrientation)
{
    RecordingPrinterDevice rec;
    EXPECT_EQ(rec.printers(), QStringList{QStringLiteral("Recorder")});
    // Each default is 200 pixels less than the A4 figures at 600 DPI.
    EXPECT_EQ(rec.horzRes(), 4761);
    EXPECT_EQ(rec.vertRes(), 6816);
    DeviceMode m = rec.deviceMode();
    m.dmOrientation = DeviceMode::DMORIENT_LANDSCAPE;
    rec.setDeviceMode(m);
    // Landscape swaps the two resolutions.
    EXPECT_EQ(rec.horzRes(), 6816);
    rec.setTitle(QStringLiteral("X"));
    rec.beginDoc();
    rec.painter()->drawLine(0, 0, 100, 100);
    rec.newPage();
    rec.endDoc();
    // Only job calls are logged; drawing through the painter adds no entry.
    EXPECT_EQ(rec.log, (QStringList{"setDeviceMode", "begin X", "newPage", "end"}));
    EXPECT_EQ(rec.pagesStarted(), 2);
    EXPECT_TRUE(rec.pageHasInk(0));
    // Only the first page was drawn on.
    EXPECT_FALSE(rec.pageHasInk(1));
    EXPECT_EQ(rec.painter(), nullptr);

    // With no printers configured, the index is -1 and the resolutions are 0.
    RecordingPrinterDevice none(QList<RecordingPrinterConfig>{}, 0);
    EXPECT_TRUE(none.printers().isEmpty());
    EXPECT_EQ(none.printerIndex(), -1);
    EXPECT_EQ(none.horzRes(), 0);
}

TEST(PrinterDevice, FactoryCanBeReplacedForTests)
{
    setPrinterDeviceFactory([] { return std::make_unique<RecordingPrinterDevice>(); });
    EXPECT_NE(dynamic_cast<RecordingPrinterDevice *>(createPrinterDevice().get()), nullptr);
    // The factory is global state, so clearing it here returns later tests to the Qt device.
    clearPrinterDeviceFactory();
    EXPECT_NE(dynamic_cast<QtPrinterDevice *>(createPrinterDevice().get()), nullptr);
}
