/*
 * Keeps a list of recently opened files, newest first and capped at MaxFiles, in the user's
 * qrpview ini settings under one key. list reads it, drops empty entries and trims it. add stores
 * the path as absolute, moved to the front without duplicates. remove writes only when something
 * was actually removed.
 */
#include "RecentFiles.h"

#include "ViewMemory.h"

#include <QFileInfo>
#include <QSettings>

namespace
{

const QString Key = QStringLiteral("recentFiles");

void store(const QStringList &files)
{
    ViewMemory::prepareSettings();
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrpview"),
                QStringLiteral("qrpview"));
    s.setValue(Key, files);
}

} // namespace

QStringList RecentFiles::list()
{
    ViewMemory::prepareSettings();
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qrpview"),
                QStringLiteral("qrpview"));
    QStringList files = s.value(Key).toStringList();
    // Empty entries are dropped before trimming, so they never take up one of the MaxFiles places.
    files.removeAll(QString());
    return files.mid(0, MaxFiles);
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = list();
    // Removing before prepending moves an existing entry to the front: [b, a] plus a gives [a, b].
    files.removeAll(absolute);
    files.prepend(absolute);
    store(files.mid(0, MaxFiles));
}

void RecentFiles::remove(const QString &path)
{
    QStringList files = list();
    // The path is compared in absolute form, matching how add stored it, so a relative path finds
    // its entry.
    if (files.removeAll(QFileInfo(path).absoluteFilePath()) > 0)
        store(files);
}
