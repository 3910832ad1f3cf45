#pragma once
#include <QString>
#include <exception>
#include <functional>

// The window shows its messages through the program's own message boxes, which
// live above this module; start-up installs them here.
struct PreviewMessages {
    static inline std::function<void(const QString &text, const QString &caption)> Info;
    static inline std::function<void(const QString &text)> Error;
    // The default display of an error raised inside a user command: a box with
    // its text; the window stays open.
    static inline std::function<void(const QString &text)> CommandError;
};

void previewMessInfo(const QString &text, const QString &caption);
void previewMessError(const QString &text);
void showCommandError(const QString &text);
// The same for an error caught: a damaged file says so in Russian, the technical
// detail in the box's details part.
void showCommandError(const std::exception &e);
