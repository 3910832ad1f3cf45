#pragma once
// File names as the system's bytes. Names from Windows archives (code pages 1251,
// 866) are not UTF-8; Qt decodes such bytes to U+FFFD and cannot give them back.
// Here a name lives in a QString as its UTF-8 text, and every byte that is not part
// of valid UTF-8 as the lone surrogate U+DC00 + byte (as Python's surrogateescape
// does), so the bytes come back unchanged. Such a QString opens files only through
// the functions below (Qt's own file classes would turn those bytes into U+FFFD);
// it is shown to people through displayPath().
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>

class QFile;

// The name's bytes for the system.
QByteArray nativePath(const QString &path);
// The QString for the system's bytes (lossless: nativePath gives them back).
QString pathFromNative(const QByteArray &bytes);
// True when the name holds bytes that are not UTF-8 (Qt's file classes cannot reach it).
bool hasForeignBytes(const QString &path);
// The name for the screen, stderr and messages: foreign bytes as U+FFFD.
QString displayPath(const QString &path);
std::filesystem::path fsPath(const QString &path);
QString pathFromFs(const std::filesystem::path &path);
// The program's arguments as given by the system (QCoreApplication::arguments() is lossy).
QStringList argumentsFromNative(int argc, char **argv);

// Opens the named file into f (any name, foreign bytes too); f then closes the descriptor.
// On failure *error (when given) says why.
bool openNativeFile(QFile &f, const QString &path, int openMode, QString *error = nullptr);
// The whole file, up to maxBytes; false when it cannot be opened or read (*error: why).
bool readNativeFile(const QString &path, QByteArray *bytes, qint64 maxBytes, QString *error = nullptr);

bool nativeExists(const QString &path);
bool nativeIsDir(const QString &path);
// The absolute form of path (relative names against the working folder), without
// resolving links; "." and ".." parts removed.
QString nativeAbsolutePath(const QString &path);
// The last name of the path and the folder part ("." for a bare name).
QString nativeFileName(const QString &path);
QString nativeDirName(const QString &path);
