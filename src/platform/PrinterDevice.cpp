#include "PrinterDevice.h"

#include "Errors.h"
#include "FileIdentity.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

QString PrinterDevice::printerName() const
{
    const QStringList names = printers();
    const int i = printerIndex();
    return i >= 0 && i < names.size() ? names.at(i) : QString();
}

// ---------------------------------------------------------------------------
// Paper codes

QPageSize pageSizeForPaperCode(int code)
{
    if (code <= 0 || code == DeviceMode::DMPAPER_USER)
        return QPageSize();
    // Qt has no Windows id for folio (8.5 x 13 in).
    if (code == 14)
        return QPageSize(QSizeF(215.9, 330.2), QPageSize::Millimeter, QStringLiteral("Folio"),
                         QPageSize::ExactMatch);
    const QPageSize::PageSizeId id = QPageSize::id(code);
    if (id == QPageSize::Custom)
        return QPageSize();
    return QPageSize(id);
}

int paperCodeForPageSize(const QPageSize &size)
{
    if (!size.isValid())
        return 0;
    // The first of the report sizes with the same sheet (Letter before Note, ...).
    for (int code = 1; code <= 26; ++code)
        if (pageSizeForPaperCode(code).isEquivalentTo(size))
            return code;
    const int code = size.windowsId();
    return code == DeviceMode::DMPAPER_USER ? 0 : code;
}

// ---------------------------------------------------------------------------
// Factory

namespace
{
std::function<std::unique_ptr<PrinterDevice>()> &factory()
{
    static std::function<std::unique_ptr<PrinterDevice>()> f;
    return f;
}

qint16 clamp16(qint64 v)
{
    return qint16(std::clamp<qint64>(v, -32768, 32767));
}
} // namespace

std::unique_ptr<PrinterDevice> createPrinterDevice()
{
    if (factory())
        if (auto p = factory()())
            return p;
    return std::make_unique<QtPrinterDevice>();
}

void setPrinterDeviceFactory(std::function<std::unique_ptr<PrinterDevice>()> f)
{
    factory() = std::move(f);
}

void clearPrinterDeviceFactory()
{
    factory() = nullptr;
}

// ---------------------------------------------------------------------------
// Qt printers and the PDF printer

struct QtPrinterDevice::Impl {
    bool systemPrinters = true;
    QList<QPrinterInfo> infos;
    int index = 0;
    DeviceMode mode;
    std::unique_ptr<QPrinter> printer; // a system printer
    // The PDF printer writes through QPdfWriter: a QPrinter, even one set to PDF, asks
    // the print service for its default printer.
    static constexpr int kPdfResolution = 600;
    QPageLayout pdfLayout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
    std::unique_ptr<QPdfWriter> pdf;
    std::unique_ptr<QPainter> painter;
    QString outputFile, jobFile, lastOutput;
    // A PDF for a pipe, a FIFO or a device is written here first, checked, then streamed.
    std::unique_ptr<QTemporaryFile> spool;
    bool printing = false;

    bool isPdf() const { return index >= infos.size(); }

    void select(int i)
    {
        index = i;
        if (isPdf()) {
            printer.reset();
            pdfLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
            mode = DeviceMode{};
            mode.dmFields = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE |
                            DeviceMode::DM_PAPERLENGTH | DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES |
                            DeviceMode::DM_DEFAULTSOURCE;
            mode.dmPaperSize = 9; // A4
            mode.dmDefaultSource = 7;
        } else {
            const QPrinterInfo &info = infos.at(i);
            printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
            printer->setFullPage(false);
            mode = DeviceMode{};
            mode.dmFields = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE |
                            DeviceMode::DM_PAPERLENGTH | DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES |
                            DeviceMode::DM_DEFAULTSOURCE;
            const QList<QPrinter::DuplexMode> duplex = info.supportedDuplexModes();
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
        }
        configure();
    }

