/*
 * Tests WMF reading and playback. WmfBuilder assembles records and wraps them in a placeable
 * header and a standard header, and WmfReader is checked on sound and damaged record streams.
 * playMetafile drives LogDevice, which logs each fill, stroke, text, image, clip and invert the
 * player asks for, so tests can check boxes, colours and glyph positions in output coordinates.
 * Other tests render to a QImage with drawMetafile and compare pixels, and the last two score
 * folders of shared files against reference pictures by ink F1.
 */
#include "decode/WmfInterpreter.h"
#include "metafile/GdiDevice.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/WmfReader.h"
#include "read/WmfRecords.h"

#include "TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{

// Builds a placeable WMF record by record.
class WmfBuilder
{
public:
    // Each parameter is written as a little-endian 16-bit word, the tail bytes follow and are
    // padded to an even length, and the head holds the record size in words: 3 for the 32-bit size
    // and 16-bit function plus the parameters, e.g. MOVETO {5, 7} gives 5 words.
    WmfBuilder &rec(quint16 function, std::initializer_list<int> words, const QByteArray &tail = {})
    {
        QByteArray params;
        for (int w : words) {
            char b[2];
            qToLittleEndian<qint16>(qint16(w), b);
            params.append(b, 2);
        }
        params.append(tail);
        if (params.size() % 2)
            params.append('\0');
        QByteArray head(6, '\0');
        qToLittleEndian<quint32>(quint32(3 + params.size() / 2), head.data());
        qToLittleEndian<quint16>(function, head.data() + 4);
        m_records += head + params;
        return *this;
    }
    QByteArray raw() const { return m_records; }
    // Writes the 22-byte placeable header (key, box, units per inch, checksum) and then the
    // 18-byte standard header, whose size field counts the words of that header and all records,
    // and whose object count is the objects argument.
    QByteArray build(QRect box = QRect(0, 0, 1440, 1440), int inch = 1440, int objects = 8,
                     bool eof = true) const
    {
        QByteArray ph(22, '\0');
        qToLittleEndian<quint32>(Metafile::PlaceableKey, ph.data());
        qToLittleEndian<qint16>(qint16(box.left()), ph.data() + 6);
        qToLittleEndian<qint16>(qint16(box.top()), ph.data() + 8);
        // The header stores right and bottom rather than width and height, so the far edges are
        // sums.
        qToLittleEndian<qint16>(qint16(box.left() + box.width()), ph.data() + 10);
        qToLittleEndian<qint16>(qint16(box.top() + box.height()), ph.data() + 12);
        qToLittleEndian<quint16>(quint16(inch), ph.data() + 14);
        // The checksum is computed from the header bytes passed in, so it is taken only after
        // every other field is written.
        qToLittleEndian<quint16>(Metafile::placeableChecksum(ph.constData()), ph.data() + 20);
        QByteArray recs = m_records;
        // eof false leaves the end record out, so a test can append its own damaged bytes last.
        if (eof)
            recs += QByteArray::fromHex("030000000000");
        QByteArray mh(18, '\0');
        qToLittleEndian<quint16>(1, mh.data());
        qToLittleEndian<quint16>(9, mh.data() + 2);
        qToLittleEndian<quint16>(0x300, mh.data() + 4);
        qToLittleEndian<quint32>(quint32((18 + recs.size()) / 2), mh.data() + 6);
        qToLittleEndian<quint16>(quint16(objects), mh.data() + 10);
        return ph + mh + recs;
    }

private:
    QByteArray m_records;
};

// Each value is narrowed to char and keeps only its low byte.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

// CREATEFONTINDIRECT parameters: height, width, esc, orient, weight, then bytes.
QByteArray fontTail(int charset, const char *face)
{
    // The eight bytes after the five words are italic, underline, strike-out, charset, then output
    // and clip precision, quality and pitch; the face name follows with its terminating null.
    QByteArray b = bytes({0, 0, 0, charset, 0, 0, 0, 0});
    b.append(face);
    b.append('\0');
    return b;
}

// Records what the player asks of a device.
class LogDevice : public GdiDevice
{
public:
    // One logged device call; only the fields its kind fills are set, and the rest keep their
    // defaults.
    struct Call {
        QString kind; // fill, stroke, text, image, clip, invert
        QRectF box;   // bounding box in output coordinates
        QColor color;
        QString text;
        QString face;
        QVector<QPointF> positions; // text glyph origins in output coordinates
        QSize imageSize;
        bool clipNone = false;

