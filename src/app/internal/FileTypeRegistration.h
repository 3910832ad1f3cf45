#pragma once
#include <QString>

class ClassesRoot;

// Makes the program at exePath the opener of .QRP and .QR files, asking before
// another registered viewer is replaced. Shows its questions and messages itself.
void RegisterFileTypes(ClassesRoot &root, const QString &exePath);

// The same on this platform's store, for the running executable.
void RegisterFileTypes();

// True when this executable belongs to an installed package whose desktop entry
// and MIME types live in the system folders next to it (<prefix>/bin and
// <prefix>/share): the system files already register the types, and a start
// without an argument leaves the user's configuration alone.
bool InstalledByPackage(const QString &exeDir);
bool InstalledByPackage();
