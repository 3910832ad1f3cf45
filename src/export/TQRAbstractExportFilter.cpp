/*
 * Lays out a page's texts as a grid for filters that write cells. PutText collects entries, and
 * CompletePage ranks the distinct X values as columns and the distinct Y values as rows through
 * TQRPositions. Each entry is filed under its (column, row) cell and its row's list, then
 * WritePage is called. Subclasses override WritePage to write through CellText, RowItems and Emit.
 * Output goes to an AtomicFile opened in BeginExport and committed in EndExport unless the run was
 * cancelled; Emit throws on a short write.
 */
#include "TQRAbstractExportFilter.h"
#include "ExportFiles.h"
#include "ExportRounding.h"

#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <algorithm>
#include <numeric>

void TQRPositions::AddPosition(double value)
{
    // Positions are taken only between BeginCollect and NumberPositions.
    if (!m_collecting || !std::isfinite(value))
        return; // a non-finite position never gets a rank
    // Values with the same rounded key share one entry, and the first value added is the one kept.
    // For example, 9.6 and 10.4 both round to 10.
    const double key = roundHalfEven(value);
    if (m_index.contains(key))
        return;
    m_index.insert(key, int(m_coordinates.size()));
    m_coordinates.push_back(value);
    m_ranks.push_back(0);
}

void TQRPositions::NumberPositions()
{
    m_collecting = false;
    std::vector<int> eligible;
    // Only coordinates strictly between 0 and 9999999 get ranks. The others keep rank 0, which
    // LayOutPage skips, so a text at x = 0 is never written.
    for (int i = 0; i < int(m_coordinates.size()); ++i)
        if (m_coordinates[i] > 0 && m_coordinates[i] < 9999999)
            eligible.push_back(i);
    // Distinct entries have distinct rounded values, so their coordinates never tie.
    std::stable_sort(eligible.begin(), eligible.end(),
                     [this](int a, int b) { return m_coordinates[a] < m_coordinates[b]; });
    // Ranks are 1-based and ascending: coordinates 50, 20 and 80 get ranks 2, 1 and 3.
    for (int k = 0; k < int(eligible.size()); ++k)
        m_ranks[eligible[k]] = k + 1;
}

int TQRPositions::RankOf(double value) const
{
    if (!std::isfinite(value))
        return 0;
    const auto it = m_index.constFind(roundHalfEven(value));
    // An unknown or ineligible value gives rank 0.
    return it == m_index.constEnd() ? 0 : m_ranks[*it];
}

// ---------------------------------------------------------------------------

TQRAbstractExportFilter::TQRAbstractExportFilter(const QString &targetFile) : TQRExportFilter(targetFile) {}

TQRAbstractExportFilter::~TQRAbstractExportFilter() = default;

QString TQRAbstractExportFilter::DescriptionText() const
{
    return QString();
}
QString TQRAbstractExportFilter::DefaultExtension() const
{
    return QString();
}
QString TQRAbstractExportFilter::DisplayName() const
{
    return QStringLiteral("QRAbstract");
}

void TQRAbstractExportFilter::OpenOutput(const QString &fileName)
{
    std::unique_ptr<AtomicFile> file;
    openTargetFile(file, fileName, QIODevice::ReadWrite);
    OutStream = std::move(file);
}

void TQRAbstractExportFilter::CloseOutput()
{
    std::unique_ptr<QIODevice> stream = std::move(OutStream);
    // A cancelled run releases the file without committing it.
    if (auto *f = qobject_cast<AtomicFile *>(stream.get()); f && !Cancelled)
        f->commit();
}

void TQRAbstractExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    // If opening the file throws, the items are not cleared and the base BeginExport is not
    // reached.
    OpenOutput(TargetFile);
    m_items.clear();
    BaseFont = font;
    TQRExportFilter::BeginExport(paperWidth, paperLength, font);
}

void TQRAbstractExportFilter::PutText(double x, double y, const ExportFont &font, TColor colour,
                                      int alignment, const QString &text)
{
    TTextEntry e;
    e.Background = colour;
    e.Text = text;
    e.X = x;
    e.Y = y;
    e.Alignment = alignment;
    e.Font = font;
    m_items.push_back(std::move(e));
    // A new entry invalidates the layout, so CellAt returns null until the next LayOutPage.
    m_laidOut = false;
}

void TQRAbstractExportFilter::CompletePage()
{
    LayOutPage();
    ClearItems();
}

void TQRAbstractExportFilter::BeginPage()
{
    // Items left from a page that was never completed are dropped unwritten.
    if (!m_items.empty())
        ClearItems();
}