        static Call make(const QString &kind, const QRectF &box = {}, const QColor &color = {})
        {
            Call c;
            c.kind = kind;
            c.box = box;
            c.color = color;
            return c;
        }
    };
    std::vector<Call> calls;

    void setClip(const GdiClip &clip) override
    {
        Call c = Call::make(QStringLiteral("clip"));
        // An unclipped state has no path to measure, so only clipNone is set and box stays empty.
        c.clipNone = clip.kind == GdiClip::Unclipped;
        if (clip.kind != GdiClip::Unclipped)
            c.box = clip.toPath().boundingRect();
        calls.push_back(c);
    }
    void fillPath(const QPainterPath &path, const DeviceBrush &brush, int) override
    {
        Call c = Call::make(QStringLiteral("fill"), path.boundingRect(), brush.color);
        calls.push_back(c);
    }
    void strokePath(const QPainterPath &path, const DevicePen &pen, int) override
    {
        Call c = Call::make(QStringLiteral("stroke"), path.boundingRect(), pen.color);
        calls.push_back(c);
    }
    void drawText(const DeviceText &t) override
    {
        Call c = Call::make(QStringLiteral("text"));
        c.text = t.text;
        c.face = t.face;
        c.color = t.color;
        for (const QPointF &p : t.positions)
            c.positions.append(t.toOutput.map(p));
        calls.push_back(c);
    }
    void drawImage(const QImage &image, const QRectF &source, const QTransform &toOut, ImageOp, bool) override
    {
        Call c = Call::make(QStringLiteral("image"), toOut.mapRect(source));
        c.imageSize = image.size();
        // The first pixel's colour stands for the whole image, which is enough for the one- and
        // two-pixel DIBs used here.
        c.color = QColor(image.pixel(0, 0));
        calls.push_back(c);
    }
    void invertPath(const QPainterPath &path) override
    {
        calls.push_back(Call::make(QStringLiteral("invert"), path.boundingRect()));
    }

    std::vector<Call> of(const QString &kind) const
    {
        std::vector<Call> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const Call &c) { return c.kind == kind; });
        return out;
    }
};

// Loads the bytes, which throws EInvalidMetafile if they are not a metafile, and plays them onto
// the target rectangle.
PlayResult play(const QByteArray &wmf, LogDevice &dev, const QRectF &target = QRectF(0, 0, 100, 100))
{
    return playMetafile(Metafile::fromBytes(wmf), dev, target);
}

// Compares each edge on its own so that a failure names the edge; the default tolerance allows
// about one output unit of rounding.
void expectBox(const QRectF &want, const QRectF &got, double tol = 1.01)
{
    EXPECT_NEAR(want.left(), got.left(), tol) << "left";
    EXPECT_NEAR(want.top(), got.top(), tol) << "top";
    EXPECT_NEAR(want.right(), got.right(), tol) << "right";
    EXPECT_NEAR(want.bottom(), got.bottom(), tol) << "bottom";
}

using enum wmf::Function;

// A 2 x 1 24-bit packed DIB: red, green.
QByteArray packedDib()
{
    // A 40-byte info header: size 40, width 2, height 1, one plane, 24 bits per pixel, no
    // compression. The row is 6 bytes of blue-green-red triples padded to 8, so the first pixel 00
    // 00 FF is red and the second 00 FF 00 is green.
    QByteArray h(40, '\0');
    qToLittleEndian<quint32>(40, h.data());
    qToLittleEndian<qint32>(2, h.data() + 4);
    qToLittleEndian<qint32>(1, h.data() + 8);
    qToLittleEndian<quint16>(1, h.data() + 12);
    qToLittleEndian<quint16>(24, h.data() + 14);
    return h + bytes({0, 0, 0xFF, 0, 0xFF, 0, 0, 0});
}

} // namespace

