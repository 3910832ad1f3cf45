/*
 * Rebuilds the report's tables from its pages and writes them either as a single-sheet XLSX
 * workbook through libxlsxwriter or as delimited (CSV) or fixed-width text. Both filters feed
 * forEachTableRow, which reads every page twice: once so the ReportTableLayout can learn the
 * columns, and once so it can hand back the rows. The XLSX path passes each row to Workbook, which
 * types the cells and keeps track of the header row, the filter range, the column widths and a
 * cache of formats. The text path formats each row as one encoded line. Each export goes through
 * writeThroughTemporary, so the target file is replaced only when the whole export succeeds.
 */
#include "export/TableExport.h"

#include "CellValue.h"
#include "ExportFiles.h"
#include "export/ExportComponents.h"
#include "export/ReportTable.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>

#include <functional>

namespace
{
// Longer texts are truncated in Workbook::write and counted, and EndExport reports the count once
// after the workbook closes.
constexpr int kCellChars = 32767; // the most a workbook cell holds
// The widest a sheet column gets (characters): longer texts wrap in their cells, so
// that a page fitted to the paper's width stays readable.
constexpr int kWidestColumn = 40;

// Both passes over the pages: the layout learns every page, then hands out the
// rows page by page. False when the user cancelled.
bool forEachTableRow(const ExportSource &pages, ExportHost *host, ReportTableLayout &layout,
                     const std::function<void(const TableRow &)> &onRow)
{
    const int total = pages.pageTotal();
    // Pages whose reading threw in the first pass; the second pass skips them, so each error is
    // reported once and the page gives no rows.
    QList<int> unreadable;
    QVector<PageRule> rules;
    // Shared by both passes. It returns false only on cancel, and a page that fails or is null
    // leaves runs and rules empty.
    auto read = [&](int n, QVector<TextRun> *runs, bool firstPass) {
        if (host) {
            // Two passes: the progress runs through both.
            host->pageStarted(firstPass ? (n + 1) / 2 : (total + n + 1) / 2, total);
            if (host->cancelRequested())
                return false;
        }
        // Cleared before reading, so a throwing or null page never passes on the previous page's
        // text or rules.
        runs->clear();
        rules.clear();
        if (!firstPass && unreadable.contains(n))
            return true;
        try {
            const Metafile page = pages.page(n);
            if (!page.isNull())
                *runs = collectTextAndRules(page, &rules);
        } catch (const std::exception &e) {
            unreadable << n;
            if (host)
                host->pageUnreadable(n, errorMessage(e));
        }
        return true;
    };
    QVector<TextRun> runs;
    for (int n = 1; n <= total; ++n) {
        if (!read(n, &runs, true))
            return false;
        layout.learn(runs, rules);
    }
    // Must run between the passes: rows() depends on what every page taught the layout.
    layout.finish();
    for (int n = 1; n <= total; ++n) {
        if (!read(n, &runs, false))
            return false;
        for (const TableRow &row : layout.rows(runs, rules))
            onRow(row);
    }
    // Rows the layout still holds after the last page, sent after all page rows.
    for (const TableRow &row : layout.endRows())
        onRow(row);
    return true;
}

// Writes through a temporary file beside the target that write(name) fills (the
// workbook library writes to a name); it replaces the target only when write returns
// true, else (also when it throws, or on a signal) it is removed.
void writeThroughTemporary(const QString &target, const std::function<bool(const QString &)> &write)
{
    if (target.isEmpty())
        throw EFCreateError(target);
    AtomicFile out(target);
    out.create();
    // A false return means the user cancelled: the temporary is dropped, the target stays as it
    // was, and no error is raised.
    if (!write(out.tempFileName())) {
        out.discard();
        return;
    }
    out.commit();
}

// Text a cell can hold: no control characters besides tab and line breaks.
QString cellText(const QString &text)
{
    // Drops every code below 0x20 except tab and LF, so "a\r\nb" becomes "a\nb".
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            t += c;
    return t;
}

// Wraps one libxlsxwriter workbook with one sheet. Call begin, then write once per row in order,
// then close. If close is never reached, the destructor still closes the book so the library
// releases it.
class Workbook
{
public:
    // file: where the library writes; target: the name the user chose (its folder
    // holds the library's own temporary rows).
    Workbook(const QString &file, const QString &target, const ExportSource &pages, bool landscape)
        : m_file(target)
    {
        // In constant-memory mode each row is flushed once written and cannot be revisited, which
        // is why the filter range is re-set as rows arrive.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        const QByteArray tmpdir = QFile::encodeName(QFileInfo(target).absolutePath());
        options.tmpdir = const_cast<char *>(tmpdir.constData());
        m_book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
        if (!m_book)
            throw EFCreateError(file);
        m_sheet = workbook_add_worksheet(m_book, "Отчет");
        if (!m_sheet)
            throw EFCreateError(file);
        if (landscape)
            worksheet_set_landscape(m_sheet);
        else
            worksheet_set_portrait(m_sheet);
        // The sides are compared without regard to orientation, with a tolerance of 20 units, so
        // 2095 by 2975 counts as A4 either way round. Other sizes keep the library's default
        // paper.
        const int shortSide = std::min(pages.sheetWidth(), pages.sheetLength());
        const int longSide = std::max(pages.sheetWidth(), pages.sheetLength());
        if (std::abs(shortSide - 2100) <= 20 && std::abs(longSide - 2970) <= 20)
            worksheet_set_paper(m_sheet, 9); // A4
        else if (std::abs(shortSide - 2970) <= 20 && std::abs(longSide - 4200) <= 20)
            worksheet_set_paper(m_sheet, 8); // A3
        // One page wide, with the height left open, so long tables run onto as many pages as they
        // need.
        worksheet_fit_to_pages(m_sheet, 1, 0);
    }
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book); // only on failure: the file is removed after
    }

    void write(const TableRow &row, int columns)
    {
        // m_row is zero-based, so at most MaxRows rows are written; the next one throws before
        // anything is written.
        if (m_row >= TQRXLSXExportFilter::MaxRows)
            throw EAppError(QStringLiteral("Отчет не помещается на лист Excel: более %1 строк.")
                                .arg(TQRXLSXExportFilter::MaxRows));
        // Only the first Header row counts. It anchors the frozen panes, the repeated print rows
        // and the filter.
        if (row.kind == TableRow::Header && m_header < 0)
            m_header = m_row;
        // The filter and its sorting reach the last row of data: totals stay put, and so
        // do lines of text only (signatures) under a table of figures.
        bool figures = false;
        for (const TableCell &cell : row.cells)
            figures = figures || cellValueOf(cell.text).kind != CellValue::Text;
        // Only Data rows move the filter's end, never totals. Once figure rows have been seen, a
        // later text-only data row (a signature) no longer extends it; before any figures, text
        // rows do.
        if (row.kind == TableRow::Data && m_header >= 0 && (figures || !m_figures))
            m_lastTableRow = m_row;
        m_figures = m_figures || (row.kind == TableRow::Data && figures);
        for (const TableCell &cell : row.cells) {
            // Cells of header and text rows, and cells marked asText, are not parsed and are
            // written by kind of an empty CellValue.
            const CellValue v = (row.kind == TableRow::Data || row.kind == TableRow::Total) && !cell.asText
                                    ? cellValueOf(cell.text)
                                    : CellValue();
            // Wrapping matches the width cap in close(): a text of more than 40 characters would
            // overflow its column.
            const bool wrap = row.kind != TableRow::Text && cell.text.size() > kWidestColumn;
            lxw_format *format = formatFor(cellNumberFormat(v), cell.bold, wrap);
            lxw_error e = LXW_NO_ERROR;
            // Columns past the sheet's last one (index 16383) all land in that last column.
            const int column = std::min(cell.column, 16383);
            switch (v.kind) {
            case CellValue::Number:
            case CellValue::Percent:
                e = worksheet_write_number(m_sheet, m_row, column, v.value, format);
                break;
            case CellValue::Date: {
                lxw_datetime d{v.year, v.month, v.day, 0, 0, 0};
                e = worksheet_write_datetime(m_sheet, m_row, column, &d, format);
                break;
            }
            case CellValue::Time:
                // A time is written as a fraction of a day: 12:00:00 gives 43200 / 86400 = 0.5.
                e = worksheet_write_number(m_sheet, m_row, column,
                                           (v.hour * 3600 + v.minute * 60 + v.second) / 86400.0, format);
                break;
            case CellValue::Text: {
                QString text = cellText(cell.text);
                if (text.size() > kCellChars) {
                    text.truncate(kCellChars);
                    ++m_cut;
                }
                const QByteArray utf8 = text.toUtf8();
                e = worksheet_write_string(m_sheet, m_row, column, utf8.constData(), format);
                break;
            }
            }
            if (e != LXW_NO_ERROR)
                throw EAppError(QStringLiteral("Ошибка записи книги Excel %1: %2")
                                    .arg(m_file, QString::fromUtf8(lxw_strerror(e))));
            // Widths use the drawn text's length, numbers included. Columns outside the size set
            // by begin are not measured.
            if (row.kind != TableRow::Text && column < int(m_widths.size()))
                m_widths[column] = std::max(m_widths[column], int(cell.text.size()));
        }
        m_columns = std::max(m_columns, columns);
        // The filter reaches the last table row. Rows already written to disk cannot
        // be named later, so it grows with the table.
        if (m_lastTableRow == m_row &&
            worksheet_autofilter(m_sheet, m_header, 0, m_row, std::max(0, m_columns - 1)) != LXW_NO_ERROR)
            throw EAppError(QStringLiteral("Ошибка записи книги Excel %1").arg(m_file));
        ++m_row;
    }

    // Sizes the width table to the layout's column count, clamped to 1..16384. Without it, write
    // still works but no widths are set.
    void begin(int columns) { m_widths.assign(size_t(std::clamp(columns, 1, 16384)), 0); }

    int cutCells() const { return m_cut; }

    void close()
    {
        // Width is the character count times 1.1, plus 2, clamped to 6..42. For example, 10
        // characters give 13, 3 characters give 6, and 40 or more give 42.
        for (int c = 0; c < int(m_widths.size()); ++c)
            if (m_widths[c] > 0)
                worksheet_set_column(m_sheet, c, c,
                                     std::clamp(m_widths[c] * 1.1 + 2, 6.0, kWidestColumn + 2.0), nullptr);
        if (m_header >= 0) {
            // Freezes the rows through the header and repeats the header row on every printed
            // page.
            worksheet_freeze_panes(m_sheet, m_header + 1, 0);
            worksheet_repeat_rows(m_sheet, m_header, m_header);
        }
        lxw_workbook *book = m_book;
        // Cleared before closing, so the destructor does not close the book a second time when
        // workbook_close fails and throws.
        m_book = nullptr;
        const lxw_error e = workbook_close(book);
        if (e != LXW_NO_ERROR)
            throw EAppError(QStringLiteral("Ошибка записи книги Excel %1: %2")
                                .arg(m_file, QString::fromUtf8(lxw_strerror(e))));
    }

