#pragma once
#include <QSize>

// The screen as the reference device of metafile pages and the source of the
// document's conversion factors. Tests pin it to 96 DPI whatever the machine says.
struct ScreenMetrics {
    int dpiX = 96;
    int dpiY = 96;
    QSize sizePixels{1920, 1080};
    QSize sizeMillimeters{508, 286}; // sizePixels at dpi, rounded

    static ScreenMetrics fixed96();
};

// The metrics in force: the override when one is set, else the primary screen
// (or 96 DPI without a GUI application).
ScreenMetrics screenMetrics();
void setScreenMetricsOverride(const ScreenMetrics &m);
