#include "export/ExportFiles.h"
#include "export/ExportFilters.h"
#include "export/ExportRounding.h"

#include "platform/Cp1251.h"
#include "platform/Errors.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>

namespace {
const char *const kFamilyWords[8] = {"\\fnil",   "\\froman", "\\fswiss", "\\fmodern",
                                     "\\fscript", "\\fdecor", "\\ftech",  "\\fbidi"};

const TColor kRtfColours[18] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xC0C0C0, 0x808080, 0xFFFFFF};

constexpr int kSpacingAllowance = 50;   // twips
constexpr double kTwipsPerTenthMm = 1440.0 / 254.0;
constexpr double kTenthMmPerTwip = 254.0 / 1440.0;

// Per thread: qrpconv exports several files at once, each rebuilding the table.
thread_local std::vector<RtfFontName> g_fontNames;
thread_local QHash<QString, int> g_fontIndex;   // lower-case name -> first index

// Family code of an installed family, as the font's pitch-and-family byte would give it.
int familyCode(const QString &family)
{
    const QString f = family.toLower();
    if (QFontDatabase::isFixedPitch(family) || f.contains(QLatin1String("mono"))
        || f.contains(QLatin1String("courier")))
        return 3;
    if (f.contains(QLatin1String("symbol")) || f.contains(QLatin1String("dingbat"))
        || f.contains(QLatin1String("wingding")) || f.contains(QLatin1String("emoji")))
        return 5;
    if (f.contains(QLatin1String("script")) || f.contains(QLatin1String("chancery")))
        return 4;
    if (f.contains(QLatin1String("sans")) || f.contains(QLatin1String("arial"))
        || f.contains(QLatin1String("helvet")) || f.contains(QLatin1String("verdana"))
        || f.contains(QLatin1String("tahoma")))
        return 2;
    if (f.contains(QLatin1String("serif")) || f.contains(QLatin1String("roman"))
        || f.contains(QLatin1String("times")) || f.contains(QLatin1String("georgia")))
        return 1;
    return 0;
}

QByteArray num(long long v) { return QByteArray::number(v); }
} // namespace

void rebuildRtfFontNames()
{
    g_fontNames.clear();
    for (const QString &family : QFontDatabase::families()) {
        if (!g_fontNames.empty()
            && g_fontNames.back().name.compare(family, Qt::CaseInsensitive) == 0)
            continue;
        g_fontNames.push_back({family, familyCode(family)});
    }
    std::stable_sort(g_fontNames.begin(), g_fontNames.end(),
                     [](const RtfFontName &a, const RtfFontName &b) {
                         return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                     });
    g_fontIndex.clear();
    for (int i = 0; i < int(g_fontNames.size()); ++i) {
        const QString key = g_fontNames[i].name.toLower();
        if (!g_fontIndex.contains(key))
            g_fontIndex.insert(key, i);
    }
}

const std::vector<RtfFontName> &rtfFontNames() { return g_fontNames; }

QString TQRRTFExportFilter::DescriptionText() const { return QStringLiteral("RTF Export filter"); }
QString TQRRTFExportFilter::DefaultExtension() const { return QStringLiteral("RTF"); }
QString TQRRTFExportFilter::DisplayName() const { return QStringLiteral("RTF File"); }

TQRRTFExportFilter::~TQRRTFExportFilter() = default;

QString TQRRTFExportFilter::ColourCode(TColor colour)
{
    for (int k = 1; k < 18; ++k)
        if (kRtfColours[k] == colour)
            return QStringLiteral("\\cf%1 ").arg(k);
    return QString();
}

