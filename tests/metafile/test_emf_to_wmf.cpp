#include "EmfBuilder.h"
#include "EmfWalk.h"
#include "TestUtil.h"
#include "gdi/GdiState.h"
#include "metafile/Canvas.h"
#include "metafile/EmfToWmf.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/EmfRecords.h"
#include "read/WmfRecords.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using enum emf::RecordType;
using enum wmf::Function;

namespace
{

struct WmfRecord {
    quint32 words = 0;
    quint16 function = 0;
    QByteArray params;
    qint16 i16(int k) const { return qFromLittleEndian<qint16>(params.constData() + 2 * k); }
};

// Walks a placeable WMF; checks the headers and the object table on the way.
QVector<WmfRecord> checkWmf(const QByteArray &b)
{
    QVector<WmfRecord> recs;
    EXPECT_TRUE(Metafile::isPlaceableWmf(b.constData(), b.size()));
    if (b.size() < 22 + 18)
        return recs;
    const char *h = b.constData() + 22;
    EXPECT_EQ(qFromLittleEndian<quint16>(h), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(h + 2), 9);
    EXPECT_EQ(qFromLittleEndian<quint32>(h + 6) * 2, quint32(b.size() - 22));
    const quint16 objects = qFromLittleEndian<quint16>(h + 10);
    const quint32 maxRecord = qFromLittleEndian<quint32>(h + 12);
    qint64 off = 22 + 18;
    quint32 seenMax = 0;
    QSet<int> live;
    bool eof = false;
    while (off + 6 <= b.size()) {
        WmfRecord r;
        r.words = qFromLittleEndian<quint32>(b.constData() + off);
        r.function = qFromLittleEndian<quint16>(b.constData() + off + 4);
        if (r.words < 3 || off + qint64(r.words) * 2 > b.size()) {
            ADD_FAILURE() << "record at " << off << " does not fit";
            break;
        }
        r.params = b.mid(off + 6, qsizetype(r.words) * 2 - 6);
        seenMax = std::max(seenMax, r.words);
        recs.append(r);
        off += qint64(r.words) * 2;
        const quint16 f = r.function;
        if (f == META_CREATEPENINDIRECT || f == META_CREATEFONTINDIRECT || f == META_CREATEBRUSHINDIRECT ||
            f == META_DIBCREATEPATTERNBRUSH || f == META_CREATEREGION) {
            int lowest = 0;
            while (live.contains(lowest))
                ++lowest;
            live.insert(lowest);
            EXPECT_LT(lowest, int(objects));
        } else if (f == META_SELECTOBJECT) {
            EXPECT_TRUE(live.contains(r.i16(0))) << "select of a missing object";
        } else if (f == META_DELETEOBJECT) {
            EXPECT_TRUE(live.remove(r.i16(0))) << "delete of a missing object";
        } else if (f == META_EOF) {
            eof = true;
            break;
        }
    }
    EXPECT_TRUE(eof);
    EXPECT_EQ(off, b.size());
    EXPECT_EQ(seenMax, maxRecord);
    EXPECT_TRUE(live.isEmpty());
    return recs;
}

QStringList gdiPages()
{
    const QString dir = testutil::sharedData("gdi/emf");
    if (dir.isEmpty())
        return {};
    QStringList out;
    for (const QString &f : QDir(dir).entryList({"*.emf"}, QDir::Files, QDir::Name))
        out.append(dir + "/" + f);
    return out;
}

} // namespace

TEST(EmfToWmf, PlaceableHeaderAndWindowFollowTheFrame)
{
    EmfCanvas c(794, 1123);
    c.rectangle(QRect(10, 10, 100, 50));
    const Metafile emf = c.finish();
    const QByteArray wmf = emfToPlaceableWmf(emf);
    const auto recs = checkWmf(wmf);
    const Metafile m = Metafile::fromBytes(wmf);
    EXPECT_EQ(m.kind(), Metafile::Kind::Wmf);
    // The box is the records' window: the page in pixels, at 96 of them per inch
    // (794 pixels over 210.08 mm), so readers show the page at its size.
    EXPECT_EQ(m.unitsPerInch(), 96);
    EXPECT_EQ(m.bounds(), QRect(QPoint(0, 0), QPoint(794, 1123)));
    ASSERT_GE(recs.size(), 3);
    EXPECT_EQ(recs[0].function, META_SETMAPMODE);
    EXPECT_EQ(recs[0].i16(0), 8);
    EXPECT_EQ(recs[2].function, META_SETWINDOWEXT);
    EXPECT_EQ(recs[2].i16(1), 794);
    EXPECT_EQ(recs[2].i16(0), 1123);
}

