/*
 * Tests for the paper-size table and for TPrinterSettings. TPrinterSettings reads a printer's
 * device mode into paper size, bin, copies, orientation, duplex, margins and sheet size, with
 * sizes in tenths of a millimetre, and writes them back with ApplySettings. Each test builds a
 * RecordingPrinterDevice from a config whose DeviceMode dmFields bits say which fields the printer
 * declares. The settings read and write only those fields, and without a printer they ignore most
 * setters.
 */
#include "document/TPrinterSettings.h"

#include <gtest/gtest.h>

namespace
{

// The codes are the paper sizes the device reports it can take; by default 1 and 9.
RecordingPrinterConfig config(DeviceMode mode, QList<int> codes = {1, 9})
{
    RecordingPrinterConfig c;
    c.mode = mode;
    c.paperCodes = std::move(codes);
    return c;
}

// Declares only the given fields; paper 9 and source 7 are the defaults.
DeviceMode mode(quint32 fields, qint16 paper = 9, qint16 source = 7)
{
    DeviceMode m;
    m.dmFields = fields;
    m.dmPaperSize = paper;
    m.dmDefaultSource = source;
    return m;
}

// Every field the settings read or write, so a mode built with it hides nothing.
constexpr quint32 kAll = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE | DeviceMode::DM_PAPERLENGTH |
                         DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES | DeviceMode::DM_DEFAULTSOURCE |
                         DeviceMode::DM_DUPLEX;

} // namespace

// Widths and lengths are in millimetres; Default and Custom have no table entry.
TEST(PaperSizes, TableValuesAndCodes)
{
    using P = TQRPaperSize;
    ASSERT_EQ(PaperSizeTable.size(), 26u);
    struct Row {
        P size;
        long double w, l;
    } rows[] = {
        {P::Letter, 215.9L, 279.4L},    {P::Ledger, 431.8L, 279.4L}, {P::Statement, 139.7L, 215.9L},
        {P::Executive, 190.5L, 254.0L}, {P::B4, 250.0L, 354.0L},     {P::Quarto, 215.0L, 275.0L},
        {P::Note, 215.9L, 279.0L},      {P::Env9, 98.43L, 225.4L},   {P::Env14, 127.0L, 292.1L},
        {P::CSheet, 100.0L, 100.0L},    {P::ESheet, 100.0L, 100.0L},
    };
    for (const Row &r : rows) {
        ASSERT_NE(paperDimensions(r.size), nullptr);
        EXPECT_EQ(paperDimensions(r.size)->width, r.w) << paperSizeName(r.size).toStdString();
        EXPECT_EQ(paperDimensions(r.size)->length, r.l) << paperSizeName(r.size).toStdString();
    }
    EXPECT_EQ(paperDimensions(P::Default), nullptr);
    EXPECT_EQ(paperDimensions(P::Custom), nullptr);
    // Each of the first 27 enum values is its own device code; Custom is 256.
    for (int i = 0; i <= 26; ++i)
        EXPECT_EQ(paperSizeDeviceCode(P(i)), i);
    EXPECT_EQ(paperSizeDeviceCode(P::Custom), 256);
    // Bin indices 0 and 1 both map to code 1, and 12 and 13 both to 14.
    const int bins[14] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14};
    for (int b = 0; b < 14; ++b)
        EXPECT_EQ(binDeviceCode(TQRBin(b)), bins[b]);
    EXPECT_EQ(paperSizeName(P::qr10X14), QStringLiteral("qr10X14"));
}

// Without a printer, setters for copies, orientation, bin and paper other than Default are
// ignored, and the reads give 0 copies, portrait, First and A4.
TEST(PrinterSettings, FreshSettingsWithoutPrinter)
{
    TPrinterSettings s;
    EXPECT_EQ(s.PaperSize(), TQRPaperSize::A4);
    EXPECT_FALSE(s.Supports(DeviceMode::DM_COPIES));
    s.SetCopies(3);
    s.SetOrientation(poLandscape);
    s.SetOutputBin(TQRBin::Manual);
    s.SetPaperSize(TQRPaperSize::Letter);
    // None of the four setters above took effect.
    EXPECT_EQ(s.Copies(), 0);
    EXPECT_EQ(s.Orientation(), poPortrait);
    EXPECT_EQ(s.OutputBin(), TQRBin::First);
    EXPECT_EQ(s.PaperSize(), TQRPaperSize::A4);
    s.SetSheetWidth(1000); // not Custom: refused
    EXPECT_EQ(s.SheetWidth(), 2100);
    s.SetPaperSize(TQRPaperSize::Default);
    EXPECT_EQ(s.PaperSize(), TQRPaperSize::Default);
    // With Default paper and no printer, ApplySettings leaves the sheet width at 0.
    s.ReadFromPrinter(); // nothing without a printer
    s.ApplySettings();
    EXPECT_EQ(s.SheetWidth(), 0);
}

