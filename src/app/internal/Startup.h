#pragma once
#include <QString>
#include <QStringList>

// The command line: the report file first (as the desktop starts it), further arguments
// ignored, and anywhere after the program's name --page N and --find TEXT (also as
// --page=N, --find=TEXT; "--" ends them): open at that page and light the first hit of
// TEXT at or after it.
struct StartOptions {
    QString file;
    int page = 0; // 0: where the report was left
    QString find;
    QString error; // for standard error when the options cannot be used
};
StartOptions parseStartArguments(const QStringList &arguments);

// Hands the program's message boxes to the modules below (window, preview control).
void InstallMessageBoxes();

// Whether a start without an argument registers the file types: Auto does so
// unless the program was installed by a package, which registers them itself.
enum class StartRegistration { Auto, Always };

// The program: registration when started without an argument, then the preview
// until its window closes. Returns the exit code.
int RunViewer(const QStringList &arguments, StartRegistration registration = StartRegistration::Auto);
