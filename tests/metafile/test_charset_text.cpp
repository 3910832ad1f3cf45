#include "CharsetText.h"
#include "EmfBuilder.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"

#include <QRawFont>

#include <gtest/gtest.h>

TEST(CharsetText, DecodesCodePagesAndJoinsDoubleByteAdvances)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int charset;
        const char *face;
        QVector<double> dx;
        bool handled;
        QString text;
        QVector<double> charDx;
    };
    const Case cases[] = {
        // Shift-JIS: "あA" = 82 A0 41; the double-byte character takes both advances.
        {"shift-jis",
         QByteArray("\x82\xA0\x41"),
         128,
         "MS Gothic",
         {10, 6, 7},
         true,
         QString::fromUtf8("あA"),
         {16, 7}},
        {"gbk", QByteArray("\xC4\xE3"), 134, "SimSun", {8, 8}, true, QString::fromUtf8("你"), {16}},
        {"east europe", QByteArray("\x8A\xB9"), 238, "Arial", {5, 6}, true, QString::fromUtf8("Šą"), {5, 6}},
        {"greek", QByteArray("\xC1"), 161, "Arial", {}, true, QString::fromUtf8("Α"), {}},
        {"symbol font",
         QByteArray("\x44\x61\xB9\xE5"),
         2,
         "Symbol",
         {1, 2, 3, 4},
         true,
         QString::fromUtf8("Δα≠∑"),
         {1, 2, 3, 4}},
        // Codes with no Unicode of their own stay the font's (U+F0xx), never Latin letters.
        {"other symbol font",
         QByteArray("\x44\x4A"),
         2,
         "Wingdings",
         {},
         true,
         QString::fromUtf16(u"\uF044\u263A"),
         {}},
        {"ansi left to the caller", QByteArray("abc"), 0, "Arial", {}, false, {}, {}},
        {"russian left to the caller", QByteArray("\xCF"), 204, "Arial", {}, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CharsetText out;
        ASSERT_EQ(c.handled, decodeCharsetText(c.bytes, c.charset, QString::fromLatin1(c.face), c.dx, &out));
        if (!c.handled)
            continue;
        EXPECT_EQ(c.text, out.text);
        EXPECT_EQ(c.charDx, out.dx);
    }
}

namespace
{
// The text runs a page asks the device for, with the font the player chose.
class RunLog : public TextCollector
{
public:
    void drawText(const DeviceText &t) override { runs.append(t); }
    QVector<DeviceText> runs;
};

DeviceText playedRun(const EmfBuilder &b)
{
    RunLog log;
    playMetafile(b.metafile(), log, QRectF(0, 0, 794, 1123));
    return log.runs.value(0);
}
} // namespace

