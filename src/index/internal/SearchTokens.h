#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <string>

// The one word rule of the archive index, shared by the SQLite tokenizer, the
// PostgreSQL vectors and queries, and the snippets: a word is a run of letters and
// digits (combining marks ride along and are dropped); case is folded, ё is е,
// and Latin letters lose their accents. Everything else, no-break and thin spaces
// included, separates words, so "1 234,56" is the words 1, 234, 56 whichever blank
// the report put between the groups.
namespace searchtokens
{

// Calls token(folded, start, end) for each word of the UTF-8 text, start and end
// being byte offsets of the word in text. Returning false stops the walk.
void forEach(const char *text, int size,
             const std::function<bool(const std::string &folded, int start, int end)> &token);

// The folded words of a text.
QStringList words(const QString &text);

// A query word of a snippet: folded, and whether it is a prefix (Вас*).
struct Term {
    std::string word;
    bool prefix = false;
};
// The words a query looks for, from its text (keywords and syntax left out).
QVector<Term> queryTerms(const QString &query);

// Characters that mark a hit inside a snippet; the command line and the window show
// them their own way.
constexpr QChar HitStart = QChar(0x02), HitEnd = QChar(0x03);

// Up to about `words` words of the UTF-8 body around its best cluster of hits, the hits between
// HitStart and HitEnd; "…" where the text is cut. Line breaks become blanks.
// *firstHit: the first hit of the body as written there (a phrase within one line
// whole), for the viewer's find bar.
QString snippet(const QByteArray &body, const QVector<Term> &terms, QString *firstHit = nullptr,
                int words = 14);

} // namespace searchtokens