TEST(EmfToWmf, TextGoesOutInTheFontsCodePageWithScaledAdvances)
{
    EmfCanvas c(400, 200);
    CanvasFont f;
    f.charset = 204;
    c.setFont(f);
    const QVector<int> dx{7, 8, 9};
    c.textOut(20, 30, QStringLiteral("Счё"), TextAlign::Left, &dx);
    const auto recs = checkWmf(emfToPlaceableWmf(c.finish()));
    bool found = false, firstFont = true;
    for (const WmfRecord &r : recs) {
        if (r.function == META_CREATEFONTINDIRECT && firstFont) {
            firstFont = false;
            EXPECT_EQ(r.i16(0), -13); // 10 pt at 96 dpi
            EXPECT_EQ(quint8(r.params[13]), 204);
            EXPECT_EQ(r.params.mid(18, 5), QByteArray("Arial"));
        }
        if (r.function == META_EXTTEXTOUT) {
            found = true;
            EXPECT_EQ(r.i16(0), 30);
            EXPECT_EQ(r.i16(1), 20);
            EXPECT_EQ(r.i16(2), 3);
            EXPECT_EQ(r.params.mid(8, 3), QByteArray("\xD1\xF7\xB8"));
            EXPECT_EQ(r.i16(6), 7);
            EXPECT_EQ(r.i16(7), 8);
            EXPECT_EQ(r.i16(8), 9);
        }
    }
    EXPECT_TRUE(found);
}

// A symbol font's wide codes (U+F0xx, or U+00xx) go out as its bytes, not as '?' of a code
// page: the WMF reads as the EMF does.
TEST(EmfToWmf, SymbolFontCodesGoOutAsTheirBytes)
{
    for (const char *face : {"Wingdings", "Symbol", "Webdings", "MT Extra"}) {
        SCOPED_TRACE(face);
        EmfCanvas c(400, 200);
        CanvasFont f;
        f.face = QString::fromLatin1(face);
        f.charset = 2;
        c.setFont(f);
        const QVector<int> dx{9, 9, 9};
        c.textOut(20, 30, QString::fromUtf16(u"\uF06C\uF04C\u0061"), TextAlign::Left, &dx);
        const Metafile emf = c.finish();
        bool found = false;
        for (const WmfRecord &r : checkWmf(emfToPlaceableWmf(emf)))
            if (r.function == META_EXTTEXTOUT) {
                found = true;
                EXPECT_EQ(r.params.mid(8, 3), QByteArray("lLa"));
            }
        EXPECT_TRUE(found);
        const QVector<TextRun> fromEmf = collectText(emf);
        const QVector<TextRun> fromWmf = collectText(Metafile::fromBytes(emfToPlaceableWmf(emf)));
        ASSERT_EQ(fromEmf.size(), 1);
        ASSERT_EQ(fromWmf.size(), 1);
        EXPECT_EQ(fromWmf[0].text, fromEmf[0].text) << fromWmf[0].text.toStdString();
    }
}

TEST(EmfToWmf, BezierWithTooFewControlPointsKeepsTheCurrentPosition)
{
    // POLYBEZIERTO16 and POLYBEZIERTO with fewer than three control points, then a line.
    EmfBuilder b;
    b.rec(EMR_MOVETOEX, {100, 200});
    b.rec(EMR_POLYBEZIERTO16, {0, 0, 0, 0, 1, (300 & 0xFFFF) | (400 << 16)}); // 1 point
    b.rec(EMR_POLYBEZIERTO, {0, 0, 0, 0, 2, 300, 400, 310, 410});             // 2 points
    b.rec(EMR_LINETO, {500, 600});
    const auto recs = checkWmf(emfToPlaceableWmf(b.metafile()));
    QVector<QPoint> moves;
    for (const WmfRecord &r : recs)
        if (r.function == META_MOVETO)
            moves.push_back(QPoint(r.i16(1), r.i16(0)));
    ASSERT_FALSE(moves.isEmpty());
    for (const QPoint &m : moves)
        EXPECT_EQ(QPoint(100, 200), m);
    EXPECT_TRUE(
        std::any_of(recs.begin(), recs.end(), [](const WmfRecord &r) { return r.function == META_LINETO; }));
}

