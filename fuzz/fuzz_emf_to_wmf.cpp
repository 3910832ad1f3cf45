// Converts arbitrary bytes as an EMF page to a placeable WMF, and places the page
// inside a recorded page; both must give well-formed metafiles.
#include "FuzzCommon.h"

#include "metafile/Canvas.h"
#include "metafile/EmfToWmf.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initApp();
    const auto mf = fuzz::readMetafile(fuzz::bytesOf(data, size), true);
    if (!mf)
        return 0;
    const QByteArray wmf = emfToPlaceableWmf(*mf);
    if (!Metafile::isPlaceableWmf(wmf.constData(), wmf.size()))
        std::abort();
    EmfCanvas page(200, 280);
    page.stretchDraw(QRect(10, 10, 100, 140), *mf);
    (void)page.finish(); // throws, and so fails the run, if the result is not a readable EMF
    return 0;
}
