// The archive index's query language and snippets, below the command line: what each
// query asks of SQLite and of PostgreSQL, the errors a user reads, and the lit snippets.
#include "SearchQuery.h"
#include "SearchTokens.h"
#include "index/IndexStore.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace
{
struct Translation {
    const char *query, *fts5, *tsquery;
};
// Written by hand: the words as the index holds them (stems marked ~), the same tree for both.
const Translation kTranslations[] = {
    {"гайка", "\"~гайк\"", "'~гайк'"},
    {"\"гайка\"", "\"гайка\"", "'гайка'"}, // in quotes: the form written only
    {"Гайки", "\"~гайк\"", "'~гайк'"},
    {"Санкт-Петербург", "\"~санкт\" + \"~петербург\"", "('~санкт' <-> '~петербург')"},
    {"Кол-во", "\"~кол\" + \"~во\"", "('~кол' <-> '~во')"},
    {"СА-10273", "\"~са\" + \"10273\"", "('~са' <-> '10273')"},
    {"A-12345", "\"~a\" + \"12345\"", "('~a' <-> '12345')"},
    {"A/B.12", "\"~a\" + \"~b\" + \"12\"", "('~a' <-> '~b' <-> '12')"},
    {"Счёт-фактура AND Петров", "(\"~счет\" + \"~фактур\" AND \"~петр\")",
     "(('~счет' <-> '~фактур') & '~петр')"},
    {"1 234,56", "(\"1\" AND \"234\" + \"56\")", "('1' & ('234' <-> '56'))"},
    {"\"1\u00a0234,56\"", "\"1\" + \"234\" + \"56\"", "('1' <-> '234' <-> '56')"},
    {"1\u00a0234,56", "\"1\" + \"234\" + \"56\"", "('1' <-> '234' <-> '56')"}, // pasted: one phrase
    {"Вас*", "\"вас\" *", "'вас':*"},
    {"\"гайка шестигр*\"", "\"гайка\" + \"шестигр\" *", "('гайка' <-> 'шестигр':*)"},
    {"\"гайка шестигр\"*", "\"гайка\" + \"шестигр\" *", "('гайка' <-> 'шестигр':*)"},
    {"гайка NOT шайба", "(\"~гайк\" NOT (\"~шайб\"))", "('~гайк' & !('~шайб'))"},
    {"NOT шайба гайка", "(\"~гайк\" NOT (\"~шайб\"))", "('~гайк' & !('~шайб'))"},
    {"гайка AND NOT шайба NOT болт", "(\"~гайк\" NOT (\"~шайб\" OR \"~болт\"))",
     "('~гайк' & !('~шайб' | '~болт'))"},
    {"a OR b c", "(\"~a\" OR (\"~b\" AND \"~c\"))", "('~a' | ('~b' & '~c'))"},
    {"(a OR b) c", "((\"~a\" OR \"~b\") AND \"~c\")", "(('~a' | '~b') & '~c')"},
    {"счет счета счёт", "\"~счет\"", "'~счет'"}, // one word in three forms: asked once
    {"invoices", "\"~invoic\"", "'~invoic'"},
    {"Café", "\"~cafe\"", "'~cafe'"},
    {"x2 - № ()", "\"x2\"", "'x2'"}, // marks alone and empty parentheses hold nothing
    {"and or not", "(\"~and\" AND \"~or\" AND \"~not\")",
     "('~and' & '~or' & '~not')"},                            // keywords in capitals only
    {"ИНН:7701", "\"~ин\" + \"7701\"", "('~ин' <-> '7701')"}, // Snowball's stem of инн
};

struct Refusal {
    const char *query, *english, *russian;
};
const Refusal kRefusals[] = {
    {"NOT шайба", "NOT needs words the pages must hold before it", "перед NOT нужны слова"},
    {"(NOT шайба) OR гайка", "NOT needs words", "перед NOT нужны слова"},
    {"\"не закрыта", "the quote before \"не закрыта\" is not closed", "не закрыта кавычка"},
    {"(счет", "a \"(\" is not closed", "не закрыта скобка"},
    {"счет)", "\")\" has no \"(\" before it", "нет «(»"},
    {"счет AND", "\"AND\" needs words after it", "после «AND» нужны слова"},
    {"OR счет", "\"OR\" needs words before it", "перед «OR» нужны слова"},
    {"счет OR OR б", "\"OR\" cannot follow \"OR\"", "«OR» не может идти после «OR»"},
    {"NEAR(а б, 3)", "NEAR(…) is not supported", "NEAR(…) не поддерживается"},
    {"", "the query holds no words", "в запросе нет слов"},
    {"- № ()", "the query holds no words", "в запросе нет слов"},
};

QString refusalOf(const QString &q, bool russian)
{
    try {
        searchquery::parse(q);
    } catch (const QueryError &e) {
        return russian ? e.russian() : e.message();
    }
    return QStringLiteral("(accepted)");
}
} // namespace

