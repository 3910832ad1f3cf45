#include "IndexStore.h"

#include "PgIndexStore.h"
#include "SqliteIndexStore.h"
#include <algorithm>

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
    // A relative XDG_CACHE_HOME is ignored like an unset one.
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QLatin1String("/.cache");
    return cache + QLatin1String("/qrpview/index.sqlite");
}

std::unique_ptr<IndexStore> IndexStore::open(const QString &location, bool readOnly)
{
    if (isPostgresUrl(location))
        return std::make_unique<PgIndexStore>(location, readOnly);
    return std::make_unique<SqliteIndexStore>(location, readOnly);
}

IndexStore::PreparedPages IndexStore::preparePages(const QStringList &pages) const
{
    PreparedPages out;
    out.reserve(size_t(pages.size()));
    // Numbers stay page positions even when blank pages are skipped: pages "" and "a" give one row
    // numbered 2. Pages past MaxIndexedPages are dropped.
    for (int n = 1; n <= pages.size() && n <= MaxIndexedPages; ++n) {
        const QString &text = pages[n - 1];
        // A page without words is found by no query.
        if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
            continue;
        out.push_back({n, text.toUtf8(), {}});
    }
    return out;
}
