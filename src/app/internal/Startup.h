#pragma once
#include <QStringList>

// Hands the program's message boxes to the modules below (window, preview control).
void InstallMessageBoxes();

// Whether a start without an argument registers the file types: Auto does so
// unless the program was installed by a package, which registers them itself.
enum class StartRegistration { Auto, Always };

// The program: registration when started without an argument, then the preview
// until its window closes. Returns the exit code.
int RunViewer(const QStringList &arguments, StartRegistration registration = StartRegistration::Auto);
