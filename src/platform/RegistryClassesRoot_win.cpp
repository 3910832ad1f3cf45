// The registry backend of the classes root; built on Windows only.
#ifdef _WIN32
#include "ClassesRoot.h"
#include "Errors.h"

#include <windows.h>

namespace
{

// Holds at most one open key in m_key. openKey resolves each name relative to it, so successive
// opens walk down a path. readString and writeString act on that key's default (unnamed) value.
class RegistryClassesRoot : public ClassesRoot
{
public:
    ~RegistryClassesRoot() override { closeKey(); }

    bool keyExists(const QString &path) override
    {
        HKEY k;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(path.utf16()), 0, KEY_ALL_ACCESS,
                          &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }

    bool openKey(const QString &name, bool create) override
    {
        // A name is resolved below the open key, or from HKEY_CLASSES_ROOT when none is open; e.g.
        // openKey("QRP_AUTO_FILE") then openKey("SHELL") reaches QRP_AUTO_FILE\SHELL.
        HKEY parent = m_key ? m_key : HKEY_CLASSES_ROOT;
        HKEY k;
        LONG rc = create
                      ? RegCreateKeyExW(parent, reinterpret_cast<LPCWSTR>(name.utf16()), 0, nullptr, 0,
                                        KEY_ALL_ACCESS, nullptr, &k, nullptr)
                      : RegOpenKeyExW(parent, reinterpret_cast<LPCWSTR>(name.utf16()), 0, KEY_ALL_ACCESS, &k);
        if (rc != ERROR_SUCCESS)
            return false;
        // The old handle is closed only after the new key opened, since the new key was opened
        // relative to it; on failure the previous key stays open and current.
        if (m_key)
            RegCloseKey(m_key);
        m_key = k;
        return true;
    }

    QString readString() override
    {
        if (!m_key)
            return QString();
        DWORD type = 0, size = 0;
        // This first query passes no buffer, so it only fetches the type and byte size of the
        // default value.
        if (RegQueryValueExW(m_key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return QString();
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw EAppError(QStringLiteral("Invalid data type for ''"));
        // One extra zeroed wchar beyond the reported size keeps the buffer terminated even when
        // the stored data has no trailing null.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(m_key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) !=
            ERROR_SUCCESS)
            return QString();
        return QString::fromWCharArray(buf.c_str());
    }

    void writeString(const QString &text) override
    {
        const std::wstring w = text.toStdWString();
        // The size counts the terminating null, e.g. "ab" is stored as 3 wchars, 6 bytes.
        if (!m_key || RegSetValueExW(m_key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(w.c_str()),
                                     DWORD((w.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
            throw EAppError(QStringLiteral("Failed to set data for ''"));
    }

    void closeKey() override
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

    QString openCommand(const QString &exePath) const override
    {
        // Yields "exe" "%1" with both parts quoted, so a path with spaces stays one argument, and
        // %1 stands for the opened file.
        return QLatin1Char('"') + exePath + QStringLiteral("\" \"%1\"");
    }

private:
    HKEY m_key = nullptr;
};

} // namespace

std::unique_ptr<ClassesRoot> createClassesRoot()
{
    return std::make_unique<RegistryClassesRoot>();
}
#endif
