/*
 * Translates between the report's paper, bin and orientation settings and a printer's device mode.
 * ReadFromPrinter() copies the printer's mode and measures into the settings, mapping device codes
 * back to enum values with reverse lookups; ApplySettings() takes the current mode again, overlays
 * the settings and hands it back. The setters accept a value only when the mode read says the
 * printer supports that field, so SetPrinter() or ReadFromPrinter() must come first. Sizes are
 * kept in tenths of a millimetre.
 */
#include "TPrinterSettings.h"

#include "platform/RoundHalfEven.h"

#include <algorithm>

// Width and length in millimetres, one row per paper size starting with Letter, so row i - 1
// belongs to size i.
const std::array<PaperDimensions, 26> PaperSizeTable = {{
    {215.9L, 279.4L}, // Letter
    {215.9L, 279.4L}, // LetterSmall
    {279.4L, 431.8L}, // Tabloid
    {431.8L, 279.4L}, // Ledger
    {215.9L, 355.6L}, // Legal
    {139.7L, 215.9L}, // Statement
    {190.5L, 254.0L}, // Executive
    {297.0L, 420.0L}, // A3
    {210.0L, 297.0L}, // A4
    {210.0L, 297.0L}, // A4Small
    {148.0L, 210.0L}, // A5
    {250.0L, 354.0L}, // B4
    {182.0L, 257.0L}, // B5
    {215.9L, 330.2L}, // Folio
    {215.0L, 275.0L}, // Quarto
    {254.0L, 355.6L}, // qr10X14
    {279.4L, 431.8L}, // qr11X17
    {215.9L, 279.0L}, // Note
    {98.43L, 225.4L}, // Env9
    {104.8L, 241.3L}, // Env10
    {114.3L, 263.5L}, // Env11
    {101.6L, 279.4L}, // Env12
    {127.0L, 292.1L}, // Env14
    {100.0L, 100.0L}, // CSheet
    {100.0L, 100.0L}, // DSheet
    {100.0L, 100.0L}, // ESheet
}};

namespace
{
// Device code per TQRBin index; codes 1 and 14 appear twice, so reading back finds the first index
// of each.
constexpr int kBinCodes[14] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 14};

qint32 pixelsToTenths(int pixels, int dpi)
{
    // A printer reporting 0 pixels per inch gives 0, not a division by zero.
    if (dpi <= 0)
        return 0;
    // 254 tenths of a millimetre per inch; for example 600 pixels at 300 dpi is 2 inches, 508.
    return roundHalfEvenToInt((long double)pixels / dpi * 254);
}

qint16 clamp16(qint64 v)
{
    // Saturates rather than wraps: 40000 becomes 32767.
    return qint16(std::clamp<qint64>(v, -32768, 32767));
}
} // namespace

const PaperDimensions *paperDimensions(TQRPaperSize size)
{
    const int i = int(size);
    // Default and Custom have no row, so callers fall back to stored sizes.
    if (i < 1 || i > 26)
        return nullptr;
    return &PaperSizeTable[i - 1];
}

int paperSizeDeviceCode(TQRPaperSize size)
{
    const int i = int(size);
    if (i == int(TQRPaperSize::Custom))
        return DeviceMode::DMPAPER_USER;
    // Sizes up to 26 use their enum value as device code; any other value gives 0.
    return i >= 0 && i <= 26 ? i : 0;
}

int binDeviceCode(TQRBin bin)
{
    const int i = int(bin);
    // Out-of-range bins give code 1.
    return i >= 0 && i < 14 ? kBinCodes[i] : 1;
}

QString paperSizeName(TQRPaperSize size)
{
    static const char *const names[28] = {
        "Default",   "Letter", "LetterSmall", "Tabloid", "Ledger", "Legal",  "Statement",
        "Executive", "A3",     "A4",          "A4Small", "A5",     "B4",     "B5",
        "Folio",     "Quarto", "qr10X14",     "qr11X17", "Note",   "Env9",   "Env10",
        "Env11",     "Env12",  "Env14",       "CSheet",  "DSheet", "ESheet", "Custom"};
    const int i = int(size);
    return i >= 0 && i < 28 ? QString::fromLatin1(names[i]) : QString();
}

