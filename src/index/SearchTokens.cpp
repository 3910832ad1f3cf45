/*
 * Splits UTF-8 text into case-folded words with their byte ranges, stems them and builds
 * highlighted snippets of a page. forEach decodes each code point and folds letters: lower case,
 * accents removed, ё merged into е. Combining marks extend a word but are not stored in it. Stems
 * come from a per-thread Stemmers object, which holds a Russian and an English Snowball stemmer
 * chosen by scriptOf, plus a cache of recent results. snippet scans a page with forEachWithStems,
 * finds where each phrase matches, picks the window of wordCount words where the most hits begin,
 * and wraps the hits in HitStart/HitEnd.
 */
#include "SearchTokens.h"

#include <QChar>
#include <QRegularExpression>

#include <libstemmer.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace searchtokens
{
namespace
{

// Latin letters with accents to their base letter (é -> e), from Unicode's decompositions.
const std::array<char32_t, 0x250> &latinBase()
{
    // Built once, on first use. Each code point maps to itself unless it is U+00C0 or above and
    // has a canonical decomposition starting with an ASCII character. For example, U+00E9
    // decomposes to 'e' plus a combining accent, so t[0xE9] = 'e'.
    static const std::array<char32_t, 0x250> table = [] {
        std::array<char32_t, 0x250> t{};
        for (char32_t c = 0; c < t.size(); ++c) {
            t[c] = c;
            if (c >= 0xC0 && QChar::decompositionTag(c) == QChar::Canonical) {
                const QString d = QChar::decomposition(c);
                if (!d.isEmpty() && d[0].unicode() < 0x80)
                    t[c] = d[0].unicode();
            }
        }
        return t;
    }();
    return table;
}

// forEach uses this so that a combining accent after a letter lengthens the word's byte range
// without adding to its folded text.
bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

// ASCII takes a fast path that lowers only A–Z. Other code points are case-folded by Qt, then
// results below 0x250 lose their accent through latinBase: 'É' (U+00C9) folds to U+00E9, then maps
// to 'e'.
char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    c = QChar::toCaseFolded(c);
    if (c == 0x451) // ё
        return 0x435;
    if (c < 0x250)
        return latinBase()[c];
    return c;
}

// The range picks the byte count: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One code point at p (advanced past it); a malformed byte reads as U+FFFD, one byte long.
char32_t decode(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    // more is the number of continuation bytes the lead byte announces. C0, C1 and F5–FF are
    // rejected as leads. A lead with too few bytes left also gives U+FFFD, with p moved past the
    // lead byte only.
    int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (more < 0 || end - p < more)
        return 0xFFFD;
    // 0x3F >> more keeps the lead's payload bits: lead 0xD0 (more 1) & 0x1F gives 0x10, then byte
    // 0xB0 gives (0x10 << 6) | 0x30 = 0x430.
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        // p has not yet been advanced past the continuation bytes, so each later byte is decoded
        // again on its own.
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += more;
    return c;
}

} // namespace

