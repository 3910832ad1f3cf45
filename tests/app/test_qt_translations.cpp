// The interface in the user's language: the window, its key list, Qt's own dialogs and the
// form of dates and numbers, started under each language and read back.
#include "QtTranslations.h"
#include "TextReport.h"
#include "document/TQRPrinter.h"
#include "preview/TNivoEditPreview.h"
#include "preview/TQRPreview.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace
{

// Every text a reader meets on the window without opening a dialog.
QStringList windowTexts(TNivoEditPreview *w)
{
    // keysText is static, so it is added apart from the widgets.
    QStringList texts{w->windowTitle(), TNivoEditPreview::keysText()};
    // findChildren searches all descendants, not only direct children.
    for (QWidget *child : w->findChildren<QWidget *>()) {
        texts << child->toolTip();
        if (auto *b = qobject_cast<QAbstractButton *>(child))
            texts << b->text();
        if (auto *l = qobject_cast<QLabel *>(child))
            texts << l->text();
        if (auto *d = qobject_cast<QDockWidget *>(child))
            texts << d->windowTitle();
        if (auto *c = qobject_cast<QComboBox *>(child))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
    }
    for (QAction *a : w->findChildren<QAction *>())
        texts << a->text() << a->toolTip();
    // Drops empty strings, such as the many unset tooltips.
    texts.removeAll(QString());
    return texts;
}

// Returns the Cancel label of Qt's own file dialog, which follows Qt's translation rather than the
// program's. It is empty if the dialog holds no button box.
QString qtCancel()
{
    QFileDialog dialog(nullptr, QStringLiteral("x"));
    // Without this a native dialog may be used, and then there are no Qt widgets to search.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    return buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString();
}

} // namespace

TEST(InterfaceLanguage, TheWindowSpeaksTheUsersLanguageOrRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Points user settings at the temporary directory, so the window reads and writes no real
    // configuration.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("config"));
    const QString report = dir.filePath("r.qrp");
    // The report has twelve pages, each with one text, so the status panel reads page 1 of 12.
    testutil::writeTextReport(report, 12, [](int n) {
        return std::vector<testutil::PlacedText>{{100, 100, QStringLiteral("Page %1").arg(n)}};
    });
    struct Case {
        const char *locale;
        bool english;
        const char *status, *nextPage, *cancel, *number, *date;
    };
    // A language with neither an English nor a Russian choice, and the C locale, both fall back to
    // Russian. Russian numbers group with a no-break space and use a decimal comma.
    const Case cases[] = {
        {"en_US", true, "Page  1  of  12", "Next page (Page Down)", "Cancel", "1,234.5", "12/28/26"},
        {"en_GB", true, "Page  1  of  12", "Next page (Page Down)", "Cancel", "1,234.5", "28/12/2026"},
        {"ru_RU", false, "Стр.  1  из  12", "Следующая страница (Page Down)", "Отмена", "1\u00a0234,5",
         "28.12.2026"},
        // No English and no German: Russian throughout, Qt's dialogs too.
        {"de_DE", false, "Стр.  1  из  12", "Следующая страница (Page Down)", "Отмена", "1\u00a0234,5",
         "28.12.2026"},
        {"C", false, "Стр.  1  из  12", "Следующая страница (Page Down)", "Отмена", "1\u00a0234,5",
         "28.12.2026"},
    };
    const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    // Installing a language also changes the default locale that the number and date checks read,
    // so the original is restored after each case.
    const QLocale before;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const InterfaceLanguage language = chooseInterfaceLanguage(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(language.language, c.english ? QLocale::English : QLocale::Russian);
        installInterfaceLanguage(language);
        {
            TQRPrinter doc;
            auto *w = new TNivoEditPreview(nullptr, &doc);
            w->LoadFile(report);
            EXPECT_EQ(w->StatusBar->panelText(2), QString::fromUtf8(c.status));
            EXPECT_EQ(w->ButtonNextpage->toolTip(), QString::fromUtf8(c.nextPage));
            EXPECT_EQ(qtCancel(), QString::fromUtf8(c.cancel));
            EXPECT_EQ(QLocale().toString(1234.5), QString::fromUtf8(c.number));
            EXPECT_EQ(QLocale().toString(QDate(2026, 12, 28), QLocale::ShortFormat),
                      QString::fromUtf8(c.date));
            const QStringList texts = windowTexts(w);
            // For English, any Cyrillic text on the window is a missed translation.
            if (c.english) {
                QStringList russian = texts.filter(cyrillic);
                EXPECT_TRUE(russian.isEmpty()) << russian.join(" | ").toStdString();
                EXPECT_TRUE(TNivoEditPreview::keysText().startsWith("Page Down, Space\t"));
            } else {
                // Russian is the source language, so only some Russian text is required here.
                EXPECT_TRUE(texts.contains(QStringLiteral("Нет страниц")) ||
                            texts.contains(QStringLiteral("Предварительный просмотр")) ||
                            !texts.filter(cyrillic).isEmpty());
                EXPECT_TRUE(TNivoEditPreview::keysText().startsWith(QStringLiteral("Page Down, Пробел\t")));
            }
            // The window is closed and deleted before its language is removed.
            w->close();
            delete w;
        }
        // Undoes installInterfaceLanguage, so the next case starts from the same state.
        removeInterfaceLanguage(language);
        QLocale::setDefault(before);
    }
}

// The English texts travel inside the program; Russian takes Qt's own translations.
TEST(InterfaceLanguage, TheEnglishTextsAreInTheProgram)
{
    // window holds the translation of the program's own texts and must be built into the program.
    const InterfaceLanguage english =
        chooseInterfaceLanguage(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(english.window) << "the English translation is not built in";
    EXPECT_FALSE(english.qtDialogs); // English is Qt's own
    // The program's source strings are Russian, so English translates them and Russian needs no
    // window translation.
    EXPECT_EQ(english.window->translate("TNivoEditPreview", "Нет страниц"), "No pages");
    const InterfaceLanguage russian = chooseInterfaceLanguage(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_FALSE(russian.window);
    ASSERT_TRUE(russian.qtDialogs) << "is qt6-translations-l10n installed?";
    // A language the program does not speak: Russian.
    EXPECT_EQ(chooseInterfaceLanguage(QLocale(QLocale::German, QLocale::Germany)).language, QLocale::Russian);
}
