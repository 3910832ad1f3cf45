#pragma once
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

// The fields of a Windows device mode that reports use. Values follow the
// Windows numbering (DMPAPER_*, DMBIN_*, DMORIENT_*, DMDUP_*).
struct DeviceMode {
    enum Field : quint32 {
        DM_ORIENTATION = 0x1,
        DM_PAPERSIZE = 0x2,
        DM_PAPERLENGTH = 0x4,
        DM_PAPERWIDTH = 0x8,
        DM_COPIES = 0x100,
        DM_DEFAULTSOURCE = 0x200,
        DM_DUPLEX = 0x1000,
    };
    enum { DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2 };
    enum { DMDUP_SIMPLEX = 1, DMDUP_VERTICAL = 2, DMDUP_HORIZONTAL = 3 };
    enum { DMPAPER_USER = 256 };

    quint32 dmFields = 0;
    qint16 dmOrientation = DMORIENT_PORTRAIT;
    qint16 dmPaperSize = 0;
    qint16 dmPaperLength = 0; // 0.1 mm
    qint16 dmPaperWidth = 0;  // 0.1 mm
    qint16 dmCopies = 1;
    qint16 dmDefaultSource = 0;
    qint16 dmDuplex = DMDUP_SIMPLEX;

    bool operator==(const DeviceMode &) const = default;
};

// The printer object: a list of printers, one of them selected, its device mode,
// its device metrics and a print job with a painter. Implementations: the Qt
// printers (CUPS) plus an always-present "PDF file" printer, and a recording
// double for tests.
class PrinterDevice
{
public:
    virtual ~PrinterDevice() = default;

    // Printers, by index. -1 selects the default printer. Selecting reads the
    // printer's default device mode anew (the previous one is dropped).
    virtual QStringList printers() const = 0;
    virtual int printerIndex() const = 0;
    virtual void setPrinterIndex(int index) = 0;
    QString printerName() const;
    // !printers().isEmpty(), answered without listing the printers where that is known.
    virtual bool hasPrinters() const { return !printers().isEmpty(); }
    // Listing the printers may wait on a service (a print server that does not answer):
    // the document then reads the printer only when printing or its settings need it.
    virtual bool listingIsSlow() const { return false; }

    // Names of the selected printer (device, driver, port).
    virtual QString deviceName() const = 0;
    virtual QString driverName() const = 0;
    virtual QString portName() const = 0;

    // The device mode the next job uses.
    virtual DeviceMode deviceMode() const = 0;
    virtual void setDeviceMode(const DeviceMode &mode) = 0;

    // Device metrics under the current device mode (LOGPIXELSX/Y, HORZRES/VERTRES)
    virtual int logPixelsX() const = 0;
    virtual int logPixelsY() const = 0;
    virtual int horzRes() const = 0;
    virtual int vertRes() const = 0;
    // Escapes GETPRINTINGOFFSET and GETPHYSPAGESIZE, in device pixels; false when
    // the driver does not have them.
    virtual bool printingOffset(QPoint &offset) const = 0;
    virtual bool physicalPageSize(QSize &size) const = 0;
    // DC_PAPERS: the DMPAPER codes the printer offers.
    virtual QList<int> paperCodes() const = 0;

    // The print job. beginDoc starts the first page; newPage ends a page and
    // starts the next; endDoc sends the job; abort discards it.
    QString title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; }
    // Where a printer that writes files puts its file when none was chosen (the report's
    // folder); empty = the documents folder.
    QString defaultFolder() const { return m_defaultFolder; }
    void setDefaultFolder(const QString &folder) { m_defaultFolder = folder; }
    virtual bool printing() const = 0;
    virtual void beginDoc() = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    virtual void abort() = 0;
    // The painter of the running job (null when idle). Origin = top-left of
    // the printable area, units = device pixels.
    virtual QPainter *painter() = 0;

protected:
    QString m_title;
    QString m_defaultFolder;
};

// DMPAPER code <-> QPageSize (an invalid QPageSize / 0 when there is none).
QPageSize pageSizeForPaperCode(int code);
int paperCodeForPageSize(const QPageSize &size);

// The printer object the application uses: the Qt printers and the PDF printer,
// unless a test installed its own factory.
std::unique_ptr<PrinterDevice> createPrinterDevice();
void setPrinterDeviceFactory(std::function<std::unique_ptr<PrinterDevice>()> factory);
void clearPrinterDeviceFactory();

// The print service's printers (Qt's print support: QPrinterInfo, QPrinter, usually
// CUPS), behind an interface so that a program that never prints does not load the
// print support libraries. The program that prints installs them; without them only
// "PDF file" is listed. Made when a printer list is first needed (asking the service
// can take long), never before.
class SystemPrinters
{
public:
    virtual ~SystemPrinters() = default;
    // The printers as listed when this object was made.
    virtual QStringList names() const = 0;
    virtual QString defaultName() const = 0;
    virtual QString makeAndModel(int i) const = 0;
    virtual QString location(int i) const = 0;
    virtual QList<QPageSize> supportedPageSizes(int i) const = 0;
    // Printer i becomes the one configured and printed on, with its defaults
    // (returned: the device mode fields duplex, paper, copies, source).
    virtual DeviceMode select(int i) = 0;
    virtual void configure(const DeviceMode &mode, const QPageSize &size,
                           QPageLayout::Orientation orientation) = 0;
    virtual int resolution() const = 0;
    virtual QPageLayout pageLayout() const = 0;
    virtual QRect paintRect() const = 0;
    // The job: the paint device to begin a painter on (to the file writeTo when not empty).
    virtual QPaintDevice *startJob(const QString &docName, const QString &writeTo) = 0;
    virtual bool newPage() = 0;
    virtual bool setPageOrientation(QPageLayout::Orientation orientation) = 0;
    virtual void abort() = 0;
};
using SystemPrintersFactory = std::function<std::unique_ptr<SystemPrinters>()>;
void installSystemPrinters(SystemPrintersFactory factory);
bool systemPrintersInstalled();

