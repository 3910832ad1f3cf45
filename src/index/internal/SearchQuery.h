#pragma once
#include <QString>

// The query language of the index is FTS5's: words, "phrases", prefixes (Вас*),
// AND, OR, NOT (a NOT b), parentheses, a blank meaning AND. SQLite reads it itself;
// for PostgreSQL it is turned into a tsquery over the same words.
namespace searchquery
{

// The tsquery text for the query, words folded as the index folds them. False with
// FTS5-style wording in *error when the query does not parse or asks for what only
// SQLite has (NEAR, column filters, ^). *empty: the query holds no word at all.
bool toTsQuery(const QString &query, QString *tsquery, bool *empty, QString *error);

} // namespace searchquery
