// Collects the text of arbitrary bytes as a page (EMF or placeable WMF), as every export
// and `qrpconv text` do: no pixels are drawn, so nothing may be decoded or rasterized.
#include "FuzzCommon.h"

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initApp();
    QByteArray bytes = fuzz::bytesOf(data, size);
    // Mend a placeable header's checksum so that mutations reach the records.
    if (bytes.size() >= Metafile::PlaceableHeaderSize &&
        qFromLittleEndian<quint32>(bytes.constData()) == Metafile::PlaceableKey)
        qToLittleEndian<quint16>(Metafile::placeableChecksum(bytes.constData()), bytes.data() + 20);
    Metafile mf;
    try {
        mf = Metafile::fromBytes(bytes);
    } catch (const EInvalidMetafile &) {
        return 0;
    }
    (void)collectText(mf);
    return 0;
}