QByteArray TQRRTFExportFilter::EscapeText(const QString &text)
{
    const QByteArray bytes = cp1251::encode(text);
    QByteArray out;
    out.reserve(bytes.size() + 8);
    static const char hex[] = "0123456789abcdef";
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c > 127) {
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

void TQRRTFExportFilter::writeLine(const QByteArray &line)
{
    if (!m_out)
        return;
    const QByteArray b = line + "\r\n";
    if (m_out->write(b) != b.size())
        throw writeError(TargetFile);
}

void TQRRTFExportFilter::BeginExport(int paperWidth, int paperLength, const ExportFont &font)
{
    bool landscape = false;
    if (HostReport) {
        const double inch = 1440.0 / 254.0;   // tenths of a millimetre to twips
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

    openTargetFile(m_out, TargetFile);
    BreakPending = false;
    RowPitch = 254.0 / 72.0;
    // One row per point of the paper; a bogus length must not allocate without bound.
    RowCount = std::clamp(roundToInt(paperLength / RowPitch), 0, 1 << 20);

    // The code page is named so that word processors read the \'xx bytes as Cyrillic.
    QByteArray pre = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deftab720";
    if (PaperLengthTwips > 0) {
        pre += "\\paperh" + num(roundToInt(PaperLengthTwips)) + "\\paperw"
               + num(roundToInt(PaperWidthTwips)) + "\\psz" + num(HostReport ? HostReport->paperCode() : 1);
    }
    pre += "\\margl" + num(roundToInt(MarginLeft)) + "\\margr" + num(roundToInt(MarginRight))
           + "\\margt" + num(roundToInt(MarginTop)) + "\\margb" + num(roundToInt(MarginBottom));
    if (landscape)
        pre += "\\landscape";
    PreambleText = QString::fromLatin1(pre);

    QByteArray fonts = "{\\fonttbl";
    for (int i = 0; i < int(g_fontNames.size()); ++i)
        fonts += "{\\f" + num(i) + kFamilyWords[g_fontNames[i].family & 7] + ' '
                 + EscapeText(g_fontNames[i].name) + ";}";
    fonts += '}';
    FontsText = QString::fromLatin1(fonts);

    QByteArray colours = "{\\colortbl";
    for (TColor c : kRtfColours)
        colours += "\\red" + num(c & 0xFF) + "\\green" + num((c >> 8) & 0xFF) + "\\blue"
                   + num((c >> 16) & 0xFF) + ';';
    colours += '}';
    ColoursText = QString::fromLatin1(colours);
    LanguageText = QStringLiteral("\\deflang1033");

    writeLine(pre + fonts);
    writeLine(colours);
    writeLine(LanguageText.toLatin1());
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
    const auto it = g_fontIndex.constFind(font.Name.toLower());
    item.FontIndex = it == g_fontIndex.constEnd() ? -1 : *it;
    item.Color = font.Color;
    item.Bold = font.Bold;
    item.Italic = font.Italic;
    item.Underline = font.Underline;
    item.StrikeOut = font.StrikeOut;
    item.HalfPoints = font.Size * 2;
    if (!m_hasRows || !std::isfinite(y))
        return;
    const double r = roundHalfEven(y / RowPitch);
    if (r < 0 || r >= double(m_rows.size()))
        return;
    std::vector<Item> &row = m_rows[size_t(r)];
    const auto pos = std::upper_bound(row.begin(), row.end(), x,
                                      [](double v, const Item &i) { return v < i.X; });
    row.insert(pos, std::move(item));
}

void TQRRTFExportFilter::CompletePage()
{
    if (BreakPending)
        writeLine("{\\page }");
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
                const long long space = roundToInt((item.Y - lastY) * kTwipsPerTenthMm)
                                        - largest * 10LL - kSpacingAllowance;
                if (space > 0)
                    paragraph += "\\sb" + num(space);
            }
            largest = std::max(largest, item.HalfPoints);
            lastY = std::max(lastY, item.Y);
            const long long tab = roundToInt(item.X * kTwipsPerTenthMm - MarginLeft) + 20LL;
            switch (item.Alignment) {
            case 0: paragraph += "\\tql"; break;
            case 1: paragraph += "\\tqr"; break;
            case 2: paragraph += "\\tqc"; break;
            default: break;
            }
            paragraph += "\\tx" + num(tab);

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
            runs += ColourCode(item.Color).toLatin1();
            runs += ' ';
            runs += EscapeText(item.Text);
        }
        writeLine(paragraph);
        writeLine("{\\plain" + runs + "{\\fs1\\par}}");
        BreakPending = true;
    }
}

void TQRRTFExportFilter::EndExport()
{
    writeLine("\\par }");
    closeTargetFile(m_out, TargetFile);
    m_rows.clear();
    m_hasRows = false;
    TQRExportFilter::EndExport();
}
