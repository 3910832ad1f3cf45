/*
 * Maps Windows face names to installed families and measures the fonts made from them. familyFor
 * tries, in order, the symbol faces registered by prepareSymbolFonts, the East Asian face table or
 * charset, the alias table, the face itself when installed, and last the kind of type given by
 * lfPitchAndFamily. emForHeight and resolve both go through familyFor, then measure a 2048-pixel
 * copy of the font and scale it, so small sizes carry no hinting. Each table kept between calls
 * (installed families, cell ratios, raw fonts, resolved fonts) is a function-local static behind
 * its own mutex, so these functions can run on several threads.
 */
#include "text/FontResolver.h"
#include "metafile/SymbolFonts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <atomic>
#include <cmath>
#include <mutex>

namespace fontmap
{
namespace
{
// One row of kAliases: a lower-case face name, compared whole with familyFor's folded key, and the
// family preferred for it; when that family is absent familyFor picks a fallback of the same kind
// from the family's name.
struct Alias {
    const char *face;
    const char *family;
};
// Face keys must be lower case, because familyFor lowers the face before comparing; rows are
// searched in order and the first match wins.
const Alias kAliases[] = {
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},
    {"microsoft sans serif", "Liberation Sans"},
    {"tahoma", "Liberation Sans"},
    {"verdana", "Liberation Sans"},
    {"segoe ui", "Liberation Sans"},
    {"calibri", "Liberation Sans"},
    {"arial cyr", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"system", "Liberation Sans"},
    {"ms shell dlg", "Liberation Sans"},
    {"ms shell dlg 2", "Liberation Sans"},
    {"small fonts", "Liberation Sans"},
    {"trebuchet ms", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"ms serif", "Liberation Serif"},
    {"times new roman cyr", "Liberation Serif"},
    {"georgia", "Liberation Serif"},
    {"cambria", "Liberation Serif"},
    {"garamond", "Liberation Serif"},
    {"book antiqua", "Liberation Serif"},
    {"symbol", "Liberation Serif"}, // its codes become Unicode: Greek and mathematics
    {"euclid symbol", "Liberation Serif"},
    {"mt symbol", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"courier new cyr", "Liberation Mono"},
    {"lucida console", "Liberation Mono"},
    {"consolas", "Liberation Mono"},
    {"fixedsys", "Liberation Mono"},
    {"terminal", "Liberation Mono"},
};

// Caches QFontDatabase::hasFamily per exact family string, so each distinct name asks the font
// database once; the first answer for a name is kept for the life of the process.
bool installed(const QString &family)
{
    static QMutex mutex;
    static QHash<QString, bool> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(family);
    if (it != cache.end())
        return *it;
    const bool has = QFontDatabase::hasFamily(family);
    cache.insert(family, has);
    return has;
}

// Returns the first installed name in the list, or the first name when none is, so the caller
// always gets a family to ask Qt for; the list must not be empty, since its first element is read.
QString firstInstalled(std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (installed(QString::fromLatin1(n)))
            return QString::fromLatin1(n);
    return QString::fromLatin1(*names.begin());
}
} // namespace

