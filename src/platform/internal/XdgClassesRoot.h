#pragma once
#include "platform/ClassesRoot.h"

#include <QStringList>

// The classes root kept as XDG desktop integration:
//   ".QRP" / ".QR"                       -> a shared-mime-info package defining
//                                           application/x-qrp (*.qrp) / application/x-qr (*.qr)
//   "QRP_AUTO_FILE\SHELL\OPEN\COMMAND"    -> the Exec line of the application that is
//   "QR_AUTO_FILE\SHELL\OPEN\COMMAND"        default for the type; writing it writes our
//                                           desktop entry and the default in mimeapps.list
// Folders follow XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_DATA_DIRS and XDG_CONFIG_DIRS.
class XdgClassesRoot : public ClassesRoot
{
public:
    XdgClassesRoot();

    bool keyExists(const QString &path) override;
    bool openKey(const QString &name, bool create) override;
    QString readString() override;
    void writeString(const QString &text) override;
    void closeKey() override;
    QString openCommand(const QString &exePath) const override;

    static QString desktopFileName() { return QStringLiteral("qrpview.desktop"); }

    // Desktop-entry helpers, public for tests.
    static QString quoteExecArgument(const QString &arg);     // "..." with \ " ` $ escaped, % doubled
    static QString escapeDesktopString(const QString &value); // string-value escaping of the file
    static QString unescapeDesktopString(const QString &value);

    QString dataHome() const { return m_dataHome; }
    QString configHome() const { return m_configHome; }

private:
    struct FileType {
        QString extKey, classKey, mimeType, glob, comment;
    };
    const FileType *typeForExt(const QString &key) const;
    const FileType *typeForClass(const QString &key) const;
    bool pathValid(const QStringList &path) const;

    bool mimeTypeDefined(const QString &mimeType) const;
    QString defaultAppExec(const QString &mimeType) const;
    QString findDesktopFile(const QString &desktopId) const;

    void writeMimePackage(const FileType &t);
    void writeDesktopEntry(const QString &exec);
    void writeDefault(const QString &mimeType);

    QString m_dataHome, m_configHome;
    QStringList m_dataDirs, m_configDirs;
    QStringList m_current; // the open key, split into its names
    bool m_open = false;
};