TEST(EmfToWmf, NullPageIsAnError)
{
    EXPECT_THROW(emfToPlaceableWmf(Metafile()), EInvalidMetafile);
}

TEST(EmfToWmf, EveryGdiPageConvertsToAWellFormedWmf)
{
    const QStringList pages = gdiPages();
    SKIP_WITHOUT_SHARED(testutil::sharedData("gdi/emf"));
    ASSERT_FALSE(pages.isEmpty());
    for (const QString &path : pages) {
        SCOPED_TRACE(path.toStdString());
        const Metafile emf = Metafile::fromBytes(testutil::readFile(path));
        const QByteArray wmf = emfToPlaceableWmf(emf);
        checkWmf(wmf);
        const Metafile m = Metafile::fromBytes(wmf);
        EXPECT_NEAR(m.width(), emf.width(), 1);
        EXPECT_NEAR(m.height(), emf.height(), 1);
    }
}

// Damaged input: cut pages convert without reading past their end, and the export says
// what it lost (the records past the cut), as the viewer does when it draws the page.
TEST(EmfToWmf, TruncatedAndCorruptRecordsAreSurvivedAndTold)
{
    const QStringList pages = gdiPages();
    SKIP_WITHOUT_SHARED(testutil::sharedData("gdi/emf"));
    for (const QString &path : pages.mid(0, 4)) {
        QByteArray b = testutil::readFile(path);
        for (int cut : {200, 1000, 5000}) {
            if (cut >= b.size())
                continue;
            SCOPED_TRACE(path.toStdString() + " cut at " + std::to_string(cut));
            QByteArray t = b.left(cut);
            qToLittleEndian<quint32>(quint32(t.size()), t.data() + 48);
            const Metafile damaged = Metafile::fromBytes(t);
            QStringList told;
            checkWmf(emfToPlaceableWmf(damaged, &told));
            QImage img(100, 100, QImage::Format_RGB32);
            QPainter p(&img);
            const QStringList drawn = drawMetafile(p, damaged, QRectF(0, 0, 100, 100)).warnings;
            ASSERT_FALSE(drawn.isEmpty());
            EXPECT_TRUE(told.contains(drawn.first())) << told.join(" | ").toStdString();
        }
        // Scribble over record bodies (not sizes) deterministically.
        QByteArray s = b;
        for (qsizetype i = 120; i < s.size(); i += 37)
            if ((i % 4) != 0)
                s[i] = char(s[i] ^ 0x5A);
        checkWmf(emfToPlaceableWmf(Metafile::fromBytes(s)));
    }
}

namespace
{
// Where a page puts ink, drawn at its own size.
QRect inkBox(const Metafile &mf)
{
    QImage img(794, 1123, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawMetafile(p, mf, QRectF(0, 0, 794, 1123));
    }
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

// The WMF must put a shape where the players put it, under every mapping GDI allows.
TEST(EmfToWmf, ShapesLandWhereThePlayerDrawsThem)
{
    using enum emf::RecordType;
    const quint32 stock = emf::StockObjectFlag;
    const struct {
        const char *name;
        std::function<void(EmfBuilder &)> mapping;
    } cases[] = {
        {"text", [](EmfBuilder &) {}},
        {"isotropic",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_ISOTROPIC});
             b.rec(EMR_SETWINDOWEXTEX, {1000, 1000});
             b.rec(EMR_SETVIEWPORTEXTEX, {500, 1000});
         }},
        // Metric extents stay when the mode becomes anisotropic.
        {"metric then anisotropic",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_LOMETRIC});
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
             b.rec(EMR_SETVIEWPORTORGEX, {0, 600});
         }},
        // Extents set in MM_TEXT are ignored.
        {"extent before the mode",
         [](EmfBuilder &b) {
             b.rec(EMR_SETWINDOWEXTEX, {10, 10});
             b.rec(EMR_SETVIEWPORTEXTEX, {30, 30});
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
         }},
        {"zero extent refused",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
             b.rec(EMR_SETWINDOWEXTEX, {2, 2});
             b.rec(EMR_SETVIEWPORTEXTEX, {3, 3});
             b.rec(EMR_SETWINDOWEXTEX, {0, 5});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        c.mapping(b);
        b.rec(EMR_SELECTOBJECT, {qint32(stock | gdi::NULL_PEN)});
        b.rec(EMR_SELECTOBJECT, {qint32(stock | gdi::BLACK_BRUSH)});
        b.rec(EMR_RECTANGLE, {100, 100, 300, 200});
        const Metafile emf = b.metafile();
        const QRect drawn = inkBox(emf);
        ASSERT_FALSE(drawn.isEmpty());
        const QRect converted = inkBox(Metafile::fromBytes(emfToPlaceableWmf(emf)));
        EXPECT_NEAR(converted.left(), drawn.left(), 1);
        EXPECT_NEAR(converted.top(), drawn.top(), 1);
        EXPECT_NEAR(converted.right(), drawn.right(), 1);
        EXPECT_NEAR(converted.bottom(), drawn.bottom(), 1);
    }
}