namespace
{
// Faces of the East Asian Windows versions, by the names they carry in English and in their
// own script (full-width Latin folded), and the kind of type each is.
enum class Cjk { None, Serif, Sans };
// A row of kCjkFaces: a lower-case face name matched whole against the NFKC-folded key, its kind
// of type, and its script's charset, which picks the regional family in cjkFamily.
struct CjkFace {
    const char16_t *name;
    Cjk kind;
    int charset; // the script it writes: 128 Japanese, 129 Korean, 134 simplified, 136 traditional Chinese
};
const CjkFace kCjkFaces[] = {
    {u"simsun", Cjk::Serif, 134},
    {u"\u5b8b\u4f53", Cjk::Serif, 134},
    {u"nsimsun", Cjk::Serif, 134},
    {u"\u65b0\u5b8b\u4f53", Cjk::Serif, 134},
    {u"fangsong", Cjk::Serif, 134},
    {u"\u4eff\u5b8b", Cjk::Serif, 134},
    {u"fangsong_gb2312", Cjk::Serif, 134},
    {u"\u4eff\u5b8b_gb2312", Cjk::Serif, 134},
    {u"kaiti", Cjk::Serif, 134},
    {u"\u6977\u4f53", Cjk::Serif, 134},
    {u"kaiti_gb2312", Cjk::Serif, 134},
    {u"\u6977\u4f53_gb2312", Cjk::Serif, 134},
    {u"simhei", Cjk::Sans, 134},
    {u"\u9ed1\u4f53", Cjk::Sans, 134},
    {u"microsoft yahei", Cjk::Sans, 134},
    {u"\u5fae\u8f6f\u96c5\u9ed1", Cjk::Sans, 134},
    {u"mingliu", Cjk::Serif, 136},
    {u"\u7d30\u660e\u9ad4", Cjk::Serif, 136},
    {u"pmingliu", Cjk::Serif, 136},
    {u"\u65b0\u7d30\u660e\u9ad4", Cjk::Serif, 136},
    {u"dfkai-sb", Cjk::Serif, 136},
    {u"\u6a19\u6977\u9ad4", Cjk::Serif, 136},
    {u"microsoft jhenghei", Cjk::Sans, 136},
    {u"\u5fae\u8edf\u6b63\u9ed1\u9ad4", Cjk::Sans, 136},
    {u"ms mincho", Cjk::Serif, 128},
    {u"ms \u660e\u671d", Cjk::Serif, 128},
    {u"ms pmincho", Cjk::Serif, 128},
    {u"ms p\u660e\u671d", Cjk::Serif, 128},
    {u"ms gothic", Cjk::Sans, 128},
    {u"ms \u30b4\u30b7\u30c3\u30af", Cjk::Sans, 128},
    {u"ms pgothic", Cjk::Sans, 128},
    {u"ms p\u30b4\u30b7\u30c3\u30af", Cjk::Sans, 128},
    {u"ms ui gothic", Cjk::Sans, 128},
    {u"meiryo", Cjk::Sans, 128},
    {u"\u30e1\u30a4\u30ea\u30aa", Cjk::Sans, 128},
    {u"yu gothic", Cjk::Sans, 128},
    {u"yu mincho", Cjk::Serif, 128},
    {u"batang", Cjk::Serif, 129},
    {u"\ubc14\ud0d5", Cjk::Serif, 129},
    {u"gungsuh", Cjk::Serif, 129},
    {u"\uad81\uc11c", Cjk::Serif, 129},
    {u"gulim", Cjk::Sans, 129},
    {u"\uad74\ub9bc", Cjk::Sans, 129},
    {u"dotum", Cjk::Sans, 129},
    {u"\ub3cb\uc6c0", Cjk::Sans, 129},
    {u"malgun gothic", Cjk::Sans, 129},
    {u"\ub9d1\uc740 \uace0\ub515", Cjk::Sans, 129},
};

// The four East Asian charsets that cjkFor serves even for faces missing from kCjkFaces.
bool cjkCharset(int charset)
{
    return charset == 128 || charset == 129 || charset == 134 || charset == 136;
}

// The installed East Asian family for a kind of type and a script: Noto CJK in the script's
// own forms when present, else any CJK face (WenQuanYi covers all four scripts).
QString cjkFamily(Cjk kind, int charset)
{
    // 134 falls to the last branch and takes SC, as does any charset that is not 128, 129 or 136.
    const char *region = charset == 128 ? "JP" : charset == 129 ? "KR" : charset == 136 ? "TC" : "SC";
    const QString serif = QStringLiteral("Noto Serif CJK %1").arg(QLatin1String(region));
    const QString sans = QStringLiteral("Noto Sans CJK %1").arg(QLatin1String(region));
    // A serif kind tries the serif families before the sans list; a sans kind starts at the sans
    // list. Nothing installed gives empty, and familyFor then goes on to the aliases.
    QStringList order;
    if (kind == Cjk::Serif)
        order << serif << QStringLiteral("AR PL UMing CN");
    order << sans << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("WenQuanYi Zen Hei")
          << QStringLiteral("Droid Sans Fallback");
    for (const QString &f : order)
        if (installed(f))
            return f;
    return {};
}

// The East Asian family for a face, or for an unknown face in an East Asian charset.
QString cjkFor(const QString &key, int pitchAndFamily, int charset)
{
    for (const CjkFace &c : kCjkFaces)
        if (key == QStringView(c.name))
            return cjkFamily(c.kind, c.charset);
    // An unknown face in an East Asian charset is serif only when its family bits are 0x10; any
    // other bits give sans. Other charsets return empty.
    return cjkCharset(charset) ? cjkFamily((pitchAndFamily & 0xF0) == 0x10 ? Cjk::Serif : Cjk::Sans, charset)
                               : QString();
}

// Wine's own Wingdings and Webdings (Debian's fonts-wine), the faces a Wine GDI draws them
// with, registered by prepareSymbolFonts when present. Only these two: the rest of that
// folder would stand in for faces the reference renderings draw otherwise.
struct Prepared {
    QHash<QString, QString> families; // lower-case face -> registered family
    QStringList added;                // families the system did not have
};
// Stored once by prepareSymbolFonts with release ordering and read with acquire, so a reader that
// sees the pointer also sees the filled tables; it points at a static that lives until exit.
std::atomic<const Prepared *> g_prepared{nullptr};
// Set by prepareSymbolFontsWhenNeeded so that the first reader registers the faces itself.
std::atomic<bool> g_prepareWhenNeeded{false};

// Registers on first need when deferral is on; null while registration has not run or returned
// early for want of a GUI application.
const Prepared *prepared()
{
    const Prepared *p = g_prepared.load(std::memory_order_acquire);
    if (!p && g_prepareWhenNeeded.load(std::memory_order_relaxed)) {
        prepareSymbolFonts();
        p = g_prepared.load(std::memory_order_acquire);
    }
    return p;
}

QString preparedFamily(const QString &key)
{
    const Prepared *p = prepared();
    return p ? p->families.value(key) : QString();
}

// Exact match on the trimmed, lower-cased face; only these five names count as dingbat faces.
bool isDingbatFace(const QString &key)
{
    for (const char *n : {"wingdings", "wingdings 2", "wingdings 3", "webdings", "mt extra"})
        if (key == QLatin1String(n))
            return true;
    return false;
}
} // namespace

