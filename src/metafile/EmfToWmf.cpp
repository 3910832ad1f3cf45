// EMF to WMF, record by record. Every EMF coordinate goes through the page's
// full mapping (world transform, then window/viewport) into reference-device
// pixels, and the WMF says everything in those pixels. That is how the
// platform's converter works, and it turns what a WMF cannot express (world
// transforms, mapping-mode changes, Béziers, paths) into plain geometry.
// The record handlers live in EmfToWmf*.cpp, one file per section.

#include "EmfToWmf.h"
#include "EmfToWmfConverter.h"

using enum emf::RecordType;
using enum wmf::Function;

namespace emftowmf
{

QByteArray Converter::run()
{
    startPage();
    qint64 off = 0;
    while (off + 8 <= n) {
        const quint32 type = rd32(off), size = rd32(off + 4);
        if (size < 8 || off + size > n)
            break;
        if (type == EMR_EOF)
            break;
        record({type, off, size, off + size});
        off += size;
    }
    return finish();
}

void Converter::startPage()
{
    const QByteArray &bytes = mf.bytes();
    p = bytes.constData();
    n = bytes.size();
    const QSize refPx = mf.referencePixels(), refMm = mf.referenceMillimeters();
    if (refPx.width() > 0 && refPx.height() > 0 && refMm.width() > 0 && refMm.height() > 0)
        pxPerMmX = double(refPx.width()) / refMm.width(), pxPerMmY = double(refPx.height()) / refMm.height();
    const QRect frame = mf.frame();
    const QRectF framePx(QPointF(frame.left() * pxPerMmX / 100, frame.top() * pxPerMmY / 100),
                         QPointF(frame.right() * pxPerMmX / 100, frame.bottom() * pxPerMmY / 100));
    outOrigin = QPointF(std::round(framePx.left()), std::round(framePx.top()));
    const double big = std::max(std::abs(framePx.width()), std::abs(framePx.height()));
    outScale = big > 30000 ? 30000 / big : 1;
    extX = std::max(1, int(roundSafe(std::abs(framePx.width()) * outScale)));
    extY = std::max(1, int(roundSafe(std::abs(framePx.height()) * outScale)));
    updateFull();

    out.begin(META_SETMAPMODE).u16(8).end(); // MM_ANISOTROPIC
    out.begin(META_SETWINDOWORG).i16(0).i16(0).end();
    out.begin(META_SETWINDOWEXT).i16(c16(extY)).i16(c16(extX)).end();
}

// Each section handler takes the records it knows and says so.
void Converter::record(const Record &r)
{
    if (mappingRecord(r) || stateRecord(r) || objectRecord(r) || drawingRecord(r) || clipRecord(r))
        return;
    switch (r.type) {
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        text(r.at, r.size, r.type == EMR_EXTTEXTOUTW);
        break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
        bitmap(r.type, r.at, r.size);
        break;
    default:
        break; // comments, colour management, palettes, EMF+ and the rest: nothing to draw
    }
}

QByteArray Converter::finish()
{
    // Leave no object of ours behind.
    for (int i = 0; i < table.size(); ++i)
        if (table[i])
            deleteSlot(i);
    out.begin(META_EOF).end();

    // Header: 9 words, then the records; placeable header before it.
    QByteArray wmf;
    auto put16 = [&wmf](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wmf.append(b, 2);
    };
    auto put32 = [&wmf](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wmf.append(b, 4);
    };
    const quint32 sizeWords = quint32(9 + out.bytes().size() / 2);
    put16(1);
    put16(9);
    put16(0x0300);
    put32(sizeWords);
    put16(std::max<quint16>(peakSlots, 1));
    put32(out.maxRecord());
    put16(0);
    wmf += out.bytes();

    QByteArray h(Metafile::PlaceableHeaderSize, '\0');
    qToLittleEndian<quint32>(Metafile::PlaceableKey, h.data());
    // Bounding box: the records' window, with as many of its units per inch as the
    // frame gives them, so that readers which map the box onto the picture agree
    // with the records (the page in pixels at about 96 per inch).
    const QRect frame = mf.frame();
    const double fw = std::abs(double(frame.right()) - frame.left());
    const int inch = fw > 0 ? int(std::clamp<long>(roundSafe(extX * 2540.0 / fw), 1, 32767)) : 96;
    qToLittleEndian<qint16>(0, h.data() + 6);
    qToLittleEndian<qint16>(0, h.data() + 8);
    qToLittleEndian<qint16>(c16(extX), h.data() + 10);
    qToLittleEndian<qint16>(c16(extY), h.data() + 12);
    qToLittleEndian<quint16>(quint16(inch), h.data() + 14);
    qToLittleEndian<quint16>(Metafile::placeableChecksum(h.constData()), h.data() + 20);
    return h + wmf;
}

} // namespace emftowmf

QByteArray emfToPlaceableWmf(const Metafile &emf)
{
    if (emf.isNull())
        throw EInvalidMetafile("Invalid metafile: no page to convert");
    if (!emf.enhanced())
        return emf.bytes();
    return emftowmf::Converter(emf).run();
}