private:
    lxw_format *formatFor(const QString &numberFormat, bool bold, bool wrap)
    {
        // The key combines the number format, bold and wrap; for example, "0.00|bw" stands for
        // bold, wrapped cells with format "0.00".
        const QString key = numberFormat + (bold ? QStringLiteral("|b") : QStringLiteral("|")) +
                            (wrap ? QStringLiteral("w") : QString());
        if (const auto it = m_formats.constFind(key); it != m_formats.constEnd())
            return *it;
        lxw_format *f = nullptr;
        // With nothing to set, null is cached and returned, and the library uses its default
        // format.
        if (bold || wrap || !numberFormat.isEmpty()) {
            f = workbook_add_format(m_book);
            if (bold)
                format_set_bold(f);
            if (wrap) {
                format_set_text_wrap(f);
                format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
            }
            if (!numberFormat.isEmpty())
                format_set_num_format(f, numberFormat.toUtf8().constData());
        }
        m_formats.insert(key, f);
        return f;
    }

    QString m_file;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QHash<QString, lxw_format *> m_formats;
    std::vector<int> m_widths;
    int m_row = 0, m_header = -1, m_lastTableRow = -1, m_columns = 1, m_cut = 0;
    bool m_figures = false; // the table's rows have held figures
};

} // namespace