TEST(WmfReader, WalksRecordsAndStopsAtDamage)
{
    WmfBuilder b;
    b.rec(META_SAVEDC, {}).rec(META_MOVETO, {5, 7});
    QByteArray file = b.build();
    WmfReader r(file);
    ASSERT_TRUE(r.isValid());
    EXPECT_TRUE(r.placeable());
    EXPECT_EQ(1440, r.unitsPerInch());
    EXPECT_EQ(8, r.numberOfObjects());
    WmfReader::Record rec;
    ASSERT_TRUE(r.next(&rec));
    EXPECT_EQ(META_SAVEDC, rec.function);
    ASSERT_TRUE(r.next(&rec));
    EXPECT_EQ(META_MOVETO, rec.function);
    // s indexes the parameter words from 0, so word 1 is the second value, 7.
    EXPECT_EQ(7, rec.s(1));
    EXPECT_EQ(0, rec.s(2)); // past the parameters: 0, not an over-read
    EXPECT_FALSE(r.next(&rec));
    EXPECT_TRUE(r.atEof());
    EXPECT_FALSE(r.truncated());

    // The last record claims more words than remain.
    QByteArray cut = WmfBuilder().rec(META_MOVETO, {1, 2}).build(QRect(0, 0, 10, 10), 1440, 1, false);
    // The last record, MOVETO with two words, spans 5 words or 10 bytes, so size - 10 is its size
    // field; 1000 words reach far past the end of the file.
    qToLittleEndian<quint32>(1000, cut.data() + cut.size() - 10);
    WmfReader r2(cut);
    ASSERT_TRUE(r2.isValid());
    EXPECT_FALSE(r2.next(&rec));
    EXPECT_TRUE(r2.truncated());

    // A record of fewer than three words would never advance.
    QByteArray tiny = WmfBuilder().rec(META_MOVETO, {1, 2}).build(QRect(0, 0, 10, 10), 1440, 1, false);
    // A size of 2 is below the three-word record head, so the reader refuses the record and
    // reports truncation.
    qToLittleEndian<quint32>(2, tiny.data() + tiny.size() - 10);
    WmfReader r3(tiny);
    EXPECT_FALSE(r3.next(&rec));
    EXPECT_TRUE(r3.truncated());

    EXPECT_FALSE(WmfReader(QByteArray("short")).isValid());
}

TEST(WmfPlayer, BoundingBoxMapsOntoTargetAndWindowRecordsApply)
{
    // Box 0..1000 x 0..500 onto 200 x 100; the page sets the same window itself.
    WmfBuilder b;
    // WMF window records give y before x, so the extent is 1000 wide and 500 high, matching the
    // box.
    b.rec(META_SETMAPMODE, {8}).rec(META_SETWINDOWORG, {0, 0}).rec(META_SETWINDOWEXT, {500, 1000});
    b.rec(META_CREATEBRUSHINDIRECT, {0, 0x00FF, 0, 0}); // solid red
    b.rec(META_SELECTOBJECT, {0});
    // With 1000 x 500 mapped onto 200 x 100 the scale is 0.2 both ways: left 100, top 100, right
    // 300 and bottom 200 become 20, 20, 60 and 40.
    b.rec(META_RECTANGLE, {200, 300, 100, 100}); // bottom, right, top, left
    LogDevice dev;
    const PlayResult res = play(b.build(QRect(0, 0, 1000, 500)), dev, QRectF(0, 0, 200, 100));
    EXPECT_FALSE(res.truncated);
    EXPECT_EQ(0, res.unknownRecords);
    const auto fills = dev.of("fill");
    ASSERT_EQ(1u, fills.size());
    expectBox(QRectF(QPointF(20, 20), QPointF(60, 40)), fills[0].box);
    EXPECT_EQ(QColor(Qt::red), fills[0].color);
    // The same rectangle also gives one stroke.
    ASSERT_EQ(1u, dev.of("stroke").size());

    // An origin moved by the page moves the drawing; a box not at 0,0 maps its corner to the target's.
    WmfBuilder o;
    o.rec(META_SETWINDOWORG, {100, 100})
        .rec(META_SETWINDOWEXT, {500, 1000})
        .rec(META_MOVETO, {100, 100})
        .rec(META_LINETO, {600, 1100});
    LogDevice dev2;
    // The line runs from 100,100 to 1100,600; with both window origin and box at 100,100 its start
    // lands on the target corner 10,10, and 1000 x 500 units at 0.2 give 200 x 100, ending at
    // 210,110.
    play(o.build(QRect(100, 100, 1000, 500)), dev2, QRectF(10, 10, 200, 100));
    const auto strokes = dev2.of("stroke");
    ASSERT_EQ(1u, strokes.size());
    expectBox(QRectF(QPointF(10, 10), QPointF(210, 110)), strokes[0].box);
}

