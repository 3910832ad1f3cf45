#include "ViewMemory.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVector>

#include <exception>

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

// The settings file and its folder, found without reading the file (Qt reads a settings
// file whole when it is opened).
QFileInfo settingsFile()
{
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrpview"),
                          QStringLiteral("qrpview-probe"));
    const QFileInfo file(probe.fileName());
    return QFileInfo(file.absolutePath() + QStringLiteral("/qrpview.") + file.suffix());
}

QString settingsFolder()
{
    return settingsFile().absolutePath();
}

bool valid(const Entry &e)
{
    // A hand-edited or damaged entry is dropped, not applied.
    return !e.path.isEmpty() && e.place.page >= 1 && e.place.zoom >= 2 && e.place.zoom <= 2000 &&
           e.place.zoomMode >= 0 && e.place.zoomMode <= 2;
}

// The places file: one report a line, newest first: page, zoom, zoom mode and the path
// (UTF-8, percent-encoded), tab-separated. Read bounded: at most MaxFiles lines of at most
// LongestLine bytes, however large the file has grown.
constexpr qint64 LongestLine = 16 * 1024;

QVector<Entry> readPlaces()
{
    QVector<Entry> entries;
    QFile f(ViewMemory::placesFile());
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (int lines = 0; lines < ViewMemory::MaxFiles && !f.atEnd(); ++lines) {
        const QByteArray line = f.readLine(LongestLine).trimmed();
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4)
            continue;
        Entry e;
        e.place.page = fields[0].toInt();
        e.place.zoom = fields[1].toInt();
        e.place.zoomMode = fields[2].toInt();
        e.path = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
        if (valid(e))
            entries.append(e);
    }
    return entries;
}

void writePlaces(const QVector<Entry> &entries)
{
    QByteArray text;
    for (const Entry &e : entries)
        text += QByteArray::number(e.place.page) + '\t' + QByteArray::number(e.place.zoom) + '\t' +
                QByteArray::number(e.place.zoomMode) + '\t' + e.path.toUtf8().toPercentEncoding("/") + '\n';
    QDir().mkpath(settingsFolder());
    try {
        writeFileAtomically(ViewMemory::placesFile(), text);
    } catch (const std::exception &e) {
        qWarning("places not kept: %s", e.what()); // a place not kept is no reason to stop
    }
}

// Earlier versions kept the places in the settings file as an array, read whole by Qt at
// every start (minutes and gigabytes at 100,000 entries). The first MaxFiles of them move
// to the places file, read through a settings file of their lines alone; the settings file
// keeps its other lines, each of a sensible length.
constexpr qint64 LongestSettingsLine = 64 * 1024;

void moveOldPlaces()
{
    const QString confPath = settingsFile().absoluteFilePath();
    QFile conf(confPath);
    if (!conf.open(QIODevice::ReadOnly))
        return;
    QByteArray kept, places;
    bool inPlaces = false, rewrite = false;
    while (!conf.atEnd()) {
        const QByteArray line = conf.readLine(LongestSettingsLine);
        if (!line.endsWith('\n') && !conf.atEnd()) {
            // Longer than any line the window writes: dropped whole.
            while (!conf.atEnd() && !conf.readLine(LongestSettingsLine).endsWith('\n')) {
            }
            rewrite = true;
            continue;
        }
        const QByteArray bare = line.trimmed();
        if (bare.startsWith('[') && bare.endsWith(']')) {
            inPlaces = bare == "[places]";
            rewrite = rewrite || inPlaces;
            if (inPlaces)
                continue;
        }
        if (!inPlaces) {
            kept += line;
            continue;
        }
        // "N\\key=value": only the first MaxFiles entries are read.
        const qsizetype slash = bare.indexOf('\\');
        const int index = slash > 0 ? bare.left(slash).toInt() : 0;
        if (index >= 1 && index <= ViewMemory::MaxFiles)
            places += line;
    }
    conf.close();
    if (!rewrite)
        return;
    QTemporaryDir scratch;
    if (!places.isEmpty() && scratch.isValid() && readPlaces().isEmpty()) {
        const QString file = scratch.filePath(QStringLiteral("places.ini"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly) && f.write("[places]\n" + places) >= 0 && f.flush()) {
            f.close();
            QSettings old(file, QSettings::IniFormat);
            old.beginGroup(PlacesKey);
            QVector<Entry> entries;
            for (int i = 1; i <= ViewMemory::MaxFiles; ++i) {
                const QString n = QString::number(i) + QLatin1Char('/');
                Entry e;
                e.path = old.value(n + QStringLiteral("path")).toString();
                e.place.page = old.value(n + QStringLiteral("page"), 1).toInt();
                e.place.zoom = old.value(n + QStringLiteral("zoom"), 100).toInt();
                e.place.zoomMode = old.value(n + QStringLiteral("zoomMode"), 2).toInt();
                if (valid(e))
                    entries.append(e);
            }
            writePlaces(entries);
        }
    }
    try {
        writeFileAtomically(confPath, kept);
    } catch (const std::exception &e) {
        qWarning("settings not trimmed: %s", e.what());
    }
}

} // namespace

QString ViewMemory::placesFile()
{
    return settingsFolder() + QStringLiteral("/places");
}

void ViewMemory::prepareSettings()
{
    // Once per settings folder (tests move it): a look at the file's lines, no parsing.
    static QString done;
    const QString folder = settingsFolder();
    if (done == folder)
        return;
    done = folder;
    moveOldPlaces();
}

std::optional<ViewMemory::Place> ViewMemory::place(const QString &path)
{
    prepareSettings();
    for (const Entry &e : readPlaces())
        if (e.path == path)
            return e.place;
    return std::nullopt;
}

void ViewMemory::setPlace(const QString &path, const Place &place)
{
    if (path.isEmpty())
        return;
    prepareSettings();
    QVector<Entry> entries = readPlaces();
    entries.removeIf([&](const Entry &e) { return e.path == path; });
    entries.prepend(Entry{path, place});
    if (entries.size() > MaxFiles)
        entries.resize(MaxFiles);
    writePlaces(entries);
}

bool ViewMemory::viewFlag(const QString &name, bool fallback)
{
    prepareSettings();
    return settings().value(QStringLiteral("view/") + name, fallback).toBool();
}

void ViewMemory::setViewFlag(const QString &name, bool on)
{
    prepareSettings();
    settings().setValue(QStringLiteral("view/") + name, on);
}
