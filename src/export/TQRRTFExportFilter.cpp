#include "ExportFiles.h"
#include "ExportFilters.h"
#include "ExportRounding.h"

#include "metafile/SymbolFonts.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <QFontDatabase>
#include <QHash>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>

namespace
{
const char *const kFamilyWords[8] = {"\\fnil",    "\\froman", "\\fswiss", "\\fmodern",
                                     "\\fscript", "\\fdecor", "\\ftech",  "\\fbidi"};

const TColor kRtfColours[18] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xC0C0C0, 0x808080, 0xFFFFFF};

// A tab stop at 0 is passed over by the line's first tab: the first stop is never left of this.
constexpr long long kSmallestTab = 20; // twips
constexpr TColor kWhite = 0xFFFFFF;
constexpr double kTwipsPerTenthMm = 1440.0 / 254.0;
constexpr double kTenthMmPerTwip = 254.0 / 1440.0;

// Per thread: qrpconv exports several files at once, each rebuilding the table.
thread_local std::vector<RtfFontName> g_fontNames;
thread_local QHash<QString, int> g_fontIndex; // lower-case name -> first index

// Family code of an installed family, as the font's pitch-and-family byte would give it.
int familyCode(const QString &family)
{
    const QString f = family.toLower();
    if (QFontDatabase::isFixedPitch(family) || f.contains(QLatin1String("mono")) ||
        f.contains(QLatin1String("courier")))
        return 3;
    if (f.contains(QLatin1String("symbol")) || f.contains(QLatin1String("dingbat")) ||
        f.contains(QLatin1String("wingding")) || f.contains(QLatin1String("emoji")))
        return 5;
    if (f.contains(QLatin1String("script")) || f.contains(QLatin1String("chancery")))
        return 4;
    if (f.contains(QLatin1String("sans")) || f.contains(QLatin1String("arial")) ||
        f.contains(QLatin1String("helvet")) || f.contains(QLatin1String("verdana")) ||
        f.contains(QLatin1String("tahoma")))
        return 2;
    if (f.contains(QLatin1String("serif")) || f.contains(QLatin1String("roman")) ||
        f.contains(QLatin1String("times")) || f.contains(QLatin1String("georgia")))
        return 1;
    return 0;
}

long long twipsOf(double v)
{
    return roundToInt(v);
}

// Width of a text by half an em a character, in twips: enough to tell whether it
// reaches the next text's tab stop.
double widthOf(const TQRRTFExportFilter::Item &item)
{
    return item.Text.size() * item.HalfPoints * 10 * 0.5;
}

// Where the text begins, in twips from the paper's left edge.
double startOf(const TQRRTFExportFilter::Item &item)
{
    const double x = item.X * kTwipsPerTenthMm;
    return item.Alignment == 1 ? x - widthOf(item) : item.Alignment == 2 ? x - widthOf(item) / 2 : x;
}

QByteArray num(long long v)
{
    return QByteArray::number(v);
}

// A name as the font table holds it: a semicolon would end its entry early, and
// line breaks or other control characters have no place in a name.
QByteArray fontTableName(const QString &name)
{
    QString clean;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean += c == QLatin1Char(';') ? QLatin1Char(' ') : c;
    return TQRRTFExportFilter::EscapeText(clean);
}
} // namespace

