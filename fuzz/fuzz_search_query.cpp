// A query typed or pasted into the archive search, and the snippet of a page for it: read
// by the one parser both backends share, refused in the user's words or translated, never
// a crash, and no deeper than the parser's limit however the parentheses nest.
#include "FuzzEntry.h"
#include "SearchQuery.h"
#include "SearchTokens.h"
#include "index/IndexStore.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first line is the query, the rest the page.
    const qsizetype cut = bytes.indexOf('\n');
    const QString query = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QByteArray page = cut < 0 ? bytes : bytes.mid(cut + 1);
    try {
        const searchquery::Query q = searchquery::parse(query);
        if (q.fts5.isEmpty() || q.tsquery.isEmpty() || q.lit.empty())
            std::abort(); // a query accepted asks for something
        QString first;
        const QString s = searchtokens::snippet(page, q.lit, &first, 1 + int(size % 20));
        if (s.count(searchtokens::HitStart) != s.count(searchtokens::HitEnd))
            std::abort(); // every lit stretch is closed
    } catch (const QueryError &e) {
        if (e.message().isEmpty() || e.russian().isEmpty())
            std::abort();
    }
    return 0;
}