    // Puts the device mode into the QPrinter (page layout, copies, duplex, source).
    void configure()
    {
        QPageSize ps;
        if (mode.dmFields & DeviceMode::DM_PAPERSIZE)
            ps = pageSizeForPaperCode(mode.dmPaperSize);
        if (!ps.isValid() && mode.dmPaperWidth > 0 && mode.dmPaperLength > 0)
            ps = QPageSize(QSizeF(mode.dmPaperWidth / 10.0, mode.dmPaperLength / 10.0), QPageSize::Millimeter,
                           QString(), QPageSize::ExactMatch);
        const QPageLayout::Orientation orientation = mode.dmOrientation == DeviceMode::DMORIENT_LANDSCAPE
                                                         ? QPageLayout::Landscape
                                                         : QPageLayout::Portrait;
        if (isPdf()) {
            if (ps.isValid())
                pdfLayout.setPageSize(ps);
            pdfLayout.setOrientation(orientation);
            return; // one copy, one side, no paper source in a file
        }
        if (ps.isValid())
            printer->setPageSize(ps);
        printer->setPageOrientation(orientation);
        printer->setCopyCount(std::max<int>(1, mode.dmCopies));
        if (mode.dmFields & DeviceMode::DM_DUPLEX) {
            switch (mode.dmDuplex) {
            case DeviceMode::DMDUP_VERTICAL:
                printer->setDuplex(QPrinter::DuplexLongSide);
                break;
            case DeviceMode::DMDUP_HORIZONTAL:
                printer->setDuplex(QPrinter::DuplexShortSide);
                break;
            default:
                printer->setDuplex(QPrinter::DuplexNone);
                break;
            }
        }
        static const QPrinter::PaperSource sources[] = {
            QPrinter::Auto,    QPrinter::Upper,       QPrinter::Lower,          QPrinter::Middle,
            QPrinter::Manual,  QPrinter::Envelope,    QPrinter::EnvelopeManual, QPrinter::Auto,
            QPrinter::Tractor, QPrinter::SmallFormat, QPrinter::LargeFormat,    QPrinter::LargeCapacity,
            QPrinter::Auto,    QPrinter::Auto,        QPrinter::Cassette,
        };
        const int bin = mode.dmDefaultSource & 0xFF;
        if (bin >= 0 && bin < int(std::size(sources)))
            printer->setPaperSource(sources[bin]);
    }

    int resolution() const { return isPdf() ? kPdfResolution : printer->resolution(); }
    QPageLayout pageLayout() const { return isPdf() ? pdfLayout : printer->pageLayout(); }

    QRect paintRect() const
    {
        if (isPdf())
            return pdfLayout.fullRectPixels(kPdfResolution);
        const int res = printer->resolution();
        return printer->fullPage() ? printer->pageLayout().fullRectPixels(res)
                                   : printer->pageLayout().paintRectPixels(res);
    }

