/*
 * Maps a GDI face name and its pitch-and-family byte to an installed family, turns a logical font
 * height into an em size, and builds Qt fonts with GDI-style metrics. familyFor tries a fixed
 * table of lower-case face names first, then the face itself if it is installed, then the family
 * bits of pitchAndFamily. Where the wanted family is missing it falls back from Liberation to
 * DejaVu. emForHeight and resolve both go through familyFor, and both measure a 2048-pixel font
 * and scale the numbers down. Every lookup uses a static cache guarded by its own mutex.
 */
#include "FontResolver.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <cmath>

namespace fontmap
{
namespace
{
// The keys must be lower case, because familyFor compares them with the trimmed, lowered face.
struct Alias {
    const char *face;
    const char *family;
};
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
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"courier new cyr", "Liberation Mono"},
    {"lucida console", "Liberation Mono"},
    {"consolas", "Liberation Mono"},
    {"fixedsys", "Liberation Mono"},
    {"terminal", "Liberation Mono"},
};

// The answer for each name is kept for the life of the process, so a family installed after its
// first query still reads as missing.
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

// When none is installed, the first name is returned anyway, so callers always get a non-empty
// family; names must not be empty, since its first element is read.
QString firstInstalled(std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (installed(QString::fromLatin1(n)))
            return QString::fromLatin1(n);
    return QString::fromLatin1(*names.begin());
}
} // namespace

// Example: " Arial " becomes "arial" and yields "Liberation Sans" if installed, else the first
// installed of Liberation Sans and DejaVu Sans.
QString familyFor(const QString &face, int pitchAndFamily)
{
    const QString key = face.trimmed().toLower();
    for (const Alias &a : kAliases)
        if (key == QLatin1String(a.face)) {
            const QString fam = QString::fromLatin1(a.family);
            if (installed(fam))
                return fam;
            // A missing "Liberation Sans Narrow" contains neither "Serif" nor "Mono", so it falls
            // through to the sans list.
            if (fam.contains(QLatin1String("Serif")))
                return firstInstalled({"Liberation Serif", "DejaVu Serif"});
            if (fam.contains(QLatin1String("Mono")))
                return firstInstalled({"Liberation Mono", "DejaVu Sans Mono"});
            return firstInstalled({"Liberation Sans", "DejaVu Sans"});
        }
    // The installed check keeps the face's own case; an empty or blank face skips it.
    if (!key.isEmpty() && installed(face.trimmed()))
        return face.trimmed();
    // Unknown face: the family bits of lfPitchAndFamily choose the kind.
    const int family = pitchAndFamily & 0xF0;
    // Roman is tested first, so 0x11 (roman, fixed pitch) gives a serif, while 0x31 or 0x01 gives
    // a mono and 0x02 gives a sans.
    const int pitch = pitchAndFamily & 0x3;
    if (family == 0x10 /* FF_ROMAN */)
        return firstInstalled({"Liberation Serif", "DejaVu Serif"});
    if (family == 0x30 /* FF_MODERN */ || pitch == 1 /* FIXED_PITCH */)
        return firstInstalled({"Liberation Mono", "DejaVu Sans Mono"});
    return firstInstalled({"Liberation Sans", "DejaVu Sans"});
}

namespace
{
// The weight here is already folded to 400 or 700, so fonts that differ only within one half share
// an entry.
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
// Collisions only cost lookups, because operator== compares every field.
size_t qHash(const Key &k, size_t seed = 0)
{
    return ::qHash(k.family, seed) ^ (k.em * 131 + k.weight * 7 + k.italic);
}

// Only two weights exist: 600 and above is Bold. An em below 1 becomes 1. Kerning and hinting are
// off, so advances carry no pair adjustment and no pixel snapping.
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
    // For example "Liberation Sans/10" stands for bold, not italic.
    const QString key = family + QLatin1Char('/') + QString::number(weight >= 600) + QString::number(italic);
    QMutexLocker lock(&mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QFontMetricsF m(makeFont(family, 2048, weight, italic));
    double r = (m.ascent() + m.descent()) / 2048.0;
    // A NaN ratio also fails this test and gets the default.
    if (!(r > 0.5 && r < 3))
        r = 1.15;
    cache.insert(key, r);
    return r;
}
} // namespace

// A negative lfHeight gives the em directly. A positive one is the cell height, divided by the
// family's cell ratio: 20 with a ratio of 1.15 gives an em of about 17.39. The sign of
// deviceHeight never matters.
double emForHeight(const GdiFont &f, double deviceHeight)
{
    if (deviceHeight == 0)
        return 0;
    if (f.height < 0)
        return std::abs(deviceHeight);
    return std::abs(deviceHeight) / cellRatio(familyFor(f.face, f.pitchAndFamily), f.weight, f.italic);
}

// The font is built outside the lock, so two threads may build the same key; the second insert
// just replaces an equal value.
ResolvedFont resolve(const GdiFont &f, int emPixels)
{
    static QMutex mutex;
    static QHash<Key, ResolvedFont> cache;
    const QString family = familyFor(f.face, f.pitchAndFamily);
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
    // Example: an em of 16 gives k = 0.0078125, so an ascent of 1854 at 2048 becomes 14.48 and
    // rounds to 14.
    const double k = r.em / 2048.0;
    // GDI's tmAscent / tmDescent are whole pixels.
    r.ascent = std::round(big.ascent() * k);
    r.descent = std::round(big.descent() * k);
    r.averageWidth = big.averageCharWidth() * k;
    QMutexLocker lock(&mutex);
    // The whole cache is dropped past 4000 entries, which bounds its memory.
    if (cache.size() > 4000)
        cache.clear();
    cache.insert(key, r);
    return r;
}

void clearOutlineShift(const QFont &font)
{
    // One glyph rasterised at a whole pixel, uncached, resets the shift; small is cheap.
    QFont small = font;
    // A copy is resized, so the caller's font keeps its size; the alpha map is thrown away, and
    // only the act of rasterising matters.
    small.setPixelSize(8);
    QRawFont::fromFont(small).alphaMapForGlyph(0);
}
} // namespace fontmap