// SETPIXELV becomes META_SETPIXEL: the pixel, in its colour, where the player puts it,
// under a mapping and inside a path bracket too (a pixel is not part of a path).
TEST(EmfToWmf, PixelsGoOutAsSetPixel)
{
    using enum emf::RecordType;
    const struct {
        const char *name;
        std::function<void(EmfBuilder &)> before;
        QPoint logical, device;
    } cases[] = {
        {"text", [](EmfBuilder &) {}, {100, 200}, {100, 200}},
        {"anisotropic",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
             b.rec(EMR_SETWINDOWEXTEX, {1000, -1000});
             b.rec(EMR_SETVIEWPORTEXTEX, {500, 500});
             b.rec(EMR_SETVIEWPORTORGEX, {0, 600});
         },
         {300, 400},
         {150, 400}},
        {"in a path", [](EmfBuilder &b) { b.rec(EMR_BEGINPATH, {}); }, {50, 60}, {50, 60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        c.before(b);
        for (int i = 0; i < 3; ++i)
            b.rec(EMR_SETPIXELV, {c.logical.x() + 2 * i, c.logical.y(), 0x0000FF}); // red
        const QByteArray wmf = emfToPlaceableWmf(b.metafile());
        int pixels = 0;
        for (const WmfRecord &r : checkWmf(wmf))
            if (r.function == META_SETPIXEL) {
                ++pixels;
                EXPECT_EQ(qFromLittleEndian<quint32>(r.params.constData()), 0x0000FFu);
            }
        EXPECT_EQ(pixels, 3);
        QImage img(794, 1123, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            drawMetafile(p, Metafile::fromBytes(wmf), QRectF(0, 0, 794, 1123));
        }
        int red = 0;
        for (int y = c.device.y() - 1; y <= c.device.y() + 1; ++y)
            for (int x = c.device.x() - 1; x <= c.device.x() + 5; ++x)
                red += img.pixel(x, y) == qRgb(255, 0, 0);
        EXPECT_EQ(red, 3);
    }
}

// The export writes what the decoders read, so every text record the viewer reads goes out:
// small texts (wide and 8-bit), each string of a poly-text and a text without its rectangle.
TEST(EmfToWmf, EveryTextRecordGoesOutAsTheViewerReadsIt)
{
    auto wide = [](const QString &s) {
        QByteArray b;
        for (QChar c : s)
            EmfBuilder::put16(b, c.unicode());
        while (b.size() % 4)
            b.append('\0');
        return b;
    };
    constexpr qint32 NoRect = 0x100, SmallChars = 0x200;
    EmfBuilder e;
    e.font(1, -16, QStringLiteral("Arial")).rec(EMR_SELECTOBJECT, {1});
    // x, y, cChars, fuOptions, iGraphicsMode, exScale, eyScale, then the string.
    e.raw(EMR_SMALLTEXTOUT, EmfBuilder::words({40, 40, 5, NoRect, 1, 0, 0}) + wide(QStringLiteral("Small")));
    e.raw(EMR_SMALLTEXTOUT,
          EmfBuilder::words({40, 80, 5, NoRect | SmallChars, 1, 0, 0}) + QByteArray("Bytes"));
    // bounds, iGraphicsMode, exScale, eyScale, cStrings, two EMRTEXTs, the strings.
    const qint32 strings = 40 + 2 * 40;
    e.raw(EMR_POLYTEXTOUTW, EmfBuilder::words({0, 0, 0, 0, 1, 0, 0, 2}) +
                                EmfBuilder::words({40, 120, 3, strings, 0, 0, 0, -1, -1, 0}) +
                                EmfBuilder::words({40, 160, 4, strings + 8, 0, 0, 0, -1, -1, 0}) +
                                wide(QStringLiteral("One")) + wide(QStringLiteral("Four")));
    e.text(40, 200, QStringLiteral("Plain"), {}, NoRect);
    const Metafile emf = e.metafile();
    QStringList fromEmf, fromWmf;
    for (const TextRun &r : collectText(emf))
        fromEmf << r.text;
    for (const TextRun &r : collectText(Metafile::fromBytes(emfToPlaceableWmf(emf))))
        fromWmf << r.text;
    EXPECT_EQ(fromEmf, QStringList({"Small", "Bytes", "One", "Four", "Plain"}));
    EXPECT_EQ(fromWmf, fromEmf);
}

namespace
{
// The page drawn at its own size, as dark pixels.
QImage inkOf(const Metafile &mf)
{
    QImage img(794, 1123, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawMetafile(p, mf, QRectF(0, 0, 794, 1123));
    }
    return img;
}
bool dark(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}
// Of the pixels either picture inks, the share only one of them inks.
double inkDifference(const QImage &a, const QImage &b)
{
    qint64 both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool da = dark(a, x, y), db = dark(b, x, y);
            either += da || db;
            both += da && db;
        }
    return either ? double(either - both) / double(either) : 0;
}
} // namespace

