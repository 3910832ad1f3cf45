#pragma once
#include <QString>

class ClassesRoot;

// Makes the program at exePath the opener of .QRP and .QR files, asking before
// another registered viewer is replaced. Shows its questions and messages itself.
void RegisterFileTypes(ClassesRoot &root, const QString &exePath);

// The same on this platform's store, for the running executable.
void RegisterFileTypes();