// A pattern brush of a monochrome device bitmap fills its 0 bits in the text colour and
// its 1 bits in the background colour.
TEST(WmfPlayer, MonochromePatternBrushTakesTheDcColours)
{
    const quint8 rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x18, 0x18, 0x01};
    // Bitmap16: type, width, height, width bytes, planes and bits per pixel, a pointer, 18 reserved bytes.
    QByteArray bmp = bytes({0, 0, 8, 0, 8, 0, 2, 0, 1, 1}) + QByteArray(22, '\0');
    // Each 8-pixel row is one byte, padded to the two-byte width given in the header.
    for (quint8 r : rows)
        bmp += bytes({r, 0});
    WmfBuilder b;
    b.rec(META_CREATEPATTERNBRUSH, {}, bmp);
    b.rec(META_SELECTOBJECT, {0});
    b.rec(META_SETTEXTCOLOR, {0x0000, 0x80}); // navy
    b.rec(META_SETBKCOLOR, {0xFFFF, 0});      // yellow
    b.rec(META_RECTANGLE, {64, 64, 0, 0});
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // A 64-unit box at 96 units per inch onto a 64-pixel target is one unit per pixel, so
        // pattern pixels land on image pixels.
        drawMetafile(p, Metafile::fromBytes(b.build(QRect(0, 0, 64, 64), 96)), QRectF(0, 0, 64, 64));
    }
    // The second tile, at 8 to 15, is read: with the pattern aligned to the image origin each tile
    // repeats the 8 rows, bit 0x80 >> x is pixel x, set bits show the background yellow and clear
    // bits the text navy.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(img.pixel(8 + x, 8 + y), (rows[y] & (0x80 >> x)) ? qRgb(255, 255, 0) : qRgb(0, 0, 128))
                << x << "," << y;
}

TEST(WmfPlayer, ObjectsTakeTheLowestFreeIndex)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {1440, 1440});
    // Objects go into the lowest free slot: the pen takes 0 and the brush 1.
    b.rec(META_CREATEPENINDIRECT, {0, 0, 0, 0x00FF, 0}); // 0: red pen
    b.rec(META_CREATEBRUSHINDIRECT, {0, 0xFF00, 0, 0});  // 1: green brush
    b.rec(META_DELETEOBJECT, {0});
    // Deleting 0 frees it, so this brush takes 0, and the next pen, with 1 still in use, takes 2.
    b.rec(META_CREATEBRUSHINDIRECT, {0, 0x0000, 0x00FF, 0});  // 0 again: blue brush
    b.rec(META_CREATEPENINDIRECT, {0, 0, 0, 0xFF00, 0x00FF}); // 2: cyan pen (0xFFFF00 = R 0, G FF, B FF)
    b.rec(META_SELECTOBJECT, {0}).rec(META_SELECTOBJECT, {2});
    b.rec(META_RECTANGLE, {200, 200, 100, 100});
    b.rec(META_SELECTOBJECT, {1});
    b.rec(META_RECTANGLE, {400, 400, 300, 300});
    LogDevice dev;
    play(b.build(), dev);
    const auto fills = dev.of("fill");
    const auto strokes = dev.of("stroke");
    ASSERT_EQ(2u, fills.size());
    ASSERT_EQ(2u, strokes.size());
    EXPECT_EQ(QColor(0, 0, 255), fills[0].color);
    EXPECT_EQ(QColor(0, 255, 0), fills[1].color);
    // The first rectangle uses the blue brush from slot 0 and the cyan pen from slot 2;
    // reselecting slot 1 then switches only the brush, to green.
    EXPECT_EQ(QColor(0, 255, 255), strokes[0].color);
}

