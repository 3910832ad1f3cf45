#include "ViewMemory.h"

#include <QSettings>
#include <QVector>

namespace
{

const QString PlacesKey = QStringLiteral("places");

struct Entry {
    QString path;
    ViewMemory::Place place;
};

QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrpview"),
                     QStringLiteral("qrpview"));
}

QVector<Entry> readPlaces(QSettings &s)
{
    QVector<Entry> entries;
    const int n = std::min(s.beginReadArray(PlacesKey), ViewMemory::MaxFiles);
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        Entry e;
        e.path = s.value(QStringLiteral("path")).toString();
        e.place.page = s.value(QStringLiteral("page"), 1).toInt();
        e.place.zoom = s.value(QStringLiteral("zoom"), 100).toInt();
        e.place.zoomMode = s.value(QStringLiteral("zoomMode"), 2).toInt();
        // A hand-edited or damaged entry is dropped, not applied.
        if (!e.path.isEmpty() && e.place.page >= 1 && e.place.zoom >= 2 && e.place.zoom <= 2000 &&
            e.place.zoomMode >= 0 && e.place.zoomMode <= 2)
            entries.append(e);
    }
    s.endArray();
    return entries;
}

} // namespace

std::optional<ViewMemory::Place> ViewMemory::place(const QString &path)
{
    QSettings s = settings();
    for (const Entry &e : readPlaces(s))
        if (e.path == path)
            return e.place;
    return std::nullopt;
}

void ViewMemory::setPlace(const QString &path, const Place &place)
{
    if (path.isEmpty())
        return;
    QSettings s = settings();
    QVector<Entry> entries = readPlaces(s);
    entries.removeIf([&](const Entry &e) { return e.path == path; });
    entries.prepend(Entry{path, place});
    if (entries.size() > MaxFiles)
        entries.resize(MaxFiles);
    s.remove(PlacesKey);
    s.beginWriteArray(PlacesKey, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("path"), entries[i].path);
        s.setValue(QStringLiteral("page"), entries[i].place.page);
        s.setValue(QStringLiteral("zoom"), entries[i].place.zoom);
        s.setValue(QStringLiteral("zoomMode"), entries[i].place.zoomMode);
    }
    s.endArray();
}

bool ViewMemory::viewFlag(const QString &name, bool fallback)
{
    return settings().value(QStringLiteral("view/") + name, fallback).toBool();
}

void ViewMemory::setViewFlag(const QString &name, bool on)
{
    settings().setValue(QStringLiteral("view/") + name, on);
}
