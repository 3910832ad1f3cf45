/*
 * Emulates the registry-style classes root on XDG desktops by mapping a small fixed set of key
 * paths to files: extension keys to shared-mime-info packages, and class open-command keys to the
 * default application's Exec line. openKey builds a backslash-split path in m_current, checked by
 * pathValid; readString and writeString then consult or rewrite the mime packages, the desktop
 * entry and mimeapps.list. Reads search the user folders first, then the system folders, while
 * writes touch only the user folders and then run the database tools when they are installed.
 */
#include "XdgClassesRoot.h"

#include "AtomicFile.h"
#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace
{

// An empty variable falls back just like an unset one.
QString envPath(const char *name, const QString &fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

// Splits a colon-separated list and drops empty entries, e.g. "/a::/b" gives /a and /b.
QStringList envList(const char *name, const QString &fallback)
{
    QStringList out;
    for (const QString &p : envPath(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << p;
    return out;
}

// A missing or unreadable file gives an empty array, so callers treat it like an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void ensureDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        throw EFCreateError(dir);
}

// Parent folders are created first, so a fresh home with no .config or .local/share still gets its
// file.
void writeConfigFile(const QString &path, const QByteArray &bytes)
{
    ensureDir(QFileInfo(path).absolutePath());
    writeFileAtomically(path, bytes);
}

// Value of key in [group] of a desktop-entry style file; null when absent.
QString iniValue(const QByteArray &content, const QString &group, const QString &key)
{
    // Any later group header ends the wanted group; the first matching key wins, its value
    // trimmed, and lines with nothing before '=' are skipped.
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    for (const QByteArray &raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = (line == header);
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

// Sets key=value in [group], keeping every other line; adds group or key as needed.
QByteArray iniSet(const QByteArray &content, const QString &group, const QString &key, const QString &value)
{
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // Trailing blank lines are dropped and exactly one newline is added at the end, so repeated
    // saves do not pile up blank lines.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    const QString entry = key + QLatin1Char('=') + value;
    // groupEnd stays at the end of the file when the wanted group is the last one.
    int groupAt = -1, groupEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            if (groupAt >= 0) {
                groupEnd = i;
                break;
            }
            if (t == header)
                groupAt = i;
        }
    }
    // A missing group is appended after one blank separator line, unless the file was empty.
    if (groupAt < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << header << entry;
    } else {
        bool replaced = false;
        // Every matching key line in the group is replaced, so duplicates all take the new value.
        for (int i = groupAt + 1; i < groupEnd; ++i) {
            const QString t = lines[i].trimmed();
            const int eq = t.indexOf(QLatin1Char('='));
            if (!t.startsWith(QLatin1Char('#')) && eq > 0 && t.left(eq).trimmed() == key) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // A new key goes after the group's last non-blank line, e.g. with "[G]", "a=1", "" and
            // "[H]" it lands right after a=1, keeping the blank line before [H].
            int at = groupEnd;
            while (at > groupAt + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

void runIfPresent(const QString &tool, const QStringList &args)
{
    // A missing tool is skipped without error.
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(exe, args);
    // Allows 5 s to start and 30 s to finish and kills a process that overruns; its output is
    // discarded while its errors go to ours.
    if (p.waitForStarted(5000) && !p.waitForFinished(30000))
        p.kill();
}

} // namespace

XdgClassesRoot::XdgClassesRoot()
{
    // Each folder follows its XDG variable, falling back to the specification's defaults.
    const QString home = QDir::homePath();
    m_dataHome = envPath("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    m_configHome = envPath("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    m_dataDirs = envList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    m_configDirs = envList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

const XdgClassesRoot::FileType *XdgClassesRoot::typeForExt(const QString &key) const
{
    // Fixed table of the two supported types; callers get pointers into this static array, which
    // stay valid for the program's lifetime.
    static const FileType types[] = {
        {QStringLiteral(".QRP"), QStringLiteral("QRP_AUTO_FILE"), QStringLiteral("application/x-qrp"),
         QStringLiteral("*.qrp"), QStringLiteral("QRP report")},
        {QStringLiteral(".QR"), QStringLiteral("QR_AUTO_FILE"), QStringLiteral("application/x-qr"),
         QStringLiteral("*.qr"), QStringLiteral("QR report")},
    };
    // Matched case-insensitively, like registry key names.
    for (const FileType &t : types)
        if (key.compare(t.extKey, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const XdgClassesRoot::FileType *XdgClassesRoot::typeForClass(const QString &key) const
{
    // Goes through typeForExt, so both lookups share one table; t is non-null because both
    // extensions are in it.
    for (const QString &ext : {QStringLiteral(".QRP"), QStringLiteral(".QR")}) {
        const FileType *t = typeForExt(ext);
        if (key.compare(t->classKey, Qt::CaseInsensitive) == 0)
            return t;
    }
    return nullptr;
}

// Keys we can represent: an extension key, or a class key down to its open command.
bool XdgClassesRoot::pathValid(const QStringList &path) const
{
    // Extension keys take no subkeys; class keys go at most three levels deeper, each level fixed,
    // e.g. QRP_AUTO_FILE\shell\open is valid but QRP_AUTO_FILE\edit is not.
    if (path.isEmpty())
        return false;
    if (typeForExt(path[0]))
        return path.size() == 1;
    if (!typeForClass(path[0]) || path.size() > 4)
        return false;
    static const char *const below[] = {"SHELL", "OPEN", "COMMAND"};
    for (int i = 1; i < path.size(); ++i)
        if (path[i].compare(QLatin1String(below[i - 1]), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

static QStringList splitPath(const QString &path)
{
    // Leading, trailing and doubled backslashes are ignored, e.g. "\\QR\\" gives just QR.
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool XdgClassesRoot::keyExists(const QString &path)
{
    const QStringList p = splitPath(path);
    if (!pathValid(p))
        return false;
    // An extension key exists when its MIME type is defined anywhere. A class key exists at every
    // depth when a default application with an Exec line is found, so QRP_AUTO_FILE and its
    // COMMAND subkey exist together.
    if (const FileType *t = typeForExt(p[0]))
        return mimeTypeDefined(t->mimeType);
    return !defaultAppExec(typeForClass(p[0])->mimeType).isNull();
}

bool XdgClassesRoot::openKey(const QString &name, bool create)
{
    // Relative to the open key, as with the registry backend; a failed open leaves m_current
    // untouched.
    QStringList p = m_open ? m_current : QStringList();
    p << splitPath(name);
    if (!pathValid(p))
        return false;
    // With create, a valid path is accepted without touching any file; nothing is written until
    // writeString.
    if (!create && !keyExists(p.join(QLatin1Char('\\'))))
        return false;
    m_current = p;
    m_open = true;
    return true;
}

QString XdgClassesRoot::readString()
{
    if (!m_open)
        return QString();
    // An extension key's value is its class name, and only while its MIME type is defined.
    if (const FileType *t = typeForExt(m_current[0]))
        return mimeTypeDefined(t->mimeType) ? t->classKey : QString();
    // Only the COMMAND level holds a value; the intermediate class keys read as null.
    if (m_current.size() == 4) {
        const QString exec = defaultAppExec(typeForClass(m_current[0])->mimeType);
        return exec.isNull() ? QString() : exec;
    }
    return QString();
}

void XdgClassesRoot::writeString(const QString &text)
{
    if (!m_open)
        throw EAppError(QStringLiteral("No key is open"));
    // Only the type's own class name may be stored under an extension; storing it installs the
    // MIME package.
    if (const FileType *t = typeForExt(m_current[0])) {
        if (text.compare(t->classKey, Qt::CaseInsensitive) != 0)
            throw EAppError(QStringLiteral("Unsupported file class %1").arg(text));
        writeMimePackage(*t);
        return;
    }
    if (m_current.size() != 4)
        throw EAppError(QStringLiteral("Unsupported key %1").arg(m_current.join(QLatin1Char('\\'))));
    // The desktop entry is written before mimeapps.list is pointed at it.
    writeDesktopEntry(text);
    writeDefault(typeForClass(m_current[0])->mimeType);
}

void XdgClassesRoot::closeKey()
{
    m_current.clear();
    m_open = false;
}

QString XdgClassesRoot::openCommand(const QString &exePath) const
{
    // %f is the desktop-entry field code for a single file path.
    return quoteExecArgument(exePath) + QStringLiteral(" %f");
}

QString XdgClassesRoot::quoteExecArgument(const QString &arg)
{
    // Backslash-escapes the characters that are special inside a quoted Exec argument, and doubles
    // % so it is not read as a field code, e.g. /opt/a%b gives "/opt/a%%b".
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    return out + QLatin1Char('"');
}

QString XdgClassesRoot::escapeDesktopString(const QString &value)
{
    // Only the backslash and control characters are escaped, so the backslashes added by
    // quoteExecArgument double again, e.g. \$ becomes \\$ in the file.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString XdgClassesRoot::unescapeDesktopString(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone trailing backslash is kept as is, and an unknown escape keeps both characters,
        // e.g. \x stays \x.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += QLatin1Char('\\');
            out += n;
        }
    }
    return out;
}

bool XdgClassesRoot::mimeTypeDefined(const QString &mimeType) const
{
    // Package XML is matched by substring on type="…", e.g. type="application/x-qrp".
    const QByteArray needle = QStringLiteral("type=\"%1\"").arg(mimeType).toUtf8();
    // Our own and other packages of the user's data folder (update-mime-database may be missing).
    QDir packages(m_dataHome + QStringLiteral("/mime/packages"));
    for (const QString &f : packages.entryList({QStringLiteral("*.xml")}, QDir::Files))
        if (readAll(packages.filePath(f)).contains(needle))
            return true;
    // Every folder's compiled list of known types.
    QStringList dirs{m_dataHome};
    dirs << m_dataDirs;
    // mime/types lists one type per line, compared after trimming.
    const QByteArray line = mimeType.toUtf8();
    for (const QString &d : dirs)
        for (const QByteArray &l : readAll(d + QStringLiteral("/mime/types")).split('\n'))
            if (l.trimmed() == line)
                return true;
    return false;
}

QString XdgClassesRoot::findDesktopFile(const QString &desktopId) const
{
    // An empty id, or one with a slash, cannot name a file directly in an applications folder.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return QString();
    QStringList dirs{m_dataHome};
    dirs << m_dataDirs;
    for (const QString &d : dirs) {
        const QString base = d + QStringLiteral("/applications/");
        QString path = base + desktopId;
        if (QFileInfo::exists(path))
            return path;
        // "vendor-app.desktop" may live as vendor/app.desktop
        QString sub = desktopId;
        // Tries each dash in turn as the one folder separator, e.g. vendor-my-app.desktop tries
        // vendor/my-app.desktop, then vendor-my/app.desktop.
        for (int i = sub.indexOf(QLatin1Char('-')); i > 0; i = sub.indexOf(QLatin1Char('-'), i + 1)) {
            QString candidate = sub;
            candidate[i] = QLatin1Char('/');
            if (QFileInfo::exists(base + candidate))
                return base + candidate;
        }
    }
    return QString();
}

// Exec of the application that opens the type by default, null when there is none.
QString XdgClassesRoot::defaultAppExec(const QString &mimeType) const
{
    // Lists are searched in this order: user config, system config, user data, system data.
    QStringList lists;
    lists << m_configHome + QStringLiteral("/mimeapps.list");
    for (const QString &d : m_configDirs)
        lists << d + QStringLiteral("/mimeapps.list");
    lists << m_dataHome + QStringLiteral("/applications/mimeapps.list");
    for (const QString &d : m_dataDirs)
        lists << d + QStringLiteral("/applications/mimeapps.list");

    auto execOf = [this](const QString &ids) -> QString {
        // ids is a semicolon-separated list; an id that does not resolve, is Hidden=true, or has
        // no Exec line gives way to the next id.
        for (const QString &id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString file = findDesktopFile(id.trimmed());
            if (file.isEmpty())
                continue;
            const QByteArray content = readAll(file);
            if (iniValue(content, QStringLiteral("Desktop Entry"), QStringLiteral("Hidden")) ==
                QLatin1String("true"))
                continue;
            const QString exec = iniValue(content, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
            if (!exec.isNull())
                return unescapeDesktopString(exec);
        }
        return QString();
    };

    for (const QString &list : lists) {
        // A list whose ids all fail falls through to the next list rather than ending the search.
        const QString ids = iniValue(readAll(list), QStringLiteral("Default Applications"), mimeType);
        if (ids.isNull())
            continue;
        const QString exec = execOf(ids);
        if (!exec.isNull())
            return exec;
    }
    // No explicit default: the first application that says it handles the type.
    QStringList dirs{m_dataHome};
    dirs << m_dataDirs;
    for (const QString &d : dirs) {
        const QString ids = iniValue(readAll(d + QStringLiteral("/applications/mimeinfo.cache")),
                                     QStringLiteral("MIME Cache"), mimeType);
        if (!ids.isNull()) {
            const QString exec = execOf(ids);
            if (!exec.isNull())
                return exec;
        }
    }
    return QString();
}

void XdgClassesRoot::writeMimePackage(const FileType &t)
{
    // The file is named after the subtype, e.g. application/x-qrp gives qrpview-x-qrp.xml, so each
    // type has its own package.
    const QString name = t.mimeType.mid(t.mimeType.indexOf(QLatin1Char('/')) + 1);
    const QString path = m_dataHome + QStringLiteral("/mime/packages/qrpview-%1.xml").arg(name);
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <glob pattern=\"%3\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(t.mimeType, t.comment, t.glob);
    writeConfigFile(path, xml.toUtf8());
    // Compiling is optional here, because mimeTypeDefined also reads the package folder directly.
    runIfPresent(QStringLiteral("update-mime-database"), {m_dataHome + QStringLiteral("/mime")});
}

void XdgClassesRoot::writeDesktopEntry(const QString &exec)
{
    const QString path = m_dataHome + QStringLiteral("/applications/") + desktopFileName();
    // MimeType names both types, so this one entry serves as the default for either.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=QRP Report Viewer\n"
                                         "Name[ru]=Просмотр отчетов QRP\n"
                                         "Comment=View, print and export saved report files\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "Categories=Office;Viewer;\n"
                                         "MimeType=application/x-qrp;application/x-qr;\n")
                              .arg(escapeDesktopString(exec));
    writeConfigFile(path, entry.toUtf8());
    runIfPresent(QStringLiteral("update-desktop-database"), {m_dataHome + QStringLiteral("/applications")});
}

void XdgClassesRoot::writeDefault(const QString &mimeType)
{
    const QString path = m_configHome + QStringLiteral("/mimeapps.list");
    const QByteArray old = readAll(path);
    // A file that exists and has a size but reads as empty could not be read; stopping here keeps
    // its contents from being replaced by only our entry.
    if (QFileInfo::exists(path) && old.isEmpty() && QFileInfo(path).size() > 0)
        throw EFOpenError(path);
    // The value ends in ';' like every entry in that list format; iniSet keeps all other groups
    // and keys.
    writeConfigFile(path, iniSet(old, QStringLiteral("Default Applications"), mimeType,
                                 desktopFileName() + QLatin1Char(';')));
}

#ifndef _WIN32
std::unique_ptr<ClassesRoot> createClassesRoot()
{
    return std::make_unique<XdgClassesRoot>();
}
#endif
