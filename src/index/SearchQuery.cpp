/*
 * Turns a typed search query into two query strings, one in SQLite FTS5 match syntax and one in
 * tsquery syntax (`&`, `|`, `!`, `<->`, `:*`), plus the phrases to highlight and a single term per
 * phrase. `Parser` reads one token ahead: `read()` cuts the next token from the text, and `next()`
 * skips tokens that hold no words. On top of that, recursive descent builds a `Node` tree with OR
 * binding loosest, then AND (explicit or implied by adjacency), then phrases, parenthesised groups
 * and NOT-excluded items. `parse()` rejects an empty tree, and `render()` walks it to build both
 * strings at once. Every error leaves by throwing `QueryError` with an English and a Russian
 * message.
 */
#include "SearchQuery.h"

#include "index/IndexStore.h"

#include <QSet>
#include <QStringList>

#include <vector>

namespace searchquery
{
namespace
{
using searchtokens::Phrase;
using searchtokens::QueryWord;

// A part of the query: a phrase, or parts that must all be there (and none of `without`),
// or parts of which one must be.
struct Node {
    // Match nodes use only `phrase`. All and Any use `parts`, and only All fills `without`.
    // `add()` drops nodes that are `empty()`, so the finished tree holds none.
    enum Kind { Match, All, Any } kind = Match;
    Phrase phrase;
    std::vector<Node> parts, without;
    bool empty() const { return kind == Match ? phrase.empty() : parts.empty(); }
};

struct Token {
    // `End` is the default, so a token that is never set reads as end of input.
    enum Kind { Words, LParen, RParen, And, Or, Not, Near, End } kind = End;
    Phrase phrase;   // Words
    QString written; // as typed, for messages
};

bool isBlank(QChar c)
{
    // Only ASCII blanks part the query: a no-break space inside a pasted amount keeps it one phrase.
    return c.unicode() < 0x80 && c.isSpace();
}

[[noreturn]] void refuse(const QString &english, const QString &russian)
{
    throw QueryError(english, russian);
}

QString shortened(const QString &s)
{
    // A 50-character string becomes its first 40 characters plus an ellipsis.
    return s.size() > 40 ? s.left(40) + QStringLiteral("…") : s;
}

// The words of a stretch of the query. Outside quotes a word finds all its forms; a '*'
// right after a word makes it a prefix.
Phrase phraseOf(const QString &text, bool quoted)
{
    const QByteArray utf8 = text.toUtf8();
    Phrase out;
    searchtokens::forEachWithStems(utf8.constData(), int(utf8.size()),
                                   [&](const std::string &folded, int, int end, const std::string &stem) {
                                       QueryWord w;
                                       // `end` is a byte offset, so the check reads `utf8` rather
                                       // than `text`. A '*' wins even inside quotes and even when
                                       // a stem exists. A stem is used only outside quotes, and
                                       // only if one was produced; otherwise the folded form must
                                       // match exactly.
                                       if (end < utf8.size() && utf8[end] == '*')
                                           w = {folded, QueryWord::Prefix};
                                       else if (!quoted && !stem.empty())
                                           w = {stem, QueryWord::Stem};
                                       else
                                           w = {folded, QueryWord::Exact};
                                       out.push_back(std::move(w));
                                       return true;
                                   });
    return out;
}

class Parser
{
public:
    // Calling `next()` here fills `m_tok`, so every method below can start by looking at the
    // current token.
    explicit Parser(const QString &q) : m_q(q) { next(); }

    Node parseAll()
    {
        Node n = orExpr(0);
        // `primary()` consumes every matched ')', so one left over at the top level has no '('.
        if (m_tok.kind == Token::RParen)
            refuse(QStringLiteral("\")\" has no \"(\" before it"), QStringLiteral("у «)» нет «(» перед ней"));
        if (m_tok.kind != Token::End)
            refuse(QStringLiteral("\"%1\" cannot stand here").arg(m_tok.written),
                   QStringLiteral("«%1» не может стоять здесь").arg(m_tok.written));
        return n;
    }

private:
    // OR binds loosest: "a b OR c" gives Any(All(a, b), c).
    Node orExpr(int depth)
    {
        Node any;
        any.kind = Node::Any;
        add(any.parts, andExpr(depth));
        while (m_tok.kind == Token::Or) {
            const Token op = m_tok;
            next();
            // Without this check, "a OR" would pass silently, because `andExpr` would return an
            // empty All and `add` would drop it.
            if (!startsItem())
                missingAfter(op);
            add(any.parts, andExpr(depth));
        }
        return simplify(std::move(any));
    }

