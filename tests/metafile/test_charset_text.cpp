#include "CharsetText.h"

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
        {"other symbol font", QByteArray("\x44"), 2, "Wingdings", {}, false, {}, {}},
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
