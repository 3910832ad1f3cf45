#pragma once
// The six export formats of the save dialog.
#include "TQRAbstractExportFilter.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <map>
#include <vector>

// Delimited text: every row of the grid as quoted fields separated by CurrentSeparator.
class TQRCommaSeparatedFilter : public TQRAbstractExportFilter
{
public:
    using TQRAbstractExportFilter::TQRAbstractExportFilter;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool HasTextEncoding() const override { return true; }

protected:
    // In UTF-8 the file starts with a byte-order mark, by which spreadsheet programs
    // tell it from the system's code page.
    void OpenOutput(const QString &fileName) override;
    void WritePage() override;
};

// Plain text: each text placed at the character column of its position.
class TQRAsciiExportFilter : public TQRExportFilter
{
public:
    using TQRExportFilter::TQRExportFilter;
    ~TQRAsciiExportFilter() override;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool HasTextEncoding() const override { return true; }
    void BeginExport(int paperWidth, int paperLength, const ExportFont &font) override;
    void CompletePage() override;
    void EndExport() override;
    void BeginPage() override;
    void PutText(double x, double y, const ExportFont &font, TColor colour, int alignment,
                 const QString &text) override;

    int RowCount = 0;
    double ColumnWidth = 0, RowHeight = 0;
    // Lines of the current page by line number; they grow as far as the page's text goes.
    std::map<int, QString> LineBuffers;

private:
    std::unique_ptr<AtomicFile> m_out;
    std::map<int, std::map<int, int>> m_blocks; // per line: taken stretches, start -> end
    bool m_inPage = false;
};

// HTML: one table per laid-out page.
class TQRHTMLDocumentFilter : public TQRAbstractExportFilter
{
public:
    using TQRAbstractExportFilter::TQRAbstractExportFilter;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool ContinuousOutput() const override { return true; }
    bool HasTextEncoding() const override { return true; }
    // The output written when the target file name was empty.
    QByteArray memoryOutput() const;

    static QString HtmlColour(TColor colour);
    static int SizeClass(int points);
    static QString RelativeSize(int size, int base);

protected:
    void OpenOutput(const QString &fileName) override;
    void CloseOutput() override;
    void WritePage() override;

private:
    bool m_ownsStream = false;
};

// Spreadsheet: cell records in the Excel binary file layout.
class TQRXLSFilter : public TQRAbstractExportFilter
{
public:
    using TQRAbstractExportFilter::TQRAbstractExportFilter;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool ContinuousOutput() const override { return true; }

    // The sheet that readers of this record layout accept (rows and columns of the
    // oldest spreadsheet file version): what lies beyond is left out and told.
    static constexpr int MaxRows = 16384;
    static constexpr int MaxColumns = 256;
    // The number format (index of the format records written) that shows a number
    // as its text did: its decimals and its thousands groups.
    static int NumberFormatIndex(int decimals, bool grouped);

protected:
    void OpenOutput(const QString &fileName) override;
    void CloseOutput() override;
    void WritePage() override;
    virtual void WriteCell(int kind, int row, int column, const QString &text);

private:
    void WriteRecordHeader(quint16 type, quint16 length);
    void WriteDimensions(int rows, int columns);
    qint64 m_dimensionsAt = -1;
    int m_usedRows = 0, m_usedColumns = 0;
    int m_cutCells = 0, m_foreignCharacters = 0;
    int m_format = 0; // number format of the number cell being written
};

// Rich Text Format: one paragraph per line of text, a tab stop per text.
class TQRRTFExportFilter : public TQRExportFilter
{
public:
    explicit TQRRTFExportFilter(const QString &targetFile);
    ~TQRRTFExportFilter() override;
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    void BeginExport(int paperWidth, int paperLength, const ExportFont &font) override;
    void CompletePage() override;
    void EndExport() override;
    void BeginPage() override;
    void PutText(double x, double y, const ExportFont &font, TColor colour, int alignment,
                 const QString &text) override;

    struct Item {
        TColor Color = 0;
        bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
        int HalfPoints = 0;
        int FontIndex = -1;
        double X = 0, Y = 0;
        int Alignment = 0;
        QString Text;
    };

    int RowCount = 0;
    double RowPitch = 254.0 / 72.0;
    QString PreambleText, FontsText, ColoursText, LanguageText;
    bool BreakPending = false;
    double MarginTop = 0, MarginBottom = 0, MarginLeft = 0, MarginRight = 0;
    double PaperLengthTwips = 0, PaperWidthTwips = 0;

    static QString ColourCode(TColor colour);
    // Text made safe for RTF: \ { } escaped, characters above 127 as \'xx of code page
    // 1251 or, outside it, as Unicode escapes; line breaks as \line, other control
    // characters dropped.
    // Tabs become \tab when keepTabs (the row's last text), else blanks.
    static QByteArray EscapeText(const QString &text, bool keepTabs = false);
    // The font table's names: the installed families, then the report's own fonts
    // not among them, in the order they came.
    QStringList FontTableNames() const;

private:
    class Spool;
    void writeLine(const QByteArray &line);
    void writeBody(const QByteArray &line);
    int fontIndexOf(const QString &name);
    std::unique_ptr<AtomicFile> m_out;
    std::unique_ptr<Spool> m_body; // the pages, until the font table is known
    int colourIndex(TColor colour);
    std::map<int, std::vector<Item>> m_rows; // by row of the page
    bool m_hasRows = false;
    std::vector<TColor> m_colours; // the table's colours, the report's own after the standard ones
    bool m_lastLandscape = false;
    bool m_paragraphOpen = false; // the body's last paragraph has no end yet
    int m_pagesDone = 0;
    QStringList m_reportFonts;             // report fonts not installed
    QHash<QString, int> m_reportFontIndex; // lower-case name -> index in the table
    long long m_smallestTab = 20;          // tab stops are never below 20 twips: see EndExport
    bool m_landscape = false;
};

// Font families for the RTF font table: installed families, sorted ignoring case,
// each with its family code (0 nil, 1 roman, 2 swiss, 3 modern, 4 script, 5 decor).
struct RtfFontName {
    QString name;
    int family = 0;
};
const std::vector<RtfFontName> &rtfFontNames();
void rebuildRtfFontNames();

// Metafile export: one file per page of the source document, named after the
// target with a three-digit page number; .emf when Enhanced, else .wmf.
class TQRWMFExportFilter : public TQRExportFilter
{
public:
    using TQRExportFilter::TQRExportFilter;
    // The pages as enhanced metafiles (their own bytes), else as Windows metafiles. Set by
    // whoever makes the filter: the format table's row, the host form's component.
    bool Enhanced = false;
    // A filter that writes enhanced metafiles (the emf row, the component when Enhanced).
    static std::unique_ptr<TQRExportFilter> createEnhanced(const QString &targetFile);
    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    bool ReadsPageImages() const override { return true; }
    QStringList OutputFiles(int pageTotal) const override;
    void BeginExport(int paperWidth, int paperLength, const ExportFont &font) override;
    void EndExport() override;

    QString BaseName;
    static QString PageFileName(const QString &baseName, int pageNumber, bool enhanced);
    // The target without its extension; a dot in a folder name is no extension.
    static QString BaseNameOf(const QString &targetFile);
};