    Node andExpr(int depth)
    {
        Node all;
        all.kind = Node::All;
        // This catches queries such as "OR a" or "(AND a)".
        if (m_tok.kind == Token::And || m_tok.kind == Token::Or)
            refuse(QStringLiteral("\"%1\" needs words before it").arg(m_tok.written),
                   QStringLiteral("перед «%1» нужны слова").arg(m_tok.written));
        // Adjacent items are joined by an implied AND, so "a b" equals "a AND b". An explicit AND
        // may also be followed by NOT.
        while (startsItem() || m_tok.kind == Token::And) {
            if (m_tok.kind == Token::And) {
                const Token op = m_tok;
                next();
                if (!startsItem())
                    missingAfter(op);
            }
            if (m_tok.kind == Token::Not) {
                const Token op = m_tok;
                next();
                if (!startsPrimary())
                    missingAfter(op);
                // NOT takes only the single primary after it: "a NOT b c" requires a and c and
                // excludes b.
                add(all.without, primary(depth));
            } else {
                add(all.parts, primary(depth));
            }
        }
        if (all.parts.empty() && !all.without.empty())
            refuse(QStringLiteral("NOT needs words the pages must hold before it (гайка NOT шайба): "
                                  "a search for what pages lack alone is not supported"),
                   QStringLiteral("перед NOT нужны слова, которые на странице есть (гайка NOT шайба): "
                                  "поиск только по отсутствию слов не поддерживается"));
        return simplify(std::move(all));
    }

    Node primary(int depth)
    {
        if (m_tok.kind == Token::LParen) {
            // `depth` counts open parentheses and bounds the recursion.
            if (depth >= MaxDepth)
                refuse(QStringLiteral("parentheses nest too deep (at most %1)").arg(MaxDepth),
                       QStringLiteral("слишком много вложенных скобок (не больше %1)").arg(MaxDepth));
            next();
            Node inner = orExpr(depth + 1);
            if (m_tok.kind != Token::RParen)
                refuse(QStringLiteral("a \"(\" is not closed: add \")\""),
                       QStringLiteral("не закрыта скобка «(»: добавьте «)»"));
            next();
            return inner;
        }
        // A `Near` token exists only when "NEAR" is directly followed by '('; otherwise NEAR is an
        // ordinary word.
        if (m_tok.kind == Token::Near)
            refuse(QStringLiteral("NEAR(…) is not supported: use a \"phrase\" or AND"),
                   QStringLiteral("NEAR(…) не поддерживается: используйте \"фразу\" или AND"));
        // Only a `Words` token can reach this point, because every caller checks `startsPrimary()`
        // first.
        Node n;
        n.phrase = std::move(m_tok.phrase);
        next();
        return n;
    }

    bool startsPrimary() const
    {
        return m_tok.kind == Token::Words || m_tok.kind == Token::LParen || m_tok.kind == Token::Near;
    }
    bool startsItem() const { return startsPrimary() || m_tok.kind == Token::Not; }

    [[noreturn]] void missingAfter(const Token &op)
    {
        // "a AND" and "(a OR)" get the first message; "a NOT OR b" gets "OR cannot follow NOT".
        if (m_tok.kind == Token::End || m_tok.kind == Token::RParen)
            refuse(QStringLiteral("\"%1\" needs words after it").arg(op.written),
                   QStringLiteral("после «%1» нужны слова").arg(op.written));
        refuse(QStringLiteral("\"%1\" cannot follow \"%2\"").arg(m_tok.written, op.written),
               QStringLiteral("«%1» не может идти после «%2»").arg(m_tok.written, op.written));
    }

    static void add(std::vector<Node> &to, Node n)
    {
        // Empty nodes come, for example, from "()", whose group has no parts.
        if (!n.empty())
            to.push_back(std::move(n));
    }

    static Node simplify(Node n)
    {
        // "(a)" collapses to plain a, so no parentheses are rendered around it. A group with
        // exclusions is kept because the NOT needs it.
        if (n.parts.size() == 1 && n.without.empty())
            return std::move(n.parts.front());
        return n;
    }

