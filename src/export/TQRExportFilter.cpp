/*
 * Holds the base export filter and the registry of filter kinds. exportableText replaces with
 * U+FFFD every character that is not text: controls other than tab, LF and CR, C1 controls,
 * noncharacters and unpaired surrogates. encodeText then writes the result as UTF-8 or Cp1251. The
 * base filter's page calls do nothing, and BeginExport and EndExport only toggle InRun. The
 * library makes a probe of each filter class to record its name and extension for the save dialog,
 * and a static object creates the global library at program start and deletes it at exit.
 */
#include "export/TQRExportFilter.h"

#include "platform/Cp1251.h"

namespace
{
bool noText(char32_t c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    // This covers U+FDD0 to U+FDEF and every code point ending in FFFE or FFFF, such as U+1FFFF.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}
} // namespace

QString exportableText(const QString &text)
{
    QString out;
    bool changed = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        char32_t c = ch.unicode();
        int len = 1;
        bool bad;
        // A high surrogate followed by a low one is read as one code point of length 2.
        if (ch.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ch, text[i + 1]);
            len = 2;
            bad = noText(c);
        } else {
            bad = ch.isSurrogate() || noText(c);
        }
        // The copy starts only at the first bad character. Text with none is returned unchanged,
        // without building a new string.
        if (bad && !changed) {
            changed = true;
            out.reserve(n);
            out += QStringView(text).left(i);
        }
        if (bad)
            out += QChar::ReplacementCharacter;
        else if (changed)
            out += QStringView(text).mid(i, len);
        // The loop steps past the low surrogate of a pair.
        i += len - 1;
    }
    return changed ? out : text;
}

QByteArray encodeText(const QString &text, TextEncoding encoding)
{
    const QString t = exportableText(text);
    return encoding == TextEncoding::Utf8 ? t.toUtf8() : cp1251::encode(t);
}

TQRExportFilter::TQRExportFilter(const QString &targetFile) : TargetFile(targetFile) {}

TQRExportFilter::~TQRExportFilter() = default;

QString TQRExportFilter::DescriptionText() const
{
    return QStringLiteral("Абстрактный нерабочий фильтр экспорта");
}

QString TQRExportFilter::DefaultExtension() const
{
    return QString();
}

QString TQRExportFilter::DisplayName() const
{
    return QStringLiteral("Абстрактный фильтр");
}

QString TQRExportFilter::MakerName() const
{
    return QStringLiteral("Просмотр отчетов QRP");
}

bool TQRExportFilter::ContinuousOutput() const
{
    return false;
}

QStringList TQRExportFilter::OutputFiles(int) const
{
    return {TargetFile};
}

void TQRExportFilter::BeginExport(int, int, const ExportFont &)
{
    InRun = true;
}

void TQRExportFilter::CompletePage() {}

void TQRExportFilter::EndExport()
{
    InRun = false;
}

void TQRExportFilter::BeginPage() {}

void TQRExportFilter::PutText(double, double, const ExportFont &, TColor, int, const QString &) {}

// ---------------------------------------------------------------------------

TQRExportFilterLibrary::TQRExportFilterLibrary() = default;

TQRExportFilterLibrary::~TQRExportFilterLibrary()
{
    qDeleteAll(m_filters);
    m_filters.clear();
}

void TQRExportFilterLibrary::RegisterFilter(TQRExportFilterClass filterClass)
{
    if (!filterClass)
        return;
    // The probe gets an empty target and is only asked for its names.
    const std::unique_ptr<TQRExportFilter> probe = filterClass(QString());
    auto *entry = new TQRExportFilterLibraryEntry;
    entry->FilterClass = filterClass;
    entry->DisplayName = probe->DisplayName();
    entry->DefaultExtension = probe->DefaultExtension();
    m_filters.append(entry);
}

void TQRExportFilterLibrary::UnregisterFilter(TQRExportFilterClass filterClass)
{
    if (!filterClass)
        return;
    const std::unique_ptr<TQRExportFilter> probe = filterClass(QString());
    const QString name = probe->DisplayName();
    // Entries are matched by display name, and only the first match is removed.
    for (qsizetype i = 0; i < m_filters.size(); ++i) {
        if (m_filters[i]->DisplayName == name) {
            delete m_filters.takeAt(i);
            break;
        }
    }
}

QString TQRExportFilterLibrary::SaveDialogFilterString() const
{
    // The string has the form "name (*.ext)|*.ext", with entries joined by "|" and the QRP entry
    // first.
    QString s = QStringLiteral("QRP файл") + QStringLiteral("(*.") + QStringLiteral("QRP") +
                QStringLiteral(")|*.") + QStringLiteral("QRP");
    for (const TQRExportFilterLibraryEntry *e : m_filters)
        s += QLatin1Char('|') + e->DisplayName + QStringLiteral(" (*.") + e->DefaultExtension +
             QStringLiteral(")|*.") + e->DefaultExtension;
    return s;
}

// The library exists for the whole run of the program; at its end it goes first,
// so components destroyed later find none and skip their unregistration.
TQRExportFilterLibrary *QRExportFilterLibrary = nullptr;

namespace
{
struct LibraryLifetime {
    LibraryLifetime() { QRExportFilterLibrary = new TQRExportFilterLibrary; }
    ~LibraryLifetime()
    {
        delete QRExportFilterLibrary;
        QRExportFilterLibrary = nullptr;
    }
} libraryLifetime;
} // namespace