void TQRAbstractExportFilter::EndExport()
{
    // Pending items are cleared, not written: only CompletePage calls WritePage.
    ClearItems();
    CloseOutput();
    TQRExportFilter::EndExport();
}

void TQRAbstractExportFilter::ClearItems()
{
    m_items.clear();
    m_cells.clear();
    m_rows.clear();
    m_laidOut = false;
}

// Numbers the distinct values of one coordinate and gives each line the rank of
// its value; returns the highest rank (0 when there are no lines).
static int rankItems(std::vector<TTextEntry> &items, double TTextEntry::*coordinate, int TTextEntry::*rank)
{
    TQRPositions positions;
    positions.BeginCollect();
    for (const TTextEntry &e : items)
        positions.AddPosition(e.*coordinate);
    positions.NumberPositions();
    int highest = 0;
    for (TTextEntry &e : items) {
        e.*rank = positions.RankOf(e.*coordinate);
        highest = std::max(highest, e.*rank);
    }
    return highest;
}

void TQRAbstractExportFilter::AssignColumns()
{
    // The highest rank is the column count, because ranks run 1..N with no gaps.
    ColumnCount = rankItems(m_items, &TTextEntry::X, &TTextEntry::Column);
}

void TQRAbstractExportFilter::AssignRows()
{
    RowCount = rankItems(m_items, &TTextEntry::Y, &TTextEntry::Row);
}

static quint64 cellKey(int column, int row)
{
    // The column goes in the high 32 bits and the row in the low 32 bits, so distinct pairs give
    // distinct keys.
    return (quint64(quint32(column)) << 32) | quint32(row);
}

void TQRAbstractExportFilter::LayOutPage()
{
    AssignColumns();
    AssignRows();
    m_cells.clear();
    // The vector has RowCount + 1 entries so that 1-based rows index it directly; entry 0 stays
    // empty.
    m_rows.assign(size_t(RowCount) + 1, {});
    for (int i = 0; i < int(m_items.size()); ++i) {
        const TTextEntry &e = m_items[i];
        if (e.Column <= 0 || e.Row <= 0)
            continue; // never written
        const quint64 key = cellKey(e.Column, e.Row);
        // Two texts with the same rounded X and Y share a cell, so the later one is dropped.
        if (m_cells.contains(key))
            continue; // the first line added to a cell wins
        m_cells.insert(key, i);
        m_rows[e.Row].push_back(i);
    }
    // Items are kept in insertion order, so each row's list is sorted by column for left-to-right
    // writing.
    for (std::vector<int> &row : m_rows)
        std::sort(row.begin(), row.end(),
                  [this](int a, int b) { return m_items[a].Column < m_items[b].Column; });
    // The flag is set before WritePage so that CellAt and RowItems answer inside it.
    m_laidOut = true;
    WritePage();
}

void TQRAbstractExportFilter::WritePage() {}

const TTextEntry *TQRAbstractExportFilter::CellAt(int column, int row) const
{
    if (!m_laidOut)
        return nullptr;
    const auto it = m_cells.constFind(cellKey(column, row));
    return it == m_cells.constEnd() ? nullptr : &m_items[*it];
}

QString TQRAbstractExportFilter::CellText(int column, int row, ExportFont *font) const
{
    const TTextEntry *e = CellAt(column, row);
    if (!e)
        return QString();
    if (font)
        *font = e->Font;
    return e->Text;
}

const std::vector<int> &TQRAbstractExportFilter::RowItems(int row) const
{
    // An invalid row gets a static empty vector, so the returned reference stays valid.
    static const std::vector<int> none;
    if (!m_laidOut || row < 0 || row >= int(m_rows.size()))
        return none;
    return m_rows[row];
}

void TQRAbstractExportFilter::Emit(const QByteArray &bytes)
{
    // Without an open stream, output is silently dropped.
    if (!OutStream)
        return;
    if (OutStream->write(bytes) != bytes.size())
        throw writeError(TargetFile, OutStream.get());
}

QByteArray TQRAbstractExportFilter::Encode(const QString &text) const
{
    // Without a chosen encoding, text is written as Cp1251.
    return encodeText(text, HasTextEncoding() ? Encoding : TextEncoding::Cp1251);
}

void TQRAbstractExportFilter::Emit(const QString &text)
{
    Emit(Encode(text));
}

void TQRAbstractExportFilter::EmitLine(const QString &text)
{
    QByteArray b = Encode(text);
    b.append("\r\n", 2);
    Emit(b);
}