// A registered family wins, then the face itself if installed; any other face, and a dingbat face
// with neither, gives empty.
QString symbolFaceFamily(const QString &face)
{
    const QString key = face.trimmed().toLower();
    if (!isDingbatFace(key))
        return {};
    if (const QString wine = preparedFamily(key); !wine.isEmpty())
        return wine;
    // The face itself, where the machine has it (copied from Windows, say).
    return installed(face.trimmed()) ? face.trimmed() : QString();
}

// The raw font of each family is made once and kept; an invalid raw font answers false for every
// code. The lock covers both the lookup and the glyph query on the cached QRawFont.
bool hasSymbolGlyph(const QString &face, char16_t code)
{
    const QString family = symbolFaceFamily(face);
    if (family.isEmpty())
        return false;
    static QMutex mutex;
    static QHash<QString, QRawFont> fonts;
    QMutexLocker lock(&mutex);
    auto it = fonts.find(family);
    if (it == fonts.end())
        it = fonts.insert(family, QRawFont::fromFont(QFont(family)));
    return it->isValid() && it->supportsCharacter(QChar(code));
}

// The key is NFKC-folded, so full-width Latin names match the table rows, and lower-cased;
// face.trimmed() keeps the original case for installed() and for the returned name.
QString familyFor(const QString &face, int pitchAndFamily, int charset)
{
    const QString key = face.trimmed().normalized(QString::NormalizationForm_KC).toLower();
    if (const QString wine = preparedFamily(key); !wine.isEmpty())
        return wine;
    // East Asian faces first: their names alone say which script and kind of type they are.
    if (const QString cjk = cjkFor(key, pitchAndFamily, charset); !cjk.isEmpty())
        return cjk;
    for (const Alias &a : kAliases)
        if (key == QLatin1String(a.face)) {
            const QString fam = QString::fromLatin1(a.family);
            if (installed(fam))
                return fam;
            // The fallback follows the alias family's name: "Serif" or "Mono" in it picks that
            // list, anything else the sans list.
            if (fam.contains(QLatin1String("Serif")))
                return firstInstalled({"Liberation Serif", "DejaVu Serif"});
            if (fam.contains(QLatin1String("Mono")))
                return firstInstalled({"Liberation Mono", "DejaVu Sans Mono"});
            return firstInstalled({"Liberation Sans", "DejaVu Sans"});
        }
    // An empty face skips this test and goes straight to the pitch-and-family choice.
    if (!key.isEmpty() && installed(face.trimmed()))
        return face.trimmed();
    // Unknown face: the family bits of lfPitchAndFamily choose the kind.
    const int family = pitchAndFamily & 0xF0;
    const int pitch = pitchAndFamily & 0x3;
    if (family == 0x10 /* FF_ROMAN */)
        return firstInstalled({"Liberation Serif", "DejaVu Serif"});
    if (family == 0x30 /* FF_MODERN */ || pitch == 1 /* FIXED_PITCH */)
        return firstInstalled({"Liberation Mono", "DejaVu Sans Mono"});
    return firstInstalled({"Liberation Sans", "DejaVu Sans"});
}