    QString defaultPdfFile(const QString &title, const QString &folder) const
    {
        QString dir = folder;
        if (dir.isEmpty() || !QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable())
            dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = QDir::homePath();
        // The title is outside input: keep it to plain file-name characters.
        QString base;
        for (const QChar c : title)
            base += (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') ? c : QChar(u'_');
        base = base.trimmed().left(80);
        if (base.isEmpty())
            base = QStringLiteral("report");
        QString name = QDir(dir).filePath(base + QStringLiteral(".pdf"));
        for (int n = 2; QFileInfo::exists(name) && n < 10000; ++n)
            name = QDir(dir).filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
        return name;
    }
};

QtPrinterDevice::QtPrinterDevice(Printers which) : d(std::make_unique<Impl>())
{
    d->systemPrinters = which == Printers::System;
    if (d->systemPrinters)
        d->infos = QPrinterInfo::availablePrinters();
    setPrinterIndex(-1);
}

QtPrinterDevice::~QtPrinterDevice()
{
    if (d->printing) {
        try {
            abort();
        } catch (...) {
        }
    }
}

QStringList QtPrinterDevice::printers() const
{
    QStringList names;
    for (const QPrinterInfo &i : d->infos)
        names << i.printerName();
    names << pdfPrinterName();
    return names;
}

int QtPrinterDevice::printerIndex() const
{
    return d->index;
}

void QtPrinterDevice::setPrinterIndex(int index)
{
    if (d->printing)
        return;
    const int count = int(d->infos.size()) + 1;
    if (index < -1 || index >= count)
        return;
    if (index == -1) {
        index = int(d->infos.size()); // the PDF printer unless the system names a default
        const QString def = d->systemPrinters ? QPrinterInfo::defaultPrinterName() : QString();
        for (int i = 0; i < d->infos.size(); ++i)
            if (!def.isEmpty() && d->infos.at(i).printerName() == def)
                index = i;
        if (index == int(d->infos.size()) && !d->infos.isEmpty() && def.isEmpty())
            index = 0;
    }
    d->select(index);
}

int QtPrinterDevice::indexOf(const QString &name) const
{
    return int(printers().indexOf(name));
}

bool QtPrinterDevice::isPdfPrinter() const
{
    return d->isPdf();
}

void QtPrinterDevice::setOutputFileName(const QString &file)
{
    d->outputFile = file;
}

QString QtPrinterDevice::outputFileName() const
{
    return d->outputFile;
}

QString QtPrinterDevice::lastOutputFile() const
{
    return d->lastOutput;
}

QString QtPrinterDevice::deviceName() const
{
    return printerName();
}

QString QtPrinterDevice::driverName() const
{
    return d->isPdf() ? QStringLiteral("pdf") : d->infos.at(d->index).makeAndModel();
}

QString QtPrinterDevice::portName() const
{
    return d->isPdf() ? QStringLiteral("FILE:") : d->infos.at(d->index).location();
}

DeviceMode QtPrinterDevice::deviceMode() const
{
    return d->mode;
}

void QtPrinterDevice::setDeviceMode(const DeviceMode &mode)
{
    if (d->printing)
        return;
    d->mode = mode;
    d->configure();
}

int QtPrinterDevice::logPixelsX() const
{
    return d->resolution();
}

int QtPrinterDevice::logPixelsY() const
{
    return d->resolution();
}

int QtPrinterDevice::horzRes() const
{
    return d->paintRect().width();
}

int QtPrinterDevice::vertRes() const
{
    return d->paintRect().height();
}

bool QtPrinterDevice::printingOffset(QPoint &offset) const
{
    offset = d->paintRect().topLeft();
    return true;
}

bool QtPrinterDevice::physicalPageSize(QSize &size) const
{
    size = d->pageLayout().fullRectPixels(d->resolution()).size();
    return true;
}

QList<int> QtPrinterDevice::paperCodes() const
{
    QList<int> codes;
    if (d->isPdf()) {
        for (int c = 1; c <= 26; ++c)
            if (pageSizeForPaperCode(c).isValid())
                codes << c;
        return codes;
    }
    for (const QPageSize &ps : d->infos.at(d->index).supportedPageSizes()) {
        const int c = paperCodeForPageSize(ps);
        if (c > 0 && !codes.contains(c))
            codes << c;
    }
    return codes;
}

bool QtPrinterDevice::printing() const
{
    return d->printing;
}

namespace
{
// Copies a finished file to a pipe, a FIFO or a device; false when any write fails.
bool streamFile(const QString &from, const QString &to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
    }
    if (!out.flush())
        return false;
    out.close();
    return out.error() == QFileDevice::NoError;
}
} // namespace

void QtPrinterDevice::beginDoc()
{
    if (d->printing)
        return;
    d->configure();
    const QString docName = m_title.isEmpty() ? QStringLiteral("report") : m_title;
    QPaintDevice *target = nullptr;
    if (d->isPdf()) {
        d->jobFile = d->outputFile.isEmpty() ? d->defaultPdfFile(m_title, m_defaultFolder) : d->outputFile;
        d->spool.reset();
        if (QFileInfo::exists(d->jobFile) && !isRegularFile(d->jobFile)) {
            d->spool = std::make_unique<QTemporaryFile>();
            if (!d->spool->open())
                throw EAppError(
                    QStringLiteral("Не могу начать печать (Cannot start printing) %1").arg(d->jobFile));
            d->spool->close();
        }
        d->pdf = std::make_unique<QPdfWriter>(d->spool ? d->spool->fileName() : d->jobFile);
        d->pdf->setResolution(Impl::kPdfResolution);
        d->pdf->setPageLayout(d->pdfLayout);
        d->pdf->setTitle(docName);
        d->pdf->setCreator(QStringLiteral("qrpview"));
        target = d->pdf.get();
    } else {
        d->printer->setDocName(docName);
        d->printer->setCreator(QStringLiteral("qrpview"));
        d->jobFile = d->outputFile;
        d->printer->setOutputFileName(d->jobFile);
        target = d->printer.get();
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(target))
        throw EAppError(QStringLiteral("Не могу начать печать (Cannot start printing) %1")
                            .arg(d->isPdf() ? d->jobFile : printerName()));
    d->painter = std::move(painter);
    d->printing = true;
}

