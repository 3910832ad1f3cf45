#include "export/ExportRun.h"

#include "metafile/TextCollector.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"

#include <QCoreApplication>

namespace
{

// The driver's side of the run as the filters see it: the shown document's paper
// with the host report's margins of 10 mm, and the progress window.
class RunHost : public ExportHost
{
public:
    RunHost(const ExportSource &doc, ExportProgress *progress, ExportResult &result)
        : m_doc(doc), m_progress(progress), m_result(result)
    {
    }
    double paperWidth() const override { return m_doc.sheetWidth(); }
    double paperLength() const override { return m_doc.sheetLength(); }
    void setProgress(int percent) override
    {
        if (!m_progress)
            return;
        m_progress->setProgress(percent);
        QCoreApplication::processEvents();
    }
    void notice(const QString &text) override
    {
        if (!m_result.notices.contains(text))
            m_result.notices << text;
    }
    void pageStarted(int pageNumber, int pageTotal) override
    {
        if (!m_progress)
            return;
        m_progress->pageStarted(pageNumber, pageTotal);
        QCoreApplication::processEvents();
    }
    void pageUnreadable(int pageNumber, const QString &error) override
    {
        // Pages come in increasing order: a repeat can only be the last one.
        if (m_result.unreadablePages.isEmpty() || m_result.unreadablePages.last() != pageNumber)
            m_result.unreadablePages << pageNumber;
        if (firstError.isEmpty())
            firstError = error.simplified();
    }
    bool cancelRequested() const override { return m_progress && m_progress->cancelRequested(); }
    QSizeF currentPageSize() const override { return pageSize; }
    QString firstError;
    QSizeF pageSize;

private:
    const ExportSource &m_doc;
    ExportProgress *m_progress;
    ExportResult &m_result;
};

} // namespace

QString unreadablePagesNotice(const QList<int> &pages, const QString &firstError)
{
    QStringList numbers;
    for (int i = 0; i < pages.size() && i < 20; ++i)
        numbers << QString::number(pages[i]);
    if (pages.size() > 20)
        numbers << QStringLiteral("...");
    return QStringLiteral("Не удалось прочитать страниц: %1 (%2). %3")
        .arg(pages.size())
        .arg(numbers.join(QStringLiteral(", ")), firstError);
}

namespace
{

TColor toColor(QRgb rgb)
{
    return colorFromRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// Keeps the filter from pointing at the run's host and source after the run.
struct HostReset {
    TQRExportFilter &filter;
    ~HostReset()
    {
        filter.HostReport = nullptr;
        filter.SourceDocument = nullptr;
    }
};

} // namespace

ExportResult runExport(const ExportSource &document, TQRExportFilter &filter, ExportProgress *progress)
{
    refuseOverwritingSource(document, filter);
    // One rule for every format (and print): a report without pages gives no file, never
    // an empty table or a blank PDF page that looks like a result.
    if (document.pageTotal() < 1)
        throw EAppError(noPagesMessage());
    ExportResult result;
    RunHost host(document, progress, result);
    HostReset reset{filter};
    filter.HostReport = &host;
    filter.SourceDocument = &document;
    filter.Cancelled = false;

    const bool continuous = filter.ContinuousOutput();
    // Metafiles and PDF read the page images themselves, with their own progress.
    const bool readsImages = filter.ReadsPageImages();
    const int sheetLength = document.sheetLength();
    if (!filter.InRun)
        filter.BeginExport(document.sheetWidth(), sheetLength, ExportFont());

    bool cancelled = false;
    bool begun = false;
    const int total = document.pageTotal();
    for (int n = 1; n <= total; ++n) {
        if (progress && !readsImages) {
            progress->pageStarted(n, total);
            QCoreApplication::processEvents();
            if (progress->cancelRequested()) {
                cancelled = true;
                break;
            }
        }
        if (!continuous || !begun) {
            filter.CompletePage();
            filter.BeginPage();
            begun = true;
            host.pageSize = QSizeF();
        }
        if (readsImages)
            continue;
        // A damaged page costs its own text only; the user is told which pages.
        QVector<TextRun> runs;
        try {
            const Metafile page = document.page(n);
            if (page.isNull())
                continue;
            // 0.01 mm -> 0.1 mm
            host.pageSize = QSizeF(page.frame().width() / 10.0, page.frame().height() / 10.0);
            runs = collectText(page);
        } catch (const std::exception &e) {
            host.pageUnreadable(n, errorMessage(e));
            continue;
        }
        // A continuous format holds the report as one long page.
        const double shift = continuous ? double(n - 1) * sheetLength : 0.0;
        for (const TextRun &run : runs) {
            if (run.text.isEmpty())
                continue;
            ExportFont font;
            font.Name = run.face;
            font.Size = run.pointSize;
            font.Bold = run.bold;
            font.Italic = run.italic;
            font.Underline = run.underline;
            font.StrikeOut = run.strikeOut;
            font.Color = toColor(run.color);
            const TColor colour = run.opaque ? toColor(run.bkColor) : TColor(0xFFFFFF);
            const int alignment = (run.alignment >= 0 && run.alignment <= 2) ? run.alignment : 0;
            // Each writer encodes the text as its format can carry it.
            filter.PutText(run.x, run.top + shift, font, colour, alignment, run.text);
        }
    }
    if (!cancelled)
        filter.CompletePage();
    filter.Cancelled = cancelled;
    filter.EndExport();
    if (readsImages && host.cancelRequested())
        cancelled = true; // the filter stopped its own work
    if (!result.unreadablePages.isEmpty()) {
        std::sort(result.unreadablePages.begin(), result.unreadablePages.end());
        host.notice(unreadablePagesNotice(result.unreadablePages, host.firstError));
    }
    result.completed = !cancelled;
    return result;
}

QString noPagesMessage()
{
    return QStringLiteral("the report has no pages, nothing is written");
}

QString overwritingSourceMessage(const QString &file)
{
    return QStringLiteral("Нельзя записать в файл самого отчета: %1").arg(file);
}

QString outputThatIsTheSource(const QStringList &outputs, const QString &source)
{
    if (source.isEmpty())
        return QString();
    for (const QString &out : outputs)
        if (sameFile(out, source))
            return out;
    return QString();
}

void refuseOverwritingSource(const ExportSource &document, const TQRExportFilter &filter)
{
    const QString source = document.fileName();
    if (source.isEmpty())
        return;
    const QString hit = outputThatIsTheSource(filter.OutputFiles(document.pageTotal()), source);
    if (!hit.isEmpty())
        throw EAppError(overwritingSourceMessage(hit));
}

bool textEncodingFromName(const QString &name, TextEncoding *encoding)
{
    const QString n = name.trimmed().toLower();
    TextEncoding e;
    if (n == QLatin1String("cp1251") || n == QLatin1String("windows-1251"))
        e = TextEncoding::Cp1251;
    else if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        e = TextEncoding::Utf8;
    else
        return false;
    if (encoding)
        *encoding = e;
    return true;
}
