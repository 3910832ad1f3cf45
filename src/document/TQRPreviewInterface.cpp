/*
 * Keeps the process-wide preview factory in a function-local static, starting with one that makes
 * a TQRStandardPreviewInterface; installing an empty factory is ignored.
 */
#include "TQRPreviewInterface.h"

namespace
{
TQRPreviewInterfaceClass &installed()
{
    static TQRPreviewInterfaceClass cls = [] {
        return std::unique_ptr<TQRPreviewInterface>(new TQRStandardPreviewInterface());
    };
    return cls;
}
} // namespace

TQRPreviewInterfaceClass PreviewInterfaceClass()
{
    return installed();
}

void InstallPreviewInterface(TQRPreviewInterfaceClass cls)
{
    if (cls)
        installed() = std::move(cls);
}
