#include "SearchTokens.h"

#include <QChar>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace searchtokens
{
namespace
{

// Latin letters with accents to their base letter (é -> e), from Unicode's decompositions.
const std::array<char32_t, 0x250> &latinBase()
{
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

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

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
    int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (more < 0 || end - p < more)
        return 0xFFFD;
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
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
    int start = -1, wordEnd = 0;
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = decode(p, end);
        const bool ascii = c < 0x80;
        // Russian letters (А..я, Ё, ё), most of a report's words, without Unicode tables.
        const bool russian = (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
        const bool letter = ascii     ? ((c | 32) >= 'a' && (c | 32) <= 'z') || (c >= '0' && c <= '9')
                            : russian ? true
                                      : QChar::isLetterOrNumber(c);
        if (letter) {
            if (start < 0)
                start = int(at - begin);
            if (russian) {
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
            if (!token(word, start, wordEnd))
                return;
            word.clear();
            start = -1;
        }
    }
    if (start >= 0)
        token(word, start, wordEnd);
}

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

QVector<Term> queryTerms(const QString &query)
{
    static const QStringList keywords = {QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
                                         QStringLiteral("NEAR")};
    const QByteArray utf8 = query.toUtf8();
    QVector<Term> out;
    forEach(utf8.constData(), int(utf8.size()), [&](const std::string &w, int start, int end) {
        const QByteArray raw = utf8.mid(start, end - start);
        // A column filter (body:) names no word; the keywords count only as written.
        if (end < utf8.size() && utf8[end] == ':')
            return true;
        if (keywords.contains(QString::fromUtf8(raw)))
            return true;
        out.append(Term{w, end < utf8.size() && utf8[end] == '*'});
        return true;
    });
    return out;
}

QString snippet(const QByteArray &utf8, const QVector<Term> &terms, QString *firstHit, int wordCount)
{
    struct Word {
        int start, end;
        bool hit;
    };
    std::vector<Word> all;
    all.reserve(size_t(utf8.size() / 6));
    forEach(utf8.constData(), int(utf8.size()), [&](const std::string &folded, int start, int end) {
        bool hit = false;
        for (const Term &t : terms)
            if (t.prefix ? folded.compare(0, t.word.size(), t.word) == 0 : folded == t.word) {
                hit = true;
                break;
            }
        all.push_back(Word{start, end, hit});
        return true;
    });
    if (all.empty())
        return QString::fromUtf8(utf8).simplified().left(200);
    const int n = int(all.size());
    if (firstHit) {
        firstHit->clear();
        for (int i = 0; i < n; ++i) {
            if (!all[i].hit)
                continue;
            int j = i;
            while (j + 1 < n && all[j + 1].hit &&
                   !utf8.mid(all[j].end, all[j + 1].start - all[j].end).contains('\n'))
                ++j;
            *firstHit = QString::fromUtf8(utf8.mid(all[i].start, all[j].end - all[i].start));
            break;
        }
    }
    // The window of wordCount words with the most hits, the earliest of equals.
    const int span = std::min(wordCount, n);
    int hits = 0;
    for (int i = 0; i < span; ++i)
        hits += all[i].hit;
    int best = 0, bestHits = hits;
    for (int i = span; i < n; ++i) {
        hits += all[i].hit - all[i - span].hit;
        if (hits > bestHits) {
            bestHits = hits;
            best = i - span + 1;
        }
    }
    // Start a few words before the first hit of the window where there is room.
    int first = best;
    while (first < best + span && !all[first].hit)
        ++first;
    if (first == best + span)
        first = best;
    first = std::max(0, std::min(first - 2, n - span));
    const int last = first + span - 1;

    QString out;
    if (first > 0)
        out += QStringLiteral("…");
    int pos = all[first].start;
    for (int i = first; i <= last; ++i) {
        out += QString::fromUtf8(utf8.mid(pos, all[i].start - pos));
        const QString word = QString::fromUtf8(utf8.mid(all[i].start, all[i].end - all[i].start));
        if (all[i].hit)
            out += HitStart + word + HitEnd;
        else
            out += word;
        pos = all[i].end;
    }
    if (last < n - 1)
        out += QStringLiteral("…");
    else
        out += QString::fromUtf8(utf8.mid(pos)).trimmed();
    // Hits side by side (a phrase) become one marked stretch.
    static const QRegularExpression adjacent(QStringLiteral("\\x03([^\\w\\x02\\x03]*)\\x02"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    out.replace(adjacent, QStringLiteral("\\1"));
    for (QChar &c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return out;
}

} // namespace searchtokens
