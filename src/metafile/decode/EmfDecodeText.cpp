/*
 * Plays the text records. ExtTextOut and PolyTextOut hand each EMRTEXT to playEmrText inside the
 * record's graphics mode. SmallTextOut decodes its inline characters here and calls textOut,
 * keeping the raw character bytes in a TextRecord.
 */
#include "decode/EmfDecode.h"
#include "text/CharsetText.h"
#include "text/FontResolver.h"

#include <cmath>

namespace emfdecode
{

bool decodeText(const EmfReader::Record &rec, EmfFields &f, GdiOperations &ops)
{
    using namespace gdi;
    switch (rec.type) {
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: {
        const quint32 mode = f.u32(emr::TextOut::iGraphicsMode);
        // The text record carries the graphics mode it was written in (EMF has no
        // record of its own for it): it decides whether the world transform turns glyphs.
        ops.inGraphicsMode(int(mode),
                           [&] { playEmrText(f, emr::TextOut::emrtext, rec.type == EMR_EXTTEXTOUTW, ops); });
        break;
    }
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
        const quint32 mode = f.u32(emr::TextOut::iGraphicsMode), count = f.u32(emr::TextOut::cStrings);
        // Every EMRTEXT header must fit before any is played; the loop also stops once a read
        // fails.
        if (!f.has(emr::TextOut::aemrtext, qint64(count) * emr::EmrText::size))
            break;
        ops.inGraphicsMode(int(mode), [&] {
            for (quint32 i = 0; i < count && f.ok(); ++i)
                playEmrText(f, emr::TextOut::aemrtext + qint64(i) * emr::EmrText::size,
                            rec.type == EMR_POLYTEXTOUTW, ops);
        });
        break;
    }
    case EMR_SMALLTEXTOUT: {
        const QPointF ref = f.point(emr::SmallTextOut::x);
        const quint32 n = f.u32(emr::SmallTextOut::cChars), options = f.u32(emr::SmallTextOut::fuOptions);
        // Character counts above one million are dropped to bound the work.
        if (n > 1000000)
            break;
        QRectF rect;
        qint64 off = emr::SmallTextOut::textNoClip;
        // Without ETO_NO_RECT a clip rectangle is present, and the text starts after it.
        if (!(options & ETO_NO_RECT)) {
            rect = f.rect(emr::SmallTextOut::rclClip);
            off = emr::SmallTextOut::text;
        }
        const bool small = options & 0x200; // ETO_SMALL_CHARS
        QString text;
        TextRecord written{!small, {}, {}};
        if (small) {
            // 8-bit characters are decoded by ops.decodeText, and only when all n bytes are in the
            // record.
            if (f.has(off, n)) {
                written.chars = QByteArrayView(f.data() + off, qsizetype(n));
                text = ops.decodeText(written.chars.toByteArray());
            }
        } else {
            // Wide characters go through symbolText with the symbol font of the current DC font.
            text = symbolText(readUtf16(f, off, n), fontmap::symbolFontOf(ops.dc().font), ops.dc().font.face);
            if (f.ok())
                written.chars = QByteArrayView(f.data() + off, qsizetype(n) * 2);
        }
        if (f.ok())
            ops.textOut(ref, text, options & ~0x200u, rect, {}, written);
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace emfdecode