void TPrinterSettings::SetPrinter(PrinterDevice *printer)
{
    m_printer = printer;
    // Settings are read only from a printer that lists printers.
    if (m_printer && !m_printer->printers().isEmpty())
        ReadFromPrinter();
}

void TPrinterSettings::takeFromPrinter()
{
    // Names are cut to 127 characters.
    m_deviceName = m_printer->deviceName().left(127);
    m_driverName = m_printer->driverName().left(127);
    m_portName = m_printer->portName().left(127);
    m_mode = m_printer->deviceMode();
    m_haveMode = true;
}

void TPrinterSettings::ReadFromPrinter()
{
    if (!m_printer)
        return;
    takeFromPrinter();
    m_dpiX = m_printer->logPixelsX();
    m_dpiY = m_printer->logPixelsY();
    // Each field is taken from the mode only where its field bit is set; otherwise a fixed default
    // applies.
    m_copies = Supports(DeviceMode::DM_COPIES) ? m_mode.dmCopies : 1;

    m_outputBin = TQRBin::First;
    if (Supports(DeviceMode::DM_DEFAULTSOURCE)) {
        for (int b = 0; b < 14; ++b)
            if (kBinCodes[b] == m_mode.dmDefaultSource) {
                m_outputBin = TQRBin(b);
                break;
            }
    }

    // Any duplex mode other than simplex counts as duplex.
    m_duplex = Supports(DeviceMode::DM_DUPLEX) && m_mode.dmDuplex != DeviceMode::DMDUP_SIMPLEX;

    QPoint offset;
    if (m_printer->printingOffset(offset)) {
        m_unprintableLeft = pixelsToTenths(offset.x(), m_dpiX);
        m_unprintableTop = pixelsToTenths(offset.y(), m_dpiY);
    } else {
        m_unprintableLeft = m_unprintableTop = 0;
    }

    m_paperSize = TQRPaperSize::Default;
    if (Supports(DeviceMode::DM_PAPERSIZE)) {
        // The search includes 0, so a device code of 0 reads back as Default.
        for (int s = 0; s <= int(TQRPaperSize::Custom); ++s)
            if (paperSizeDeviceCode(TQRPaperSize(s)) == m_mode.dmPaperSize) {
                m_paperSize = TQRPaperSize(s);
                break;
            }
    }

    QSize phys;
    if (m_printer->physicalPageSize(phys)) {
        m_sheetWidth = pixelsToTenths(phys.width(), m_dpiX);
        m_sheetLength = pixelsToTenths(phys.height(), m_dpiY);
    } else {
        m_sheetWidth = m_sheetLength = 0;
    }

    // Only sizes whose device code the printer reports are marked; Custom is always allowed.
    m_paperSupported.fill(false);
    for (const int code : m_printer->paperCodes()) {
        for (int s = 1; s <= int(TQRPaperSize::Custom); ++s)
            if (paperSizeDeviceCode(TQRPaperSize(s)) == code) {
                m_paperSupported[s - 1] = true;
                break;
            }
    }
    m_paperSupported[int(TQRPaperSize::Custom) - 1] = true;
}

