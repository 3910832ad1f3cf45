#pragma once
#include <QString>

#include <optional>

// Where each report was left (page and zoom), and how the window was set up (page
// layout, sidebar), kept between runs in the user's settings beside the recent files.
namespace ViewMemory
{

// The reports remembered, newest first; the oldest beyond this are forgotten.
constexpr int MaxFiles = 200;

struct Place {
    int page = 1;
    int zoom = 100;
    int zoomMode = 2; // TQRZoomState: 0 fit page, 1 fit width, 2 the zoom as it stands
};

// The place the report at path (absolute) was left at, none when it is not remembered.
std::optional<Place> place(const QString &path);
void setPlace(const QString &path, const Place &place);

// The file of the places, beside the settings file; its lines are read bounded, so a
// file grown large by hand or by a fault costs nothing at the start.
QString placesFile();
// Moves the places an earlier version kept in the settings file (read whole by Qt at every
// start) to the places file, the first MaxFiles of them, and drops lines of the settings
// file longer than any the window writes. Once per run, before the settings are read.
void prepareSettings();

// A switch of the window's view ("continuous", "sidebar").
bool viewFlag(const QString &name, bool fallback = false);
void setViewFlag(const QString &name, bool on);

} // namespace ViewMemory
