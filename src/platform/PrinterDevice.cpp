/*
 * Implements the printer objects. It maps Windows DMPAPER codes to and from QPageSize and holds a
 * replaceable factory for the device the application uses. QtPrinterDevice lists the system
 * printers the first time it needs them, adds a PDF printer after them, and keeps all its state in
 * Impl: the selected index, its DeviceMode and, during a job, the painter, PDF writer and output
 * files. Most queries call list() first, so the print service is asked only when the answer needs
 * it. A job runs beginDoc, any number of newPage calls, then endDoc or abort;
 * RecordingPrinterDevice follows the same order but records each page as a QPicture.
 */
#include "PrinterDevice.h"

#include "AtomicFile.h"
#include "Errors.h"
#include "FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

QString PrinterDevice::printerName() const
{
    // Returns an empty name when the index is outside the list, for example -1.
    const QStringList names = printers();
    const int i = printerIndex();
    return i >= 0 && i < names.size() ? names.at(i) : QString();
}

// ---------------------------------------------------------------------------
// Paper codes

QPageSize pageSizeForPaperCode(int code)
{
    // Zero, negative codes and DMPAPER_USER have no fixed sheet. The invalid QPageSize tells
    // configure to use the explicit width and length instead.
    if (code <= 0 || code == DeviceMode::DMPAPER_USER)
        return QPageSize();
    // Qt has no Windows id for folio (8.5 x 13 in).
    if (code == 14)
        return QPageSize(QSizeF(215.9, 330.2), QPageSize::Millimeter, QStringLiteral("Folio"),
                         QPageSize::ExactMatch);
    // QPageSize::id(int) looks up a Windows paper id; Custom means Qt has no sheet for that code.
    const QPageSize::PageSizeId id = QPageSize::id(code);
    if (id == QPageSize::Custom)
        return QPageSize();
    return QPageSize(id);
}

int paperCodeForPageSize(const QPageSize &size)
{
    // An invalid size has no code; callers treat 0 as "none".
    if (!size.isValid())
        return 0;
    // The first of the report sizes with the same sheet (Letter before Note, ...).
    for (int code = 1; code <= 26; ++code)
        if (pageSizeForPaperCode(code).isEquivalentTo(size))
            return code;
    // Sizes that match none of codes 1..26 use Qt's own Windows id. DMPAPER_USER means Qt found no
    // standard id, so it is reported as 0, the same as an invalid size.
    const int code = size.windowsId();
    return code == DeviceMode::DMPAPER_USER ? 0 : code;
}

// ---------------------------------------------------------------------------
// Factory

namespace
{
// A function-local static is built on first use, so the factory exists whatever the order of
// static initialisation.
std::function<std::unique_ptr<PrinterDevice>()> &factory()
{
    static std::function<std::unique_ptr<PrinterDevice>()> f;
    return f;
}
} // namespace

std::unique_ptr<PrinterDevice> createPrinterDevice()
{
    // When a set factory returns null, the Qt device is made instead, so a test factory may
    // decline.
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
    // Assigning nullptr empties the std::function, so createPrinterDevice goes back to
    // QtPrinterDevice.
    factory() = nullptr;
}

// ---------------------------------------------------------------------------
// System printers and the PDF printer

namespace
{
SystemPrintersFactory &systemPrintersFactory()
{
    static SystemPrintersFactory f;
    return f;
}
} // namespace

void installSystemPrinters(SystemPrintersFactory factory)
{
    systemPrintersFactory() = std::move(factory);
}

bool systemPrintersInstalled()
{
    // list() can ask the print service only when a factory is stored, so listingIsSlow depends on
    // this.
    return bool(systemPrintersFactory());
}