// A table filled to its last slot: each further creation is refused cheaply (no search
// through the full table per record), and a slot freed afterwards is taken again.
TEST(WmfPlayer, FullObjectTableRefusesNewObjectsAndReusesFreedSlots)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {1440, 1440});
    // 65536 + 3000 pens against a 65535-slot table leave 3001 creations without a slot.
    for (int i = 0; i < 65536 + 3000; ++i)
        b.rec(META_CREATEPENINDIRECT, {0, 0, 0, 0x00FF, 0});
    // Freeing slot 7 leaves exactly one free slot, so the green brush takes it and the blue one
    // after it is refused.
    b.rec(META_DELETEOBJECT, {7});
    b.rec(META_CREATEBRUSHINDIRECT, {0, 0xFF00, 0, 0});    // green, into slot 7
    b.rec(META_CREATEBRUSHINDIRECT, {0, 0x0000, 0xFF, 0}); // blue: no slot left
    b.rec(META_SELECTOBJECT, {7});
    b.rec(META_RECTANGLE, {200, 200, 100, 100});
    LogDevice dev;
    // The standard header declares 65535 objects, which sets the table's size for this page.
    const PlayResult r = play(b.build(QRect(0, 0, 1440, 1440), 1440, 65535), dev);
    EXPECT_FALSE(r.warnings.isEmpty());
    const auto fills = dev.of("fill");
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(QColor(0, 255, 0), fills[0].color);
}

TEST(WmfPlayer, TextDecodedByFontCharsetAndPlacedByDx)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {1000, 1000});
    // Height -100 asks for a character height of 100 units; charset 204 makes the string bytes
    // decode as Cyrillic.
    b.rec(META_CREATEFONTINDIRECT, {-100, 0, 0, 0, 400}, fontTail(204, "Arial"));
    b.rec(META_SELECTOBJECT, {0});
    b.rec(META_SETTEXTCOLOR, {0x00FF, 0});
    b.rec(META_SETTEXTALIGN, {24}); // TA_BASELINE
    // y, x, length, options, "\xCF\xF0\xE8" (При), dx 100 200 100
    b.rec(META_EXTTEXTOUT, {500, 100, 3, 0}, bytes({0xCF, 0xF0, 0xE8, 0, 100, 0, 200, 0, 100, 0}));
    b.rec(META_CREATEFONTINDIRECT, {-100, 0, 0, 0, 700}, fontTail(0, "Times New Roman"));
    b.rec(META_SELECTOBJECT, {1});
    // Charset 0 decodes the bytes from the Western code page, giving é and –.
    b.rec(META_TEXTOUT, {2}, bytes({0xE9, 0x96, 0, 0x02, 0x01, 0x00})); // "é–" at x 2, y 256
    LogDevice dev;
    play(b.build(QRect(0, 0, 1000, 1000)), dev, QRectF(0, 0, 1000, 1000));
    const auto texts = dev.of("text");
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(QString::fromUtf8("При"), texts[0].text);
    EXPECT_EQ(QStringLiteral("Arial"), texts[0].face);
    EXPECT_EQ(QColor(Qt::red), texts[0].color);
    ASSERT_EQ(3, texts[0].positions.size());
    // Window 1000 onto a 1000 box and a 1000 target is one unit per pixel, so the first glyph sits
    // at x 100 and each Dx adds to it: 100, 100 + 100 = 200, 200 + 200 = 400.
    EXPECT_NEAR(100, texts[0].positions[0].x(), 1);
    EXPECT_NEAR(200, texts[0].positions[1].x(), 1);
    EXPECT_NEAR(400, texts[0].positions[2].x(), 1);
    // TA_BASELINE puts the given y, 500, on the baseline, so the origins keep it unchanged.
    EXPECT_NEAR(500, texts[0].positions[0].y(), 1);
    EXPECT_EQ(QString::fromUtf8("é–"), texts[1].text);
    EXPECT_EQ(QStringLiteral("Times New Roman"), texts[1].face);
}