void QtPrinterDevice::newPage()
{
    if (!d->printing)
        return;
    if (!(d->isPdf() ? d->pdf->newPage() : d->printer->newPage()))
        throw EAppError(QStringLiteral("Ошибка печати (Printing error) %1").arg(printerName()));
}

bool QtPrinterDevice::setPageOrientation(bool landscape)
{
    const QPageLayout::Orientation orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (d->isPdf()) {
        d->pdfLayout.setOrientation(orientation);
        // The writer takes a new layout for the pages it has not begun yet.
        if (d->pdf && !d->pdf->setPageOrientation(orientation))
            return false;
    } else if (!d->printer || !d->printer->setPageOrientation(orientation)) {
        return false;
    }
    d->mode.dmOrientation = landscape ? DeviceMode::DMORIENT_LANDSCAPE : DeviceMode::DMORIENT_PORTRAIT;
    return true;
}

void QtPrinterDevice::endDoc()
{
    if (!d->printing)
        return;
    d->printing = false;
    const bool ok = d->painter->end();
    d->painter.reset();
    d->pdf.reset();
    d->lastOutput = d->jobFile;
    if (!ok)
        throw EAppError(QStringLiteral("Ошибка печати (Printing error) %1").arg(printerName()));
    // The PDF writer does not report failed writes (a full disk): check what reached the file.
    // A pipe, a FIFO or a device (print --output /dev/stdout) cannot be read back: its PDF
    // was spooled to a file, which is checked and then copied there, every write checked.
    const std::unique_ptr<QTemporaryFile> spool = std::move(d->spool);
    if (d->isPdf() && !pdfFileComplete(spool ? spool->fileName() : d->jobFile)) {
        const QFileInfo written(d->jobFile);
        if (!spool && written.isFile() && !written.isSymLink())
            QFile::remove(d->jobFile); // a cut-off PDF opens nowhere
        d->lastOutput.clear();
        throw EAppError(QStringLiteral("Ошибка записи (Write error) %1").arg(d->jobFile));
    }
    if (spool && !streamFile(spool->fileName(), d->jobFile)) {
        d->lastOutput.clear();
        throw EAppError(QStringLiteral("Ошибка записи (Write error) %1").arg(d->jobFile));
    }
}

void QtPrinterDevice::abort()
{
    if (!d->printing)
        return;
    d->printing = false;
    if (!d->isPdf())
        d->printer->abort();
    if (d->painter->isActive())
        d->painter->end();
    d->painter.reset();
    d->pdf.reset();
    // An aborted job prints nothing: a PDF written so far is discarded (never a device
    // or another kind of file that the name happens to reach).
    const bool spooled = d->spool != nullptr;
    d->spool.reset();
    if (d->isPdf() && !spooled && !d->jobFile.isEmpty()) {
        const QFileInfo written(d->jobFile);
        if (written.isFile() && !written.isSymLink())
            QFile::remove(d->jobFile);
    }
}

