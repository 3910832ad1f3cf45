#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <string>
#include <vector>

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

// The index holds each word as written (folded) and, beside it at the same place, its stem
// marked with StemMark: "гайки" is "гайки" and "~гайк". A word of Cyrillic letters only is
// stemmed by Snowball's Russian stemmer, of Latin letters only by the English one; others
// (numbers, codes, mixed scripts) have no stem. Words never hold the mark, so a stem never
// meets a word, nor a prefix query a stem.
constexpr char StemMark = '~';
// The stem of a folded word, without the mark; empty when the word has none.
std::string stemOf(const std::string &folded);
// Calls token(folded, start, end, stem) for each word as forEach does; stem is empty when
// the word has none.
void forEachWithStems(
    const char *text, int size,
    const std::function<bool(const std::string &folded, int start, int end, const std::string &stem)> &token);

// A word of a query: a word as written, a word in all its forms (its stem), or the start
// of words (Вас*); all folded.
struct QueryWord {
    enum Mode : char { Exact, Stem, Prefix };
    std::string token;
    Mode mode = Exact;
    bool matches(const std::string &folded, const std::string &stem) const
    {
        return mode == Exact  ? folded == token
               : mode == Stem ? stem == token
                              : folded.compare(0, token.size(), token) == 0;
    }
};
// Words that follow each other on the page (one word is a phrase too).
using Phrase = std::vector<QueryWord>;

// Characters that mark a hit inside a snippet; the command line and the window show
// them their own way.
constexpr QChar HitStart = QChar(0x02), HitEnd = QChar(0x03);

// Up to about `words` words of the UTF-8 body around its best cluster of hits, each place
// where a whole phrase stands between HitStart and HitEnd, never cut inside; "…" where the
// text is cut. Line breaks and wide gaps (tabs) between pieces of the page become " · ".
// *firstHit: the first hit of the body as written there (blanks for tabs), for the
// viewer's find bar.
QString snippet(const QByteArray &body, const std::vector<Phrase> &phrases, QString *firstHit = nullptr,
                int words = 14);

// What the snippet shows between pieces that stand apart on the page.
inline const QString &pieceSeparator()
{
    static const QString s = QStringLiteral(" \u00b7 ");
    return s;
}

} // namespace searchtokens
