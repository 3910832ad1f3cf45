#include "QtTranslations.h"

#include <QLibraryInfo>

std::unique_ptr<QTranslator> loadQtTranslations(const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // "qtbase" holds the dialogs' texts; the locale's languages are tried in order.
    // English is Qt's own language: there the window's Russian wins.
    const bool english = locale.language() == QLocale::English || locale.language() == QLocale::C;
    if (!english && translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return translator;
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder))
        return translator;
    return nullptr;
}
