#pragma once
#include <QStringList>

// Each qrpconv command: args are the words after the command name.
// Return the exit code: 0 success, 1 failure (one line on stderr), 2 usage error.
int cmdInfo(const QStringList &args);
int cmdUnpack(const QStringList &args);
int cmdRender(const QStringList &args);
int cmdThumbnail(const QStringList &args);
int cmdText(const QStringList &args);
int cmdTrace(const QStringList &args);
int cmdDemo(const QStringList &args);
int cmdPrint(const QStringList &args);
int cmdExport(const QStringList &args);
int cmdIndex(const QStringList &args);
int cmdSearch(const QStringList &args);
int cmdServe(const QStringList &args);
int cmdPasswd(const QStringList &args);

// Shared helpers of the commands.
int usageError(const QString &message = QString());
int failure(const QString &message);
// The general usage text (qrpconv --help).
QString usageText();
