// Converts arbitrary bytes as an EMF page to a placeable WMF, and places the page
// inside a recorded page; both must give well-formed metafiles.
#include "metafile/Canvas.h"
#include "metafile/Dib.h"
#include "metafile/EmfToWmf.h"
#include "metafile/Metafile.h"

#include <QGuiApplication>
#include <cstdlib>

namespace {
bool initApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    dib::setMaxPixels(4 * 1024 * 1024);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = initApp();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Metafile mf;
    try {
        mf = Metafile::fromBytes(bytes);
    } catch (const EInvalidMetafile &) {
        return 0;
    }
    if (!mf.enhanced())
        return 0;
    const QByteArray wmf = emfToPlaceableWmf(mf);
    if (!Metafile::isPlaceableWmf(wmf.constData(), wmf.size()))
        std::abort();
    EmfCanvas page(200, 280);
    page.stretchDraw(QRect(10, 10, 100, 140), mf);
    (void)page.finish();   // throws, and so fails the run, if the result is not a readable EMF
    return 0;
}