QString TQRXLSXExportFilter::DescriptionText() const
{
    return QStringLiteral("Книга Excel (XLSX)");
}
QString TQRXLSXExportFilter::DefaultExtension() const
{
    return QStringLiteral("XLSX");
}
QString TQRXLSXExportFilter::DisplayName() const
{
    return QStringLiteral("Книга Excel (XLSX)");
}

void TQRXLSXExportFilter::EndExport()
{
    // Without a source document nothing is written, but the base EndExport still runs.
    if (SourceDocument) {
        writeThroughTemporary(TargetFile, [&](const QString &temp) {
            // The report's orientation is its first page's (the paper may say otherwise).
            bool landscape = SourceDocument->sheetWidth() > SourceDocument->sheetLength();
            try {
                const Metafile first = SourceDocument->pageTotal() > 0 ? SourceDocument->page(1) : Metafile();
                if (!first.isNull() && first.frame().width() != first.frame().height())
                    landscape = first.frame().width() > first.frame().height();
            } catch (const std::exception &) {
                // told when the page is read for its text
            }
            // Created inside the callback, so it is closed or destroyed before the temporary is
            // committed or discarded.
            Workbook book(temp, TargetFile, *SourceDocument, landscape);
            ReportTableLayout layout;
            bool begun = false;
            const bool done = forEachTableRow(*SourceDocument, HostReport, layout, [&](const TableRow &row) {
                // Deferred to the first row, which only arrives after layout.finish(), when
                // columnCount is known.
                if (!begun) {
                    book.begin(layout.columnCount());
                    begun = true;
                }
                book.write(row, layout.columnCount());
            });
            // On cancel the half-written workbook is closed by its destructor and then discarded.
            if (!done)
                return false;
            book.close();
            if (book.cutCells() && HostReport)
                HostReport->notice(QStringLiteral("Ячеек обрезано до %1 символов: %2.")
                                       .arg(kCellChars)
                                       .arg(book.cutCells()));
            return true;
        });
    }
    TQRExportFilter::EndExport();
}