TEST(PrinterSettings, ReadFromPrinter)
{
    RecordingPrinterConfig c = config(mode(kAll, 256, 14), {1, 9, 10, 256, 300, 9});
    c.mode.dmCopies = 2;
    c.mode.dmDuplex = DeviceMode::DMDUP_VERTICAL;
    c.offsetPixels = QPoint(100, 50);
    // At 600 dpi, 4961 px is 4961 / 600 * 254 = 2100.1, giving 2100, and 7016 px gives 2970.
    c.physicalPixels = QSize(4961, 7016);
    RecordingPrinterDevice printer({c});
    TPrinterSettings s;
    s.SetPrinter(&printer);
    EXPECT_EQ(s.DeviceName(), QStringLiteral("Recorder"));
    EXPECT_EQ(s.DotsPerInchX(), 600);
    EXPECT_EQ(s.Copies(), 2);
    EXPECT_EQ(s.OutputBin(), TQRBin::Cassette); // 14 reads as Cassette, never Last
    EXPECT_TRUE(s.Duplex());
    EXPECT_EQ(s.PaperSize(), TQRPaperSize::Custom);
    EXPECT_EQ(s.UnprintableLeft(), 42); // 100 px / 600 * 254 = 42.33
    EXPECT_EQ(s.UnprintableTop(), 21);  // 21.17
    EXPECT_EQ(s.SheetWidth(), 2100);    // the physical page while Custom
    EXPECT_EQ(s.SheetLength(), 2970);
    // The list holds an unknown 300 and a duplicate 9; the sizes whose codes are listed read as
    // supported, A3 does not, and Default never does.
    EXPECT_TRUE(s.PaperSupported(TQRPaperSize::Letter));
    EXPECT_TRUE(s.PaperSupported(TQRPaperSize::A4Small));
    EXPECT_FALSE(s.PaperSupported(TQRPaperSize::A3));
    EXPECT_TRUE(s.PaperSupported(TQRPaperSize::Custom));
    EXPECT_FALSE(s.PaperSupported(TQRPaperSize::Default));
}

// Paper codes 0, 27 and 300 read as Default; source 1 and the unknown 263 and 15 read as First.
TEST(PrinterSettings, DeviceCodesThatReadAsDefaultOrFirst)
{
    struct Case {
        qint16 paper, source;
        TQRPaperSize size;
        TQRBin bin;
    } cases[] = {
        {0, 1, TQRPaperSize::Default, TQRBin::First},    // 1 reads as First, never Upper
        {27, 263, TQRPaperSize::Default, TQRBin::First}, // unknown codes
        {300, 15, TQRPaperSize::Default, TQRBin::First},
        {26, 11, TQRPaperSize::ESheet, TQRBin::LargeCapacity},
    };
    for (const Case &k : cases) {
        RecordingPrinterDevice printer({config(mode(kAll, k.paper, k.source))});
        TPrinterSettings s;
        s.SetPrinter(&printer);
        EXPECT_EQ(s.PaperSize(), k.size) << k.paper;
        EXPECT_EQ(s.OutputBin(), k.bin) << k.source;
    }
    // Fields the device mode does not declare are not read.
    RecordingPrinterDevice bare({config(mode(0, 9, 3))});
    // A mode declaring no fields reads as Default paper, 1 copy and no duplex, and later SetCopies
    // and SetOrientation are ignored.
    TPrinterSettings s;
    s.SetPrinter(&bare);
    EXPECT_EQ(s.PaperSize(), TQRPaperSize::Default);
    EXPECT_EQ(s.Copies(), 1);
    EXPECT_FALSE(s.Duplex());
    s.SetCopies(4);
    s.SetOrientation(poLandscape);
    EXPECT_EQ(s.Copies(), 1);
    EXPECT_EQ(s.Orientation(), poPortrait);
}