void forEach(const char *text, int size,
             const std::function<bool(const std::string &folded, int start, int end)> &token)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *p = begin, *end = begin + size;
    std::string word;
    // start is the byte offset of the current word's first letter, or -1 between words. wordEnd is
    // just past its last letter or mark.
    int start = -1, wordEnd = 0;
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = decode(p, end);
        const bool ascii = c < 0x80;
        // Russian letters (А..я, Ё, ё), most of a report's words, without Unicode tables.
        const bool russian = (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
        // (c | 32) lowers A–Z for the comparison. Digits count as letters, so "A12" stays one
        // word. Cyrillic letters skip the Unicode lookup.
        const bool letter = ascii     ? ((c | 32) >= 'a' && (c | 32) <= 'z') || (c >= '0' && c <= '9')
                            : russian ? true
                                      : QChar::isLetterOrNumber(c);
        if (letter) {
            if (start < 0)
                start = int(at - begin);
            if (russian) {
                // Ё and ё become е (0x435), and А..Я move up by 0x20. The result is always two
                // UTF-8 bytes: 'Д' 0x414 → 0x434 → D0 B4.
                const char32_t f = c == 0x401 || c == 0x451 ? 0x435 : c < 0x430 ? c + 0x20 : c;
                word += char(0xC0 | (f >> 6));
                word += char(0x80 | (f & 0x3F));
            } else {
                appendUtf8(word, fold(c));
            }
            wordEnd = int(p - begin);
        } else if (start >= 0 && !ascii && isMark(c)) {
            wordEnd = int(p - begin); // part of the word, not kept
        } else if (start >= 0) {
            // Any other character closes the word. A mark before any letter is skipped like a
            // separator. A false return from the callback stops the scan.
            if (!token(word, start, wordEnd))
                return;
            word.clear();
            start = -1;
        }
    }
    // The text may end inside a word. That word's callback result is ignored, since nothing
    // follows.
    if (start >= 0)
        token(word, start, wordEnd);
}

namespace
{
enum class Script { None, Cyrillic, Latin };

// Only pure a–z words count as Latin and pure а–я words as Cyrillic. A word with both scripts, or
// an empty one, gets None.
Script scriptOf(const std::string &folded)
{
    bool cyrillic = false, latin = false;
    const auto *p = reinterpret_cast<const unsigned char *>(folded.data());
    const unsigned char *end = p + folded.size();
    while (p < end) {
        const char32_t c = decode(p, end);
        if (c >= 'a' && c <= 'z')
            latin = true;
        else if (c >= 0x430 && c <= 0x44F)
            cyrillic = true;
        else
            return Script::None; // digits, other letters: a code or a name, kept as written
    }
    return cyrillic == latin ? Script::None : cyrillic ? Script::Cyrillic : Script::Latin;
}

// One stemmer per language and thread (a Snowball stemmer is not shared between threads),
// with the stems of recent words: a report repeats its words.
class Stemmers
{
public:
    // A null stemmer from sb_stemmer_new leads stem() to return an empty stem for that script.
    Stemmers()
        : m_ru(sb_stemmer_new("russian", "UTF_8"), sb_stemmer_delete),
          m_en(sb_stemmer_new("english", "UTF_8"), sb_stemmer_delete)
    {
    }
    // Returns a reference into m_known. The entire cache can be cleared by a later call, so the
    // reference must be used before stem is called again.
    const std::string &stem(const std::string &folded)
    {
        auto it = m_known.find(folded);
        if (it != m_known.end())
            return it->second;
        // The cache is bounded at 65536 words by dropping all of them at once.
        if (m_known.size() >= 1 << 16)
            m_known.clear();
        std::string out;
        const Script script = scriptOf(folded);
        sb_stemmer *s = script == Script::Cyrillic ? m_ru.get()
                        : script == Script::Latin  ? m_en.get()
                                                   : nullptr;
        // Words of no single script are cached with an empty stem. An empty Snowball result falls
        // back to the folded word itself.
        if (s) {
            const sb_symbol *r =
                sb_stemmer_stem(s, reinterpret_cast<const sb_symbol *>(folded.data()), int(folded.size()));
            if (r)
                out.assign(reinterpret_cast<const char *>(r), size_t(sb_stemmer_length(s)));
            if (out.empty())
                out = folded;
        }
        return m_known.emplace(folded, std::move(out)).first->second;
    }

private:
    std::unique_ptr<sb_stemmer, void (*)(sb_stemmer *)> m_ru, m_en;
    std::unordered_map<std::string, std::string> m_known;
};

Stemmers &stemmers()
{
    // One Stemmers object per thread, made on its first use there.
    thread_local Stemmers s;
    return s;
}
} // namespace

std::string stemOf(const std::string &folded)
{
    return stemmers().stem(folded);
}

