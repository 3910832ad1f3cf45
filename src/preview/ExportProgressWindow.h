#pragma once
#include "export/ExportRun.h"

#include <memory>

class QWidget;

// The export run's progress window with a cancel button; none when there is no GUI.
std::unique_ptr<ExportProgress> makeExportProgressWindow(QWidget *parent = nullptr);
