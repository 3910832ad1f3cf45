#pragma once
#include "export/TQRExportFilter.h"

#include <QStringList>

#include <memory>

class TQRPrinter;

// Progress of an export run: the page being exported and a cancel request.
class ExportProgress
{
public:
    virtual ~ExportProgress() = default;
    virtual void pageStarted(int pageNumber, int pageTotal) {}
    // Progress inside a long page (the spreadsheet writer), in percent.
    virtual void setProgress(int percent) {}
    virtual bool cancelRequested() const { return false; }
};

struct ExportResult {
    bool completed = false;     // false when cancelled
    QStringList notices;        // things the user must be told (content left out ...)
    QList<int> unreadablePages; // pages whose image could not be read (left out)
};

// Feeds the pages of the shown document to the filter: BeginExport(sheet width,
// sheet length, Arial 10), then per page CompletePage (of the page before),
// BeginPage and one PutText per text record; at the end CompletePage (skipped when
// cancelled) and EndExport. A ContinuousOutput filter gets all pages as one page.
// Errors of the filter (file errors) pass through; the caller releases the filter.
ExportResult runExport(const ExportSource &document, TQRExportFilter &filter,
                       ExportProgress *progress = nullptr);

// The same for the report document shown in the preview window.
ExportResult runExport(TQRPrinter &document, TQRExportFilter &filter, ExportProgress *progress = nullptr);

// The message for pages whose image could not be read (at most 20 numbers listed).
QString unreadablePagesNotice(const QList<int> &pages, const QString &firstError);

// The encoding named by qrpconv export --encoding ("cp1251", "windows-1251", "utf-8",
// "utf8", any case); false for another name.
bool textEncodingFromName(const QString &name, TextEncoding *encoding);

// The first of outputs that is the report file source itself (the same path, a link
// to it or a hard link), or an empty string. An export into it would destroy the report.
QString outputThatIsTheSource(const QStringList &outputs, const QString &source);

// Throws EAppError, before anything is written, when the filter would write the
// file its pages are read from; the runs check this themselves.
void refuseOverwritingSource(const ExportSource &document, const TQRExportFilter &filter);
QString overwritingSourceMessage(const QString &file);
// Why a report without pages is neither exported nor printed.
QString noPagesMessage();
