// Plays arbitrary bytes as a placeable WMF page into a small image and into the text collector.
#include "metafile/Dib.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <cstdlib>

namespace {
bool initApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    // A tiny RLE stream may declare a huge bitmap; keep each run's memory small.
    dib::setMaxPixels(4 * 1024 * 1024);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = initApp();
    (void)ready;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Mend the placeable header's checksum so that mutations reach the records.
    if (bytes.size() >= Metafile::PlaceableHeaderSize && qFromLittleEndian<quint32>(bytes.constData()) == Metafile::PlaceableKey)
        qToLittleEndian<quint16>(Metafile::placeableChecksum(bytes.constData()), bytes.data() + 20);
    Metafile mf;
    try {
        mf = Metafile::fromBytes(bytes);
    } catch (const EInvalidMetafile &) {
        return 0;
    }
    if (mf.enhanced())
        return 0;
    QImage img(64, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawMetafile(p, mf, QRectF(0, 0, 64, 90));
    }
    collectText(mf);
    return 0;
}