// Arcs, chords and pies go out in the direction the page set: clockwise ones are not the
// other arc, under mappings that mirror an axis too (the direction counts on the output).
TEST(EmfToWmf, ArcDirectionIsKept)
{
    const quint32 stock = emf::StockObjectFlag;
    const struct {
        const char *name;
        std::function<void(EmfBuilder &)> mapping;
        QPoint upperRight; // a device pixel the counter-clockwise quarter covers
    } mappings[] = {
        {"text", [](EmfBuilder &) {}, QPoint(370, 230)},
        {"y up",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
             b.rec(EMR_SETWINDOWEXTEX, {1000, 1000});
             b.rec(EMR_SETVIEWPORTEXTEX, {1000, -1000});
             b.rec(EMR_SETVIEWPORTORGEX, {0, 800});
         },
         QPoint(370, 430)},
        {"x mirrored",
         [](EmfBuilder &b) {
             b.rec(EMR_SETMAPMODE, {gdi::MM_ANISOTROPIC});
             b.rec(EMR_SETWINDOWEXTEX, {1000, 1000});
             b.rec(EMR_SETVIEWPORTEXTEX, {-1000, 1000});
             b.rec(EMR_SETVIEWPORTORGEX, {800, 0});
         },
         QPoint(570, 230)},
    };
    const quint32 kinds[] = {EMR_ARC, EMR_CHORD, EMR_PIE, EMR_ARCTO};
    for (const auto &m : mappings)
        for (quint32 kind : kinds)
            for (int direction : {gdi::AD_COUNTERCLOCKWISE, gdi::AD_CLOCKWISE}) {
                SCOPED_TRACE(std::string(m.name) + ", " + emf::recordName(kind).toStdString() +
                             (direction == gdi::AD_CLOCKWISE ? ", clockwise" : ", counter-clockwise"));
                EmfBuilder b;
                m.mapping(b);
                b.rec(EMR_SELECTOBJECT, {qint32(stock | gdi::BLACK_BRUSH)});
                b.rec(EMR_CREATEPEN, {1, gdi::PS_SOLID, 9, 0, 0}); // wide: the outline's pixels decide
                b.rec(EMR_SELECTOBJECT, {1});
                b.rec(EMR_SETARCDIRECTION, {direction});
                b.rec(EMR_MOVETOEX, {300, 300});
                // The box (200,200)-(400,400) in logical units; from the right radial to the top one.
                b.rec(kind, {200, 200, 400, 400, 400, 300, 300, 200});
                const Metafile emf = b.metafile();
                const QImage drawn = inkOf(emf);
                // The mirrored mappings swap the logical quarter, so the truth is written per mapping
                // in device pixels: the output's counter-clockwise quarter from the same radials.
                const QPoint probe = m.upperRight;
                if (kind == EMR_CHORD || kind == EMR_PIE) {
                    EXPECT_EQ(dark(drawn, probe.x(), probe.y()), direction == gdi::AD_COUNTERCLOCKWISE);
                }
                const QImage converted = inkOf(Metafile::fromBytes(emfToPlaceableWmf(emf)));
                EXPECT_LT(inkDifference(drawn, converted), 0.15);
            }
}

