#pragma once
#include "platform/PrinterDevice.h"

#include <memory>

// The print service's printers through Qt's print support (QPrinterInfo, QPrinter).
std::unique_ptr<SystemPrinters> makeQtSystemPrinters();

// Installs them as the system printers of this program (installSystemPrinters).
void installQtSystemPrinters();
