#include "ExportFiles.h"
#include "ExportFilters.h"
#include "ExportRounding.h"

#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <QFontDatabase>
#include <QHash>
#include <QTemporaryFile>

#include <algorithm>

namespace
{
const char *const kFamilyWords[8] = {"\\fnil",    "\\froman", "\\fswiss", "\\fmodern",
                                     "\\fscript", "\\fdecor", "\\ftech",  "\\fbidi"};

const TColor kRtfColours[18] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xC0C0C0, 0x808080, 0xFFFFFF};

constexpr int kSpacingAllowance = 50; // twips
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
    for (const QString &family : QFontDatabase::families()) {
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

QByteArray TQRRTFExportFilter::EscapeText(const QString &text)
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
            throw writeError(m_file->fileName());
        while (!m_file->atEnd()) {
            const QByteArray line = m_file->readLine();
            if (line.isEmpty() && m_file->error() != QFileDevice::NoError)
                throw writeError(m_file->fileName());
            sink(QByteArrayView(line));
        }
    }

private:
    static constexpr qsizetype kMemoryLimit = 16 << 20;
    void put(const QByteArray &bytes)
    {
        if (m_file->write(bytes) != bytes.size())
            throw writeError(m_file->fileName());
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
        throw writeError(TargetFile);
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
    m_smallestTab = 0;
    m_landscape = landscape;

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
    m_rows.assign(size_t(RowCount), {});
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
    const double r = roundHalfEven(y / RowPitch);
    if (r < 0 || r >= double(m_rows.size()))
        return;
    std::vector<Item> &row = m_rows[size_t(r)];
    const auto pos =
        std::upper_bound(row.begin(), row.end(), x, [](double v, const Item &i) { return v < i.X; });
    row.insert(pos, std::move(item));
}

void TQRRTFExportFilter::CompletePage()
{
    if (BreakPending)
        writeBody("{\\page }");
    if (!m_hasRows)
        return;
    double lastY = MarginTop * kTenthMmPerTwip;
    int largest = 0;
    for (const std::vector<Item> &row : m_rows) {
        if (row.empty())
            continue;
        QByteArray paragraph, runs;
        for (const Item &item : row) {
            if (paragraph.isEmpty()) {
                paragraph = "\\pard\\plain";
                const long long space =
                    roundToInt((item.Y - lastY) * kTwipsPerTenthMm) - largest * 10LL - kSpacingAllowance;
                if (space > 0)
                    paragraph += "\\sb" + num(space);
            }
            largest = std::max(largest, item.HalfPoints);
            lastY = std::max(lastY, item.Y);
            const long long tab = roundToInt(item.X * kTwipsPerTenthMm - MarginLeft) + 20LL;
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

            runs += "\\tab\\plain";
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
            // default colour keeps it readable.
            if (item.Color != kWhite)
                runs += ColourCode(item.Color).toLatin1();
            runs += ' ';
            runs += EscapeText(item.Text);
        }
        writeBody(paragraph);
        writeBody("{\\plain" + runs + "{\\fs1\\par}}");
        BreakPending = true;
    }
}

void TQRRTFExportFilter::EndExport()
{
    if (m_out && m_body) {
        // Text left of the margin would need negative tab stops, which readers drop:
        // the left margin moves out to the leftmost text instead.
        const long long shift = -m_smallestTab;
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
        for (TColor c : kRtfColours)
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
                    throw writeError(TargetFile);
                out.clear();
            }
        });
        if (m_out->write(out) != out.size())
            throw writeError(TargetFile);
        m_body.reset();
        writeLine("\\par }");
    }
    closeTargetFile(m_out, Cancelled);
    m_body.reset();
    m_rows.clear();
    m_hasRows = false;
    TQRExportFilter::EndExport();
}
