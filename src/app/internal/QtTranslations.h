#pragma once
#include <QLocale>
#include <QTranslator>

#include <memory>

// The interface's language: English where the user's locale asks for it (the first of its
// languages the program speaks), else Russian, the program's own wording. Qt's own dialogs
// speak the same language (Russian from Qt's translations, Debian: qt6-translations-l10n;
// English is Qt's own), and dates and numbers take that language's form.
struct InterfaceLanguage {
    QLocale::Language language = QLocale::Russian;
    QLocale locale;                         // the form of dates and numbers
    std::unique_ptr<QTranslator> window;    // the window's English; none for Russian
    std::unique_ptr<QTranslator> qtDialogs; // Qt's texts in Russian; none for English
};
InterfaceLanguage chooseInterfaceLanguage(const QLocale &system = QLocale::system());
// Installs the translators and makes the locale the default; the language must outlive its use.
void installInterfaceLanguage(const InterfaceLanguage &language);
void removeInterfaceLanguage(const InterfaceLanguage &language);
