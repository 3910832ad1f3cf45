// EMF to WMF: text. The characters go out in the font's code page, the advances
// in output units.

#include "write/WmfWriter.h"

#include "read/LittleEndian.h"
#include "text/CharsetText.h"

#include <QtEndian>

using enum wmf::Function;

namespace emftowmf
{

void WmfWriter::textOut(const QPointF &reference, const QString &, quint32 options, const QRectF &ltrbRect,
                        const QVector<double> &, const TextRecord &record)
{
    if (options & gdi::ETO_GLYPH_INDEX) // no characters to write
        return;
    const QPointF anchor = pt(reference);
    const qsizetype nChars = record.chars.size() / (record.wide ? 2 : 1);
    QByteArray bytes;
    const int charset = haveSelFont ? selFont.font.charset : 1;
    if (record.wide) {
        QString s(nChars, Qt::Uninitialized);
        for (qsizetype i = 0; i < nChars; ++i)
            s[i] = QChar(le::u16(record.chars.data() + 2 * i));
        int lost = 0;
        if (haveSelFont && symbolFont(selFont.font.face, charset) != SymbolFont::None) {
            // A symbol font's codes (U+F0xx as Windows writes them, or U+00xx) are its bytes.
            for (const QChar c : s) {
                const char16_t u = c.unicode();
                const bool code = (u >= 0xF000 && u <= 0xF0FF) || u <= 0xFF;
                lost += !code;
                bytes.append(char(u >= 0xF000 && u <= 0xF0FF ? u - 0xF000 : code ? u : '?'));
            }
        } else {
            bytes = encodeCharsetText(s, charset, &lost);
        }
        if (lost > 0)
            warnOnce(
                QStringLiteral("%1 characters of a text have no code in its font's code page (charset %2) "
                               "and went out as '?'")
                    .arg(lost)
                    .arg(charset));
    } else {
        bytes = record.chars.toByteArray();
    }
    // The advances along x as written (with ETO_PDY every other one is a y).
    QVector<double> dx;
    const int per = (options & gdi::ETO_PDY) ? 2 : 1;
    for (qsizetype i = 0; i < record.rawDx.size(); i += per)
        dx.append(record.rawDx[i]);
    quint16 opts = quint16(options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED));
    const QRectF rect = QRectF(pt(ltrbRect.topLeft()), pt(ltrbRect.bottomRight())).normalized();
    if (rect.isEmpty())
        opts = 0;
    // Positions along the baseline, rounded once, so rounding does not accumulate. The
    // byte string may be shorter than the UTF-16 one (surrogates become one '?'): then
    // the advances do not match the characters and are left out.
    QVector<qint16> advances;
    double width = 0; // output units
    if (!dx.isEmpty() && bytes.size() == nChars) {
        const double s = xScale();
        double cum = 0;
        long prev = 0;
        advances.reserve(bytes.size());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            cum += dx[i];
            const long next = roundSafe(cum * s);
            advances.append(qint16(std::clamp<long>(next - prev, -32768, 32767)));
            width += advances.last();
            prev = next;
        }
    }
    auto textRecord = [&](const QPointF &at, qsizetype from, qsizetype count, quint16 o) {
        out.begin(META_EXTTEXTOUT).i16(c16(at.y())).i16(c16(at.x())).i16(qint16(count)).u16(o);
        if (o)
            out.i16(c16(rect.left())).i16(c16(rect.top())).i16(c16(rect.right())).i16(c16(rect.bottom()));
        out.raw(bytes.mid(from, count));
        if (count % 2)
            out.u8(0);
        for (qsizetype i = from; i < from + count && !advances.isEmpty(); ++i)
            out.i16(advances[i]);
        out.end();
    };
    constexpr qsizetype MaxChars = 32767; // a WMF text record counts its characters in 16 bits
    if (bytes.size() <= MaxChars) {
        textRecord(anchor, 0, bytes.size(), opts);
        return;
    }
    // Longer text goes out in several records that continue from the current position
    // (TA_UPDATECP), as GDI moves it by each record's advances; the position the page
    // had is put back after. Centred text has no position to continue from: it starts half
    // its width back when its advances are known.
    quint32 align = textAlign;
    QPointF start = anchor;
    if ((align & gdi::TA_CENTER) == gdi::TA_CENTER) {
        if (advances.isEmpty()) {
            warnOnce(
                QStringLiteral("a centred text of %1 characters was cut to %2 (a Windows metafile record "
                               "holds no more)")
                    .arg(bytes.size())
                    .arg(MaxChars));
            textRecord(anchor, 0, MaxChars, opts);
            return;
        }
        const double a = haveSelFont ? selFont.font.escapement * M_PI / 1800 : 0;
        start = anchor - QPointF(std::cos(a), -std::sin(a)) * (width / 2);
        align &= ~gdi::TA_CENTER;
    }
    const bool fromCurrent = align & gdi::TA_UPDATECP;
    out.begin(META_SETTEXTALIGN).u16(quint16(align | gdi::TA_UPDATECP)).u16(0).end();
    if (!fromCurrent)
        out.begin(META_MOVETO).i16(c16(start.y())).i16(c16(start.x())).end();
    const bool rightToLeft =
        (align & gdi::TA_CENTER) == gdi::TA_RIGHT; // each piece ends where the last began
    const qsizetype pieces = (bytes.size() + MaxChars - 1) / MaxChars;
    for (qsizetype k = 0; k < pieces; ++k) {
        const qsizetype piece = rightToLeft ? pieces - 1 - k : k;
        const qsizetype from = piece * MaxChars;
        textRecord(start, from, std::min(MaxChars, bytes.size() - from),
                   k == 0 ? opts : quint16(opts & ~gdi::ETO_OPAQUE));
    }
    out.begin(META_SETTEXTALIGN).u16(quint16(textAlign)).u16(0).end();
    if (!fromCurrent)
        out.begin(META_MOVETO).i16(c16(curPos.y())).i16(c16(curPos.x())).end();
}

} // namespace emftowmf
