/*
 * Supplies the metrics in force: an override, once set, wins for the rest of the process;
 * otherwise the primary screen's logical DPI and size when a GUI application exists, else the
 * 96-DPI defaults.
 */
#include "ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <optional>

namespace
{
std::optional<ScreenMetrics> &override_()
{
    static std::optional<ScreenMetrics> o;
    return o;
}
} // namespace

ScreenMetrics ScreenMetrics::fixed96()
{
    return ScreenMetrics{};
}

ScreenMetrics screenMetrics()
{
    if (override_())
        return *override_();
    ScreenMetrics m;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            m.dpiX = qRound(s->logicalDotsPerInchX());
            m.dpiY = qRound(s->logicalDotsPerInchY());
            m.sizePixels = s->size();
            // Millimetres come from pixels and DPI, e.g. 1920 px at 96 DPI gives 1920 × 25.4 / 96
            // = 508 mm.
            m.sizeMillimeters = QSize(qRound(m.sizePixels.width() * 25.4 / m.dpiX),
                                      qRound(m.sizePixels.height() * 25.4 / m.dpiY));
        }
    }
    return m;
}

void setScreenMetricsOverride(const ScreenMetrics &m)
{
    override_() = m;
}
