#pragma once
#include <QStringList>

// The installed faces that draw Windows' symbol faces with their own codes (Wine's Wingdings
// and Webdings, from fonts-wine) become known to Qt here. Registering a font clears Qt's font
// caches, under threads that are drawing too: every program calls this once, before it starts
// any thread that draws or reads pages; later calls do nothing. Needs a QGuiApplication.
void prepareSymbolFonts();
// Instead, for a program that draws on one thread only: the faces are registered when a page
// first asks for a face, so a page without text never sets up the fonts at all.
void prepareSymbolFontsWhenNeeded();

// The families prepareSymbolFonts added to the system's: not the system's own fonts, and
// absent in a process that has not called it.
QStringList preparedFontFamilies();
