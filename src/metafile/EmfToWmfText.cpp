// EMF to WMF: text. The characters go out in the font's code page, the advances
// in output units.

#include "EmfToWmfConverter.h"

#include "platform/Cp1251.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

void Converter::text(EmfFields &f, bool wide)
{
    const quint32 size = f.size();
    if (size < 76)
        return;
    const qint64 e = 36; // the EMRTEXT
    const QPointF ref = pt(f.i32(e), f.i32(e + 4));
    const quint32 nChars = f.u32(e + 8), offString = f.u32(e + 12), options = f.u32(e + 16),
                  offDx = f.u32(e + 36);
    if (options & gdi::ETO_GLYPH_INDEX) // no characters to write
        return;
    const qint64 charBytes = qint64(nChars) * (wide ? 2 : 1);
    if (nChars > 100000 || offString > size || offString + charBytes > size)
        return;
    QByteArray bytes;
    const quint8 charset = haveSelFont ? quint8(selFont.logfont[23]) : 1;
    if (wide) {
        const QString s = emfdecode::readUtf16(f, offString, nChars);
        bytes = charset == 0 ? s.toLatin1() : cp1251::encode(s);
    } else {
        bytes = QByteArray(f.data() + offString, nChars);
    }
    QVector<double> dx;
    const bool pdy = options & gdi::ETO_PDY;
    const qint64 dxBytes = qint64(nChars) * (pdy ? 8 : 4);
    if (offDx && offDx + dxBytes <= size)
        for (quint32 i = 0; i < nChars; ++i)
            dx.append(f.i32(offDx + i * (pdy ? 8 : 4)));
    quint16 opts = quint16(options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED));
    const QRectF rect =
        QRectF(pt(f.i32(e + 20), f.i32(e + 24)), pt(f.i32(e + 28), f.i32(e + 32))).normalized();
    if (rect.isEmpty())
        opts = 0;
    // The byte string may be shorter than the UTF-16 one (surrogates become one '?').
    const int count = int(std::min<qsizetype>(bytes.size(), 32767));
    out.begin(META_EXTTEXTOUT).i16(c16(ref.y())).i16(c16(ref.x())).i16(qint16(count)).u16(opts);
    if (opts)
        out.i16(c16(rect.left())).i16(c16(rect.top())).i16(c16(rect.right())).i16(c16(rect.bottom()));
    out.raw(bytes.left(count));
    if (count % 2)
        out.u8(0);
    if (!dx.isEmpty() && count == int(nChars)) {
        // Positions along the baseline, rounded once, so rounding does not accumulate.
        const double s = xScale();
        double cum = 0;
        long prev = 0;
        for (int i = 0; i < count; ++i) {
            cum += dx[i];
            const long next = roundSafe(cum * s);
            out.i16(qint16(std::clamp<long>(next - prev, -32768, 32767)));
            prev = next;
        }
    }
    out.end();
}

} // namespace emftowmf