// East Asian face names: stored as text, or as the bytes of the font's charset widened
// one to a character, they name the same face, and the font drawing them covers the script.
TEST(CharsetText, FaceNamesInEightBitCharsetsChooseAnEastAsianFont)
{
    const struct {
        const char *name;
        QString stored;
        int charset;
        QString face;
        QString text;
    } cases[] = {
        {"SimSun in GB2312", QString::fromUtf16(u"\u00CB\u00CE\u00CC\u00E5"), 134, QString::fromUtf8("宋体"),
         QString::fromUtf8("合计 2024")},
        {"SimHei in GB2312", QString::fromUtf16(u"\u00BA\u00DA\u00CC\u00E5"), 134, QString::fromUtf8("黑体"),
         QString::fromUtf8("黑体")},
        {"MS PGothic in Shift-JIS",
         QString::fromUtf16(
             u"\u0082\u006C\u0082\u0072\u0020\u0082\u006F\u0083\u0053\u0083\u0056\u0083\u0062\u0083"
             u"\u004E"),
         128, QString::fromUtf8("ＭＳ Ｐゴシック"), QString::fromUtf8("年度 ゴシック")},
        {"PMingLiU in Big5", QString::fromUtf16(u"\u00B7\u0073\u00B2\u00D3\u00A9\u00FA\u00C5\u00E9"), 136,
         QString::fromUtf8("新細明體"), QString::fromUtf8("報表")},
        {"Gulim in Korean", QString::fromUtf16(u"\u00B1\u00BC\u00B8\u00B2"), 129, QString::fromUtf8("굴림"),
         QString::fromUtf8("합계")},
        {"SimSun as text", QString::fromUtf8("宋体"), 134, QString::fromUtf8("宋体"),
         QString::fromUtf8("合计")},
        {"MS Gothic in full-width Latin", QString::fromUtf8("ＭＳ ゴシック"), 1,
         QString::fromUtf8("ＭＳ ゴシック"), QString::fromUtf8("年度")},
        {"an unknown face in GB2312", QStringLiteral("Report Face"), 134, QStringLiteral("Report Face"),
         QString::fromUtf8("合计")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.font(1, -20, c.stored, 400, 0, c.charset);
        b.rec(37, {1}); // SELECTOBJECT
        b.text(10, 10, c.text);
        const DeviceText t = playedRun(b);
        EXPECT_EQ(t.face, c.face);
        const QRawFont raw = QRawFont::fromFont(t.font);
        for (QChar ch : c.text)
            if (ch.unicode() > 0x2000) {
                EXPECT_TRUE(raw.supportsCharacter(ch))
                    << t.font.family().toStdString() << " lacks U+" << std::hex << int(ch.unicode());
            }
    }
    // A name in Latin-1 with the default charset stays as it is.
    EmfBuilder b;
    b.font(1, -20, QString::fromUtf8("Café Serif"), 400, 0, 1);
    b.rec(37, {1});
    b.text(10, 10, QStringLiteral("x"));
    EXPECT_EQ(playedRun(b).face, QString::fromUtf8("Café Serif"));
}

// A symbol font's codes go through the font's own table whatever charset the record names,
// in wide text (U+F0xx or U+00xx) and in 8-bit text alike.
TEST(CharsetText, SymbolFontsReadTheirCodesThroughTheirOwnTable)
{
    const struct {
        const char *name;
        const char *face;
        int charset;
        QString wide;    // EXTTEXTOUTW text, or
        QByteArray ansi; // EXTTEXTOUTA bytes
        QString text;    // what the page says
    } cases[] = {
        {"Symbol bracket pieces as U+F0xx",
         "Symbol",
         2,
         QString::fromUtf16(u"\uF0E9\uF0EA\uF0EB"),
         {},
         QString::fromUtf16(u"\u23A1\u23A2\u23A3")},
        {"Symbol bracket pieces as Latin-1",
         "Symbol",
         1,
         QString::fromUtf16(u"\u00E9\u00EA\u00EB"),
         {},
         QString::fromUtf16(u"\u23A1\u23A2\u23A3")},
        {"Symbol bytes", "Symbol", 2, {}, QByteArray("abD="), QString::fromUtf16(u"\u03B1\u03B2\u0394=")},
        {"Euclid Symbol bytes in a Cyrillic charset",
         "Euclid Symbol",
         204,
         {},
         QByteArray("p\xB9\xB3"),
         QString::fromUtf16(u"\u03C0\u2260\u2265")},
        {"Euclid Symbol wide",
         "Euclid Symbol",
         2,
         QString::fromUtf16(u"\uF061\u2211"),
         {},
         QString::fromUtf16(u"\u03B1\u2211")},
        {"Wingdings smiley, wide",
         "Wingdings",
         2,
         QString::fromUtf16(u"\uF04A"),
         {},
         QString::fromUtf16(u"\u263A")},
        {"Wingdings smiley, bytes, default charset",
         "Wingdings",
         1,
         {},
         QByteArray("J"),
         QString::fromUtf16(u"\u263A")},
        {"Wingdings 2 keeps its own codes",
         "Wingdings 2",
         2,
         QStringLiteral("a"),
         {},
         QString::fromUtf16(u"\uF061")},
        {"Webdings bytes keep their own codes",
         "Webdings",
         1,
         {},
         QByteArray("a"),
         QString::fromUtf16(u"\uF061")},
        {"an unknown symbol-charset face",
         "Report Marks",
         2,
         {},
         QByteArray("a"),
         QString::fromUtf16(u"\uF061")},
        {"a text font in a Cyrillic charset", "Arial", 204, {}, QByteArray("a\xE9"), QString::fromUtf8("aй")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.font(1, -20, QString::fromLatin1(c.face), 400, 0, c.charset);
        b.rec(37, {1}); // SELECTOBJECT
        if (c.ansi.isEmpty())
            b.text(10, 10, c.wide);
        else
            b.text(10, 10, {}, {}, 0, QRect(), true, c.ansi);
        const QVector<TextRun> runs = collectText(b.metafile());
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].text, c.text) << runs[0].text.toStdString();
    }
    // A bullet Wine's Wingdings has is drawn with it (its own code), else as Unicode's: never a Latin letter.
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Wingdings"), 400, 0, 2);
    b.rec(37, {1});
    b.text(10, 10, {}, {}, 0, QRect(), true, QByteArray("l\xFC"));
    const QString bullets = collectText(b.metafile()).value(0).text;
    EXPECT_TRUE(bullets == QString::fromUtf16(u"\uF06C\uF0FC") ||
                bullets == QString::fromUtf16(u"\u25CF\u2713"))
        << bullets.toStdString();
}