namespace
{
// A negative drawn in brackets or with a long minus, as a value reads it: "-2 046,99"
// (the workbook holds -2046.99); anything else as drawn.
QString plainNegative(const QString &text)
{
    const CellValue v = cellValueOf(text);
    // Non-numbers and values of zero or more are returned exactly as drawn, not trimmed.
    if ((v.kind != CellValue::Number && v.kind != CellValue::Percent) || v.value >= 0)
        return text;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
        return QLatin1Char('-') + t.mid(1, t.size() - 2).trimmed();
    if (t.startsWith(QChar(0x2212)) || t.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + t.mid(1).trimmed();
    return text;
}

// Characters code page 1251 has no byte for (they become '?').
int foreignCharacters(const QString &text, const QByteArray &encoded)
{
    // If the encoding added no '?', nothing was lost. Otherwise each character is encoded alone,
    // and '?' characters already in the text are not counted.
    if (encoded.count('?') == text.count(QLatin1Char('?')))
        return 0;
    int n = 0;
    for (const char32_t c : text.toUcs4())
        n += c != U'?' && cp1251::encode(QString::fromUcs4(&c, 1)) == "?";
    return n;
}

} // namespace

// ---------------------------------------------------------------------------

QString TQRTableTextExportFilter::DescriptionText() const
{
    return m_kind == Delimited ? QStringLiteral("Текстовый файл с разделителями (таблица)")
                               : QStringLiteral("Текстовый файл (таблица)");
}
QString TQRTableTextExportFilter::DefaultExtension() const
{
    return m_kind == Delimited ? QStringLiteral("CSV") : QStringLiteral("TXT");
}
QString TQRTableTextExportFilter::DisplayName() const
{
    return DescriptionText();
}

void TQRTableTextExportFilter::EndExport()
{
    if (SourceDocument) {
        writeThroughTemporary(TargetFile, [&](const QString &temp) {
            QFile out(temp);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EFCreateError(TargetFile);
            auto put = [&](const QByteArray &b) {
                // A short write throws, and writeThroughTemporary then leaves the target
                // untouched.
                if (out.write(b) != b.size())
                    throw writeError(TargetFile);
            };
            // A UTF-8 byte order mark is written only for delimited output.
            if (m_kind == Delimited && Encoding == TextEncoding::Utf8)
                put("\xEF\xBB\xBF");
            ReportTableLayout layout;
            qint64 foreign = 0; // characters the code page lost
            const QByteArray separator = encodeText(QString(CurrentSeparator), Encoding);
            const bool done = forEachTableRow(*SourceDocument, HostReport, layout, [&](const TableRow &row) {
                // At least one column, so a row is never written as an empty line.
                const int columns = std::max(1, layout.columnCount());
                QByteArray line;
                if (m_kind == Delimited) {
                    size_t k = 0;
                    for (int c = 0; c < columns; ++c) {
                        QString t;
                        // Cells are matched in column order: a column with no cell becomes an
                        // empty quoted field, so every line has the same number of fields.
                        if (k < row.cells.size() && row.cells[k].column == c) {
                            const TableCell &cell = row.cells[k++];
                            // Only data and total cells not marked asText are rewritten with a
                            // plain minus.
                            t = cell.asText || row.kind == TableRow::Header || row.kind == TableRow::Text
                                    ? cell.text
                                    : plainNegative(cell.text);
                        }
                        // Every field is quoted and inner quotes are doubled; for example, a"b
                        // becomes "a""b".
                        t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                        if (c > 0)
                            line += separator;
                        const QByteArray bytes = encodeText(t, Encoding);
                        if (Encoding == TextEncoding::Cp1251)
                            foreign += foreignCharacters(t, bytes);
                        line += '"' + bytes + '"';
                    }
                } else if (row.kind == TableRow::Text) {
                    // A text row writes only its first cell's text, with no padding.
                    line = encodeText(row.cells.front().text, Encoding);
                    if (Encoding == TextEncoding::Cp1251)
                        foreign += foreignCharacters(row.cells.front().text, line);
                } else {
                    // Columns as wide as their widest text, two blanks apart; numbers to the right.
                    QString s;
                    size_t k = 0;
                    // The loop stops when the row's cells run out, so trailing empty columns are
                    // neither padded nor separated.
                    for (int c = 0; c < columns && k < row.cells.size(); ++c) {
                        // Width is capped at 80 characters; longer texts are not cut, so they push
                        // the rest of the line to the right.
                        const int width = std::min(layout.columnChars(c), 80);
                        QString t;
                        if (row.cells[k].column == c)
                            t = row.cells[k++].text;
                        const bool number = cellValueOf(t).kind != CellValue::Text;
                        if (c > 0)
                            s += QStringLiteral("  ");
                        s += number ? t.rightJustified(width) : t.leftJustified(width);
                    }
                    // Padding at the end of the line is trimmed.
                    while (s.endsWith(QLatin1Char(' ')))
                        s.chop(1);
                    line = encodeText(s, Encoding);
                    if (Encoding == TextEncoding::Cp1251)
                        foreign += foreignCharacters(s, line);
                }
                // Every line ends with CR LF.
                put(line + "\r\n");
            });
            if (!done)
                return false;
            out.close();
            // Checked after close, so errors raised while flushing are caught too.
            if (out.error() != QFileDevice::NoError)
                throw writeError(TargetFile);
            // Said once per export: what the code page could not carry, and how to keep it.
            if (foreign > 0 && HostReport)
                HostReport->notice(
                    QStringLiteral("Символов вне кодовой страницы 1251: %1, в файле %2 они заменены "
                                   "знаком «?» (--encoding utf-8 сохраняет их).")
                        .arg(foreign)
                        .arg(TargetFile));
            return true;
        });
    }
    TQRExportFilter::EndExport();
}