// Without the offset and physical-size escapes, the margins and a Default sheet come out as 0.
TEST(PrinterSettings, MissingEscapesAndZeroResolutionGiveZero)
{
    RecordingPrinterConfig c = config(mode(kAll));
    c.hasOffsetEscape = false;
    c.hasPhysSizeEscape = false;
    RecordingPrinterDevice p1({c});
    TPrinterSettings s;
    s.SetPrinter(&p1);
    EXPECT_EQ(s.UnprintableLeft(), 0);
    s.SetPaperSize(TQRPaperSize::Default);
    EXPECT_EQ(s.SheetWidth(), 0);

    // A printer reporting 0 dpi also gives 0 margins and 0 dots per inch.
    RecordingPrinterConfig z = config(mode(kAll));
    z.dpiX = z.dpiY = 0;
    RecordingPrinterDevice p2({z});
    TPrinterSettings t;
    t.SetPrinter(&p2);
    EXPECT_EQ(t.UnprintableLeft(), 0);
    EXPECT_EQ(t.DotsPerInchX(), 0);
}

TEST(PrinterSettings, ApplySettingsWritesTheDeviceMode)
{
    // Source 263 is 256 + 7; Tractor is written as 264, which is 256 + 8, with the 256 bit kept.
    // Duplex is left undeclared.
    RecordingPrinterDevice printer({config(mode(kAll & ~DeviceMode::DM_DUPLEX, 9, 263), {1, 9})});
    TPrinterSettings s;
    s.SetPrinter(&printer);
    s.SetOutputBin(TQRBin::Tractor);
    s.SetCopies(3);
    s.SetOrientation(poLandscape);
    s.SetPaperSize(TQRPaperSize::Letter);
    s.ApplySettings();
    DeviceMode m = printer.deviceMode();
    EXPECT_EQ(m.dmDefaultSource, 264); // bit 8 of the previous source kept
    EXPECT_EQ(m.dmCopies, 3);
    EXPECT_EQ(m.dmOrientation, DeviceMode::DMORIENT_LANDSCAPE);
    EXPECT_EQ(m.dmPaperSize, 1);
    EXPECT_FALSE(m.dmFields & DeviceMode::DM_DUPLEX);

    // Upper and First are both written as 1, Last as 14 and Auto as 7.
    struct BinCase {
        TQRBin bin;
        int code;
    } bins[] = {{TQRBin::Upper, 1}, {TQRBin::Last, 14}, {TQRBin::First, 1}, {TQRBin::Auto, 7}};
    for (const BinCase &b : bins) {
        RecordingPrinterDevice p({config(mode(kAll, 9, 7))});
        TPrinterSettings t;
        t.SetPrinter(&p);
        t.SetOutputBin(b.bin);
        t.ApplySettings();
        EXPECT_EQ(p.deviceMode().dmDefaultSource, b.code);
    }

    // Custom sizes go out only where declared; copies, source and orientation always.
    RecordingPrinterDevice custom({config(mode(DeviceMode::DM_PAPERSIZE | DeviceMode::DM_PAPERWIDTH, 9, 0))});
    // Only paper size and width are declared: the width 1500 is written, the length stays 0, the
    // size becomes 256, and copies, source and orientation are added to the fields.
    TPrinterSettings u;
    u.SetPrinter(&custom);
    u.SetPaperSize(TQRPaperSize::Custom);
    u.SetSheetWidth(1500);
    u.SetSheetLength(2500);
    u.ApplySettings();
    m = custom.deviceMode();
    EXPECT_EQ(m.dmPaperWidth, 1500);
    EXPECT_EQ(m.dmPaperLength, 0);
    EXPECT_EQ(m.dmPaperSize, 256);
    EXPECT_EQ(m.dmFields, DeviceMode::DM_PAPERSIZE | DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES |
                              DeviceMode::DM_DEFAULTSOURCE | DeviceMode::DM_ORIENTATION);

    // Default is never written; duplex from the printer is written as horizontal.
    RecordingPrinterConfig dc = config(mode(kAll, 5, 7), {5});
    // Default keeps the printer's paper code 5, and a vertical duplex read from the printer is
    // written back as horizontal.
    dc.mode.dmDuplex = DeviceMode::DMDUP_VERTICAL;
    RecordingPrinterDevice dup({dc});
    TPrinterSettings v;
    v.SetPrinter(&dup);
    v.SetPaperSize(TQRPaperSize::Default);
    v.ApplySettings();
    EXPECT_EQ(dup.deviceMode().dmPaperSize, 5);
    EXPECT_EQ(dup.deviceMode().dmDuplex, DeviceMode::DMDUP_HORIZONTAL);
}