TEST(WmfPlayer, CharacterExtraWidensTextWithoutDx)
{
    // Plays the same two text records with a given character extra and returns the gap between the
    // two glyph origins of each, TEXTOUT first and EXTTEXTOUT second.
    auto advance = [](int extra) {
        WmfBuilder b;
        b.rec(META_SETWINDOWEXT, {1000, 1000});
        b.rec(META_CREATEFONTINDIRECT, {-100, 0, 0, 0, 400}, fontTail(0, "Arial"));
        b.rec(META_SELECTOBJECT, {0});
        b.rec(META_SETTEXTCHAREXTRA, {extra});
        b.rec(META_TEXTOUT, {2}, bytes({'A', 'B', 100, 0, 100, 0}));
        b.rec(META_EXTTEXTOUT, {300, 100, 2, 0}, bytes({'A', 'B', 70, 0, 70, 0})); // Dx wins over the extra
        LogDevice dev;
        play(b.build(QRect(0, 0, 1000, 1000)), dev, QRectF(0, 0, 1000, 1000));
        const auto texts = dev.of("text");
        EXPECT_EQ(2u, texts.size());
        // On a wrong count the lambda returns zeros instead of indexing past the vectors, which
        // lets the expectations below fail.
        if (texts.size() != 2 || texts[0].positions.size() != 2 || texts[1].positions.size() != 2)
            return std::pair{0.0, 0.0};
        return std::pair{texts[0].positions[1].x() - texts[0].positions[0].x(),
                         texts[1].positions[1].x() - texts[1].positions[0].x()};
    };
    const auto plain = advance(0), wide = advance(50);
    // SETTEXTCHAREXTRA 50 adds 50 units to the TEXTOUT advance, 50 pixels at one unit per pixel,
    // while the EXTTEXTOUT gap stays at its Dx of 70.
    EXPECT_NEAR(plain.first + 50, wide.first, 1);
    EXPECT_NEAR(70, wide.second, 1);
}

TEST(WmfPlayer, BitmapsClipsAndRegions)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {100, 100});
    // META_DIBSTRETCHBLT: rop SRCCOPY, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    b.rec(META_DIBSTRETCHBLT, {0x0020, 0x00CC, 1, 2, 0, 0, 20, 40, 10, 10}, packedDib());
    // META_STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst, DIB
    b.rec(META_STRETCHDIB, {0x0020, 0x00CC, 0, 1, 1, 0, 1, 10, 10, 50, 50}, packedDib());
    // SETDIBTODEV of a band: the header says 2 rows, the bits hold scanCount 1.
    QByteArray band = packedDib();
    // Offset 8 is the header's height field, raised to 2 while the record's scan count stays 1, as
    // the band holds one row of bits.
    qToLittleEndian<qint32>(2, band.data() + 8);
    b.rec(META_SETDIBTODEV, {0, 1, 0, 0, 0, 1, 2, 70, 70}, band);
    b.rec(META_SAVEDC, {});
    // Bottom, right, top, left: 60, 60, 20, 20 give the clip 20 to 60 both ways, and the RESTOREDC
    // -1 that follows drops it again.
    b.rec(META_INTERSECTCLIPRECT, {60, 60, 20, 20});
    b.rec(META_RESTOREDC, {-1});
    // Region 10..30 x 40..50: one scan of one span.
    b.rec(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 1, 10, 40, 30, 50, 2, 40, 50, 10, 30, 2});
    b.rec(META_SELECTCLIPREGION, {0});
    // The escape record must pass without counting as unknown or raising a warning, as checked
    // below.
    b.rec(META_ESCAPE, {15, 4, 0, 0});
    LogDevice dev;
    const PlayResult res = play(b.build(QRect(0, 0, 100, 100)), dev, QRectF(0, 0, 100, 100));
    EXPECT_EQ(0, res.unknownRecords);
    EXPECT_TRUE(res.warnings.isEmpty()) << res.warnings.join('\n').toStdString();
    const auto images = dev.of("image");
    ASSERT_EQ(3u, images.size());
    expectBox(QRectF(10, 10, 40, 20), images[0].box);
    EXPECT_EQ(QSize(2, 1), images[0].imageSize);
    EXPECT_EQ(QColor(Qt::red), images[0].color);
    expectBox(QRectF(50, 50, 10, 10), images[1].box);
    // Unstretched: 2 x 1 device pixels of this page's natural size (7 px for 100 units), about 29 x 14 here.
    EXPECT_EQ(QSize(2, 1), images[2].imageSize);
    EXPECT_NEAR(70, images[2].box.left(), 1);
    EXPECT_NEAR(70, images[2].box.top(), 1);
    EXPECT_NEAR(200.0 / 7, images[2].box.width(), 1.5);
    EXPECT_NEAR(100.0 / 7, images[2].box.height(), 1.5);
    auto clips = dev.of("clip");
    while (!clips.empty() && clips.front().clipNone)
        clips.erase(clips.begin()); // the page starts unclipped
    ASSERT_GE(clips.size(), 3u);
    expectBox(QRectF(20, 20, 40, 40), clips[0].box);
    EXPECT_TRUE(clips[1].clipNone); // restored
    // The region is taken in device units: this page's device is its natural size,
    // 100 units at 1440 per inch = 6.67 pixels, stretched here to 100.
    const QRectF rgn = clips.back().box;
    // The region is 20 units wide and 10 high, so whatever the device scale, its box keeps a 2 : 1
    // ratio.
    EXPECT_NEAR(rgn.width() / rgn.height(), 2.0, 0.01);
}

