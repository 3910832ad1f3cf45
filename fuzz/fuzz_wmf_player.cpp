// Plays arbitrary bytes as a placeable WMF page into a small image and into the text collector.
#include "FuzzCommon.h"

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initApp();
    QByteArray bytes = fuzz::bytesOf(data, size);
    // Mend the placeable header's checksum so that mutations reach the records.
    if (bytes.size() >= Metafile::PlaceableHeaderSize &&
        qFromLittleEndian<quint32>(bytes.constData()) == Metafile::PlaceableKey)
        qToLittleEndian<quint16>(Metafile::placeableChecksum(bytes.constData()), bytes.data() + 20);
    if (const auto mf = fuzz::readMetafile(bytes, false))
        fuzz::playPage(*mf);
    return 0;
}
