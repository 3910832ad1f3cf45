#include "EmfBuilder.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/SymbolFonts.h"
#include "metafile/TextCollector.h"
#include "read/EmfRecords.h"
#include "text/CharsetText.h"
#include "text/FontResolver.h"

#include <QFile>
#include <QRawFont>

#include <gtest/gtest.h>

using enum emf::RecordType;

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
        // A character beyond the first plane takes two units, the second without advance;
        // codes with no Unicode of their own stay the font's (U+F0xx), never Latin letters.
        {"dingbat font",
         QByteArray("\x44\xFF\x4A"),
         2,
         "Wingdings",
         {3, 4, 5},
         true,
         QString::fromUtf16(u"\U0001F44E\uF0FF\u263A"),
         {3, 0, 4, 5}},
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
        b.rec(EMR_SELECTOBJECT, {1});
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
    b.rec(EMR_SELECTOBJECT, {1});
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
        {"Wingdings 2 by Unicode's table",
         "Wingdings 2",
         2,
         QStringLiteral("a"),
         {},
         QString::fromUtf16(u"\U0001F666")},
        {"Webdings bytes by Unicode's table",
         "Webdings",
         1,
         {},
         QByteArray("a"),
         QString::fromUtf16(u"\u2714")},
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
        b.rec(EMR_SELECTOBJECT, {1});
        if (c.ansi.isEmpty())
            b.text(10, 10, c.wide);
        else
            b.text(10, 10, {}, {}, 0, QRect(), true, c.ansi);
        const QVector<TextRun> runs = collectText(b.metafile());
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].text, c.text) << runs[0].text.toStdString();
    }
    // Bullets Wine's Wingdings has: the page says what they are, however they were drawn.
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Wingdings"), 400, 0, 2);
    b.rec(EMR_SELECTOBJECT, {1});
    b.text(10, 10, {}, {}, 0, QRect(), true, QByteArray("l\xFC"));
    EXPECT_EQ(collectText(b.metafile()).value(0).text, QString::fromUtf16(u"\u26AB\u2713"));
}

// The dingbat faces' codes by Unicode's table: the ends of the range, codes beyond the first
// plane (two units, the glyph's box on the first), and codes Unicode has no character for
// (the font's own code), in wide text (U+F0xx or U+00xx) and in bytes alike.
TEST(CharsetText, DingbatFacesReadTheirCodesByUnicodesTable)
{
    const struct {
        const char *face;
        uchar code;
        char32_t expected; // 0: the face's own code stays
    } cases[] = {
        {"Wingdings", 0x20, 0x20},      {"Wingdings", 0x22, 0x2702},    {"Wingdings", 0x4A, 0x263A},
        {"Wingdings", 0xFC, 0x2713},    {"Wingdings", 0x21, 0x1F589},   {"Wingdings", 0xFF, 0},
        {"Wingdings 2", 0x20, 0x20},    {"Wingdings 2", 0x50, 0x1F5F8}, {"Wingdings 2", 0x54, 0x2612},
        {"Wingdings 2", 0xF9, 0x2042},  {"Wingdings 2", 0xFA, 0},       {"Wingdings 2", 0xFF, 0},
        {"Wingdings 3", 0x20, 0x20},    {"Wingdings 3", 0x70, 0x25B2},  {"Wingdings 3", 0x21, 0x2B60},
        {"Wingdings 3", 0xF0, 0x1F897}, {"Wingdings 3", 0xF1, 0},       {"Wingdings 3", 0xFF, 0},
        {"Webdings", 0x20, 0x20},       {"Webdings", 0x61, 0x2714},     {"Webdings", 0x21, 0x1F577},
        {"Webdings", 0xFF, 0x1F54A},    {"Webdings", 0x7F, 0},          {"MT Extra", 0x20, 0x20},
        {"MT Extra", 0x4C, 0x22EF},     {"MT Extra", 0x4D, 0x22EE},     {"MT Extra", 0x4F, 0x22F1},
        {"MT Extra", 0x41, 0},          {"MT Extra", 0xFF, 0},
    };
    for (const auto &c : cases) {
        const QString expected =
            c.expected ? QString::fromUcs4(&c.expected, 1) : QString(QChar(char16_t(0xF000 + c.code)));
        for (const int form : {0, 1, 2}) { // U+F0xx, U+00xx, a byte
            SCOPED_TRACE(testing::Message()
                         << c.face << " 0x" << std::hex << int(c.code) << " form " << form);
            EmfBuilder b;
            b.font(1, -20, QString::fromLatin1(c.face), 400, 0, form == 2 ? 1 : 2);
            b.rec(EMR_SELECTOBJECT, {1});
            // A Dx for the code, and a plain letter after it in the same run.
            const QString wide = QString(QChar(char16_t((form == 0 ? 0xF000 : 0) + c.code)));
            if (form == 2)
                b.text(10, 10, {}, {12, 12}, 0, QRect(), true, QByteArray(1, char(c.code)) + '\x1F');
            else
                b.text(10, 10, wide + QChar(0x1F), {12, 12});
            const QVector<TextRun> runs = collectText(b.metafile());
            ASSERT_EQ(runs.size(), 1);
            EXPECT_EQ(runs[0].text, expected + QChar(0x1F)) << runs[0].text.toStdString();
            ASSERT_EQ(runs[0].glyphBoxes.size(), runs[0].text.size());
            const QRectF first = runs[0].glyphBoxes.first(), last = runs[0].glyphBoxes.last();
            EXPECT_NEAR(last.left() - first.left(), first.width(), 1e-6); // the code's box takes its advance
            if (expected.size() == 2) {
                EXPECT_EQ(runs[0].glyphBoxes[1].width(), 0);
            }
        }
    }
}