// OFFSETCLIPRGN moves a selected region of several spans as it moves a clip rectangle.
TEST(WmfPlayer, OffsetClipMovesRegions)
{
    for (const bool twoSpans : {false, true}) {
        WmfBuilder b;
        if (twoSpans) // one scan 40..50 of the spans 10..30 and 60..80
            b.rec(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 1, 10, 40, 80, 50, 4, 40, 50, 10, 30, 60, 80, 4});
        else
            b.rec(META_CREATEREGION, {0, 6, 0, 0, 0, 1, 1, 10, 40, 30, 50, 2, 40, 50, 10, 30, 2});
        b.rec(META_SELECTCLIPREGION, {0});
        b.rec(META_OFFSETCLIPRGN, {5, 20}); // y, x
        LogDevice dev;
        play(b.build(QRect(0, 0, 100, 100), 96), dev, QRectF(0, 0, 100, 100));
        const auto clips = dev.of("clip");
        ASSERT_GE(clips.size(), 2u);
        const QRectF before = clips[clips.size() - 2].box, after = clips.back().box;
        ASSERT_FALSE(before.isEmpty()) << twoSpans;
        // A 100-unit box at 96 per inch is 100 pixels, the target's size, so units and output
        // coincide and the offset shows up exactly as 20 right and 5 down.
        expectBox(before.translated(20, 5), after, 0.01);
    }
}

TEST(WmfPlayer, DamageEndsOrSkipsWithoutLosingWhatWasDrawn)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {100, 100});
    b.rec(META_RECTANGLE, {20, 20, 10, 10});
    // A second polygon of 30000 points cannot fit in the record, so the record is skipped with a
    // warning and drawing goes on.
    b.rec(META_POLYPOLYGON, {2, 3, 30000, 0, 0, 5, 5, 10, 0}); // counts past the record: skipped
    b.rec(0x7777, {1, 2, 3});                                  // unknown: counted
    b.rec(META_EXTTEXTOUT, {1, 2, 500, 0}, QByteArray("abc")); // string past the record
    b.rec(META_RECTANGLE, {40, 40, 30, 30});
    QByteArray file = b.build(QRect(0, 0, 100, 100), 1440, 1, false);
    // Four bytes are too few for a six-byte record head, so the reader stops there and the result
    // is marked truncated.
    file += QByteArray::fromHex("ff000000"); // a record head cut short
    LogDevice dev;
    const PlayResult res = play(file, dev);
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(1, res.unknownRecords);
    EXPECT_GE(res.warnings.size(), 3);
    // Both rectangles, before and after the damaged records, are still filled.
    EXPECT_EQ(2u, dev.of("fill").size());
}

TEST(WmfPlayer, TextCollectorGetsWmfText)
{
    WmfBuilder b;
    b.rec(META_SETWINDOWEXT, {1440, 1440});
    b.rec(META_CREATEFONTINDIRECT, {-240, 0, 0, 0, 400}, fontTail(204, "Arial"));
    b.rec(META_SELECTOBJECT, {0});
    b.rec(META_TEXTOUT, {4}, bytes({0xD2, 0xE5, 0xF1, 0xF2, 720, 0, 720, 0})); // "Тест" at 0.5 inch
    b.rec(META_TEXTOUT, {4}, bytes({0xD2, 0xE5, 0xF1, 0xF2}) + bytes({0xD0, 0x02, 0xD0, 0x02}));
    // Only the last run is checked; its position words 0xD0, 0x02 read as 720 units.
    const auto runs = collectText(Metafile::fromBytes(b.build()));
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(QString::fromUtf8("Тест"), runs.back().text);
    EXPECT_NEAR(127, runs.back().x, 2); // 0.5 inch = 12.7 mm
}

