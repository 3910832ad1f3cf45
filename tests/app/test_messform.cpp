/*
 * Checks the message boxes from TMessForm.h by letting a ModalAnswerer answer each modal box as it
 * opens. It tests MessConfirm's return value for each way of closing. It then checks the size,
 * caption, text, icons and button placement of the info, error and confirm kinds.
 */
#include "ModalAnswerer.h"
#include "TMessForm.h"

#include <QPushButton>
#include <gtest/gtest.h>

using testutil::ModalAnswerer;

TEST(MessConfirm, ReturnsOneForEnterAndTwoForEveryWayOut)
{
    // Enter and OK give 1, while Esc, Cancel and the title-bar close box all give 2.
    const struct {
        const char *what;
        ModalAnswerer::Answer answer;
        int expected;
    } cases[] = {
        {"Enter", ModalAnswerer::enter(), 1},
        {"OK button", ModalAnswerer::click("BitBtnOk"), 1},
        {"Esc", ModalAnswerer::escape(), 2},
        {"Отмена", ModalAnswerer::click("BitBtnCancel"), 2},
        {"title-bar close", ModalAnswerer::closeBox(), 2},
    };
    for (const auto &c : cases) {
        // Each case gets a new answerer, so count() sees only this case's box.
        ModalAnswerer answerer;
        answerer.push(c.answer);
        EXPECT_EQ(MessConfirm(QStringLiteral("Вопрос?"), QStringLiteral("!!!")), c.expected) << c.what;
        ASSERT_EQ(answerer.count(), 1) << c.what;
        EXPECT_EQ(answerer.seen()[0].caption, QStringLiteral("!!!"));
    }
}

TEST(MessForm, LayoutOfTheThreeKinds)
{
    // Inspect each box while it is open.
    struct Look {
        bool okVisible = false, cancelCovered = false, stop = false, info = false;
        int okLeft = 0, cancelLeft = 0, outerWidth = 0;
        QString caption, text;
        QSize client;
    };
    // Each callback writes into a Look held by reference, then presses Escape so the box closes
    // and the Mess call returns. The three callbacks serve the three boxes in the order they were
    // pushed.
    auto inspect = [](Look &look) {
        return [&look](QWidget *box) {
            auto *form = qobject_cast<TMessForm *>(box);
            ASSERT_TRUE(form);
            look.okVisible = form->BitBtnOk->isVisible();
            // Equal geometry means OK is laid over Cancel, as in the one-button kinds.
            look.cancelCovered = form->BitBtnOk->geometry() == form->BitBtnCancel->geometry();
            look.stop = form->StopImage->isVisible();
            look.info = form->InfoImage->isVisible();
            look.okLeft = form->BitBtnOk->x();
            look.cancelLeft = form->BitBtnCancel->x();
            look.outerWidth = form->frameGeometry().width();
            look.caption = form->windowTitle();
            look.text = form->LabMess->text();
            look.client = form->size();
            ModalAnswerer::escape()(box);
        };
    };
    Look info, error, confirm;
    {
        ModalAnswerer a;
        a.push(inspect(info));
        a.push(inspect(error));
        a.push(inspect(confirm));
        // Each QChar(13) carriage return is expected back as a newline in the label.
        MessInfo(QStringLiteral("Раз") + QChar(13) + QChar(13) + QStringLiteral("два"),
                 QStringLiteral("Заголовок"));
        MessError(QStringLiteral("Плохо"));
        MessConfirm(QStringLiteral("Да?"), QStringLiteral("!!!"));
    }
    EXPECT_EQ(info.client, QSize(333, 149));
    EXPECT_EQ(info.caption, QStringLiteral("Заголовок"));
    EXPECT_EQ(info.text, QStringLiteral("Раз\n\nдва")); // two CRs leave an empty line
    EXPECT_TRUE(info.okVisible);
    EXPECT_TRUE(info.cancelCovered);
    EXPECT_TRUE(info.info);
    EXPECT_FALSE(info.stop);

    EXPECT_EQ(error.caption, QStringLiteral("Ошибка!"));
    EXPECT_TRUE(error.stop);
    EXPECT_FALSE(error.info);
    EXPECT_TRUE(error.cancelCovered);

    EXPECT_FALSE(confirm.cancelCovered);
    // For a frame 400 wide, OK starts at 200 - 75 - 10 = 115 and Cancel at 200 + 5 = 205, one on
    // each side of the middle.
    EXPECT_EQ(confirm.okLeft, confirm.outerWidth / 2 - 75 - 10);
    EXPECT_EQ(confirm.cancelLeft, confirm.outerWidth / 2 + 5);
}
