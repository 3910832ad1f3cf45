#pragma once
#include <QLocale>
#include <QTranslator>

#include <memory>

// Qt's own texts (file and print dialogs, their buttons and questions) in the
// language of the user's locale, or in Russian, the language of the window,
// when Qt has no translation for it or the locale is English. Null when no
// translation is installed on the machine (Debian: qt6-translations-l10n).
std::unique_ptr<QTranslator> loadQtTranslations(const QLocale &locale = QLocale::system());
