#pragma once
#include "SearchTokens.h"

#include <QString>

#include <vector>

// The query language of the archive index, read by one parser for both backends:
// words (all of them on the page), "a phrase", a prefix (Вас*), AND, OR, NOT (a NOT b,
// a AND NOT b) and parentheses. A word joined to others by hyphens, slashes, dots,
// commas or other marks (Санкт-Петербург, СА-10273, 1.5, 234,56) is a phrase of its
// parts. Words outside quotes find every form of the word (гайка finds гайки, гайкой);
// a word or phrase in quotes finds the form written only.
namespace searchquery
{

// A query parsed: what SQLite's FTS5 and PostgreSQL are asked, and the phrases a
// snippet lights. Throws QueryError, worded for the user, when the query cannot be read.
struct Query {
    QString fts5;    // an FTS5 MATCH expression over the index's tokens
    QString tsquery; // the same as a PostgreSQL tsquery
    std::vector<searchtokens::Phrase> lit;
    // Per phrase of fts5, in its order: the one token it looks for (a word, or a stem with its
    // mark), empty for a phrase of several words or a prefix. The ranking counts the pages of
    // such a phrase from the index's word list instead of walking them.
    std::vector<std::string> fts5Terms;
};
Query parse(const QString &text);

// Parentheses nest at most this deep (deeper is refused, never a crash).
constexpr int MaxDepth = 100;

} // namespace searchquery
