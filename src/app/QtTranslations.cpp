/*
 * Picks the interface language from the user's ordered UI languages, builds its translators, and
 * installs or removes them on the application. The returned struct owns the translators, so it
 * must outlive installInterfaceLanguage until removeInterfaceLanguage runs.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

static void initTranslationResources()
{
    Q_INIT_RESOURCE(qrpview_translations);
}

// Example: UI languages "de-DE", "en-GB", "ru" give English; the system language is German, so the
// locale becomes English (United States). With neither language listed, the struct's Russian
// default stays.
InterfaceLanguage chooseInterfaceLanguage(const QLocale &system)
{
    initTranslationResources();
    InterfaceLanguage chosen;
    // The user's languages in their order ("de-DE", "en"): the first the program speaks.
    for (const QString &name : system.uiLanguages()) {
        const QLocale::Language language = QLocale(name).language();
        if (language == QLocale::Russian || language == QLocale::English) {
            chosen.language = language;
            break;
        }
    }
    // The user's own form where the locale is of that language, else the language's usual one.
    if (system.language() == chosen.language)
        chosen.locale = system;
    else
        chosen.locale = chosen.language == QLocale::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                            : QLocale(QLocale::Russian, QLocale::Russia);
    if (chosen.language == QLocale::English) {
        auto window = std::make_unique<QTranslator>();
        if (window->load(QStringLiteral(":/i18n/qrpview_en.qm")))
            chosen.window = std::move(window);
        else
            chosen.language = QLocale::Russian; // no English at hand: Russian throughout
    }
    // Also reached after the English fallback; without qtbase_ru in Qt's translation folder, the
    // dialogs keep Qt's built-in English.
    if (chosen.language == QLocale::Russian) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            chosen.qtDialogs = std::move(qt);
    }
    return chosen;
}

void installInterfaceLanguage(const InterfaceLanguage &language)
{
    // Null translators, the half a language lacks, are skipped.
    for (QTranslator *t : {language.window.get(), language.qtDialogs.get()})
        if (t)
            QCoreApplication::installTranslator(t);
    QLocale::setDefault(language.locale);
}

// The default locale set by install is left as it is.
void removeInterfaceLanguage(const InterfaceLanguage &language)
{
    for (QTranslator *t : {language.window.get(), language.qtDialogs.get()})
        if (t)
            QCoreApplication::removeTranslator(t);
}