    void next()
    {
        // Marks standing alone (-, №, +) hold no word: nothing to look for.
        do
            read();
        while (m_tok.kind == Token::Words && m_tok.phrase.empty());
    }

    void read()
    {
        while (m_pos < m_q.size() && isBlank(m_q[m_pos]))
            ++m_pos;
        if (m_pos >= m_q.size()) {
            m_tok = {Token::End, {}, {}};
            return;
        }
        const QChar c = m_q[m_pos];
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_tok = {c == QLatin1Char('(') ? Token::LParen : Token::RParen, {}, QString(c)};
            ++m_pos;
            return;
        }
        // Inside quotes a doubled quote stands for one literal quote: `"say ""hi"""` yields `say
        // "hi"`.
        if (c == QLatin1Char('"')) {
            QString s;
            int p = m_pos + 1;
            for (;;) {
                // Reaching the end of the text inside a quote throws, quoting what was read so
                // far.
                if (p >= m_q.size())
                    refuse(QStringLiteral("the quote before \"%1\" is not closed").arg(shortened(s)),
                           QStringLiteral("не закрыта кавычка перед «%1»").arg(shortened(s)));
                if (m_q[p] == QLatin1Char('"')) {
                    if (p + 1 < m_q.size() && m_q[p + 1] == QLatin1Char('"')) {
                        s += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    break;
                }
                s += m_q[p++];
            }
            m_pos = p + 1;
            // Quoted words match exact forms; only a following '*' turns the last word into a
            // prefix.
            Phrase phrase = phraseOf(s, true);
            // "a phrase"* : its last word a prefix
            if (m_pos < m_q.size() && m_q[m_pos] == QLatin1Char('*')) {
                ++m_pos;
                // The phrase can be empty, for example `"-"*`; `next()` then skips the token.
                if (!phrase.empty())
                    phrase.back().mode = QueryWord::Prefix;
            }
            m_tok = {Token::Words, std::move(phrase), QLatin1Char('"') + shortened(s) + QLatin1Char('"')};
            return;
        }
        int p = m_pos;
        // A bare chunk ends at a blank, a parenthesis or a quote, so `a"b"` gives two tokens.
        while (p < m_q.size() && !isBlank(m_q[p]) && m_q[p] != QLatin1Char('(') &&
               m_q[p] != QLatin1Char(')') && m_q[p] != QLatin1Char('"'))
            ++p;
        const QString chunk = m_q.mid(m_pos, p - m_pos);
        m_pos = p;
        // Operators are recognised only in upper case, so "and" is searched as a word.
        if (chunk == QLatin1String("AND"))
            m_tok = {Token::And, {}, chunk};
        else if (chunk == QLatin1String("OR"))
            m_tok = {Token::Or, {}, chunk};
        else if (chunk == QLatin1String("NOT"))
            m_tok = {Token::Not, {}, chunk};
        else if (chunk == QLatin1String("NEAR") && m_pos < m_q.size() && m_q[m_pos] == QLatin1Char('('))
            m_tok = {Token::Near, {}, chunk};
        else
            m_tok = {Token::Words, phraseOf(chunk, false), shortened(chunk)};
    }

