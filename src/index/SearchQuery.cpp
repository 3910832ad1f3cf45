#include "SearchQuery.h"
#include "SearchTokens.h"

#include <QStringList>

namespace searchquery
{
namespace
{

bool isBareword(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           u == '_' || u == 0x1A;
}

struct Token {
    enum Kind { Word, String, LParen, RParen, Star, Plus, Colon, Caret, Comma, End } kind;
    QString text;
};

class Parser
{
public:
    explicit Parser(const QString &q) : m_q(q) { next(); }

    // Each returns a tsquery fragment, empty when the part holds no word.
    QString orExpr()
    {
        QStringList parts;
        const QString first = andExpr();
        if (!first.isEmpty())
            parts << first;
        while (ok() && isKeyword(QStringLiteral("OR"))) {
            next();
            const QString rhs = andExpr();
            if (!rhs.isEmpty())
                parts << rhs;
        }
        return join(parts, QStringLiteral(" | "));
    }

    bool atEnd() const { return m_tok.kind == Token::End; }
    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
    }
    void failNear()
    {
        fail(m_tok.kind == Token::End ? QStringLiteral("fts5: syntax error near \"\"")
                                      : QStringLiteral("fts5: syntax error near \"%1\"").arg(m_tok.text));
    }

private:
    static QString join(const QStringList &parts, const QString &op)
    {
        if (parts.size() == 1)
            return parts.first();
        return parts.isEmpty() ? QString() : QLatin1Char('(') + parts.join(op) + QLatin1Char(')');
    }
    bool isKeyword(const QString &k) const { return m_tok.kind == Token::Word && m_tok.text == k; }
    bool startsPrimary() const
    {
        return (m_tok.kind == Token::Word && !isKeyword(QStringLiteral("AND")) &&
                !isKeyword(QStringLiteral("OR")) && !isKeyword(QStringLiteral("NOT"))) ||
               m_tok.kind == Token::String || m_tok.kind == Token::LParen || m_tok.kind == Token::Caret;
    }

    QString andExpr()
    {
        QStringList parts;
        const QString first = notExpr();
        if (!first.isEmpty())
            parts << first;
        while (ok()) {
            if (isKeyword(QStringLiteral("AND")))
                next();
            else if (!startsPrimary())
                break;
            const QString rhs = notExpr();
            if (!rhs.isEmpty())
                parts << rhs;
        }
        return join(parts, QStringLiteral(" & "));
    }

    QString notExpr()
    {
        QString lhs = primary();
        while (ok() && isKeyword(QStringLiteral("NOT"))) {
            next();
            const QString rhs = primary();
            if (!rhs.isEmpty() && !lhs.isEmpty())
                lhs = QStringLiteral("(%1 & !%2)").arg(lhs, rhs);
        }
        return lhs;
    }

    QString primary()
    {
        if (!ok())
            return {};
        if (m_tok.kind == Token::LParen) {
            next();
            const QString inner = orExpr();
            if (m_tok.kind != Token::RParen) {
                failNear();
                return {};
            }
            next();
            return inner;
        }
        if (m_tok.kind == Token::Caret) {
            fail(QStringLiteral("^ (first word of the page) is not available with PostgreSQL"));
            return {};
        }
        if (m_tok.kind == Token::Word && m_tok.text == QLatin1String("NEAR")) {
            Token save = m_tok;
            next();
            if (m_tok.kind == Token::LParen) {
                fail(QStringLiteral("NEAR is not available with PostgreSQL"));
                return {};
            }
            return phraseFrom(save);
        }
        if (m_tok.kind != Token::Word && m_tok.kind != Token::String) {
            failNear();
            return {};
        }
        const Token first = m_tok;
        next();
        if (m_tok.kind == Token::Colon) {
            fail(QStringLiteral("column filters are not available with PostgreSQL"));
            return {};
        }
        return phraseFrom(first);
    }

    // A phrase: its first part already read; more parts joined by '+', a '*' at the end.
    QString phraseFrom(const Token &first)
    {
        QStringList words = searchtokens::words(first.text);
        while (ok() && m_tok.kind == Token::Plus) {
            next();
            if (m_tok.kind != Token::Word && m_tok.kind != Token::String) {
                failNear();
                return {};
            }
            words += searchtokens::words(m_tok.text);
            next();
        }
        bool prefix = false;
        if (ok() && m_tok.kind == Token::Star) {
            prefix = true;
            next();
        }
        if (words.isEmpty())
            return {};
        QStringList quoted;
        for (const QString &w : words) {
            QString q = w;
            q.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\''), QLatin1String("''"));
            quoted << QLatin1Char('\'') + q + QLatin1Char('\'');
        }
        if (prefix)
            quoted.last() += QLatin1String(":*");
        return quoted.size() == 1 ? quoted.first()
                                  : QLatin1Char('(') + quoted.join(QLatin1String(" <-> ")) + QLatin1Char(')');
    }

    void next()
    {
        while (m_pos < m_q.size() && m_q[m_pos].isSpace() && m_q[m_pos].unicode() < 0x80)
            ++m_pos;
        if (m_pos >= m_q.size()) {
            m_tok = {Token::End, {}};
            return;
        }
        const QChar c = m_q[m_pos];
        const char single[] = "()*+:^,";
        const Token::Kind kinds[] = {Token::LParen, Token::RParen, Token::Star, Token::Plus,
                                     Token::Colon,  Token::Caret,  Token::Comma};
        for (int i = 0; single[i]; ++i)
            if (c == QLatin1Char(single[i])) {
                m_tok = {kinds[i], QString(c)};
                ++m_pos;
                if (m_tok.kind == Token::Comma)
                    failNear();
                return;
            }
        if (c == QLatin1Char('"')) {
            QString s;
            int p = m_pos + 1;
            for (;;) {
                if (p >= m_q.size()) {
                    m_tok = {Token::String, s};
                    m_pos = p;
                    fail(QStringLiteral("fts5: syntax error near \"%1\"")
                             .arg(m_q.mid(m_pos > 0 ? m_pos - 1 : 0)));
                    return;
                }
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
            m_tok = {Token::String, s};
            m_pos = p + 1;
            return;
        }
        if (isBareword(c)) {
            int p = m_pos;
            while (p < m_q.size() && isBareword(m_q[p]))
                ++p;
            m_tok = {Token::Word, m_q.mid(m_pos, p - m_pos)};
            m_pos = p;
            return;
        }
        m_tok = {Token::Comma, QString(c)};
        ++m_pos;
        failNear();
    }

    const QString m_q;
    int m_pos = 0;
    Token m_tok{Token::End, {}};
    QString m_error;
};

} // namespace

bool toTsQuery(const QString &query, QString *tsquery, bool *empty, QString *error)
{
    Parser p(query);
    if (p.atEnd() && p.ok()) {
        // FTS5 refuses an empty query too.
        *error = QStringLiteral("fts5: syntax error near \"\"");
        return false;
    }
    const QString out = p.orExpr();
    if (p.ok() && !p.atEnd())
        p.failNear();
    if (!p.ok()) {
        *error = p.error();
        return false;
    }
    *tsquery = out;
    *empty = out.isEmpty();
    return true;
}

} // namespace searchquery