void TPrinterSettings::ApplySettings()
{
    if (!m_printer)
        return;
    // The mode is taken from the printer again, so its other fields come back unchanged and only
    // the fields below are overridden.
    takeFromPrinter();
    if (m_paperSize == TQRPaperSize::Custom) {
        if (Supports(DeviceMode::DM_PAPERLENGTH)) {
            // Custom sheet measures are sent only where the printer supports them.
            AddField(DeviceMode::DM_PAPERLENGTH);
            m_mode.dmPaperLength = clamp16(m_sheetLength);
        }
        if (Supports(DeviceMode::DM_PAPERWIDTH)) {
            AddField(DeviceMode::DM_PAPERWIDTH);
            m_mode.dmPaperWidth = clamp16(m_sheetWidth);
        }
    }
    if (m_duplex) {
        AddField(DeviceMode::DM_DUPLEX);
        m_mode.dmDuplex = DeviceMode::DMDUP_HORIZONTAL;
    }
    if (Supports(DeviceMode::DM_PAPERSIZE) && m_paperSize != TQRPaperSize::Default) {
        AddField(DeviceMode::DM_PAPERSIZE);
        m_mode.dmPaperSize = qint16(paperSizeDeviceCode(m_paperSize));
    }
    AddField(DeviceMode::DM_COPIES);
    m_mode.dmCopies = clamp16(m_copies);
    AddField(DeviceMode::DM_DEFAULTSOURCE);
    // The bin code replaces the printer's source value, except that bit 256 of the old value is
    // kept.
    m_mode.dmDefaultSource = qint16(binDeviceCode(m_outputBin) | (m_mode.dmDefaultSource & 256));
    AddField(DeviceMode::DM_ORIENTATION);
    m_mode.dmOrientation =
        m_orientation == poLandscape ? DeviceMode::DMORIENT_LANDSCAPE : DeviceMode::DMORIENT_PORTRAIT;
    m_printer->setDeviceMode(m_mode);
}

bool TPrinterSettings::Supports(quint32 fieldBits) const
{
    if (!m_printer || !m_haveMode)
        return false;
    // Every requested bit must be set.
    return (m_mode.dmFields & fieldBits) == fieldBits;
}

void TPrinterSettings::AddField(quint32 fieldBits)
{
    m_mode.dmFields |= fieldBits;
}

void TPrinterSettings::SetCopies(int copies)
{
    // Ignored without error when the printer does not support copies; the same holds for the
    // setters below.
    if (Supports(DeviceMode::DM_COPIES))
        m_copies = copies;
}

void TPrinterSettings::SetOrientation(TPrinterOrientation o)
{
    if (o != poPortrait && o != poLandscape)
        return;
    if (Supports(DeviceMode::DM_ORIENTATION))
        m_orientation = o;
}

void TPrinterSettings::SetOutputBin(TQRBin bin)
{
    // Bins beyond Last are refused.
    if (int(bin) > int(TQRBin::Last))
        return;
    if (Supports(DeviceMode::DM_DEFAULTSOURCE))
        m_outputBin = bin;
}

void TPrinterSettings::SetPaperSize(TQRPaperSize size)
{
    // Default is always accepted; other sizes only when ReadFromPrinter() marked them supported.
    if (size == TQRPaperSize::Default || PaperSupported(size))
        m_paperSize = size;
}

bool TPrinterSettings::PaperSupported(TQRPaperSize size) const
{
    const int i = int(size);
    return i >= 1 && i <= int(TQRPaperSize::Custom) && m_paperSupported[i - 1];
}

qint32 TPrinterSettings::SheetWidth() const
{
    // A table size wins over stored measures; A4 gives 210.0 × 10 = 2100.
    if (const PaperDimensions *p = paperDimensions(m_paperSize))
        return roundHalfEvenToInt(p->width * 10);
    return m_sheetWidth;
}

qint32 TPrinterSettings::SheetLength() const
{
    if (const PaperDimensions *p = paperDimensions(m_paperSize))
        return roundHalfEvenToInt(p->length * 10);
    return m_sheetLength;
}

void TPrinterSettings::SetSheetWidth(qint32 w)
{
    // Measures set while a table size is chosen would be hidden by the table, so they are kept
    // only for Custom.
    if (m_paperSize == TQRPaperSize::Custom)
        m_sheetWidth = w;
}

void TPrinterSettings::SetSheetLength(qint32 l)
{
    if (m_paperSize == TQRPaperSize::Custom)
        m_sheetLength = l;
}