namespace
{
// Scores of one folder: printable report lines, plus ink F1 values with the names of the files
// they belong to.
struct Figures {
    QStringList lines;
    std::vector<double> f1;
    QStringList names; // parallel to f1
};

// References are REF_DIR/NAME.wmf.png (public) or REF_DIR/NAME.png (gdi).
Figures compareFolder(const QString &dir, const QString &refDir, bool refKeepsExtension, QSize fixedSize)
{
    Figures out;
    // Files are taken in name order, so the report lines come out in the same order on every run.
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.wmf")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QByteArray bytes = testutil::readFile(dir + '/' + name);
        Metafile mf;
        try {
            // A file the loader rejects is reported and skipped, and adds no score.
            mf = Metafile::fromBytes(bytes);
        } catch (const EInvalidMetafile &e) {
            out.lines << name + QStringLiteral(": not loaded: ") + QString::fromUtf8(e.what());
            continue;
        }
        const QImage ref(refDir + '/' + (refKeepsExtension ? name : QFileInfo(name).completeBaseName()) +
                         ".png");
        // A fixed size wins; otherwise the reference's size is used, or 400 x 400 when there is no
        // reference.
        const QSize size = fixedSize.isValid() ? fixedSize : (ref.isNull() ? QSize(400, 400) : ref.size());
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        PlayResult res;
        {
            QPainter p(&img);
            res = drawMetafile(p, mf, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        // Something must come out of a file with records.
        EXPECT_GT(res.records, 0) << name.toStdString();
        // Without a reference a file is only checked for having played records.
        if (ref.isNull())
            continue;
        const testutil::ImageScore s = testutil::compareImages(img, ref);
        out.f1.push_back(s.inkF1);
        out.names << name;
        out.lines << QStringLiteral("%1: ink-F1 %2 colour %3")
                         .arg(name)
                         .arg(s.inkF1, 0, 'f', 3)
                         .arg(s.colour, 0, 'f', 3);
        // When QRP_SAVE_RENDERINGS is set, its value names the folder the rendering is saved into,
        // as NAME.wmf.png.
        if (qEnvironmentVariableIsSet("QRP_SAVE_RENDERINGS"))
            img.save(QStringLiteral("%1/%2.png").arg(qEnvironmentVariable("QRP_SAVE_RENDERINGS"), name));
    }
    return out;
}

double median(std::vector<double> v)
{
    // An empty list gives 0, so a folder with no scored files fails any positive threshold.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // An even count averages the two middle values, e.g. 0.90, 0.95, 0.97, 0.99 gives 0.96; v is a
    // copy, so the caller's order is kept.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

TEST(WmfPlayer, PublicFilesPlayAndResembleTheirReferences)
{
    const QString dir = testutil::sharedData("public/wmf");
    SKIP_WITHOUT_SHARED(dir);
    // References keep the .wmf in their names here, and each rendering takes its reference's size.
    const Figures f = compareFolder(dir, testutil::sharedData("public/ref-wmf"), true, QSize());
    for (const QString &l : f.lines)
        std::printf("  %s\n", qPrintable(l));
    const double med = median(f.f1);
    std::printf("  median ink-F1 %.3f over %zu files\n", med, f.f1.size());
    RecordProperty("median_ink_f1", QString::number(med, 'f', 3).toStdString());
    EXPECT_GE(med, 0.95);
}

TEST(WmfPlayer, GdiConvertedPagesResembleGdiPlayback)
{
    const QString dir = testutil::sharedData("gdi/wmf");
    SKIP_WITHOUT_SHARED(dir);
    // Every page renders at 794 x 1123, and references are named without the .wmf extension.
    const Figures f = compareFolder(dir, testutil::sharedData("gdi/ref-wmf"), false, QSize(794, 1123));
    for (const QString &l : f.lines)
        std::printf("  %s\n", qPrintable(l));
    std::printf("  median ink-F1 %.3f over %zu files\n", median(f.f1), f.f1.size());
    // Exactly 15 pages must be scored, so a page that fails to load or lacks its reference fails
    // here.
    EXPECT_EQ(15u, f.f1.size());
    for (size_t i = 0; i < f.f1.size(); ++i) {
        // The converter wrote bitmaps.wmf's DIB records without their bits; the reference
        // shows whatever memory GDI read past them, which we refuse to do.
        if (f.names[int(i)] != QLatin1String("bitmaps.wmf")) {
            EXPECT_GE(f.f1[i], 0.93) << f.names[int(i)].toStdString();
        }
    }
}
