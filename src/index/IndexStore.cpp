#include "IndexStore.h"
#include "PgIndexStore.h"
#include "SqliteIndexStore.h"

#include <QDir>
#include <QStandardPaths>

bool IndexStore::isPostgresUrl(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString IndexStore::defaultLocation()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QLatin1String("/.cache");
    return cache + QLatin1String("/qrpview/index.sqlite");
}

std::unique_ptr<IndexStore> IndexStore::open(const QString &location, bool readOnly)
{
    if (isPostgresUrl(location))
        return std::make_unique<PgIndexStore>(location);
    return std::make_unique<SqliteIndexStore>(location, readOnly);
}