// Gradients go out as the viewer draws them (bands of solid colour, triangles in their
// corners' mean colour) and the export says where that is less than the page asked for;
// the page's pen and brush are the same after.
TEST(EmfToWmf, GradientsGoOutAsBandsAndSaySo)
{
    const struct {
        const char *name;
        QRect rect;
        bool vertical;
        bool told; // wider than the bands the viewer draws
    } cases[] = {
        {"narrow horizontal", QRect(100, 100, 40, 60), false, false},
        {"wide horizontal", QRect(100, 100, 400, 60), false, true},
        {"tall vertical", QRect(100, 100, 60, 300), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.gradient({c.rect}, c.vertical);
        // Drawn after with the DC's own pen and brush: still black outline on white.
        b.rec(EMR_RECTANGLE, {100, 500, 300, 600});
        const Metafile emf = b.metafile();
        QStringList told;
        const Metafile wmf = Metafile::fromBytes(emfToPlaceableWmf(emf, &told));
        const QImage drawn = inkOf(emf), converted = inkOf(wmf);
        // Colour for colour along the gradient, and the rectangle after it.
        for (double t : {0.05, 0.5, 0.95}) {
            const QPoint at = c.vertical
                                  ? QPoint(c.rect.center().x(), c.rect.top() + int(t * c.rect.height()))
                                  : QPoint(c.rect.left() + int(t * c.rect.width()), c.rect.center().y());
            const QColor d = drawn.pixelColor(at), w = converted.pixelColor(at);
            EXPECT_NEAR(w.red(), d.red(), 8) << t;
            EXPECT_NEAR(w.green(), d.green(), 8) << t;
            EXPECT_NE(d, QColor(Qt::white)) << t;
        }
        EXPECT_TRUE(dark(converted, 100, 550));
        EXPECT_TRUE(dark(converted, 200, 500));
        EXPECT_FALSE(dark(converted, 200, 550));
        EXPECT_EQ(told.filter("gradient").size(), c.told ? 1 : 0) << told.join(" | ").toStdString();
    }
}

// Wide text goes out in its font's code page (the one a reader decodes it with), and what
// that code page cannot hold is told, not only turned into '?'.
TEST(EmfToWmf, WideTextGoesOutInItsFontsCodePageAndLossesAreTold)
{
    const struct {
        const char *name;
        int charset;
        QString text;
        QByteArray bytes;
        int lost;
    } cases[] = {
        {"russian", 204, QStringLiteral("Счёт"), QByteArray("\xD1\xF7\xB8\xF2"), 0},
        {"default is the system's 1251", 1, QStringLiteral("Итог"), QByteArray("\xC8\xF2\xEE\xE3"), 0},
        {"ansi is 1252", 0, QStringLiteral("€ café"), QByteArray("\x80 caf\xE9"), 0},
        {"greek", 161, QStringLiteral("Ωμέγα"), QByteArray("\xD9\xEC\xDD\xE3\xE1"), 0},
        {"eastern european", 238, QStringLiteral("Łódź"), QByteArray("\xA3\xF3\x64\x9F"), 0},
        {"shift-jis", 128, QStringLiteral("日本"), QByteArray("\x93\xFA\x96\x7B"), 0},
        {"a question mark is no loss", 204, QStringLiteral("Да?"), QByteArray("\xC4\xE0?"), 0},
        {"chinese in 1251", 204, QStringLiteral("A中文"), QByteArray("A??"), 2},
        {"cyrillic in 1252", 0, QStringLiteral("Яa"), QByteArray("?a"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.font(1, -16, QStringLiteral("Arial"), 400, 0, c.charset);
        b.rec(EMR_SELECTOBJECT, {1});
        b.text(20, 30, c.text);
        QStringList told;
        const auto recs = checkWmf(emfToPlaceableWmf(b.metafile(), &told));
        QByteArray written;
        for (const WmfRecord &r : recs)
            if (r.function == META_EXTTEXTOUT)
                written = r.params.mid(8, r.i16(2));
        EXPECT_EQ(written.toHex().toStdString(), c.bytes.toHex().toStdString());
        const QStringList lost = told.filter("went out as '?'");
        if (c.lost) {
            ASSERT_EQ(lost.size(), 1) << told.join(" | ").toStdString();
            EXPECT_TRUE(lost[0].startsWith(QString::number(c.lost) + " characters")) << lost[0].toStdString();
        } else {
            EXPECT_TRUE(lost.isEmpty()) << told.join(" | ").toStdString();
        }
    }
}