void rebuildRtfFontNames()
{
    g_fontNames.clear();
    // The system's fonts: those the program added for its own drawing are not a reader's, and
    // the table must not depend on whether it did.
    const QStringList own = preparedFontFamilies();
    for (const QString &family : QFontDatabase::families()) {
        if (own.contains(family, Qt::CaseInsensitive))
            continue;
        if (!g_fontNames.empty() && g_fontNames.back().name.compare(family, Qt::CaseInsensitive) == 0)
            continue;
        g_fontNames.push_back({family, familyCode(family)});
    }
    std::stable_sort(g_fontNames.begin(), g_fontNames.end(), [](const RtfFontName &a, const RtfFontName &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    g_fontIndex.clear();
    for (int i = 0; i < int(g_fontNames.size()); ++i) {
        const QString key = g_fontNames[i].name.toLower();
        if (!g_fontIndex.contains(key))
            g_fontIndex.insert(key, i);
    }
}

const std::vector<RtfFontName> &rtfFontNames()
{
    return g_fontNames;
}

QString TQRRTFExportFilter::DescriptionText() const
{
    return QStringLiteral("RTF Export filter");
}
QString TQRRTFExportFilter::DefaultExtension() const
{
    return QStringLiteral("RTF");
}
QString TQRRTFExportFilter::DisplayName() const
{
    return QStringLiteral("RTF File");
}

QString TQRRTFExportFilter::ColourCode(TColor colour)
{
    for (int k = 1; k < 18; ++k)
        if (kRtfColours[k] == colour)
            return QStringLiteral("\\cf%1 ").arg(k);
    return QString();
}

namespace
{
// Code page 1251's byte for a character above 127, or 0 when it has none.
unsigned char cp1251Byte(char16_t c)
{
    static const QHash<char16_t, unsigned char> table = [] {
        QHash<char16_t, unsigned char> t;
        for (int b = 128; b < 256; ++b) {
            const QChar u = cp1251::toUnicode(static_cast<unsigned char>(b));
            if (u.unicode() >= 128 && u != QChar::ReplacementCharacter && !t.contains(u.unicode()))
                t.insert(u.unicode(), static_cast<unsigned char>(b));
        }
        return t;
    }();
    return table.value(c, 0);
}
} // namespace

QByteArray TQRRTFExportFilter::EscapeText(const QString &text, bool keepTabs)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += "\\line ";
        } else if (c == '\t') {
            out += keepTabs ? "\\tab " : " ";
        } else if (c < 0x20 || c == 0x7F) {
            // other control characters have no place in a line of text
        } else if (c < 128) {
            out += char(c);
        } else if (const unsigned char b = cp1251Byte(c)) {
            out += "\\'";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            // Outside the code page: a Unicode escape with '?' for readers without it.
            out += "\\u" + QByteArray::number(qint16(c)) + '?';
        }
    }
    return out;
}

// The body of the document: in memory, then in a temporary file once it is large.
class TQRRTFExportFilter::Spool
{
public:
    void write(const QByteArray &bytes)
    {
        if (!m_file) {
            m_memory += bytes;
            if (m_memory.size() < kMemoryLimit)
                return;
            m_file = std::make_unique<QTemporaryFile>();
            if (!m_file->open())
                throw EFCreateError(m_file->fileTemplate());
            put(m_memory);
            m_memory.clear();
            return;
        }
        put(bytes);
    }
    // Hands each stored line (with its CR LF) to sink, in order.
    template <class Sink> void replay(Sink sink)
    {
        if (!m_file) {
            qsizetype at = 0;
            while (at < m_memory.size()) {
                qsizetype end = m_memory.indexOf('\n', at);
                end = end < 0 ? m_memory.size() : end + 1;
                sink(QByteArrayView(m_memory).sliced(at, end - at));
                at = end;
            }
            return;
        }
        if (!m_file->flush() || !m_file->seek(0))
            throw writeError(m_file->fileName(), m_file.get());
        while (!m_file->atEnd()) {
            const QByteArray line = m_file->readLine();
            if (line.isEmpty() && m_file->error() != QFileDevice::NoError)
                throw writeError(m_file->fileName(), m_file.get());
            sink(QByteArrayView(line));
        }
    }

private:
    static constexpr qsizetype kMemoryLimit = 16 << 20;
    void put(const QByteArray &bytes)
    {
        if (m_file->write(bytes) != bytes.size())
            throw writeError(m_file->fileName(), m_file.get());
    }
    QByteArray m_memory;
    std::unique_ptr<QTemporaryFile> m_file;
};

// Tab stops go into the body as \x01 position \x02: positions relative to the left
// margin, which may still move left when text lies left of it.
namespace
{
constexpr char kTabOpen = '\x01', kTabClose = '\x02';
}

TQRRTFExportFilter::TQRRTFExportFilter(const QString &targetFile) : TQRExportFilter(targetFile) {}

TQRRTFExportFilter::~TQRRTFExportFilter() = default;

void TQRRTFExportFilter::writeLine(const QByteArray &line)
{
    if (!m_out)
        return;
    const QByteArray b = line + "\r\n";
    if (m_out->write(b) != b.size())
        throw writeError(TargetFile, m_out.get());
}

void TQRRTFExportFilter::writeBody(const QByteArray &line)
{
    if (m_body)
        m_body->write(line + "\r\n");
}