TEST(SearchQuery, EachQueryAsksBothBackendsTheSame)
{
    for (const Translation &t : kTranslations) {
        SCOPED_TRACE(t.query);
        const searchquery::Query q = searchquery::parse(QString::fromUtf8(t.query));
        EXPECT_EQ(q.fts5, QString::fromUtf8(t.fts5));
        EXPECT_EQ(q.tsquery, QString::fromUtf8(t.tsquery));
    }
}

TEST(SearchQuery, ErrorsSayWhatToChangeInTheUsersWords)
{
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.query);
        const QString en = refusalOf(QString::fromUtf8(r.query), false);
        const QString ru = refusalOf(QString::fromUtf8(r.query), true);
        EXPECT_TRUE(en.contains(QString::fromUtf8(r.english))) << en.toStdString();
        EXPECT_TRUE(ru.contains(QString::fromUtf8(r.russian))) << ru.toStdString();
        // Never an engine's own words.
        for (const char *engine : {"fts5", "syntax error", "tsquery", "no such column"})
            EXPECT_FALSE(en.contains(QLatin1String(engine))) << en.toStdString();
    }
}

TEST(SearchQuery, DeepNestingIsRefusedNotACrash)
{
    for (const int depth : {searchquery::MaxDepth, searchquery::MaxDepth + 1, 20000}) {
        SCOPED_TRACE(depth);
        const QString q =
            QString(depth, QLatin1Char('(')) + QStringLiteral("счет") + QString(depth, QLatin1Char(')'));
        if (depth <= searchquery::MaxDepth) {
            EXPECT_EQ(searchquery::parse(q).tsquery, QStringLiteral("'~счет'"));
        } else {
            EXPECT_TRUE(refusalOf(q, false).contains(QStringLiteral("nest too deep")));
        }
    }
    // Unclosed, and NOT after NOT: refused without recursion either.
    EXPECT_TRUE(refusalOf(QString(20000, QLatin1Char('(')), false).contains(QStringLiteral("nest too deep")));
    QString nots;
    for (int i = 0; i < 20000; ++i)
        nots += QStringLiteral("NOT ");
    EXPECT_TRUE(
        refusalOf(QStringLiteral("a ") + nots + QStringLiteral("b"), false).contains("cannot follow"));
    EXPECT_TRUE(refusalOf(QString(20000, QLatin1Char('-')), false).contains("no words"));
}

TEST(SearchQuery, APastedParagraphCostsItsLength)
{
    // Every word distinct, then the same text repeated: parsing grows with the words only.
    auto paragraph = [](int words) {
        QString q;
        for (int i = 0; i < words; ++i)
            q += QStringLiteral("слово%1 ").arg(i);
        return q;
    };
    const searchquery::Query q = searchquery::parse(paragraph(600));
    EXPECT_EQ(q.lit.size(), 600u);
    EXPECT_EQ(q.fts5.count(QStringLiteral(" AND ")), 599);
    const searchquery::Query twice = searchquery::parse(paragraph(600) + paragraph(600));
    EXPECT_EQ(twice.fts5, q.fts5); // a word met twice is asked once
}