void forEachWithStems(
    const char *text, int size,
    const std::function<bool(const std::string &folded, int start, int end, const std::string &stem)> &token)
{
    // Fetched once, so each word's stem lookup skips the thread-local access.
    Stemmers &s = stemmers();
    forEach(text, size,
            [&](const std::string &w, int start, int end) { return token(w, start, end, s.stem(w)); });
}

// Offsets are discarded; only the folded words are kept, in order.
QStringList words(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QStringList out;
    forEach(utf8.constData(), int(utf8.size()), [&](const std::string &w, int, int) {
        out << QString::fromStdString(w);
        return true;
    });
    return out;
}

QString snippet(const QByteArray &utf8, const std::vector<Phrase> &phrases, QString *firstHit, int wordCount)
{
    struct Word {
        int start, end;
        std::string folded, stem;
    };
    std::vector<Word> all;
    // Space is reserved for roughly one word per six bytes of text.
    all.reserve(size_t(utf8.size() / 6));
    forEachWithStems(utf8.constData(), int(utf8.size()),
                     [&](const std::string &folded, int start, int end, const std::string &stem) {
                         all.push_back(Word{start, end, folded, stem});
                         return true;
                     });
    if (firstHit)
        firstHit->clear();
    // A page with no words gives its first 200 characters, whitespace simplified, and leaves
    // firstHit empty.
    if (all.empty())
        return QString::fromUtf8(utf8).simplified().left(200);
    const int n = int(all.size());

    // Where each phrase stands: its first word found by table, the rest checked in place.
    std::unordered_map<std::string, std::vector<int>> byWord, byStem;
    std::vector<int> byPrefix;
    // Phrases are indexed by their first word: Exact by the folded form and Stem by the stem.
    // Phrases of any other mode are tried at every word. Empty phrases never match.
    for (int p = 0; p < int(phrases.size()); ++p) {
        if (phrases[size_t(p)].empty())
            continue;
        const QueryWord &w = phrases[size_t(p)].front();
        if (w.mode == QueryWord::Exact)
            byWord[w.token].push_back(p);
        else if (w.mode == QueryWord::Stem)
            byStem[w.token].push_back(p);
        else
            byPrefix.push_back(p);
    }
    // Per word: reach = the last word of the hits over it (-1: none); from = the first.
    std::vector<int> reach(size_t(n), -1), from(size_t(n), n);
    std::vector<char> starts(size_t(n), 0);
    int firstStart = -1, firstEnd = -1;
    // On a full match at i, starts[i] is set, and each covered word's reach and from widen. A
    // two-word match at word 5 sets reach[5] = reach[6] = 6 and from[5] = from[6] = 5.
    auto tryPhrase = [&](int p, int i) {
        const Phrase &ph = phrases[size_t(p)];
        const int len = int(ph.size());
        if (i + len > n)
            return;
        for (int k = 0; k < len; ++k)
            if (!ph[size_t(k)].matches(all[size_t(i + k)].folded, all[size_t(i + k)].stem))
                return;
        starts[size_t(i)] = 1;
        for (int k = 0; k < len; ++k) {
            reach[size_t(i + k)] = std::max(reach[size_t(i + k)], i + len - 1);
            from[size_t(i + k)] = std::min(from[size_t(i + k)], i);
        }
        // i only rises, so the first match fixes firstStart. Only a longer phrase starting at the
        // same word replaces it.
        if (firstStart < 0 || (firstStart == i && i + len - 1 > firstEnd)) {
            firstStart = i;
            firstEnd = i + len - 1;
        }
    };
    for (int i = 0; i < n; ++i) {
        const Word &w = all[size_t(i)];
        if (auto it = byWord.find(w.folded); it != byWord.end())
            for (int p : it->second)
                tryPhrase(p, i);
        if (!w.stem.empty())
            if (auto it = byStem.find(w.stem); it != byStem.end())
                for (int p : it->second)
                    tryPhrase(p, i);
        for (int p : byPrefix)
            tryPhrase(p, i);
    }
    if (firstHit && firstStart >= 0) {
        // Within its line: the find bar looks for it on one line.
        QString hit = QString::fromUtf8(utf8.mid(all[size_t(firstStart)].start,
                                                 all[size_t(firstEnd)].end - all[size_t(firstStart)].start));
        // Only the text up to the first newline is kept, with tabs turned into spaces.
        hit = hit.section(QLatin1Char('\n'), 0, 0);
        hit.replace(QLatin1Char('\t'), QLatin1Char(' '));
        *firstHit = hit;
    }

    // The window of wordCount words where the most hits begin, the earliest of equals.
    const int span = std::min(wordCount, n);
    // This is a sliding count of hit starts. Only a strictly higher count moves best, so the
    // earliest window wins a tie. With n 10 and span 4, the window 0..3 is counted first, then
    // each step adds one word and drops one.
    int hits = 0;
    for (int i = 0; i < span; ++i)
        hits += starts[size_t(i)];
    int best = 0, bestHits = hits;
    for (int i = span; i < n; ++i) {
        hits += starts[size_t(i)] - starts[size_t(i - span)];
        if (hits > bestHits) {
            bestHits = hits;
            best = i - span + 1;
        }
    }
    // Start a few words before the first hit of the window where there is room.
    int first = best;
    // first moves to the window's first hit start, or stays at best when the window holds no hit.
    while (first < best + span && !starts[size_t(first)])
        ++first;
    if (first == best + span)
        first = best;
    const int anchor = first;
    // Two words of context are shown before the hit, but never so many that the window would run
    // past the end. With n 10, span 4 and anchor 9: first = min(7, 6) = 6, and last = 9.
    first = std::max(0, std::min(first - 2, n - span));
    int last = std::max(first + span - 1, anchor); // the hit itself always shows
    // Never cut inside a hit: the window grows to take it whole.
    while (reach[size_t(first)] >= 0 && from[size_t(first)] < first)
        first = from[size_t(first)];
    // The end follows reach forward until no hit covering it ends later.
    while (reach[size_t(last)] > last)
        last = reach[size_t(last)];

    QString out;
    if (first > 0)
        out += QStringLiteral("…");
    // pos is the byte offset where the not-yet-copied text begins.
    int pos = all[size_t(first)].start;
    if (first == 0) {
        // What stands before the page's first word (№, «) is shown too.
        pos = 0;
        while (pos < all[0].start && QChar::isSpace(uchar(utf8[pos])))
            ++pos;
    }
    // open means HitStart was written without a HitEnd yet. Text between two words of one phrase
    // stays inside the marks.
    bool open = false;
    for (int i = first; i <= last; ++i) {
        const Word &w = all[size_t(i)];
        const QString between = QString::fromUtf8(utf8.mid(pos, w.start - pos));
        // A hit goes on over the next word when one phrase holds both.
        if (open && !(reach[size_t(i - 1)] >= i)) {
            out += HitEnd;
            open = false;
        }
        out += between;
        if (!open && reach[size_t(i)] >= 0) {
            out += HitStart;
            open = true;
        }
        out += QString::fromUtf8(utf8.mid(w.start, w.end - w.start));
        pos = w.end;
    }
    if (open)
        out += HitEnd;
    // An ellipsis stands for the words not shown. Otherwise the text after the last word is
    // appended, trimmed.
    if (last < n - 1)
        out += QStringLiteral("…");
    else
        out += QString::fromUtf8(utf8.mid(pos)).trimmed();
    // Pieces that stand apart on the page (lines, columns) stay apart.
    static const QRegularExpression apart(QStringLiteral("\\s*[\\t\\n]\\s*"));
    // Whitespace runs holding a tab or newline become pieceSeparator(), and the remaining carriage
    // returns become spaces.
    out.replace(apart, pieceSeparator());
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out;
}

} // namespace searchtokens
