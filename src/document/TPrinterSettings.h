#pragma once
#include "platform/PrinterDevice.h"

#include <QString>
#include <array>

// Paper sizes in the order of the paper-size table; Default is the printer's
// own size, Custom a size given explicitly.
enum class TQRPaperSize : quint8 {
    Default = 0,
    Letter,
    LetterSmall,
    Tabloid,
    Ledger,
    Legal,
    Statement,
    Executive,
    A3,
    A4,
    A4Small,
    A5,
    B4,
    B5,
    Folio,
    Quarto,
    qr10X14,
    qr11X17,
    Note,
    Env9,
    Env10,
    Env11,
    Env12,
    Env14,
    CSheet,
    DSheet,
    ESheet,
    Custom = 27
};

enum class TQRBin : quint8 {
    First = 0,
    Upper,
    Lower,
    Middle,
    Manual,
    Envelope,
    EnvManual,
    Auto,
    Tractor,
    SmallFormat,
    LargeFormat,
    LargeCapacity,
    Cassette,
    Last = 13
};

enum TPrinterOrientation : quint8 { poPortrait = 0, poLandscape = 1 };

// Width and length in millimetres of Letter (index 0) to ESheet (index 25).
struct PaperDimensions {
    long double width;
    long double length;
};
extern const std::array<PaperDimensions, 26> PaperSizeTable;

// The table entry of a size from Letter to ESheet; null for Default and Custom.
const PaperDimensions *paperDimensions(TQRPaperSize size);
// DMPAPER code of a size (Custom = 256, Default = 0) and DMBIN code of a bin.
int paperSizeDeviceCode(TQRPaperSize size);
int binDeviceCode(TQRBin bin);
// The enumerator's name ("A4", "qr10X14", ...).
QString paperSizeName(TQRPaperSize size);

// The part of the printer's device mode that matters for reports, read from
// the printer, changed within what the printer declares, written back before a job.
class TPrinterSettings
{
public:
    TPrinterSettings() = default;

    PrinterDevice *Printer() const { return m_printer; }
    // Stores the printer; reads it when it lists at least one printer.
    void SetPrinter(PrinterDevice *printer);

    void ReadFromPrinter();
    void ApplySettings();

    // All given DM_* bits declared in the device mode's dmFields (false without printer).
    bool Supports(quint32 fieldBits) const;
    void AddField(quint32 fieldBits);

    int Copies() const { return m_copies; }
    void SetCopies(int copies);
    bool Duplex() const { return m_duplex; }
    TPrinterOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TPrinterOrientation o);
    TQRBin OutputBin() const { return m_outputBin; }
    void SetOutputBin(TQRBin bin);
    TQRPaperSize PaperSize() const { return m_paperSize; }
    void SetPaperSize(TQRPaperSize size);
    bool PaperSupported(TQRPaperSize size) const;

    // 0.1 mm: the table size for Letter..ESheet, else the stored value.
    qint32 SheetWidth() const;
    qint32 SheetLength() const;
    // Stored only while PaperSize is Custom.
    void SetSheetWidth(qint32 w);
    void SetSheetLength(qint32 l);

    int DotsPerInchX() const { return m_dpiX; }
    int DotsPerInchY() const { return m_dpiY; }
    qint32 UnprintableTop() const { return m_unprintableTop; }
    qint32 UnprintableLeft() const { return m_unprintableLeft; }

    QString DeviceName() const { return m_deviceName; }
    QString DriverName() const { return m_driverName; }
    QString PortName() const { return m_portName; }
    const DeviceMode &DeviceModeData() const { return m_mode; }

private:
    void takeFromPrinter();

    QString m_deviceName, m_driverName, m_portName;
    DeviceMode m_mode;
    bool m_haveMode = false;
    int m_copies = 0;
    bool m_duplex = false;
    TPrinterOrientation m_orientation = poPortrait;
    TQRBin m_outputBin = TQRBin::First;
    TQRPaperSize m_paperSize = TQRPaperSize::A4;
    std::array<bool, 27> m_paperSupported{}; // sizes 1 to 27
    qint32 m_sheetWidth = 0, m_sheetLength = 0;
    int m_dpiX = 0, m_dpiY = 0;
    qint32 m_unprintableTop = 0, m_unprintableLeft = 0;
    PrinterDevice *m_printer = nullptr;
};
