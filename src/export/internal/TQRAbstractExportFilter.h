#pragma once
#include "export/TQRExportFilter.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

// One collected line of a page.
struct TTextEntry {
    QString Text;
    double X = 0, Y = 0;     // as given to PutText
    int Column = 0, Row = 0; // numbered by LayOutPage; 0 = never written
    int Alignment = 0;
    ExportFont Font;
    TColor Background = 0xFFFFFF; // the text's own background (white: none)
};

// The distinct positions along one axis. Two positions are the same when they
// round (halves to even) to the same integer; ranks 1, 2, ... go to the positions
// above 0 and below 9999999 in increasing order, the others keep rank 0.
class TQRPositions
{
public:
    void BeginCollect() { m_collecting = true; }
    void AddPosition(double value);
    void NumberPositions();
    int RankOf(double value) const;
    int count() const { return int(m_coordinates.size()); }

private:
    bool m_collecting = false;
    std::vector<double> m_coordinates; // first value added per position, in order
    std::vector<int> m_ranks;
    QHash<double, int> m_index; // rounded position -> entry
};

// Base of the table formats: collects the lines of a page and lays them out as a
// grid of rows and columns, then lets the format write the page.
class TQRAbstractExportFilter : public TQRExportFilter
{
public:
    explicit TQRAbstractExportFilter(const QString &targetFile);
    ~TQRAbstractExportFilter() override;

    QString DescriptionText() const override;
    QString DefaultExtension() const override;
    QString DisplayName() const override;
    void BeginExport(int paperWidth, int paperLength, const ExportFont &font) override;
    void CompletePage() override;
    void EndExport() override;
    void BeginPage() override;
    void PutText(double x, double y, const ExportFont &font, TColor colour, int alignment,
                 const QString &text) override;

    int RowCount = 0;
    int ColumnCount = 0;
    ExportFont BaseFont;

    const std::vector<TTextEntry> &TextItems() const { return m_items; }
    // The first added line at (column, row), or nullptr. Valid after LayOutPage.
    const TTextEntry *CellAt(int column, int row) const;
    // Its text, or an empty string; font receives the line's font when there is one.
    QString CellText(int column, int row, ExportFont *font = nullptr) const;

protected:
    virtual void OpenOutput(const QString &fileName);
    virtual void CloseOutput();
    virtual void LayOutPage();
    virtual void WritePage();

    void Emit(const QByteArray &bytes);
    // Text in the filter's encoding (code page 1251 for the formats without a choice).
    QByteArray Encode(const QString &text) const;
    void Emit(const QString &text);
    void EmitLine(const QString &text);
    void ClearItems();
    void AssignColumns();
    void AssignRows();

    // Items of one row in increasing column order (first added first within a cell);
    // valid after LayOutPage. Lets writers skip empty cells without scanning them.
    const std::vector<int> &RowItems(int row) const;

    std::unique_ptr<QIODevice> OutStream;

private:
    std::vector<TTextEntry> m_items;
    QHash<quint64, int> m_cells;          // (column, row) -> first item
    std::vector<std::vector<int>> m_rows; // row -> items sorted by column
    bool m_laidOut = false;
};