int TQRRTFExportFilter::fontIndexOf(const QString &name)
{
    const QString key = name.toLower();
    if (const auto it = g_fontIndex.constFind(key); it != g_fontIndex.constEnd())
        return *it;
    if (const auto it = m_reportFontIndex.constFind(key); it != m_reportFontIndex.constEnd())
        return *it;
    if (name.isEmpty())
        return -1;
    // The report's own font joins the table, so the run can name it.
    const int index = int(g_fontNames.size()) + int(m_reportFonts.size());
    m_reportFonts << name;
    m_reportFontIndex.insert(key, index);
    return index;
}

QStringList TQRRTFExportFilter::FontTableNames() const
{
    QStringList names;
    for (const RtfFontName &f : g_fontNames)
        names << f.name;
    return names + m_reportFonts;
}

void TQRRTFExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    bool landscape = false;
    if (HostReport) {
        const double inch = 1440.0 / 254.0; // tenths of a millimetre to twips
        PaperLengthTwips = HostReport->paperLength() * inch;
        PaperWidthTwips = HostReport->paperWidth() * inch;
        MarginTop = HostReport->topMargin() * inch;
        MarginBottom = HostReport->bottomMargin() * inch;
        MarginLeft = HostReport->leftMargin() * inch;
        MarginRight = HostReport->rightMargin() * inch;
        landscape = HostReport->landscape();
    } else {
        MarginTop = MarginBottom = MarginLeft = MarginRight = 720;
        PaperLengthTwips = PaperWidthTwips = 0;
    }
    rebuildRtfFontNames();
    m_reportFonts.clear();
    m_reportFontIndex.clear();
    m_smallestTab = kSmallestTab;
    m_landscape = landscape;
    m_lastLandscape = landscape;
    m_pagesDone = 0;
    m_paragraphOpen = false;
    m_colours.assign(std::begin(kRtfColours), std::end(kRtfColours));

    openTargetFile(m_out, TargetFile);
    m_body = std::make_unique<Spool>();
    BreakPending = false;
    RowPitch = 254.0 / 72.0;
    // One row per point of the paper; a bogus length must not allocate without bound.
    RowCount = std::clamp(roundToInt(paperLength / RowPitch), 0, 1 << 20);
    // The header is written at the end, when the report's fonts are known.
    TQRExportFilter::BeginExport(paperWidth, paperLength, font);
}

void TQRRTFExportFilter::BeginPage()
{
    m_rows.clear();
    m_hasRows = true;
}

void TQRRTFExportFilter::PutText(double x, double y, const ExportFont &font, TColor, int alignment,
                                 const QString &text)
{
    Item item;
    item.X = x;
    item.Y = y;
    item.Text = text;
    item.Alignment = alignment;
    item.FontIndex = fontIndexOf(font.Name);
    item.Color = font.Color;
    item.Bold = font.Bold;
    item.Italic = font.Italic;
    item.Underline = font.Underline;
    item.StrikeOut = font.StrikeOut;
    item.HalfPoints = font.Size * 2;
    if (!m_hasRows || !std::isfinite(y) || !std::isfinite(x))
        return;
    // Rows below the paper of the report's first page belong to a taller page of the
    // same report: kept, up to a bound no page reaches.
    const double r = roundHalfEven(y / RowPitch);
    if (r < 0 || r >= double(1 << 20))
        return;
    // Appended here, put in order of X once per page: n log n in the texts of a row.
    m_rows[int(r)].push_back(std::move(item));
}

int TQRRTFExportFilter::colourIndex(TColor colour)
{
    for (int k = 1; k < int(m_colours.size()); ++k)
        if (m_colours[k] == colour)
            return k;
    m_colours.push_back(colour); // the report's own colour joins the table
    return int(m_colours.size()) - 1;
}

