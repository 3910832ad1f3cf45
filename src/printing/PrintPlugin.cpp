// The system printers as a library loaded at run time by qrpconv's print command, so
// that qrpconv itself needs no print support (nor the widget libraries it pulls in).
#include "QtSystemPrinters.h"

// The entry qrpconv resolves by name.
extern "C" Q_DECL_EXPORT SystemPrinters *qrpMakeSystemPrinters();

SystemPrinters *qrpMakeSystemPrinters()
{
    return makeQtSystemPrinters().release();
}
