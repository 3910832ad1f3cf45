// The splay decoder on arbitrary code: the first two bytes give the number of
// bytes to expand, the rest is the code. It must stop when the code runs out.
// Then the same bytes are encoded and must decode back to themselves.
#include "FuzzEntry.h"
#include "TQRCompress.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qint64 count = data[0] | (data[1] << 8);
    const char *code = reinterpret_cast<const char *>(data + 2);
    const qint64 codeSize = qint64(size) - 2;

    QByteArray out(count, '\0');
    {
        TQRCompress d(code, codeSize);
        const qint64 got = d.Decode(out.data(), count);
        if (got > count || (got < count && !d.Exhausted()) || d.BytesConsumed() > codeSize)
            std::abort();
    }

    QByteArray packed;
    {
        TQRCompress e(&packed);
        e.Encode(code, codeSize);
        e.Finish();
    }
    QByteArray back(codeSize, '\0');
    TQRCompress d(packed.constData(), packed.size());
    if (d.Decode(back.data(), codeSize) != codeSize || d.BytesConsumed() != packed.size() ||
        back != QByteArray(code, codeSize))
        std::abort();
    return 0;
}
