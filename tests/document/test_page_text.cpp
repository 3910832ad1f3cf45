#include "document/PageText.h"
#include "metafile/Canvas.h"

#include <gtest/gtest.h>

namespace
{

// A run at (x, top) with characters 10 units wide and 30 high.
TextRun run(double x, double top, const QString &text)
{
    TextRun r;
    r.text = text;
    r.x = x;
    r.top = top;
    r.baseline = top + 24;
    for (int i = 0; i < text.size(); ++i)
        r.glyphBoxes.append(QRectF(x + 10 * i, top, 10, 30));
    return r;
}

} // namespace

TEST(PageText, LinesTopToBottomRunsLeftToRight)
{
    // Recorded out of reading order; the second line's runs sit a little lower or higher.
    const PageText text({run(300, 104, "Цена"), run(100, 200, "Болт"), run(100, 100, "Кол-во"),
                         run(300, 196, "5"), run(100, 400, "Ито"), run(130, 402, "го")});
    ASSERT_EQ(text.lines().size(), 3);
    EXPECT_EQ(text.lines()[0].text, "Кол-во Цена"); // a gap: a blank between the runs
    EXPECT_EQ(text.lines()[1].text, "Болт 5");
    EXPECT_EQ(text.lines()[2].text, "Итого"); // touching runs: one word
    EXPECT_EQ(text.searchText(), "Кол-во Цена\nБолт 5\nИтого");
    EXPECT_EQ(text.plainText(text.allRuns()), "Кол-во\tЦена\nБолт\t5\nИто\tго");
    EXPECT_EQ(text.plainText({3, 0, 1}), "Цена\nБолт\t5"); // any order in, reading order out
    EXPECT_EQ(text.plainText({}), "");
}

TEST(PageText, BoxesOfAHitAndRunsOfAnArea)
{
    const PageText text(
        {run(100, 100, "Кол-во"), run(300, 100, "Цена"), run(100, 400, "Ито"), run(130, 400, "го")});
    const QString s = text.searchText();
    // "во Ц" spans two runs: one box in each.
    const int at = int(s.indexOf("во Ц"));
    const QVector<QRectF> boxes = text.boxesOf(at, 4);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], QRectF(140, 100, 20, 30));
    EXPECT_EQ(boxes[1], QRectF(300, 100, 10, 30));
    // "Итого" over the split: two boxes, end to end.
    const QVector<QRectF> word = text.boxesOf(int(s.indexOf("Итого")), 5);
    ASSERT_EQ(word.size(), 2);
    EXPECT_EQ(word[0].united(word[1]), QRectF(100, 400, 50, 30));

    EXPECT_EQ(text.runsIn(QRectF(90, 90, 100, 20)), (QVector<int>{0}));
    EXPECT_EQ(text.runsIn(QRectF(350, 500, -300, -450)), (QVector<int>{0, 1, 2, 3})); // dragged up-left
    EXPECT_TRUE(text.runsIn(QRectF(500, 500, 10, 10)).isEmpty());
    EXPECT_TRUE(PageText().searchText().isEmpty());
}

// Find works on what a dingbat face's codes stand for, and a hit's box lies over the glyph the
// code drew, also for a character that takes two UTF-16 units.
TEST(PageText, FindsWhatDingbatCodesStandForOverTheirGlyphs)
{
    EmfCanvas c(794, 1123);
    CanvasFont f;
    f.face = QStringLiteral("Wingdings 2");
    f.charset = 2;
    c.setFont(f);
    const QVector<int> dx{20, 20, 20};
    c.textOut(100, 100, QString::fromUtf16(u"\uF054\uF050\uF054"), TextAlign::Left | TextAlign::Top, &dx);
    const PageText text = PageText::fromPage(c.finish());
    const QString s = text.searchText();
    const QString run = QString::fromUtf16(u"\u2612\U0001F5F8\u2612"); // ☒ 🗸 ☒
    const int start = int(s.indexOf(run));
    ASSERT_GE(start, 0) << s.toStdString();
    const QVector<QRectF> whole = text.boxesOf(start, int(run.size()));
    const QVector<QRectF> middle = text.boxesOf(start + 1, 2);
    const QVector<QRectF> last = text.boxesOf(start + 3, 1);
    ASSERT_EQ(whole.size(), 1);
    ASSERT_EQ(middle.size(), 1);
    ASSERT_EQ(last.size(), 1);
    const double third = whole[0].width() / 3;
    EXPECT_GT(third, 0);
    EXPECT_NEAR(middle[0].left() - whole[0].left(), third, 0.01);
    EXPECT_NEAR(middle[0].width(), third, 0.01);
    EXPECT_NEAR(last[0].left() - whole[0].left(), 2 * third, 0.01);
}

TEST(PageText, TheIndexTextKeepsColumnsApart)
{
    // Characters 30 high: a gap over 30 parts columns (a tab), over 7.5 words (a blank); runs
    // that touch make one word.
    struct Case {
        double secondX;
        const char *search, *index;
    };
    for (const Case &c : {Case{170, "3504,37", "3504,37"}, Case{178, "3 504,37", "3 504,37"},
                          Case{200, "3 504,37", "3 504,37"}, Case{201, "3 504,37", "3\t504,37"},
                          Case{400, "3 504,37", "3\t504,37"}}) {
        SCOPED_TRACE(c.secondX);
        // "3" ends at 170 (its right edge); the second run starts at secondX.
        const PageText text({run(160, 100, "3"), run(c.secondX, 100, "504,37"), run(100, 200, "Итого")});
        EXPECT_EQ(text.searchText(), QString::fromUtf8(c.search) + "\nИтого");
        EXPECT_EQ(text.indexText(), QString::fromUtf8(c.index) + "\nИтого");
        EXPECT_EQ(text.indexText().size(), text.searchText().size()); // the same offsets
    }
}