struct QtPrinterDevice::Impl {
    // False for PdfOnly: list() then never calls the system factory.
    bool systemPrinters = true;
    // Set on the first list() call even when no factory exists, so listing is tried only once per
    // device.
    bool listed = false;
    std::unique_ptr<SystemPrinters> sys;
    QStringList names; // the system printers
    // The selected printer. An index equal to names.size() is the PDF printer, which follows the
    // system names.
    int index = 0;
    // The device mode for the next job; select replaces it with the chosen printer's defaults.
    DeviceMode mode;
    // The PDF printer writes through QPdfWriter: a QPrinter, even one set to PDF, asks
    // the print service for its default printer.
    static constexpr int kPdfResolution = 600;
    // Layout of the PDF printer. configure and setPageOrientation change it; select resets it to
    // A4 portrait.
    QPageLayout pdfLayout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
    std::unique_ptr<QPdfWriter> pdf;
    std::unique_ptr<QPainter> painter;
    // outputFile is set by setOutputFileName, jobFile is the target of the running job, and
    // lastOutput is the target of the last job endDoc finished.
    QString outputFile, jobFile, lastOutput;
    std::unique_ptr<AtomicFile> jobOut; // the job's file until endDoc puts it in place
    // A pipe or a device as the target: the PDF engine writes here, endDoc checks it and
    // copies it through jobOut's checked writes (the engine itself does not report them).
    std::unique_ptr<QTemporaryFile> spool;
    // True between a successful beginDoc and endDoc or abort; while it is set, changes of printer
    // and mode are refused.
    bool printing = false;

    // Any index at or past the system names is the PDF printer, so with no system printers index 0
    // is the PDF printer.
    bool isPdf() const { return index >= names.size(); }

    // The printer list, read when first needed; the default printer selected.
    void list()
    {
        if (listed)
            return;
        listed = true;
        if (systemPrinters && systemPrintersFactory())
            sys = systemPrintersFactory()();
        if (sys)
            names = sys->names();
        // The default is chosen once, right after the names are read.
        selectDefault();
    }

    void selectDefault()
    {
        int i = int(names.size()); // the PDF printer unless the system names a default
        const QString def = sys ? sys->defaultName() : QString();
        // If a name appears twice, the later match wins.
        for (int k = 0; k < names.size(); ++k)
            if (!def.isEmpty() && names.at(k) == def)
                i = k;
        // A default name that is not in the list keeps the PDF printer; no default name picks the
        // first system printer. For example, with names {A, B}, a default of "" gives 0 and a
        // default of "C" gives 2, the PDF printer.
        if (i == int(names.size()) && !names.isEmpty() && def.isEmpty())
            i = 0;
        select(i);
    }

    void select(int i)
    {
        index = i;
        if (isPdf()) {
            pdfLayout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
            mode = DeviceMode{};
            mode.dmFields = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE |
                            DeviceMode::DM_PAPERLENGTH | DeviceMode::DM_PAPERWIDTH | DeviceMode::DM_COPIES |
                            DeviceMode::DM_DEFAULTSOURCE;
            mode.dmPaperSize = 9; // A4
            mode.dmDefaultSource = 7;
        } else {
            // A non-PDF index means names is not empty, and names is filled only from sys, so sys
            // is set here.
            mode = sys->select(i);
        }
        // The layout is brought in line with the new mode.
        configure();
    }

    // Puts the device mode into the printer (page layout, copies, duplex, source).
    void configure()
    {
        QPageSize ps;
        if (mode.dmFields & DeviceMode::DM_PAPERSIZE)
            ps = pageSizeForPaperCode(mode.dmPaperSize);
        // A valid paper code wins. Width and length, in 0.1 mm, are used only when the code gives
        // no size: 2100 x 2970 gives a 210 x 297 mm custom sheet.
        if (!ps.isValid() && mode.dmPaperWidth > 0 && mode.dmPaperLength > 0)
            ps = QPageSize(QSizeF(mode.dmPaperWidth / 10.0, mode.dmPaperLength / 10.0), QPageSize::Millimeter,
                           QString(), QPageSize::ExactMatch);
        // Any value other than landscape counts as portrait.
        const QPageLayout::Orientation orientation = mode.dmOrientation == DeviceMode::DMORIENT_LANDSCAPE
                                                         ? QPageLayout::Landscape
                                                         : QPageLayout::Portrait;
        if (isPdf()) {
            // An invalid size leaves the previous PDF page size in place.
            if (ps.isValid())
                pdfLayout.setPageSize(ps);
            pdfLayout.setOrientation(orientation);
            return; // one copy, one side, no paper source in a file
        }
        sys->configure(mode, ps, orientation);
    }

    int resolution() const { return isPdf() ? kPdfResolution : sys->resolution(); }
    QPageLayout pageLayout() const { return isPdf() ? pdfLayout : sys->pageLayout(); }