void TQRRTFExportFilter::CompletePage()
{
    if (!m_hasRows)
        return; // the call before the first page
    // Each page in its own size: a page turned the other way starts a section.
    QSizeF size = HostReport ? HostReport->currentPageSize() : QSizeF();
    const bool known = size.width() > 0 && size.height() > 0;
    const bool landscape = known ? size.width() > size.height() : m_landscape;
    QByteArray section;
    if (known && (m_pagesDone == 0 || landscape != m_lastLandscape)) {
        section = "\\sectd\\pgwsxn" + num(twipsOf(size.width() * kTwipsPerTenthMm)) + "\\pghsxn" +
                  num(twipsOf(size.height() * kTwipsPerTenthMm));
        if (landscape)
            section += "\\lndscpsxn";
    }
    // The page before ends here. A page break of its own would take a line of the
    // next page, so the next page's first paragraph starts a page (\pagebb) instead,
    // or the last paragraph ends the section when the page turns.
    const bool turn = BreakPending && !section.isEmpty();
    if (m_paragraphOpen)
        writeBody(turn ? "\\fs1\\sect" : "{\\fs1\\par}");
    else if (turn)
        writeBody("\\sect");
    m_paragraphOpen = false;
    if (!section.isEmpty())
        writeBody(section);
    const bool breakBefore = BreakPending && !turn;
    m_lastLandscape = landscape;
    ++m_pagesDone;
    BreakPending = true; // every page is a page of the document, also an empty one

    struct Row {
        std::vector<Item> *items;
        double top;
        int largest;
    };
    std::vector<Row> rows;
    for (auto &[index, items] : m_rows) {
        if (items.empty())
            continue;
        // Left to right by where each text begins on the page (a right-aligned text
        // ends at its X): n log n, also for texts that arrive right to left.
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return startOf(a) < startOf(b); });
        Row row{&items, items.front().Y, 0};
        for (const Item &item : items) {
            row.top = std::min(row.top, item.Y);
            row.largest = std::max(row.largest, item.HalfPoints);
        }
        rows.push_back(row);
    }
    // Each row is one line of an exact height at its own place on the page: the line
    // of the text's size, less when the next row comes sooner; the space before it
    // brings it down to the report's position. So a page never grows past its paper.
    const double pageLength = known ? size.height() * kTwipsPerTenthMm : PaperLengthTwips;
    // A millimetre short of the bottom margin: a line ending right on it may be moved
    // to a page of its own by the reader's rounding.
    const long long bottom = pageLength > 0 ? twipsOf(pageLength - MarginBottom) - 57 : 0;
    long long at = twipsOf(MarginTop);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        const long long top = twipsOf(row.top * kTwipsPerTenthMm);
        long long height = std::max(20LL, twipsOf(row.largest * 10 * 1.15));
        if (i + 1 < rows.size())
            height = std::clamp(twipsOf(rows[i + 1].top * kTwipsPerTenthMm) - top, 20LL, height);
        long long space = std::max(0LL, top - at);
        if (bottom > 0 && at + space + height > bottom)
            space = std::max(0LL, bottom - height - at);
        at += space + height;

        QByteArray paragraph = "\\pard\\plain";
        if (breakBefore && i == 0)
            paragraph += "\\pagebb";
        paragraph += "\\slmult0\\sl-" + num(height);
        if (space > 0)
            paragraph += "\\sb" + num(space);
        paragraph += "\\fs" + num(std::max(row.largest, 1));
        QByteArray runs;
        const std::vector<Item> &items = *row.items;
        long long previousEnd = LLONG_MIN;
        for (size_t k = 0; k < items.size(); ++k) {
            const Item &item = items[k];
            const long long tab = twipsOf(item.X * kTwipsPerTenthMm - MarginLeft) + 20LL;
            // Where the text ends, by half an em a character: a text reaching the next
            // stop would send the rest of the row one stop on, so it joins the text before.
            const long long width = twipsOf(widthOf(item));
            const long long end = item.Alignment == 1   ? tab
                                  : item.Alignment == 2 ? tab + width / 2
                                                        : tab + width;
            const bool joins = k > 0 && previousEnd + 20 >= tab;
            if (!joins) {
                m_smallestTab = std::min(m_smallestTab, tab);
                switch (item.Alignment) {
                case 0:
                    paragraph += "\\tql";
                    break;
                case 1:
                    paragraph += "\\tqr";
                    break;
                case 2:
                    paragraph += "\\tqc";
                    break;
                default:
                    break;
                }
                paragraph += "\\tx" + (kTabOpen + num(tab)) + kTabClose;
            }
            previousEnd = joins ? previousEnd + width + twipsOf(item.HalfPoints * 10 * 0.3) : end;

            // The run's font comes first, so the tab before the text has its size too.
            runs += "\\plain";
            if (item.FontIndex >= 0)
                runs += "\\f" + num(item.FontIndex);
            runs += "\\fs" + num(item.HalfPoints);
            if (item.Bold)
                runs += "\\b";
            if (item.Italic)
                runs += "\\i";
            if (item.Underline)
                runs += "\\ul";
            if (item.StrikeOut)
                runs += "\\strike";
            // White text stood on a background the document cannot carry: the
            // default colour keeps it readable. Black is the default.
            if (item.Color != kWhite && item.Color != 0)
                runs += "\\cf" + num(colourIndex(item.Color));
            // (A joined text: the control word's delimiter, then a blank that shows.)
            runs += joins ? QByteArray("  ") : QByteArray("\\tab ");
            // A tab inside the text is kept where it cannot move the row's other texts.
            runs += EscapeText(item.Text, k + 1 == items.size());
        }
        writeBody(paragraph);
        // The page's last paragraph stays open: the next page decides how it ends.
        if (i + 1 < rows.size())
            writeBody("{" + runs + "{\\fs1\\par}}");
        else
            writeBody("{" + runs + "}");
    }
    m_paragraphOpen = !rows.empty();
    if (rows.empty() && breakBefore) {
        // An empty page is a page of the document too.
        writeBody("\\pard\\plain\\pagebb\\slmult0\\sl-20\\fs2");
        m_paragraphOpen = true;
    }
    m_rows.clear();
}

