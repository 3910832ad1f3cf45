/*
 * Prints a twelve-page report while a self-reposting callback waits for a visible progress window,
 * reads its text and cancels it. The test then checks the shown text, an aborted job log, two
 * started pages and that no progress window remains.
 */
#include "../document/DocumentTestUtil.h"
#include "PrintProgressWindow.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace doctest;

TEST(PrintProgressWindow, LongReportShowsProgressWindowWhoseCancelStopsTheJob)
{
    installPrintProgressWindow(); // as the preview control does in the window
    LoadedReport r(12);
    QString text;
    std::function<void()> clickCancel = [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PrintProgressWindow *>(w); p && p->isVisible()) {
                text = p->text();
                p->cancel();
                return;
            }
        // Not shown yet: post itself again for the next pass of the event loop.
        QTimer::singleShot(0, clickCancel);
    };
    QTimer::singleShot(0, clickCancel);
    // The posted check must run while this call is under way, or the cancel never reaches the job.
    r.doc->Print();
    EXPECT_EQ(text, QStringLiteral("Печать страницы 1 из 12"));
    EXPECT_TRUE(r.jobLog().endsWith(QStringLiteral("abort")));
    EXPECT_EQ(r.rec->pagesStarted(), 2);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<PrintProgressWindow *>(w), nullptr) << "window left behind";
}