namespace
{
// Cache key of resolve: the family from familyFor, the em in whole pixels and the weight already
// reduced to 400 or 700, so weights that draw alike share one entry.
struct Key {
    QString family;
    int em;
    int weight;
    bool italic;
    bool operator==(const Key &o) const
    {
        return em == o.em && weight == o.weight && italic == o.italic && family == o.family;
    }
};
// Mixes the family hash with the numeric fields; a collision only costs an operator== comparison.
size_t qHash(const Key &k, size_t seed = 0)
{
    return ::qHash(k.family, seed) ^ (k.em * 131 + k.weight * 7 + k.italic);
}

// Weight is two-valued: 600 and above is bold, below is normal. Kerning off and no hinting keep
// advances proportional to size, which scaling the 2048-pixel measurements assumes; an em below 1
// is raised to 1.
QFont makeFont(const QString &family, int em, int weight, bool italic)
{
    QFont f(family);
    f.setPixelSize(std::max(1, em));
    f.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    f.setKerning(false);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// (ascent + descent) / em of a family, for lfHeight given as cell height.
double cellRatio(const QString &family, int weight, bool italic)
{
    static QMutex mutex;
    static QHash<QString, double> cache;
    // Example: a bold upright family X gives the key "X/10".
    const QString key = family + QLatin1Char('/') + QString::number(weight >= 600) + QString::number(italic);
    QMutexLocker lock(&mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QFontMetricsF m(makeFont(family, 2048, weight, italic));
    double r = (m.ascent() + m.descent()) / 2048.0;
    if (!(r > 0.5 && r < 3))
        r = 1.15;
    cache.insert(key, r);
    return r;
}
} // namespace

// Zero height gives zero em. Negative lfHeight means character height, which is the em itself;
// positive lfHeight is a cell height divided by cellRatio: a cell of 23 pixels at ratio 1.15 gives
// an em of 20. The sign of deviceHeight is dropped in both cases.
double emForHeight(const GdiFont &f, double deviceHeight)
{
    if (deviceHeight == 0)
        return 0;
    if (f.height < 0)
        return std::abs(deviceHeight);
    return std::abs(deviceHeight) /
           cellRatio(familyFor(f.face, f.pitchAndFamily, f.charset), f.weight, f.italic);
}

// The lock is released while the font is measured, so two threads may build the same entry and the
// later insert replaces an equal value. The cache is emptied once it holds more than 4000 entries,
// bounding memory when a document uses many sizes.
ResolvedFont resolve(const GdiFont &f, int emPixels)
{
    static QMutex mutex;
    static QHash<Key, ResolvedFont> cache;
    const QString family = familyFor(f.face, f.pitchAndFamily, f.charset);
    const Key key{family, emPixels, f.weight >= 600 ? 700 : 400, f.italic};
    {
        QMutexLocker lock(&mutex);
        auto it = cache.find(key);
        if (it != cache.end())
            return *it;
    }
    ResolvedFont r;
    r.font = makeFont(family, emPixels, f.weight, f.italic);
    r.em = std::max(1, emPixels);
    // Metrics measured large and scaled: exact at any size, no hinting rounding.
    QFontMetricsF big(makeFont(family, 2048, f.weight, f.italic));
    // Example: an em of 20 gives k = 20/2048, so a 2048-pixel ascent of 1854 becomes 18.1 and
    // rounds to 18.
    const double k = r.em / 2048.0;
    // GDI's tmAscent / tmDescent are whole pixels.
    r.ascent = std::round(big.ascent() * k);
    r.descent = std::round(big.descent() * k);
    r.averageWidth = big.averageCharWidth() * k;
    QMutexLocker lock(&mutex);
    if (cache.size() > 4000)
        cache.clear();
    cache.insert(key, r);
    return r;
}

// Creates the memo on first use; later calls return the same object.
FontMemo &memoOf(GdiFont &f)
{
    if (!f.memo)
        f.memo = std::make_shared<FontMemo>();
    return *f.memo;
}

// Without a memo the symbol font is worked out on every call. With one, -1 means not yet known and
// the first call stores the enum as an int; the write is allowed through a const GdiFont because
// only the pointer member is const, not what it points to.
SymbolFont symbolFontOf(const GdiFont &f)
{
    if (!f.memo)
        return symbolFont(f.face, f.charset);
    if (f.memo->symbol < 0)
        f.memo->symbol = int(symbolFont(f.face, f.charset));
    return SymbolFont(f.memo->symbol);
}

// Only the side effect matters: the alpha map of glyph index 0 at 8 pixels is thrown away.
void clearOutlineShift(const QFont &font)
{
    // One glyph rasterised at a whole pixel, uncached, resets the shift; small is cheap.
    QFont small = font;
    small.setPixelSize(8);
    QRawFont::fromFont(small).alphaMapForGlyph(0);
}
} // namespace fontmap

// Works only inside a QGuiApplication, which QFontDatabase needs; without one it returns before
// call_once, so a later call can still register. The first call with one does the work once per
// process and publishes the result even when nothing was added.
void prepareSymbolFonts()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        static fontmap::Prepared prepared;
        const QStringList before = QFontDatabase::families();
        const struct {
            const char *file, *family;
        } faces[] = {{"wingding.ttf", "Wingdings"}, {"webdings.ttf", "Webdings"}};
        for (const auto &face : faces) {
            const QString path = QStringLiteral("/usr/share/wine/fonts/") + QLatin1String(face.file);
            // A machine that has the face itself keeps it.
            if (before.contains(QLatin1String(face.family), Qt::CaseInsensitive) || !QFile::exists(path))
                continue;
            // A failed add gives id -1, whose family list is empty, so nothing is recorded for
            // that file.
            const int id = QFontDatabase::addApplicationFont(path);
            for (const QString &fam : QFontDatabase::applicationFontFamilies(id)) {
                // Keys are lower case to match the keys familyFor and symbolFaceFamily build;
                // added keeps only the families the system lacked before.
                prepared.families.insert(fam.toLower(), fam);
                if (!before.contains(fam, Qt::CaseInsensitive))
                    prepared.added << fam;
            }
        }
        fontmap::g_prepared.store(&prepared, std::memory_order_release);
    });
}

// Defers registration to the first prepared() call instead of doing it now.
void prepareSymbolFontsWhenNeeded()
{
    fontmap::g_prepareWhenNeeded.store(true, std::memory_order_relaxed);
}

// Families this process registered that the system lacked; empty until registration has happened,
// which this call itself triggers when deferral is on.
QStringList preparedFontFamilies()
{
    const fontmap::Prepared *p = fontmap::prepared();
    return p ? p->added : QStringList();
}