// Where the machine has a dingbat face (Wine's Wingdings and Webdings once prepared, as every
// program does first), a run whose codes it all has is drawn with it by the codes; any other
// run as the characters they stand for, by the text faces (the symbol face has no glyphs for
// them, and Qt finds no other font for a symbol face). Either way the page says the characters.
TEST(CharsetText, DingbatFacesDrawTheirOwnCodesOnlyWithTheFaceAtHand)
{
    prepareSymbolFonts();
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/wingding.ttf"))) {
        EXPECT_FALSE(fontmap::symbolFaceFamily(QStringLiteral("Wingdings")).isEmpty());
    }
    const struct {
        const char *face;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Wingdings", "l\xFC", QString::fromUtf16(u"\u26AB\u2713")},  // both in Wine's face
        {"Wingdings", "l!", QString::fromUtf16(u"\u26AB\U0001F589")}, // '!' is not
        {"Webdings", "34", QString::fromUtf16(u"\u23F4\u23F5")},
        {"Webdings", "4a", QString::fromUtf16(u"\u23F5\u2714")},
        {"Wingdings 2", "PT", QString::fromUtf16(u"\U0001F5F8\u2612")},
        {"Wingdings 3", "p", QString::fromUtf16(u"\u25B2")},
        {"MT Extra", "LM", QString::fromUtf16(u"\u22EF\u22EE")},
    };
    const QString textFamily = fontmap::familyFor(QString());
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.bytes.toStdString());
        const QString face = QString::fromLatin1(c.face);
        const QString family = fontmap::symbolFaceFamily(face);
        QString codes;
        bool faceHasAll = !family.isEmpty();
        for (const char b : c.bytes) {
            codes += QChar(char16_t(0xF000 + uchar(b)));
            faceHasAll = faceHasAll && fontmap::hasSymbolGlyph(face, char16_t(0xF000 + uchar(b)));
        }
        EmfBuilder b;
        b.font(1, -20, face, 400, 0, 2);
        b.rec(EMR_SELECTOBJECT, {1});
        b.text(10, 10, {}, {}, 0, QRect(), true, c.bytes);
        const DeviceText t = playedRun(b);
        EXPECT_EQ(t.face, face);
        if (faceHasAll) {
            EXPECT_EQ(t.text, codes) << t.text.toStdString();
            EXPECT_EQ(t.font.family(), family);
        } else {
            EXPECT_EQ(t.text, c.text) << t.text.toStdString();
            EXPECT_EQ(t.font.family(), textFamily);
        }
        EXPECT_EQ(collectText(b.metafile()).value(0).text, c.text);
    }
}