    const QString m_q;
    int m_pos = 0;
    Token m_tok;
};

QString quotedFts5(const QueryWord &w)
{
    // Tokens are letters and digits: nothing in them needs escaping. A stem goes to the
    // tokenizer with its mark, which it passes on as it is.
    QString s = QLatin1Char('"') +
                (w.mode == QueryWord::Stem ? QString(QLatin1Char(searchtokens::StemMark)) : QString()) +
                QString::fromStdString(w.token) + QLatin1Char('"');
    // A prefix renders as `"tok" *`, the FTS5 prefix form.
    if (w.mode == QueryWord::Prefix)
        s += QLatin1String(" *");
    return s;
}

QString quotedTs(const QueryWord &w)
{
    QString t = QString::fromStdString(w.token);
    // Backslashes are doubled and single quotes doubled, so `it's` becomes `'it''s'`.
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("''"));
    QString s = QLatin1Char('\'') +
                (w.mode == QueryWord::Stem ? QString(QLatin1Char(searchtokens::StemMark)) : QString()) + t +
                QLatin1Char('\'');
    if (w.mode == QueryWord::Prefix)
        s += QLatin1String(":*");
    return s;
}

// A node in both languages, with the phrases to light and each FTS5 phrase's one word.
struct Rendered {
    QString fts5, ts;
    std::vector<Phrase> lit;
    // Each rendered Match adds one entry: the bare token, or the token with `StemMark` before it
    // for a stem. Multi-word and prefix phrases add an empty string. Excluded parts add entries as
    // well.
    std::vector<std::string> terms;
};

// Parts met twice (a pasted paragraph repeats its words) go once.
Rendered render(const Node &n, bool lit)
{
    Rendered r;
    // A multi-word phrase joins its words with " + " in FTS5 and with " <-> " in tsquery. A prefix
    // "гайка болт"* renders as `"гайка" + "болт" *` and `('гайка' <-> 'болт':*)`.
    if (n.kind == Node::Match) {
        QStringList f, t;
        for (const QueryWord &w : n.phrase) {
            f << quotedFts5(w);
            t << quotedTs(w);
        }
        r.fts5 = f.join(QLatin1String(" + "));
        r.ts =
            t.size() == 1 ? t.first() : QLatin1Char('(') + t.join(QLatin1String(" <-> ")) + QLatin1Char(')');
        if (lit)
            r.lit.push_back(n.phrase);
        // The phrase is never empty here, because `add()` drops empty nodes and `parse()` refuses
        // an empty root.
        const QueryWord &w = n.phrase.front();
        r.terms.push_back(n.phrase.size() > 1 || w.mode == QueryWord::Prefix ? std::string()
                          : w.mode == QueryWord::Stem ? searchtokens::StemMark + w.token
                                                      : w.token);
        return r;
    }
    auto list = [&r](const std::vector<Node> &nodes, bool light, QStringList *f, QStringList *t) {
        QSet<QString> seen;
        for (const Node &k : nodes) {
            Rendered part = render(k, light);
            // Duplicates are found by their FTS5 text. A skipped duplicate adds no lit phrases and
            // no terms.
            if (seen.contains(part.fts5))
                continue;
            seen.insert(part.fts5);
            *f << part.fts5;
            *t << part.ts;
            r.lit.insert(r.lit.end(), part.lit.begin(), part.lit.end());
            r.terms.insert(r.terms.end(), part.terms.begin(), part.terms.end());
        }
    };
    QStringList f, t;
    list(n.parts, lit, &f, &t);
    const bool all = n.kind == Node::All;
    // A single part is rendered bare, without parentheses.
    r.fts5 = f.size() == 1 ? f.first()
                           : QLatin1Char('(') + f.join(all ? QLatin1String(" AND ") : QLatin1String(" OR ")) +
                                 QLatin1Char(')');
    r.ts = t.size() == 1 ? t.first()
                         : QLatin1Char('(') + t.join(all ? QLatin1String(" & ") : QLatin1String(" | ")) +
                               QLatin1Char(')');
    // All excluded parts are ORed inside one NOT. `"a" NOT "b" NOT "c"` gives `("a" NOT ("b" OR
    // "c"))` and `('a' & !('b' | 'c'))`.
    if (!n.without.empty()) {
        QStringList nf, nt;
        // Passing `false` keeps excluded words from ever being highlighted.
        list(n.without, false, &nf, &nt);
        r.fts5 = QStringLiteral("(%1 NOT (%2))").arg(r.fts5, nf.join(QLatin1String(" OR ")));
        r.ts = QStringLiteral("(%1 & !(%2))").arg(r.ts, nt.join(QLatin1String(" | ")));
    }
    return r;
}

} // namespace

Query parse(const QString &text)
{
    Parser p(text);
    const Node root = p.parseAll();
    // A root of blanks, lone marks or "()" reaches this point empty.
    if (root.empty())
        refuse(QStringLiteral("the query holds no words to look for"),
               QStringLiteral("в запросе нет слов для поиска"));
    // Only the root passes `true`; `render()` hands the flag down to every part except the
    // excluded ones.
    Rendered r = render(root, true);
    return Query{std::move(r.fts5), std::move(r.ts), std::move(r.lit), std::move(r.terms)};
}

} // namespace searchquery