QPainter *QtPrinterDevice::painter()
{
    return d->printing ? d->painter.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Recording double

struct RecordingPrinterDevice::Page {
    QPicture picture;
};

RecordingPrinterDevice::RecordingPrinterDevice() : RecordingPrinterDevice(QList<Config>{Config{}}, 0) {}

RecordingPrinterDevice::RecordingPrinterDevice(QList<Config> printers, int defaultIndex)
    : m_printers(std::move(printers)), m_default(defaultIndex)
{
    if (m_default < 0 || m_default >= m_printers.size())
        m_default = 0;
    m_index = m_printers.isEmpty() ? -1 : m_default;
    m_mode = cfg().mode;
}

RecordingPrinterDevice::~RecordingPrinterDevice()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

const RecordingPrinterConfig &RecordingPrinterDevice::cfg() const
{
    static const Config none{QString(), 0, 0, QSize(), QPoint(), false, false, {}, DeviceMode{}};
    return m_index >= 0 && m_index < m_printers.size() ? m_printers.at(m_index) : none;
}

bool RecordingPrinterDevice::pageHasInk(int i) const
{
    if (i < 0 || i >= int(m_pages.size()))
        return false;
    return m_pages[i]->picture.size() > 0 && !m_pages[i]->picture.boundingRect().isEmpty();
}

QStringList RecordingPrinterDevice::printers() const
{
    QStringList names;
    for (const Config &c : m_printers)
        names << c.name;
    return names;
}

void RecordingPrinterDevice::setPrinterIndex(int index)
{
    if (m_printing || index < -1 || index >= m_printers.size())
        return;
    m_index = index == -1 ? (m_printers.isEmpty() ? -1 : m_default) : index;
    m_mode = cfg().mode;
    log << QStringLiteral("select %1").arg(index);
}

QString RecordingPrinterDevice::deviceName() const
{
    return cfg().name;
}

void RecordingPrinterDevice::setDeviceMode(const DeviceMode &mode)
{
    m_mode = mode;
    log << QStringLiteral("setDeviceMode");
}

static bool landscape(const DeviceMode &m)
{
    return m.dmOrientation == DeviceMode::DMORIENT_LANDSCAPE;
}

int RecordingPrinterDevice::logPixelsX() const
{
    return landscape(m_mode) ? cfg().dpiY : cfg().dpiX;
}

int RecordingPrinterDevice::logPixelsY() const
{
    return landscape(m_mode) ? cfg().dpiX : cfg().dpiY;
}

int RecordingPrinterDevice::horzRes() const
{
    QSize s;
    physicalPageSize(s);
    QPoint o;
    printingOffset(o);
    return std::max(0, s.width() - 2 * o.x());
}

int RecordingPrinterDevice::vertRes() const
{
    QSize s;
    physicalPageSize(s);
    QPoint o;
    printingOffset(o);
    return std::max(0, s.height() - 2 * o.y());
}

bool RecordingPrinterDevice::printingOffset(QPoint &offset) const
{
    const QPoint o = cfg().offsetPixels;
    offset = landscape(m_mode) ? QPoint(o.y(), o.x()) : o;
    return cfg().hasOffsetEscape;
}

bool RecordingPrinterDevice::physicalPageSize(QSize &size) const
{
    const QSize s = cfg().physicalPixels;
    size = landscape(m_mode) ? s.transposed() : s;
    return cfg().hasPhysSizeEscape;
}

QList<int> RecordingPrinterDevice::paperCodes() const
{
    return cfg().paperCodes;
}

void RecordingPrinterDevice::startPage()
{
    m_pages.push_back(std::make_unique<Page>());
    m_painter = std::make_unique<QPainter>();
    m_painter->begin(&m_pages.back()->picture);
    ++m_pagesStarted;
}

void RecordingPrinterDevice::finishPage()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

void RecordingPrinterDevice::beginDoc()
{
    if (m_printing)
        return;
    log << QStringLiteral("begin %1").arg(m_title);
    m_pages.clear();
    m_pagesStarted = 0;
    m_jobMode = m_mode;
    m_printing = true;
    startPage();
}

void RecordingPrinterDevice::newPage()
{
    if (!m_printing)
        return;
    log << QStringLiteral("newPage");
    finishPage();
    startPage();
}

void RecordingPrinterDevice::endDoc()
{
    if (!m_printing)
        return;
    log << QStringLiteral("end");
    finishPage();
    m_printing = false;
}

void RecordingPrinterDevice::abort()
{
    if (!m_printing)
        return;
    log << QStringLiteral("abort");
    finishPage();
    m_printing = false;
}

QPainter *RecordingPrinterDevice::painter()
{
    return m_printing ? m_painter.get() : nullptr;
}