// The system printers (see SystemPrinters) followed by "PDF file", which is always
// there and writes a PDF to outputFileName (by default a file named after the job
// title in the documents folder). The system printers are listed on first use.
class QtPrinterDevice : public PrinterDevice
{
public:
    static QString pdfPrinterName() { return QStringLiteral("PDF file"); }

    // PdfOnly: the PDF printer alone, for work that prints nothing (export, conversion):
    // the print service is never asked for its printers.
    enum class Printers { System, PdfOnly };
    explicit QtPrinterDevice(Printers which = Printers::System);
    ~QtPrinterDevice() override;

    QStringList printers() const override;
    int printerIndex() const override;
    void setPrinterIndex(int index) override;
    bool hasPrinters() const override;
    bool listingIsSlow() const override;
    // -1 when no printer has that name.
    int indexOf(const QString &name) const;
    bool isPdfPrinter() const;
    // Where the PDF printer writes; also makes a Qt printer print to that file.
    void setOutputFileName(const QString &file);
    QString outputFileName() const;
    // The file of the last finished PDF job.
    QString lastOutputFile() const;

    QString deviceName() const override;
    QString driverName() const override;
    QString portName() const override;
    DeviceMode deviceMode() const override;
    void setDeviceMode(const DeviceMode &mode) override;
    int logPixelsX() const override;
    int logPixelsY() const override;
    int horzRes() const override;
    int vertRes() const override;
    bool printingOffset(QPoint &offset) const override;
    bool physicalPageSize(QSize &size) const override;
    QList<int> paperCodes() const override;

    bool printing() const override;
    void beginDoc() override;
    void newPage() override;
    void endDoc() override;
    void abort() override;
    QPainter *painter() override;
    // Turns the pages from the next newPage on (or from the first, before beginDoc):
    // a report may mix portrait and landscape pages. False when the printer cannot.
    bool setPageOrientation(bool landscape);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct RecordingPrinterConfig {
    QString name = QStringLiteral("Recorder");
    int dpiX = 600, dpiY = 600;
    QSize physicalPixels{4961, 7016}; // A4 at 600 DPI
    QPoint offsetPixels{100, 100};
    bool hasOffsetEscape = true, hasPhysSizeEscape = true;
    QList<int> paperCodes{1, 5, 8, 9, 11};
    DeviceMode mode{DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE | DeviceMode::DM_COPIES |
                        DeviceMode::DM_DEFAULTSOURCE,
                    DeviceMode::DMORIENT_PORTRAIT,
                    9,
                    0,
                    0,
                    1,
                    7,
                    DeviceMode::DMDUP_SIMPLEX};
};

// Test double: a configurable printer that records the calls of a job.
// Each page is recorded as a QPicture.
class RecordingPrinterDevice : public PrinterDevice
{
public:
    using Config = RecordingPrinterConfig;

    RecordingPrinterDevice();
    explicit RecordingPrinterDevice(QList<Config> printers, int defaultIndex = 0);
    ~RecordingPrinterDevice() override;

    // "begin <title>", "newPage", "end", "abort", "select <i>", "setDeviceMode"
    QStringList log;
    // Pages of the last job (finished or not), and the device mode it began with.
    int pagesStarted() const { return m_pagesStarted; }
    DeviceMode jobMode() const { return m_jobMode; }
    // True when something was drawn on page i (0-based) of the last job.
    bool pageHasInk(int i) const;

    QStringList printers() const override;
    int printerIndex() const override { return m_index; }
    void setPrinterIndex(int index) override;
    QString deviceName() const override;
    QString driverName() const override { return QStringLiteral("recorder"); }
    QString portName() const override { return QStringLiteral("rec:"); }
    DeviceMode deviceMode() const override { return m_mode; }
    void setDeviceMode(const DeviceMode &mode) override;
    int logPixelsX() const override;
    int logPixelsY() const override;
    int horzRes() const override;
    int vertRes() const override;
    bool printingOffset(QPoint &offset) const override;
    bool physicalPageSize(QSize &size) const override;
    QList<int> paperCodes() const override;

    bool printing() const override { return m_printing; }
    void beginDoc() override;
    void newPage() override;
    void endDoc() override;
    void abort() override;
    QPainter *painter() override;

private:
    void startPage();
    void finishPage();
    const Config &cfg() const;

    QList<Config> m_printers;
    int m_default = 0;
    int m_index = 0;
    DeviceMode m_mode;
    DeviceMode m_jobMode;
    bool m_printing = false;
    int m_pagesStarted = 0;
    struct Page;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::unique_ptr<QPainter> m_painter;
};