namespace
{
struct SnippetCase {
    const char *body, *query, *snippet, *firstHit;
};
// Hits in [brackets]; " · " where the page parts pieces (a line break, a wide gap as a tab).
const SnippetCase kSnippets[] = {
    // A phrase lit as a phrase, not its words wherever they stand.
    {"№1 Болт 234 шт\n1 234,56 руб.", "\"1 234,56\"", "№1 Болт 234 шт · [1 234,56] руб.", "1 234,56"},
    // Columns stay apart, lines too.
    {"3\t504,37\t1 513,11\nИтого", "504,37", "3 · [504,37] · 1 513,11 · Итого", "504,37"},
    // Every form of a word outside quotes, the form written inside.
    {"Гайка и гайки, гайкой", "гайка", "[Гайка] и [гайки], [гайкой]", "Гайка"},
    {"Гайка и гайки, гайкой", "\"гайки\"", "Гайка и [гайки], гайкой", "гайки"},
    // A prefix lights the whole word.
    {"Василий Петров", "Вас*", "[Василий] Петров", "Василий"},
    // What stands before the first word is kept; blanks before it are not.
    {"\n  «Ромашка» и гайка", "гайка", "«Ромашка» и [гайка]", "гайка"},
    // Words of a hyphenated query as one stretch; a word standing alone is not lit.
    {"Санкт-Петербург, Петербург", "Санкт-Петербург", "[Санкт-Петербург], Петербург", "Санкт-Петербург"},
    // What NOT excludes is never lit.
    {"гайка шайба", "гайка NOT болт", "[гайка] шайба", "гайка"},
    // Two words side by side, each a hit of its own: two stretches.
    {"гайка шайба", "гайка шайба", "[гайка] [шайба]", "гайка"},
};

QString bracketed(QString s)
{
    return s.replace(searchtokens::HitStart, QLatin1Char('['))
        .replace(searchtokens::HitEnd, QLatin1Char(']'));
}
} // namespace

TEST(SearchSnippets, LightWhatMatchedAndKeepPiecesApart)
{
    for (const SnippetCase &c : kSnippets) {
        SCOPED_TRACE(c.query);
        const searchquery::Query q = searchquery::parse(QString::fromUtf8(c.query));
        QString first;
        const QString s = searchtokens::snippet(QByteArray(c.body), q.lit, &first);
        EXPECT_EQ(bracketed(s), QString::fromUtf8(c.snippet));
        EXPECT_EQ(first, QString::fromUtf8(c.firstHit));
    }
}

TEST(SearchSnippets, AHitIsNeverCutAtTheSnippetsEdge)
{
    // A long phrase far into a long page: the snippet holds it whole however few words it shows.
    QByteArray body;
    for (int i = 0; i < 200; ++i)
        body += "слово" + QByteArray::number(i) + ' ';
    body += "раз два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать";
    for (int i = 0; i < 50; ++i)
        body += " хвост" + QByteArray::number(i);
    const searchquery::Query q = searchquery::parse(
        QStringLiteral("\"раз два три четыре пять шесть семь восемь девять десять одиннадцать "
                       "двенадцать\""));
    for (const int words : {3, 8, 14}) {
        SCOPED_TRACE(words);
        const QString s = bracketed(searchtokens::snippet(body, q.lit, nullptr, words));
        EXPECT_TRUE(s.contains(QStringLiteral(
            "[раз два три четыре пять шесть семь восемь девять десять одиннадцать двенадцать]")))
            << s.toStdString();
    }
    // An amount at the edge of the window: never "1 234]" without its ",56".
    QByteArray amounts;
    for (int i = 0; i < 30; ++i)
        amounts += "строка ";
    amounts += "1 234,56";
    const QString s = bracketed(
        searchtokens::snippet(amounts, searchquery::parse(QStringLiteral("\"1 234,56\"")).lit, nullptr, 2));
    EXPECT_TRUE(s.endsWith(QStringLiteral("[1 234,56]"))) << s.toStdString();
}

TEST(SearchTokens, StemsAreSnowballsOnlyForWordsOfOneAlphabet)
{
    struct Case {
        const char *folded, *stem;
    };
    for (const Case &c : std::initializer_list<Case>{{"гайки", "гайк"},
                                                     {"гайкой", "гайк"},
                                                     {"invoices", "invoic"},
                                                     {"10273", ""},
                                                     {"x2", ""},
                                                     {"abcабв", ""},
                                                     {"straße", ""}}) {
        SCOPED_TRACE(c.folded);
        EXPECT_EQ(searchtokens::stemOf(c.folded), std::string(c.stem));
    }
}
