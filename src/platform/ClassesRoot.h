#pragma once
#include <QString>
#include <memory>

// The shell's file-type store seen as a registry "classes root": keys below the
// root, each with a default string value. Names are case-insensitive; a path
// separates its keys with '\'.
class ClassesRoot
{
public:
    virtual ~ClassesRoot() = default;

    // True when the key below the root can be opened with full access.
    virtual bool keyExists(const QString &path) = 0;
    // Opens (creating when asked) `name` below the current key, or below the root
    // when none is open. False leaves the current key as it was.
    virtual bool openKey(const QString &name, bool create) = 0;
    // The current key's default value; empty when it has none.
    virtual QString readString() = 0;
    // Sets the current key's default value; throws EAppError on failure.
    virtual void writeString(const QString &text) = 0;
    virtual void closeKey() = 0;

    // The command that opens a file with the program at exePath, in the form the
    // store keeps it (compared with what readString gives for a command key).
    virtual QString openCommand(const QString &exePath) const = 0;
};

// The backend of this platform: the registry under HKEY_CLASSES_ROOT on Windows,
// XDG desktop integration elsewhere.
std::unique_ptr<ClassesRoot> createClassesRoot();
