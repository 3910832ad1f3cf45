/*
 * Makes this program the open handler for .QRP and .QR files in a classes root. If an extension is
 * already known, its class's stored open command is compared with the program's own, and the user
 * is asked before it is replaced. If an extension is missing, its key is created to name its
 * class, and the class gets a SHELL, OPEN, COMMAND chain that holds the command. Errors are shown
 * as messages and never end the program. The file also detects a package install by looking for
 * desktop and MIME files in the share folder beside the executable.
 */
#include "FileTypeRegistration.h"

#include "TMessForm.h"
#include "platform/ClassesRoot.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <exception>

namespace
{

// The texts of the registration's questions and messages, in the interface's language.
struct Texts {
    // Provides tr() under the FileTypeRegistration context, so every text below is translated as
    // one group.
    Q_DECLARE_TR_FUNCTIONS(FileTypeRegistration)
};

const QChar CR(13);

QString failureText(const QString &message)
{
    return Texts::tr("Ошибка: ") + CR + message + CR +
           Texts::tr("Для того, чтобы программа заработала как средство просмотра") + CR +
           Texts::tr("по умолчанию для файлов QRP, необходимо сопоставить его файлам *.qrp или *.qr");
}

// Steps 4 and 5: compare the stored open command with ours; replace it only on OK.
void checkCommand(ClassesRoot &root, const QString &classKey, const QString &kind, const QString &command)
{
    root.openKey(classKey, true);
    root.openKey(QStringLiteral("SHELL"), true);
    root.openKey(QStringLiteral("OPEN"), true);
    root.openKey(QStringLiteral("COMMAND"), true);
    const QString stored = root.readString();
    const QLocale locale;
    // The comparison uses the locale's upper case, so a stored command that differs only in letter
    // case raises no question.
    if (locale.toUpper(stored) != locale.toUpper(command)) {
        const QString question =
            Texts::tr("В настроящий момент для файлов-отчетов ") + kind + Texts::tr(" зарегистрирована") +
            CR + Texts::tr("другая программа просмотра: ") + QLatin1Char('"') + stored + QLatin1Char('"') +
            CR + Texts::tr("Провести перерегистрацию на данную программу?");
        // The new command is written only when the user confirms. Any other answer keeps the
        // stored command.
        if (MessConfirm(question, QStringLiteral("!!!")) == TMessForm::mrOk)
            root.writeString(command);
    }
    root.closeKey();
}

void registerType(ClassesRoot &root, const QString &extKey, const QString &classKey, const QString &command)
{
    if (!root.openKey(extKey, true))
        throw EAppError(Texts::tr("Не могу создать ключ %1").arg(extKey));
    // The default string of the extension key names the class that holds the open command.
    root.writeString(classKey);
    root.closeKey();
    // Opens the four keys one inside the other, creating each one as needed. A failure stops at
    // the first key that cannot be made and throws with that key's name.
    for (const QString &key :
         {classKey, QStringLiteral("SHELL"), QStringLiteral("OPEN"), QStringLiteral("COMMAND")})
        if (!root.openKey(key, true))
            throw EAppError(Texts::tr("Не могу создать ключ %1").arg(key));
    root.writeString(command);
    root.closeKey();
}

} // namespace

void RegisterFileTypes(ClassesRoot &root, const QString &exePath)
{
    // Both checks are taken before anything is written. The comparison then runs only for
    // extensions that existed at the start, never for ones this call creates.
    const bool qrpExists = root.keyExists(QStringLiteral(".QRP"));
    const bool qrExists = root.keyExists(QStringLiteral(".QR"));
    const QString command = root.openCommand(exePath);

    // A failed write of a confirmed command is reported like a failed
    // registration instead of ending the program; the other check still runs.
    auto check = [&](const QString &classKey, const QString &kind) {
        try {
            checkCommand(root, classKey, kind, command);
        } catch (const std::exception &e) {
            // Closes the key that the failed step left open, before the message is shown and the
            // next check runs.
            root.closeKey();
            MessError(failureText(errorMessage(e)));
        }
    };
    if (qrpExists)
        check(QStringLiteral("QRP_AUTO_FILE"), QStringLiteral("QRP"));
    if (qrExists)
        check(QStringLiteral("QR_AUTO_FILE"), QStringLiteral("QR"));

    // When both extensions exist, nothing is registered and no success message is shown.
    if (qrpExists && qrExists)
        return;
    try {
        // If .QRP fails, .QR is not attempted and the success message is skipped.
        if (!qrpExists)
            registerType(root, QStringLiteral(".QRP"), QStringLiteral("QRP_AUTO_FILE"), command);
        if (!qrExists)
            registerType(root, QStringLiteral(".QR"), QStringLiteral("QR_AUTO_FILE"), command);
        MessInfo(Texts::tr("Сервер для файлов QRP зарегистрирован!") + CR +
                     Texts::tr("Теперь вызов данной программы будет по умолчанию для файлов *.qrp или *.qr"),
                 QStringLiteral("!!!"));
    } catch (const std::exception &e) {
        root.closeKey();
        MessError(failureText(errorMessage(e)));
    }
}

void RegisterFileTypes()
{
    auto root = createClassesRoot();
    RegisterFileTypes(*root, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
}

bool InstalledByPackage(const QString &exeDir)
{
    // For an executable in /usr/bin this looks under /usr/bin/../share. Both files must exist
    // there.
    const QDir share(exeDir + QStringLiteral("/../share"));
    return QFileInfo::exists(share.filePath(QStringLiteral("applications/qrpview.desktop"))) &&
           QFileInfo::exists(share.filePath(QStringLiteral("mime/packages/qrpview.xml")));
}

bool InstalledByPackage()
{
    return InstalledByPackage(QCoreApplication::applicationDirPath());
}
