/*
 * Wraps Qt's printer list and one QPrinter behind the SystemPrinters interface. The printer list
 * is read once, at construction, and each printer is picked by its index in that list. select
 * makes the QPrinter that configure, resolution, pageLayout, paintRect, startJob, newPage and
 * abort then work on, so it must be called first; only setPageOrientation checks for a missing
 * printer. select turns a printer's defaults into a DeviceMode, configure applies a DeviceMode
 * back, and startJob hands the printer out as the paint device.
 */
#include "QtSystemPrinters.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace
{
// Narrows a value to the 16-bit range of DeviceMode's paper fields; a 4000 mm side gives 40000
// tenths, which is kept as 32767.
qint16 clamp16(qint64 v)
{
    return qint16(std::clamp<qint64>(v, -32768, 32767));
}

class QtSystemPrinters : public SystemPrinters
{
public:
    // The printer list is a snapshot, and every index passed to the methods below refers to it.
    QtSystemPrinters() : m_infos(QPrinterInfo::availablePrinters()) {}

    QStringList names() const override
    {
        QStringList list;
        for (const QPrinterInfo &i : m_infos)
            list << i.printerName();
        return list;
    }
    QString defaultName() const override { return QPrinterInfo::defaultPrinterName(); }
    QString makeAndModel(int i) const override { return m_infos.at(i).makeAndModel(); }
    QString location(int i) const override { return m_infos.at(i).location(); }
    QList<QPageSize> supportedPageSizes(int i) const override { return m_infos.at(i).supportedPageSizes(); }

    DeviceMode select(int i) override
    {
        const QPrinterInfo &info = m_infos.at(i);
        // Each select replaces the previous printer; setFullPage(false) makes paintRect give the
        // printable area.
        m_printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        m_printer->setFullPage(false);
        DeviceMode mode;
        mode.dmFields = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE | DeviceMode::DM_PAPERLENGTH |
                        DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES | DeviceMode::DM_DEFAULTSOURCE;
        const QList<QPrinter::DuplexMode> duplex = info.supportedDuplexModes();
        // Duplex is offered only when the printer knows more than one mode, for instance none and
        // long side.
        if (duplex.size() > 1)
            mode.dmFields |= DeviceMode::DM_DUPLEX;
        switch (info.defaultDuplexMode()) {
        case QPrinter::DuplexLongSide:
            mode.dmDuplex = DeviceMode::DMDUP_VERTICAL;
            break;
        case QPrinter::DuplexShortSide:
            mode.dmDuplex = DeviceMode::DMDUP_HORIZONTAL;
            break;
        default:
            mode.dmDuplex = DeviceMode::DMDUP_SIMPLEX;
            break;
        }
        QPageSize ps = info.defaultPageSize();
        if (!ps.isValid())
            ps = QPageSize(QPageSize::A4);
        // A positive paper code is used as it is; otherwise the size goes as DMPAPER_USER in
        // tenths of a millimetre, so a 100 x 150 mm label gives 1000 and 1500.
        const int code = paperCodeForPageSize(ps);
        if (code > 0) {
            mode.dmPaperSize = qint16(code);
        } else {
            const QSizeF mm = ps.size(QPageSize::Millimeter);
            mode.dmPaperSize = DeviceMode::DMPAPER_USER;
            mode.dmPaperWidth = clamp16(qRound(mm.width() * 10));
            mode.dmPaperLength = clamp16(qRound(mm.height() * 10));
        }
        mode.dmDefaultSource = 7; // auto
        return mode;
    }

    void configure(const DeviceMode &mode, const QPageSize &ps, QPageLayout::Orientation orientation) override
    {
        if (ps.isValid())
            m_printer->setPageSize(ps);
        m_printer->setPageOrientation(orientation);
        // A copy count below 1, including the 0 of an unset mode, prints once.
        m_printer->setCopyCount(std::max<int>(1, mode.dmCopies));
        // Duplex is changed only when the mode has its field set; otherwise the printer's own
        // setting stays.
        if (mode.dmFields & DeviceMode::DM_DUPLEX) {
            switch (mode.dmDuplex) {
            case DeviceMode::DMDUP_VERTICAL:
                m_printer->setDuplex(QPrinter::DuplexLongSide);
                break;
            case DeviceMode::DMDUP_HORIZONTAL:
                m_printer->setDuplex(QPrinter::DuplexShortSide);
                break;
            default:
                m_printer->setDuplex(QPrinter::DuplexNone);
                break;
            }
        }
        // Indexed by the bin number in the low byte of dmDefaultSource, so 0x0107 gives bin 7 and
        // Auto; several slots map to Auto, and a bin of 15 or more leaves the paper source as it
        // was.
        static const QPrinter::PaperSource sources[] = {
            QPrinter::Auto,    QPrinter::Upper,       QPrinter::Lower,          QPrinter::Middle,
            QPrinter::Manual,  QPrinter::Envelope,    QPrinter::EnvelopeManual, QPrinter::Auto,
            QPrinter::Tractor, QPrinter::SmallFormat, QPrinter::LargeFormat,    QPrinter::LargeCapacity,
            QPrinter::Auto,    QPrinter::Auto,        QPrinter::Cassette,
        };
        const int bin = mode.dmDefaultSource & 0xFF;
        if (bin >= 0 && bin < int(std::size(sources)))
            m_printer->setPaperSource(sources[bin]);
    }

    int resolution() const override { return m_printer->resolution(); }
    QPageLayout pageLayout() const override { return m_printer->pageLayout(); }
    // Gives the whole sheet when full page is on and the printable part otherwise, in device
    // pixels at the printer's resolution.
    QRect paintRect() const override
    {
        const int res = m_printer->resolution();
        return m_printer->fullPage() ? m_printer->pageLayout().fullRectPixels(res)
                                     : m_printer->pageLayout().paintRectPixels(res);
    }

    // The returned device belongs to this object and lives until the next select or the object's
    // end.
    QPaintDevice *startJob(const QString &docName, const QString &writeTo) override
    {
        m_printer->setDocName(docName);
        m_printer->setCreator(QStringLiteral("qrpview"));
        m_printer->setOutputFileName(writeTo);
        return m_printer.get();
    }
    bool newPage() override { return m_printer->newPage(); }
    bool setPageOrientation(QPageLayout::Orientation orientation) override
    {
        // Returns false when no printer has been selected yet.
        return m_printer && m_printer->setPageOrientation(orientation);
    }
    void abort() override { m_printer->abort(); }

private:
    QList<QPrinterInfo> m_infos;
    std::unique_ptr<QPrinter> m_printer;
};
} // namespace

std::unique_ptr<SystemPrinters> makeQtSystemPrinters()
{
    return std::make_unique<QtSystemPrinters>();
}

// Registers the factory itself, so each caller of the installed factory gets a fresh printer list.
void installQtSystemPrinters()
{
    installSystemPrinters(makeQtSystemPrinters);
}
