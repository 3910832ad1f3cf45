#include "ExportFilters.h"

#include "ReportNumber.h"

#include <QBuffer>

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
    if (auto *b = qobject_cast<QBuffer *>(OutStream.get()))
        return b->data();
    return QByteArray();
}

QString TQRHTMLDocumentFilter::HtmlColour(TColor colour)
{
    const QString hex = QString::number(colour, 16).toUpper().rightJustified(6, QLatin1Char('0'));
    return hex.mid(4, 2) + hex.mid(2, 2) + hex.mid(0, 2);
}

int TQRHTMLDocumentFilter::SizeClass(int points)
{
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
    const int d = SizeClass(size) - SizeClass(base);
    return d >= 0 ? QStringLiteral("+%1").arg(d) : QString::number(d);
}

static QString escapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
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
    for (int r = 1; r <= RowCount; ++r) {
        QString row = QStringLiteral("<TR>");
        for (int c = 1; c <= ColumnCount; ++c) {
            const TTextEntry *e = CellAt(c, r);
            QString t = e ? escapeHtml(e->Text) : QString();
            if (!t.isEmpty()) {
                QString a;
                if (e->Font.Color != BaseFont.Color)
                    a = QStringLiteral("COLOR=\"#") + HtmlColour(e->Font.Color) + QLatin1Char('"');
                if (e->Font.Size != BaseFont.Size)
                    a += QStringLiteral(" SIZE=") + RelativeSize(e->Font.Size, BaseFont.Size);
                if (!a.isEmpty())
                    t = QStringLiteral("<FONT ") + a + QLatin1Char('>') + t + QStringLiteral("</FONT>");
            }
            // A number keeps its thousands groups on one line.
            const bool number = e && parseReportNumber(e->Text, nullptr);
            row += (number ? QStringLiteral("<TD NOWRAP>") : QStringLiteral("<TD>")) + t +
                   QStringLiteral("</TD>");
        }
        EmitLine(row + QStringLiteral("</TR>"));
    }
    Emit(QStringLiteral("</TABLE>"));
}