    QRect paintRect() const
    {
        if (isPdf())
            return pdfLayout.fullRectPixels(kPdfResolution);
        return sys->paintRect();
    }

    QString defaultPdfFile(const QString &title, const QString &folder) const
    {
        QString dir = folder;
        // A missing or unwritable folder falls back to the documents folder, and then to home when
        // that location is unknown.
        if (dir.isEmpty() || !QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable())
            dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = QDir::homePath();
        // The title is outside input: keep it to plain file-name characters.
        QString base;
        for (const QChar c : title)
            base += (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') ? c : QChar(u'_');
        // The name is trimmed and cut to 80 characters. For example, "Q1/Q2 : sales" becomes
        // "Q1_Q2 _ sales", and a title of only spaces becomes "report".
        base = base.trimmed().left(80);
        if (base.isEmpty())
            base = QStringLiteral("report");
        QString name = QDir(dir).filePath(base + QStringLiteral(".pdf"));
        // Appends " (2)", " (3)" and so on until the name is free, trying numbers up to 9999.
        for (int n = 2; QFileInfo::exists(name) && n < 10000; ++n)
            name = QDir(dir).filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
        return name;
    }
};

QtPrinterDevice::QtPrinterDevice(Printers which) : d(std::make_unique<Impl>())
{
    d->systemPrinters = which == Printers::System;
    d->select(0); // the PDF printer until the list is read
}

QtPrinterDevice::~QtPrinterDevice()
{
    // A job still running at destruction is aborted, and any exception is swallowed because a
    // destructor must not throw.
    if (d->printing) {
        try {
            abort();
        } catch (...) {
        }
    }
}

QStringList QtPrinterDevice::printers() const
{
    d->list();
    // The PDF printer always comes last, after the system names.
    return d->names + QStringList{pdfPrinterName()};
}

int QtPrinterDevice::printerIndex() const
{
    d->list();
    return d->index;
}

bool QtPrinterDevice::hasPrinters() const
{
    return true; // "PDF file" at least: no need to ask the print service
}

bool QtPrinterDevice::listingIsSlow() const
{
    // Listing counts as slow only until the list is read, and only when system printers could be
    // asked.
    return d->systemPrinters && !d->listed && systemPrintersInstalled();
}

void QtPrinterDevice::setPrinterIndex(int index)
{
    // Ignored during a job or for an index out of range; count includes the PDF printer. An index
    // of -1 reselects the default.
    if (d->printing)
        return;
    d->list();
    const int count = int(d->names.size()) + 1;
    if (index < -1 || index >= count)
        return;
    if (index == -1)
        d->selectDefault();
    else
        d->select(index);
}

int QtPrinterDevice::indexOf(const QString &name) const
{
    // Looks through the full list, so the PDF printer's name is found too.
    return int(printers().indexOf(name));
}

bool QtPrinterDevice::isPdfPrinter() const
{
    d->list();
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

// Everything below reads or drives the selected printer: the list first.

QString QtPrinterDevice::driverName() const
{
    d->list();
    // The PDF printer answers with fixed names; a system printer is asked about its own index.
    return d->isPdf() ? QStringLiteral("pdf") : d->sys->makeAndModel(d->index);
}

QString QtPrinterDevice::portName() const
{
    d->list();
    return d->isPdf() ? QStringLiteral("FILE:") : d->sys->location(d->index);
}

DeviceMode QtPrinterDevice::deviceMode() const
{
    d->list();
    return d->mode;
}

void QtPrinterDevice::setDeviceMode(const DeviceMode &mode)
{
    if (d->printing)
        return;
    d->list();
    d->mode = mode;
    d->configure();
}

int QtPrinterDevice::logPixelsX() const
{
    d->list();
    return d->resolution();
}

int QtPrinterDevice::logPixelsY() const
{
    d->list();
    return d->resolution();
}

int QtPrinterDevice::horzRes() const
{
    d->list();
    return d->paintRect().width();
}

int QtPrinterDevice::vertRes() const
{
    d->list();
    return d->paintRect().height();
}

bool QtPrinterDevice::printingOffset(QPoint &offset) const
{
    d->list();
    // The top-left of the paint rect; for the PDF printer this is the origin, since its paint rect
    // is the full page.
    offset = d->paintRect().topLeft();
    return true;
}

bool QtPrinterDevice::physicalPageSize(QSize &size) const
{
    d->list();
    // The whole sheet at the current resolution, including any part outside paintRect.
    size = d->pageLayout().fullRectPixels(d->resolution()).size();
    return true;
}

QList<int> QtPrinterDevice::paperCodes() const
{
    d->list();
    QList<int> codes;
    if (d->isPdf()) {
        // The PDF printer offers every code from 1 to 26 that maps to a Qt size.
        for (int c = 1; c <= 26; ++c)
            if (pageSizeForPaperCode(c).isValid())
                codes << c;
        return codes;
    }
    // Each supported size becomes its code; sizes without a code and repeated codes are dropped,
    // and the first order is kept.
    for (const QPageSize &ps : d->sys->supportedPageSizes(d->index)) {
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

void QtPrinterDevice::beginDoc()
{
    if (d->printing)
        return;
    d->list();
    // Configured again so the job uses the latest mode.
    d->configure();
    const QString docName = m_title.isEmpty() ? QStringLiteral("report") : m_title;
    // The PDF printer always has a target, either the chosen file or a new name made from the
    // title. A system printer writes a file only when outputFile is set.
    d->jobFile = d->isPdf()
                     ? (d->outputFile.isEmpty() ? d->defaultPdfFile(m_title, m_defaultFolder) : d->outputFile)
                     : d->outputFile;
    d->jobOut.reset();
    d->spool.reset();
    if (!d->jobFile.isEmpty()) {
        // The job writes a temporary beside the file; the old file stays until the end.
        d->jobOut = std::make_unique<AtomicFile>(d->jobFile);
        d->jobOut->create();
        // A sequential target cannot take the PDF engine's writes directly, so the engine writes
        // to a spool temporary and endDoc copies it through jobOut.
        if (d->jobOut->isSequential()) {
            d->spool = std::make_unique<QTemporaryFile>();
            if (!d->spool->open()) {
                d->jobOut.reset();
                throw EFCreateError(d->spool->fileTemplate());
            }
        }
    }
    // Writes go to the spool first, otherwise to the atomic file's temporary, otherwise nowhere
    // (the print service takes the pages).
    const QString writeTo = d->spool    ? d->spool->fileName()
                            : d->jobOut ? d->jobOut->tempFileName()
                                        : QString();
    QPaintDevice *target = nullptr;
    if (d->isPdf()) {
        d->pdf = std::make_unique<QPdfWriter>(writeTo);
        d->pdf->setResolution(Impl::kPdfResolution);
        d->pdf->setPageLayout(d->pdfLayout);
        d->pdf->setTitle(docName);
        d->pdf->setCreator(QStringLiteral("qrpview"));
        target = d->pdf.get();
    } else {
        target = d->sys->startJob(docName, writeTo);
    }
    auto painter = std::make_unique<QPainter>();
    // When the painter cannot begin, the writer and files made above are released before throwing,
    // and printing stays false.
    if (!painter->begin(target)) {
        d->pdf.reset();
        d->jobOut.reset();
        d->spool.reset();
        throw EAppError(QStringLiteral("Не могу начать печать (Cannot start printing) %1")
                            .arg(d->isPdf() ? d->jobFile : printerName()));
    }
    // The job is marked as running only here, so any throw above leaves the device idle.
    d->painter = std::move(painter);
    d->printing = true;
}

void QtPrinterDevice::newPage()
{
    if (!d->printing)
        return;
    // A failed page is a write error on the job file when there is one, otherwise a printer error.
    if (!(d->isPdf() ? d->pdf->newPage() : d->sys->newPage())) {
        if (d->jobOut)
            throw EFWriteError(d->jobFile); // the PDF engine could not write its file (a full disk)
        throw EAppError(QStringLiteral("Ошибка печати (Printing error) %1").arg(printerName()));
    }
}

bool QtPrinterDevice::setPageOrientation(bool landscape)
{
    const QPageLayout::Orientation orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    d->list();
    if (d->isPdf()) {
        // The stored layout changes even when no job runs, so the next beginDoc uses it.
        d->pdfLayout.setOrientation(orientation);
        // The writer takes a new layout for the pages it has not begun yet.
        if (d->pdf && !d->pdf->setPageOrientation(orientation))
            return false;
    } else if (!d->sys->setPageOrientation(orientation)) {
        return false;
    }
    // The mode records the orientation only after the printer accepted it.
    d->mode.dmOrientation = landscape ? DeviceMode::DMORIENT_LANDSCAPE : DeviceMode::DMORIENT_PORTRAIT;
    return true;
}

void QtPrinterDevice::endDoc()
{
    if (!d->printing)
        return;
    // printing is cleared first, so a throw below still leaves the device idle and the destructor
    // will not abort it again.
    d->printing = false;
    const bool ok = d->painter->end();
    d->painter.reset();
    d->pdf.reset();
    // Ownership moves into locals, so these objects are destroyed on every exit, thrown or not,
    // and d holds no job objects afterwards.
    std::unique_ptr<AtomicFile> out = std::move(d->jobOut);
    const std::unique_ptr<QTemporaryFile> spool = std::move(d->spool);
    if (!ok && out)
        throw EFWriteError(d->jobFile); // the PDF engine could not write its file (a full disk)
    if (!ok)
        throw EAppError(QStringLiteral("Ошибка печати (Printing error) %1").arg(printerName()));
    if (out) {
        // The PDF writer does not report failed writes (a full disk): check what it wrote.
        const QString written = spool ? spool->fileName() : out->tempFileName();
        if (d->isPdf() && !pdfFileComplete(written))
            throw EFWriteError(d->jobFile);
        // The spool is copied in 1 MiB chunks. An empty read before the end, or a short write,
        // counts as a write error.
        if (spool) {
            QFile in(written);
            if (!in.open(QIODevice::ReadOnly))
                throw EFWriteError(d->jobFile);
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(1 << 20);
                if (chunk.isEmpty() || out->write(chunk) != chunk.size())
                    throw EFWriteError(d->jobFile);
            }
        }
        out->commit();
    }
    // Reached only when nothing above threw; a system job without a file sets this to empty.
    d->lastOutput = d->jobFile;
}

void QtPrinterDevice::abort()
{
    if (!d->printing)
        return;
    d->printing = false;
    // The service job is aborted before the painter ends.
    if (!d->isPdf())
        d->sys->abort();
    if (d->painter->isActive())
        d->painter->end();
    d->painter.reset();
    d->pdf.reset();
    d->jobOut.reset(); // an aborted job prints nothing: what was written is discarded
    d->spool.reset();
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

// Makes one default "Recorder" printer and selects it.
RecordingPrinterDevice::RecordingPrinterDevice() : RecordingPrinterDevice(QList<Config>{Config{}}, 0) {}

RecordingPrinterDevice::RecordingPrinterDevice(QList<Config> printers, int defaultIndex)
    : m_printers(std::move(printers)), m_default(defaultIndex)
{
    // An out-of-range default falls back to 0. An empty list leaves no printer selected (index
    // -1), and cfg() then gives a blank config.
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
    // The blank config for index -1: no name, 0 dpi, no escapes and no paper codes.
    static const Config none{QString(), 0, 0, QSize(), QPoint(), false, false, {}, DeviceMode{}};
    return m_index >= 0 && m_index < m_printers.size() ? m_printers.at(m_index) : none;
}

bool RecordingPrinterDevice::pageHasInk(int i) const
{
    if (i < 0 || i >= int(m_pages.size()))
        return false;
    // A page has ink when its QPicture holds commands that cover a non-empty area; a page nothing
    // was drawn on has size 0.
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
    // Ignored while printing or out of range. The new printer's mode replaces the current one, and
    // the log shows the requested index, for example "select -1".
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
    // Landscape swaps the two resolutions, as the sheet is turned.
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
    // The printable width is the sheet less the offset on both sides, never negative: the default
    // portrait config gives 4961 - 2*100 = 4761.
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
    // The offset is filled in even when false is returned.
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
    // Each page records into its own QPicture, kept in m_pages so pageHasInk can read it after the
    // job ends.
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
    // A new job drops the pages of the last one; m_jobMode keeps the mode the job began with.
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
    // Unlike QtPrinterDevice, abort keeps the pages already recorded.
    finishPage();
    m_printing = false;
}

QPainter *RecordingPrinterDevice::painter()
{
    return m_printing ? m_painter.get() : nullptr;
}