void TQRRTFExportFilter::EndExport()
{
    if (m_out && m_body) {
        // Text left of the margin would need negative tab stops, which readers drop:
        // the left margin moves out to the leftmost text instead.
        const long long shift = std::max(0LL, kSmallestTab - m_smallestTab);
        const double marginLeft = std::max(0.0, MarginLeft - double(shift));

        QByteArray pre = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720";
        if (PaperLengthTwips > 0) {
            pre += "\\paperh" + num(roundToInt(PaperLengthTwips)) + "\\paperw" +
                   num(roundToInt(PaperWidthTwips)) + "\\psz" + num(HostReport ? HostReport->paperCode() : 1);
        }
        pre += "\\margl" + num(roundToInt(marginLeft)) + "\\margr" + num(roundToInt(MarginRight)) +
               "\\margt" + num(roundToInt(MarginTop)) + "\\margb" + num(roundToInt(MarginBottom));
        if (m_landscape)
            pre += "\\landscape";
        PreambleText = QString::fromLatin1(pre);

        // The installed families and the report's own fonts, all with the Cyrillic
        // character set, so that readers pick faces that have its letters.
        QByteArray fonts = "{\\fonttbl";
        int i = 0;
        for (const RtfFontName &f : g_fontNames)
            fonts += "{\\f" + num(i++) + kFamilyWords[f.family & 7] + "\\fcharset204 " +
                     fontTableName(f.name) + ";}";
        for (const QString &name : m_reportFonts)
            fonts += "{\\f" + num(i++) + kFamilyWords[familyCode(name) & 7] + "\\fcharset204 " +
                     fontTableName(name) + ";}";
        fonts += '}';
        FontsText = QString::fromLatin1(fonts);

        QByteArray colours = "{\\colortbl";
        for (TColor c : m_colours)
            colours += "\\red" + num(c & 0xFF) + "\\green" + num((c >> 8) & 0xFF) + "\\blue" +
                       num((c >> 16) & 0xFF) + ';';
        colours += '}';
        ColoursText = QString::fromLatin1(colours);
        LanguageText = QStringLiteral("\\deflang1033");

        writeLine(pre + fonts);
        writeLine(colours);
        writeLine(LanguageText.toLatin1());
        QByteArray out;
        m_body->replay([&](QByteArrayView line) {
            qsizetype at = 0;
            while (true) {
                const qsizetype open = line.indexOf(kTabOpen, at);
                if (open < 0) {
                    out += line.sliced(at);
                    break;
                }
                const qsizetype close = line.indexOf(kTabClose, open);
                out += line.sliced(at, open - at);
                out += num(line.sliced(open + 1, close - open - 1).toLongLong() + shift);
                at = close + 1;
            }
            if (out.size() >= (1 << 20)) {
                if (m_out->write(out) != out.size())
                    throw writeError(TargetFile, m_out.get());
                out.clear();
            }
        });
        if (m_out->write(out) != out.size())
            throw writeError(TargetFile, m_out.get());
        m_body.reset();
        // The last paragraph ends with the document: no empty paragraph after it
        // that could spill onto a page of its own.
        writeLine("}");
    }
    closeTargetFile(m_out, Cancelled);
    m_body.reset();
    m_rows.clear();
    m_hasRows = false;
    TQRExportFilter::EndExport();
}
