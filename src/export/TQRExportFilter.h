#pragma once
#include "metafile/Metafile.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

// A colour value as the report pages hold it: red in the low byte, green in the
// middle byte, blue in the high byte.
using TColor = quint32;

inline TColor colorFromRgb(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

// Character encoding of the text formats (delimited text, plain text, HTML).
// Code page 1251 is what the files always were; UTF-8 keeps every character.
enum class TextEncoding { Cp1251, Utf8 };

// The text as every export file carries it: what no reader takes as text (the C0
// controls other than TAB, LF and CR, DEL, the C1 controls, the noncharacters such as
// U+FFFE and U+FFFF, a surrogate without its partner) becomes U+FFFD, the replacement
// character, so the file stays readable by its programs (XML forbids them, CSV readers
// stop at NUL, a terminal obeys ESC) and the reader still sees that something was there.
QString exportableText(const QString &text);

// The exportable text in the encoding ('?' for what code page 1251 lacks, U+FFFD too).
QByteArray encodeText(const QString &text, TextEncoding encoding);

// The font a filter is given: face name, whole point size, style and colour.
struct ExportFont {
    QString Name = QStringLiteral("Arial");
    int Size = 10;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    TColor Color = 0; // black

    bool operator==(const ExportFont &) const = default;
};

// The pages of the report whose export was asked for (the shown document).
class ExportSource
{
public:
    virtual ~ExportSource() = default;
    virtual int pageTotal() const = 0;
    // A new page image, or a null Metafile when the page cannot be supplied.
    virtual Metafile page(int pageNumber) const = 0;
    // Paper size of the report in tenths of a millimetre.
    virtual int sheetWidth() const = 0;
    virtual int sheetLength() const = 0;
    // The report file the pages are read from (empty when none): no export may write it.
    virtual QString fileName() const { return QString(); }
    // The report's title for formats that carry one (PDF); empty when it has none.
    virtual QString title() const { return QString(); }
};

// What the driver of a run offers the filters beyond the calls: its page
// geometry (RTF) and a progress target that lets queued messages run (XLS).
class ExportHost
{
public:
    virtual ~ExportHost() = default;
    // Page of the report in tenths of a millimetre.
    virtual double paperWidth() const = 0;
    virtual double paperLength() const = 0;
    virtual double topMargin() const { return 100; }
    virtual double bottomMargin() const { return 100; }
    virtual double leftMargin() const { return 100; }
    virtual double rightMargin() const { return 100; }
    virtual bool landscape() const { return paperWidth() > paperLength(); }
    virtual int paperCode() const { return 1; }
    // Size of the page being exported in tenths of a millimetre (a report may mix
    // portrait and landscape pages); empty when unknown.
    virtual QSizeF currentPageSize() const { return QSizeF(); }
    // Progress of a long page in percent; lets the message loop run once.
    virtual void setProgress(int percent) {}
    // Progress of a filter that works page by page itself (metafiles, PDF); lets the
    // message loop run once.
    virtual void pageStarted(int pageNumber, int pageTotal) {}
    // A message for the user about the export (e.g. content that did not fit).
    virtual void notice(const QString &text) {}
    // True when the user asked to stop the run (filters with long work of their own).
    virtual bool cancelRequested() const { return false; }
    // A page whose image could not be read (filters that read the page images).
    virtual void pageUnreadable(int pageNumber, const QString &error) {}
};

// Base of every export format. One object per run: created with the target file,
// BeginExport, pages (CompletePage, BeginPage, PutText ...), EndExport, released.
class TQRExportFilter
{
public:
    explicit TQRExportFilter(const QString &targetFile);
    virtual ~TQRExportFilter();
    TQRExportFilter(const TQRExportFilter &) = delete;
    TQRExportFilter &operator=(const TQRExportFilter &) = delete;

    const ExportSource *SourceDocument = nullptr; // not owned; set when the run starts
    bool InRun = false;
    QString TargetFile;
    ExportHost *HostReport = nullptr; // not owned; set when the run starts
    // Encoding of the text formats; the others ignore it (see HasTextEncoding).
    TextEncoding Encoding = TextEncoding::Cp1251;
    // Set by the run before EndExport when the user stopped it: nothing is put in place.
    bool Cancelled = false;

    virtual QString DescriptionText() const;
    virtual QString DefaultExtension() const;
    virtual QString DisplayName() const;
    virtual QString MakerName() const;
    virtual bool ContinuousOutput() const;
    // True for the formats that write text in Encoding (delimited text, plain text, HTML).
    virtual bool HasTextEncoding() const { return false; }
    // True for the formats that read the pages' images themselves (metafiles, PDF):
    // the run then feeds them no text.
    virtual bool ReadsPageImages() const { return false; }
    // The files the export writes for a report of pageTotal pages (checked before the run).
    virtual QStringList OutputFiles(int pageTotal) const;
    // Paper width and length in tenths of a millimetre; the font is not kept.
    virtual void BeginExport(int paperWidth, int paperLength, const ExportFont &font);
    virtual void CompletePage();
    virtual void EndExport();
    virtual void BeginPage();
    // X = alignment reference point, Y = top of the line, in tenths of a millimetre
    // from the page's top-left corner; alignment 0 left, 1 right, 2 centre.
    virtual void PutText(double x, double y, const ExportFont &font, TColor colour, int alignment,
                         const QString &text);
};

// A filter class reference: creates a filter of its class for a target file.
using TQRExportFilterClass = std::unique_ptr<TQRExportFilter> (*)(const QString &targetFile);

template <class Filter> std::unique_ptr<TQRExportFilter> createFilter(const QString &targetFile)
{
    return std::make_unique<Filter>(targetFile);
}

struct TQRExportFilterLibraryEntry {
    TQRExportFilterClass FilterClass = nullptr;
    QString DisplayName;
    QString DefaultExtension;
};

// The registry of the filter classes the user can choose in the save dialog.
class TQRExportFilterLibrary
{
public:
    TQRExportFilterLibrary();
    ~TQRExportFilterLibrary();
    TQRExportFilterLibrary(const TQRExportFilterLibrary &) = delete;
    TQRExportFilterLibrary &operator=(const TQRExportFilterLibrary &) = delete;

    void RegisterFilter(TQRExportFilterClass filterClass);
    void UnregisterFilter(TQRExportFilterClass filterClass);
    // "QRP файл(*.QRP)|*.QRP" then "|Name (*.EXT)|*.EXT" per entry: dialog type 1 is the
    // report file, type n >= 2 is Filters()[n - 2].
    QString SaveDialogFilterString() const;
    const QList<TQRExportFilterLibraryEntry *> &Filters() const { return m_filters; }

private:
    QList<TQRExportFilterLibraryEntry *> m_filters; // owned
};

// The one library: exists from program start to its end, then none.
extern TQRExportFilterLibrary *QRExportFilterLibrary;
