// Plays arbitrary bytes as an EMF page into a small image and into the text collector.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initApp();
    if (const auto mf = fuzz::readMetafile(fuzz::bytesOf(data, size), true))
        fuzz::playPage(*mf);
    return 0;
}
