#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <gtest/gtest.h>

namespace
{

// Qt's text for a dialog's cancel button while the translator is installed.
QString cancelText(QTranslator *translator)
{
    QCoreApplication::installTranslator(translator);
    const QString text = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QCoreApplication::removeTranslator(translator);
    return text;
}

} // namespace

TEST(QtTranslations, SystemLanguageOrRussian)
{
    const struct {
        const char *locale;
        const char *cancel;
    } cases[] = {
        {"ru_RU", "Отмена"},    {"de_DE", "Abbrechen"},
        {"uk_UA", "Скасувати"}, {"en_US", "Отмена"}, // Qt's own language: the window's Russian
        {"C", "Отмена"},        {"kk_KZ", "Отмена"}, // no Qt translation: Russian
    };
    for (const auto &c : cases) {
        std::unique_ptr<QTranslator> t = loadQtTranslations(QLocale(QString::fromLatin1(c.locale)));
        ASSERT_TRUE(t) << c.locale << ": is qt6-translations-l10n installed?";
        EXPECT_EQ(cancelText(t.get()), QString::fromUtf8(c.cancel)) << c.locale;
    }
}

TEST(QtTranslations, TheSaveDialogSpeaksRussian)
{
    std::unique_ptr<QTranslator> t = loadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(t);
    QCoreApplication::installTranslator(t.get());
    {
        QFileDialog dialog(nullptr, QStringLiteral("Сохранить отчет"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Отмена");
        EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text().remove('&'), "Сохранить");
    }
    QCoreApplication::removeTranslator(t.get());
}
