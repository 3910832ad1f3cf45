/*
 * Writes the report's text grid as an HTML table. OpenOutput either opens the target file through
 * the base class or, given no file name, writes into an in-memory buffer that memoryOutput
 * returns; CloseOutput closes only a file it opened itself. WritePage walks the cells from CellAt
 * over RowCount by ColumnCount, escapes each text for the chosen encoding, and writes a cell's
 * font colour and size only where they differ from BaseFont.
 */
#include "ExportFilters.h"

#include "ReportNumber.h"

#include "platform/Cp1251.h"

#include <QBuffer>
#include <QSet>

#include <cmath>

QString TQRHTMLDocumentFilter::DescriptionText() const
{
    return QStringLiteral("HTML файл для WEB-опублиуования");
}
QString TQRHTMLDocumentFilter::DefaultExtension() const
{
    return QStringLiteral("HTM");
}
QString TQRHTMLDocumentFilter::DisplayName() const
{
    return QStringLiteral("HTML файл");
}

void TQRHTMLDocumentFilter::OpenOutput(const QString &fileName)
{
    if (!fileName.isEmpty()) {
        m_ownsStream = true;
        TQRAbstractExportFilter::OpenOutput(fileName);
    } else {
        m_ownsStream = false;
        // With no file name the stream is a buffer the filter does not own, so CloseOutput leaves
        // it open and memoryOutput can still read it.
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        OutStream = std::move(buffer);
    }
    // Browsers read the bytes right only when told the encoding.
    EmitLine(
        QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%1\">")
            .arg(Encoding == TextEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("windows-1251")));
}

void TQRHTMLDocumentFilter::CloseOutput()
{
    if (m_ownsStream)
        TQRAbstractExportFilter::CloseOutput();
}

QByteArray TQRHTMLDocumentFilter::memoryOutput() const
{
    // Only a buffer stream yields bytes; after file output the result is empty.
    if (auto *b = qobject_cast<QBuffer *>(OutStream.get()))
        return b->data();
    return QByteArray();
}

QString TQRHTMLDocumentFilter::HtmlColour(TColor colour)
{
    // TColor keeps red in the low byte, so the padded hex reads BBGGRR and its pairs are swapped
    // to RRGGBB: 0x0000FF gives "0000FF", then "FF0000".
    const QString hex = QString::number(colour, 16).toUpper().rightJustified(6, QLatin1Char('0'));
    return hex.mid(4, 2) + hex.mid(2, 2) + hex.mid(0, 2);
}

int TQRHTMLDocumentFilter::SizeClass(int points)
{
    // Classes run 0 to 5 up to 24 points, then jump to 7; 6 is never returned.
    if (points <= 8)
        return 0;
    if (points <= 10)
        return 1;
    if (points <= 12)
        return 2;
    if (points <= 14)
        return 3;
    if (points <= 18)
        return 4;
    if (points <= 24)
        return 5;
    return 7;
}

QString TQRHTMLDocumentFilter::RelativeSize(int size, int base)
{
    // Size 14 on base 10 gives 3 - 1 = "+2"; size 8 on base 12 gives 0 - 2 = "-2"; equal classes
    // give "+0".
    const int d = SizeClass(size) - SizeClass(base);
    return d >= 0 ? QStringLiteral("+%1").arg(d) : QString::number(d);
}

namespace
{
// Characters above 127 that code page 1251 has.
bool inCp1251(char32_t c)
{
    // Built once, from the bytes 128 to 255 that the code page maps to something other than
    // U+FFFD.
    static const QSet<char32_t> table = [] {
        QSet<char32_t> t;
        for (int b = 128; b < 256; ++b) {
            const QChar u = cp1251::toUnicode(static_cast<unsigned char>(b));
            if (u != QChar::ReplacementCharacter)
                t.insert(u.unicode());
        }
        return t;
    }();
    return c < 128 || table.contains(c);
}

// Relative luminance of a colour (0 black .. 1 white).
double luminance(TColor c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // Red comes from the low byte, blue from the high byte.
    return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
           0.0722 * channel((c >> 16) & 0xFF);
}

// Text in this colour can be read on that background (contrast ratio of 1.5 or more).
bool readableOn(TColor text, TColor background)
{
    const double a = luminance(text) + 0.05, b = luminance(background) + 0.05;
    // White on white gives a ratio of 1, so it is not readable; black on white gives 1.05 / 0.05 =
    // 21.
    return std::max(a, b) / std::min(a, b) >= 1.5;
}
} // namespace

// Markup escaped; in code page 1251 a character outside it is a numeric character
// reference, which every browser reads whatever the file's encoding.
static QString escapeHtml(const QString &raw, bool cp1251Only)
{
    const QString text = exportableText(raw); // before any reference could name a control
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (cp1251Only && ch.unicode() >= 128) {
            char32_t c = ch.unicode();
            // A surrogate pair becomes one code point so the reference names the whole character;
            // exportableText has already replaced any lone surrogate.
            if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(ch, text[++i]);
            if (!inCp1251(c)) {
                out += QStringLiteral("&#%1;").arg(quint32(c));
                continue;
            }
        }
        // What reaches here is ASCII or a character the code page has, or any character in UTF-8;
        // only the markup characters are escaped.
        switch (ch.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

void TQRHTMLDocumentFilter::WritePage()
{
    Emit(QStringLiteral("<TABLE WIDTH=100% CELLPADDING=2 BORDER=0>"));
    // Rows and columns count from 1; an empty cell still gets an empty TD, so the columns line up.
    for (int r = 1; r <= RowCount; ++r) {
        QString row = QStringLiteral("<TR>");
        for (int c = 1; c <= ColumnCount; ++c) {
            const TTextEntry *e = CellAt(c, r);
            QString t = e ? escapeHtml(e->Text, Encoding == TextEncoding::Cp1251) : QString();
            // The text's own background goes with it; without one the page is white, and
            // a colour that cannot be read on white (white on a band) is not written.
            const bool filled = e && e->Background != 0xFFFFFF;
            if (!t.isEmpty()) {
                QString a;
                // The colour is kept only when it differs from the base font and stays readable on
                // the cell's own background.
                if (e->Font.Color != BaseFont.Color && readableOn(e->Font.Color, e->Background))
                    a = QStringLiteral("COLOR=\"#") + HtmlColour(e->Font.Color) + QLatin1Char('"');
                if (e->Font.Size != BaseFont.Size)
                    a += QStringLiteral(" SIZE=") + RelativeSize(e->Font.Size, BaseFont.Size);
                if (!a.isEmpty())
                    t = QStringLiteral("<FONT ") + a + QLatin1Char('>') + t + QStringLiteral("</FONT>");
            }
            // A number keeps its thousands groups on one line.
            const bool number = e && parseReportNumber(e->Text, nullptr);
            QString cell = QStringLiteral("<TD");
            // Only a cell with text is painted; an empty cell keeps the page's background.
            if (filled && !t.isEmpty())
                cell += QStringLiteral(" BGCOLOR=\"#") + HtmlColour(e->Background) + QLatin1Char('"');
            if (number)
                cell += QStringLiteral(" NOWRAP");
            row += cell + QLatin1Char('>') + t + QStringLiteral("</TD>");
        }
        EmitLine(row + QStringLiteral("</TR>"));
    }
    Emit(QStringLiteral("</TABLE>"));
}
