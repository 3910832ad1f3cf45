// EMF to WMF, operation by operation: the EMF decoders read the page's records and call the
// WMF writer's operations. Every EMF coordinate goes through the page's full mapping (world
// transform, then window/viewport) into reference-device pixels, and the WMF says everything
// in those pixels. That is how the platform's converter works, and it turns what a WMF cannot
// express (world transforms, mapping-mode changes, Béziers, paths) into plain geometry.
// The operations live in EmfToWmf*.cpp, one file per section.

#include "metafile/EmfToWmf.h"
#include "decode/EmfInterpreter.h"
#include "write/WmfWriter.h"

using enum wmf::Function;

namespace emftowmf
{

QByteArray WmfWriter::run()
{
    startPage();
    interpretEmfRecords(mf.bytes(), *this);
    return finish();
}

void WmfWriter::startPage()
{
    const QSize refPx = mf.referencePixels(), refMm = mf.referenceMillimeters();
    if (refPx.width() > 0 && refPx.height() > 0 && refMm.width() > 0 && refMm.height() > 0)
        ref = {QSizeF(refPx), QSizeF(refMm)};
    const double pxPerMmX = ref.pixels.width() / ref.millimeters.width();
    const double pxPerMmY = ref.pixels.height() / ref.millimeters.height();
    const QRect frame = mf.frame();
    const QRectF framePx(QPointF(frame.left() * pxPerMmX / 100, frame.top() * pxPerMmY / 100),
                         QPointF(frame.right() * pxPerMmX / 100, frame.bottom() * pxPerMmY / 100));
    outOrigin = QPointF(std::round(framePx.left()), std::round(framePx.top()));
    const double big = std::max(std::abs(framePx.width()), std::abs(framePx.height()));
    outScale = big > 30000 ? 30000 / big : 1;
    extX = std::max(1, int(roundSafe(std::abs(framePx.width()) * outScale)));
    extY = std::max(1, int(roundSafe(std::abs(framePx.height()) * outScale)));
    updateFull();

    out.begin(META_SETMAPMODE).u16(gdi::MM_ANISOTROPIC).end();
    out.begin(META_SETWINDOWORG).i16(0).i16(0).end();
    out.begin(META_SETWINDOWEXT).i16(c16(extY)).i16(c16(extX)).end();
}

QByteArray WmfWriter::finish()
{
    // Leave no object of ours behind.
    for (int i = 0; i < table.size(); ++i)
        if (table[i])
            deleteSlot(i);
    out.begin(META_EOF).end();

    // Placeable header, then the header (9 words) and the records.
    // Bounding box: the records' window, with as many of its units per inch as the
    // frame gives them, so that readers which map the box onto the picture agree
    // with the records (the page in pixels at about 96 per inch).
    const QRect frame = mf.frame();
    const double fw = std::abs(double(frame.right()) - frame.left());
    const int inch = fw > 0 ? int(std::clamp<long>(roundSafe(extX * 2540.0 / fw), 1, 32767)) : 96;
    FieldWriter placeable;
    placeable.u32(Metafile::PlaceableKey).u16(0).i16(0).i16(0).i16(c16(extX)).i16(c16(extY));
    placeable.u16(quint16(inch)).u32(0);
    placeable.u16(Metafile::placeableChecksum(placeable.bytes().constData()));

    FieldWriter header;
    header.u16(1).u16(9).u16(0x0300).u32(quint32(9 + out.bytes().size() / 2));
    header.u16(std::max<quint16>(peakSlots, 1)).u32(out.maxRecord()).u16(0);
    return placeable.bytes() + header.bytes() + out.bytes();
}

} // namespace emftowmf

QByteArray emfToPlaceableWmf(const Metafile &emf, QStringList *warnings)
{
    if (emf.isNull())
        throw EInvalidMetafile("Invalid metafile: no page to convert");
    if (!emf.enhanced())
        return emf.bytes();
    emftowmf::WmfWriter c(emf);
    QByteArray wmf = c.run();
    if (warnings)
        *warnings += c.warnings;
    return wmf;
}
