/*
 * Unit tests for the metafile player and the code around it. Each test builds EMF records in
 * memory with EmfBuilder (or draws on an EmfCanvas) and plays them onto a target rectangle. It
 * then checks what reached a RecordingDevice: strokes, fills, texts, images, clips, warnings and a
 * one-line-per-call log. Player state (selected objects, mapping mode, clip, text alignment, the
 * SaveDC stack) carries from one record to the next in builder order, so the order of the `rec`
 * calls in each test is part of what is tested. Other tests check the PlayResult counters, the
 * text and rule collectors, and a QPainter rendering through PainterDevice.
 */
#include "EmfBuilder.h"
#include "TestUtil.h"
#include "read/EmfRecords.h"

#include "dc/GdiContext.h"
#include "devices/PainterDevice.h"
#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "platform/Cp1251.h"

#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using enum emf::RecordType;

namespace
{
// Default target in output pixels. The tests read it as an A4 page at 96 dpi: 794 px across 210
// mm, so one MM_TEXT unit lands on one output pixel. For example, a 5-unit pen at this size
// expects width 5.
const QRectF kPage(0, 0, 794, 1123);

// Plays the builder's finished metafile onto `dev`. The PlayResult carries the warnings, the
// `truncated` flag and the `unknownRecords` count that the tests inspect after the recorded calls.
PlayResult play(const EmfBuilder &b, RecordingDevice &dev, const QRectF &target = kPage)
{
    return playMetafile(b.metafile(), dev, target);
}

// Pen width 0, and CreatePen widths below one device pixel, are one pixel; wider scale with the page.
TEST(EmfPlayer, PenWidthsFollowGdi)
{
    // One pen case: the CREATEPEN width and the target size, with the stroke width expected on the
    // device.
    struct Case {
        int width;
        QRectF target;
        double expected; // output pixels, 0 = one-pixel (cosmetic)
    } cases[] = {
        {0, kPage, 0},
        {1, kPage, 0},
        {0, QRectF(0, 0, 794 * 4, 1123 * 4), 0},
        {5, kPage, 5},
        {5, QRectF(0, 0, 794 * 2, 1123 * 2), 10},
    };
    // Width 1 at page size is one device pixel, so it stays cosmetic (0). Width 0 stays cosmetic
    // even at a fourfold target. Width 5 scales with the target: 5 at page size, 10 at double
    // size.
    for (const Case &c : cases) {
        EmfBuilder b;
        // CREATEPEN words are handle 1, style 0, width, an unused word, then the colour. 0x0000FF
        // is in COLORREF order (red in the low byte), which is why the expected pen colour is
        // QColor(255, 0, 0).
        b.rec(EMR_CREATEPEN, {1, 0, c.width, 0, 0x0000FF})
            .rec(EMR_SELECTOBJECT, {1})
            .rec(EMR_MOVETOEX, {10, 10})
            .rec(EMR_LINETO, {100, 10});
        RecordingDevice dev;
        play(b, dev, c.target);
        ASSERT_EQ(dev.strokes.size(), 1) << c.width;
        EXPECT_DOUBLE_EQ(dev.strokes[0].pen.width, c.expected) << c.width;
        EXPECT_EQ(dev.strokes[0].pen.color, QColor(255, 0, 0));
    }
}

// A zero-width dashed pen on a threefold target. The dash pattern is expected as {18, 6} with
// width 0, so the pattern is measured in device pixels and is not multiplied by the threefold
// scale.
TEST(EmfPlayer, CosmeticDashesAreDevicePixels)
{
    EmfBuilder b;
    b.rec(EMR_CREATEPEN, {1, 1 /*PS_DASH*/, 0, 0, 0})
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_MOVETOEX, {10, 10})
        .rec(EMR_LINETO, {300, 10});
    RecordingDevice dev;
    play(b, dev, QRectF(0, 0, 794 * 3, 1123 * 3));
    ASSERT_EQ(dev.strokes.size(), 1);
    EXPECT_EQ(dev.strokes[0].pen.width, 0);
    EXPECT_EQ(dev.strokes[0].pen.dashes, (QVector<qreal>{18, 6}));
}

// The frame, not the bounds, maps onto the target; MM_LOMETRIC puts 0.1 mm units y-up.
TEST(EmfPlayer, MappingModesPlaceShapes)
{
    // MM_LOMETRIC with negative y: the rectangle runs from y -100 to -600, which is 10 to 60 mm
    // down the page in y-up units of 0.1 mm.
    EmfBuilder b;
    b.rec(EMR_SETMAPMODE, {2 /*MM_LOMETRIC*/})
        .rec(EMR_RECTANGLE, {100, -100, 1100, -600}); // 10 mm .. 110 mm, 10 .. 60 mm down
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.fills.size(), 1);
    const QRectF r = dev.fills[0].path.boundingRect();
    // Scale of the page in pixels per millimetre, about 3.781. So 10 mm is expected near 37.8 px
    // and 110 mm near 415.9 px, with a slightly wider tolerance on the right and bottom edges.
    const double pxPerMm = 794.0 / 210;
    EXPECT_NEAR(r.left(), 10 * pxPerMm, 1);
    EXPECT_NEAR(r.top(), 10 * pxPerMm, 1);
    EXPECT_NEAR(r.right(), 110 * pxPerMm, 1.5);
    EXPECT_NEAR(r.bottom(), 60 * pxPerMm, 1.5);
}

// Two blocks. The first mirrors x through a negative viewport extent. The second shows
// MM_ISOTROPIC taking the smaller of the two axis scales.
TEST(EmfPlayer, NegativeExtentsMirrorAndIsotropicKeepsAspect)
{
    {
        EmfBuilder b;
        // Window extent 100 against viewport extent -100 gives a scale of -1 in x, with the
        // viewport origin at 400. So x 10 maps to 400 - 10 = 390, and x 50 maps to 350.
        b.rec(EMR_SETMAPMODE, {8 /*MM_ANISOTROPIC*/})
            .rec(EMR_SETWINDOWEXTEX, {100, 100})
            .rec(EMR_SETVIEWPORTEXTEX, {-100, 100})
            .rec(EMR_SETVIEWPORTORGEX, {400, 0});
        b.rec(EMR_MOVETOEX, {10, 10}).rec(EMR_LINETO, {50, 10});
        RecordingDevice dev;
        play(b, dev);
        ASSERT_EQ(dev.strokes.size(), 1);
        const QPainterPath &p = dev.strokes[0].path;
        EXPECT_NEAR(p.elementAt(0).x, 390, 1);
        EXPECT_NEAR(p.elementAt(1).x, 350, 1);
    }
    {
        EmfBuilder b;
        // Viewport 400 by 200 over window 100 by 100: isotropic keeps the smaller factor, 2, on
        // both axes. The 100-unit square therefore becomes about 200 by 200 rather than 400 by
        // 200.
        b.rec(EMR_SETMAPMODE, {7 /*MM_ISOTROPIC*/})
            .rec(EMR_SETWINDOWEXTEX, {100, 100})
            .rec(EMR_SETVIEWPORTEXTEX, {400, 200});
        b.rec(EMR_RECTANGLE, {0, 0, 100, 100});
        RecordingDevice dev;
        play(b, dev);
        ASSERT_EQ(dev.fills.size(), 1);
        const QRectF r = dev.fills[0].path.boundingRect();
        EXPECT_NEAR(r.width(), r.height(), 1.5);
        EXPECT_NEAR(r.height(), 200, 2);
    }
}

TEST(EmfPlayer, HatchBrushCarriesBackgroundMode)
{
    // Background mode 1 is TRANSPARENT and 2 is OPAQUE. The background colour is expected in both
    // modes; only `opaqueBackground` follows the mode.
    for (int bkMode : {1, 2}) {
        EmfBuilder b;
        // Brush colour 0x00FF00 reads as green in COLORREF order. The background 0x0000FF set
        // below reads as red, matching the expected QColors.
        b.rec(EMR_CREATEBRUSHINDIRECT, {1, 2 /*BS_HATCHED*/, 0x00FF00, 5 /*HS_DIAGCROSS*/})
            .rec(EMR_SELECTOBJECT, {1})
            .rec(EMR_SETBKMODE, {bkMode});
        b.rec(EMR_SETBKCOLOR, {0x0000FF}).rec(EMR_RECTANGLE, {10, 10, 100, 100});
        RecordingDevice dev;
        play(b, dev);
        ASSERT_EQ(dev.fills.size(), 1);
        const DeviceBrush &br = dev.fills[0].brush;
        EXPECT_EQ(br.kind, DeviceBrush::Hatch);
        EXPECT_EQ(br.hatch, 5);
        EXPECT_EQ(br.color, QColor(0, 255, 0));
        EXPECT_EQ(br.opaqueBackground, bkMode == 2);
        EXPECT_EQ(br.background, QColor(255, 0, 0));
    }
}

// Start and end radials at the same point (200, 50) make the arc go all the way round. The
// stroke's bounds must therefore span the whole box, about 200 by 100.
TEST(EmfPlayer, ArcWithStartEqualToEndIsAFullEllipse)
{
    EmfBuilder b;
    b.rec(EMR_ARC, {0, 0, 201, 101, 200, 50, 200, 50});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.strokes.size(), 1);
    const QRectF r = dev.strokes[0].path.boundingRect();
    EXPECT_NEAR(r.width(), 200, 1.5);
    EXPECT_NEAR(r.height(), 100, 1.5);
}

// Two nested saves: the first holds no clip and MM_TEXT, the second holds a clip and MM_LOMETRIC.
// Each save is followed by more changes.
TEST(EmfPlayer, SaveDcRestoresClipAndMapping)
{
    EmfBuilder b;
    b.rec(EMR_SAVEDC, {})
        .rec(EMR_INTERSECTCLIPRECT, {10, 10, 50, 50})
        .rec(EMR_SETMAPMODE, {2})
        .rec(EMR_SAVEDC, {})
        .rec(EMR_INTERSECTCLIPRECT, {0, 0, 10, -10});
    // A negative RESTOREDC count goes back relative to the top of the stack: -2 pops both saves
    // and lands on the first one.
    b.rec(EMR_RESTOREDC, {-2}); // back to the first save: no clip, MM_TEXT
    b.rec(EMR_RECTANGLE, {0, 0, 20, 20});
    RecordingDevice dev;
    const PlayResult r = play(b, dev);
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(dev.clips.isEmpty());
    EXPECT_EQ(dev.clips.last().kind, GdiClip::Unclipped);
    ASSERT_EQ(dev.fills.size(), 1);
    // Under MM_TEXT the 20-unit rectangle is about 19 px wide. Had MM_LOMETRIC survived the
    // restore, 20 units would be 2 mm, only about 7.6 px.
    EXPECT_NEAR(dev.fills[0].path.boundingRect().width(), 19, 1);
}

// More SaveDC records than the player's depth limit. The excess saves are refused with warnings,
// but the page is not cut short, so `truncated` stays false.
TEST(EmfPlayer, SaveDcDeeperThanLimitIsRefused)
{
    EmfBuilder b;
    for (int i = 0; i < 1005; ++i)
        b.rec(EMR_SAVEDC, {});
    RecordingDevice dev;
    const PlayResult r = play(b, dev);
    EXPECT_FALSE(r.warnings.isEmpty());
    EXPECT_FALSE(r.truncated);
}

// A record whose size field claims more bytes than the file holds. The test checks that it ends
// playback with `truncated` set while the line drawn before it is kept.
TEST(EmfPlayer, RecordThatDoesNotFitEndsThePageKeepingWhatWasDrawn)
{
    EmfBuilder b;
    b.rec(EMR_MOVETOEX, {0, 0}).rec(EMR_LINETO, {10, 10});
    QByteArray bytes = b.bytes();
    // A record claiming far more bytes than remain, in place of EOF.
    const int eofAt = bytes.size() - 20;
    qToLittleEndian<quint32>(43, bytes.data() + eofAt);
    qToLittleEndian<quint32>(4000, bytes.data() + eofAt + 4);
    RecordingDevice dev;
    const PlayResult r = playMetafile(Metafile::fromBytes(bytes), dev, kPage);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(dev.strokes.size(), 1);
}

// Type 9999 matches no record, so it is skipped and counted. GDICOMMENT is a known record that
// draws nothing, so it is not counted, and the rectangle after both still plays.
TEST(EmfPlayer, UnknownRecordsAreSkippedAndCounted)
{
    EmfBuilder b;
    b.rec(9999, {1, 2, 3}).rec(EMR_GDICOMMENT, {0}).rec(EMR_RECTANGLE, {0, 0, 10, 10});
    RecordingDevice dev;
    const PlayResult r = play(b, dev);
    EXPECT_EQ(r.unknownRecords, 1);
    EXPECT_EQ(dev.fills.size(), 1);
}

// Three broken records, each refused with its own warning and drawing nothing: a point count far
// larger than the record, a rectangle missing two of its four fields, and a text record whose
// string offset points past the record's end.
TEST(EmfPlayer, ShortRecordsAndHugeCountsAreRefused)
{
    EmfBuilder b;
    b.rec(EMR_POLYLINE16, {0, 0, 0, 0, 20000000}); // claiming 20M points
    b.rec(EMR_RECTANGLE, {1, 2});                  // without its fields
    b.rec(EMR_EXTTEXTOUTW,
          {0, 0, 0, 0, 1, 0, 0, 5, 5, 1000, 76, 0, 0, 0, 0, 0, 0}); // text whose string is outside
    RecordingDevice dev;
    const PlayResult r = play(b, dev);
    EXPECT_TRUE(dev.strokes.isEmpty());
    EXPECT_TRUE(dev.fills.isEmpty());
    EXPECT_TRUE(dev.texts.isEmpty());
    EXPECT_GE(r.warnings.size(), 3);
}

// A record shorter than its fixed fields is skipped whole, with a warning, and is not unknown;
// one of exactly their size plays.
TEST(EmfPlayer, RecordsPlayFromTheSizeOfTheirFixedFields)
{
    // Each case is played twice: with all its fixed fields, and with the last field removed. The
    // unknown count stays 0 either way, because a short record is known and only skipped.
    const qint32 one = 0x3F800000, ninety = 0x42B40000; // 1.0f, 90.0f
    // Bounds, destination, PATCOPY, source origin and transform, colour; usage, offBmi, cbBmi: no bitmap.
    const QVector<qint32> patBlt{0,   0, 0, 0,   10, 10, 20, 20, 0xF00021, 0, 0,
                                 one, 0, 0, one, 0,  0,  0,  0,  0,        0};
    const struct {
        quint32 type;
        QVector<qint32> fields;
    } cases[] = {
        {43, {10, 20, 50, 40}},                 // RECTANGLE
        {44, {10, 20, 50, 40, 6, 6}},           // ROUNDRECT
        {45, {10, 20, 50, 40, 50, 30, 10, 30}}, // ARC
        {41, {30, 30, 10, 0, ninety}},          // ANGLEARC
        {54, {40, 40}},                         // LINETO
        {15, {5, 5, 0x0000FF}},                 // SETPIXELV
        {76, patBlt},                           // BITBLT
    };
    // For a whole record nothing is warned and something is drawn; SETPIXELV and BITBLT also count
    // as a fill or stroke here. For a record one field short, exactly one warning with this
    // wording is expected and nothing is drawn.
    for (const auto &c : cases)
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(testing::Message() << "record " << c.type << (whole ? "" : ", one field short"));
            QByteArray payload;
            // `first(n)` keeps the first n fields. A short RECTANGLE, for example, sends 3 words
            // instead of 4.
            for (qint32 w : c.fields.first(c.fields.size() - (whole ? 0 : 1)))
                EmfBuilder::put(payload, quint32(w));
            EmfBuilder b;
            // `raw` writes the payload as given, so the record's size follows the payload length.
            // This is how a too-short record is produced.
            b.raw(c.type, payload);
            RecordingDevice dev;
            const PlayResult r = play(b, dev);
            const std::string warnings = r.warnings.join('\n').toStdString();
            EXPECT_EQ(r.unknownRecords, 0);
            if (whole) {
                EXPECT_EQ(warnings, "");
                EXPECT_FALSE(dev.fills.isEmpty() && dev.strokes.isEmpty());
            } else {
                EXPECT_EQ(warnings,
                          "record " + std::to_string(c.type) + " is too short for its fields; skipped");
                EXPECT_TRUE(dev.fills.isEmpty() && dev.strokes.isEmpty());
            }
        }
}

// The trace: one line per device call in call order, the player's warnings in
// between where they happened, every argument that decides the pixels.
TEST(TraceDevice, OneLinePerCallAndTheWarningsInOrder)
{
    // The log order expected here: the initial "clip none", the rectangle's fill, then its stroke
    // with the default black cosmetic pen. The polyline's warning follows in the order it
    // happened, then the new clip rectangle.
    EmfBuilder b;
    b.rec(EMR_CREATEBRUSHINDIRECT, {1, 0 /*BS_SOLID*/, 0x0000FF, 0})
        .rec(EMR_SELECTOBJECT, {1}); // CREATEBRUSHINDIRECT red, select
    b.rec(EMR_RECTANGLE, {10, 20, 50, 40});
    b.rec(EMR_POLYLINE16, {0, 0, 0, 0, 20000000}); // claiming 20M points
    b.rec(EMR_INTERSECTCLIPRECT, {0, 0, 30, 30});
    RecordingDevice dev;
    const PlayResult r = play(b, dev);
    // Every warning in the PlayResult must also have reached the device, so the two counts match.
    ASSERT_EQ(r.warnings.size(), dev.warnings.size());
    ASSERT_GE(dev.log.size(), 4);
    EXPECT_EQ(dev.log[0], QStringLiteral("clip none"));
    // Rectangle 10,20 to 50,40 is logged with corners 49 and 39: the right and bottom edges come
    // out one unit inside the record's coordinates.
    EXPECT_EQ(dev.log[1], QStringLiteral("fill [10,20 49,20 49,39 10,39 10,20] solid #ff0000"));
    EXPECT_EQ(dev.log[2], QStringLiteral("stroke [10,20 49,20 49,39 10,39 10,20] #000000 width 0"));
    EXPECT_TRUE(dev.log[3].startsWith(QStringLiteral("warning: "))) << dev.log[3].toStdString();
    EXPECT_EQ(dev.log[4], QStringLiteral("clip rect 0,0 30x30"));
}

// lfHeight negative is the em height, positive the cell height (ascent + descent).
TEST(EmfText, HeightSignAndBaseline)
{
    // Font 1 asks for -20 (em height 20) with TA_BASELINE (24). Font 2 asks for +20 (cell height
    // 20) with TA_TOP (0). The second therefore gets an em height below 20, with ascent plus
    // descent near 20.
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Arial"))
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_SETTEXTALIGN, {24 /*TA_BASELINE*/})
        .text(100, 200, QStringLiteral("Ag"));
    b.font(2, 20, QStringLiteral("Arial"))
        .rec(EMR_SELECTOBJECT, {2})
        .rec(EMR_SETTEXTALIGN, {0 /*TA_TOP*/})
        .text(100, 300, QStringLiteral("Ag"));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 2);
    EXPECT_EQ(dev.texts[0].emHeight, 20);
    EXPECT_LT(dev.texts[1].emHeight, 20);
    EXPECT_NEAR(dev.texts[1].ascent + dev.texts[1].descent, 20, 1);
    // baseline of TA_BASELINE at the reference y; TA_TOP puts it one ascent lower
    EXPECT_NEAR(dev.texts[0].toOutput.map(QPointF(0, 0)).y(), 200, 0.6);
    EXPECT_NEAR(dev.texts[1].toOutput.map(QPointF(0, 0)).y(), 300 + dev.texts[1].ascent, 0.6);
}

// A font object is worked out once, yet each run takes the size its mapping gives it at
// that moment: the same font drawn at twice the scale and back, and another font between.
TEST(EmfText, OneFontObjectAtChangingScales)
{
    // Font 1 is drawn at scale 1 (em 20), then at scale 2 (em 40). Font 2 (-10) is drawn at scale
    // 2 (em 20), then font 1 again at scale 1 (em 20). The first and last runs must agree in
    // family and pixel size.
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Arial"))
        .font(2, -10, QStringLiteral("Times New Roman"))
        .rec(EMR_SELECTOBJECT, {1})
        .text(100, 200, QStringLiteral("Ag"))
        .rec(EMR_SETMAPMODE, {8 /*MM_ANISOTROPIC*/})
        .rec(EMR_SETWINDOWEXTEX, {100, 100})
        .rec(EMR_SETVIEWPORTEXTEX, {200, 200})
        .text(50, 150, QStringLiteral("Ag"))
        .rec(EMR_SELECTOBJECT, {2})
        .text(50, 170, QStringLiteral("Ag"))
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_SETVIEWPORTEXTEX, {100, 100})
        .text(100, 400, QStringLiteral("Ag"));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 4);
    EXPECT_EQ(dev.texts[0].emHeight, 20);
    EXPECT_EQ(dev.texts[1].emHeight, 40);
    EXPECT_EQ(dev.texts[2].emHeight, 20);
    EXPECT_EQ(dev.texts[3].emHeight, 20);
    EXPECT_EQ(dev.texts[0].font.family(), dev.texts[3].font.family());
    EXPECT_NE(dev.texts[1].font.family(), dev.texts[2].font.family());
    EXPECT_EQ(dev.texts[3].font.pixelSize(), dev.texts[0].font.pixelSize());
}

// Right and centre alignment with dx 10, 20, 30, which add up to a width of 60.
TEST(EmfText, DxPlacesGlyphsAndAlignmentUsesTheirSum)
{
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Times New Roman")).rec(EMR_SELECTOBJECT, {1});
    // TA_RIGHT puts the end of the run at x 500. The first glyph starts at 500 - 60 = 440, and the
    // third at 440 + 10 + 20 = 470.
    b.rec(EMR_SETTEXTALIGN, {2 /*TA_RIGHT*/}).text(500, 100, QStringLiteral("abc"), {10, 20, 30});
    // TA_CENTER puts the middle at 500, so the first glyph starts at 500 - 30 = 470. The device
    // records alignment 1 for right and 2 for centre.
    b.rec(EMR_SETTEXTALIGN, {6 /*TA_CENTER*/}).text(500, 200, QStringLiteral("abc"), {10, 20, 30});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 2);
    const DeviceText &r = dev.texts[0];
    EXPECT_EQ(r.alignment, 1);
    EXPECT_NEAR(r.width, 60, 0.01);
    EXPECT_NEAR(r.toOutput.map(r.positions[0]).x(), 440, 0.6);
    EXPECT_NEAR(r.toOutput.map(r.positions[2]).x(), 470, 0.6);
    EXPECT_NEAR(r.toOutput.map(QPointF(r.anchorX, 0)).x(), 500, 0.6);
    const DeviceText &c = dev.texts[1];
    EXPECT_EQ(c.alignment, 2);
    EXPECT_NEAR(c.toOutput.map(c.positions[0]).x(), 470, 0.6);
}

// With ETO_PDY the spacing array holds x and y pairs per glyph. The first pair (12, 5) moves the
// second glyph 12 across and 5 vertically. Only the size of the vertical move is checked, not its
// sign.
TEST(EmfText, PdyPairsMoveGlyphsVertically)
{
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Arial")).rec(EMR_SELECTOBJECT, {1}).rec(EMR_SETTEXTALIGN, {24});
    b.text(100, 100, QStringLiteral("ab"), {12, 5, 12, 0}, 0x2000 /*ETO_PDY*/);
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 1);
    const DeviceText &t = dev.texts[0];
    EXPECT_NEAR(t.toOutput.map(t.positions[1]).x() - t.toOutput.map(t.positions[0]).x(), 12, 0.01);
    EXPECT_NEAR(std::abs(t.toOutput.map(t.positions[1]).y() - t.toOutput.map(t.positions[0]).y()), 5, 0.01);
}

// Escapement 900 is tenths of a degree, so 90 degrees. The 10-unit advance then moves the second
// glyph 10 px up the page and not at all across.
TEST(EmfText, EscapementRotatesTheBaseline)
{
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Arial"), 400, 900).rec(EMR_SELECTOBJECT, {1}).rec(EMR_SETTEXTALIGN, {24});
    b.text(300, 300, QStringLiteral("up"), {10, 10});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 1);
    const DeviceText &t = dev.texts[0];
    const QPointF p0 = t.toOutput.map(t.positions[0]), p1 = t.toOutput.map(t.positions[1]);
    EXPECT_NEAR(p1.x() - p0.x(), 0, 0.01);
    EXPECT_NEAR(p1.y() - p0.y(), -10, 0.01); // 90 degrees counter-clockwise: upwards on the page
}

// ETO_OPAQUE fills the given rectangle with the background colour even for an empty string.
// 0x00FFFF in COLORREF order is yellow, and the rectangle is 100 wide.
TEST(EmfText, OpaqueRectangleIsFilledEvenWithoutText)
{
    EmfBuilder b;
    b.rec(EMR_SETBKCOLOR, {0x00FFFF})
        .text(0, 0, QString(), {}, 2 /*ETO_OPAQUE*/, QRect(QPoint(10, 20), QPoint(110, 70)));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.fills.size(), 1);
    EXPECT_EQ(dev.fills[0].brush.color, QColor(255, 255, 0));
    EXPECT_NEAR(dev.fills[0].path.boundingRect().width(), 100, 1);
}

// With ETO_CLIPPED the text call must sit between a clip set to the rectangle and a clip reset to
// none. The second-to-last recorded clip is that rectangle.
TEST(EmfText, ClippedTextSetsAndRestoresTheClip)
{
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Arial"))
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_SETBKMODE, {1 /*TRANSPARENT*/});
    b.text(10, 30, QStringLiteral("clipped"), {}, 4 /*ETO_CLIPPED*/, QRect(QPoint(10, 20), QPoint(40, 40)));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_GE(dev.log.size(), 3);
    const int at = int(dev.log.indexOf(QRegularExpression(QStringLiteral("text \"clipped\" .*"))));
    ASSERT_GT(at, 0);
    EXPECT_TRUE(dev.log[at - 1].startsWith(QStringLiteral("clip rect "))) << dev.log[at - 1].toStdString();
    EXPECT_EQ(dev.log[at + 1], QStringLiteral("clip none"));
    EXPECT_EQ(dev.clips[dev.clips.size() - 2].kind, GdiClip::Rect);
}

// ANSI text is decoded by the font's charset. Charset 204 reads the bytes as the Cyrillic code
// page. Charset 0 here turns 0xE9 into é and 0x80 into the euro sign.
TEST(EmfText, AnsiTextIsDecodedByCharset)
{
    const QString ru = QStringLiteral("Привет");
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Arial"), 400, 0, 204).rec(EMR_SELECTOBJECT, {1});
    b.text(10, 30, QString(), {}, 0, QRect(), true, cp1251::encode(ru));
    b.font(2, -16, QStringLiteral("Arial"), 400, 0, 0).rec(EMR_SELECTOBJECT, {2});
    b.text(10, 60, QString(), {}, 0, QRect(), true, QByteArray("caf\xE9 \x80", 6));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 2);
    EXPECT_EQ(dev.texts[0].text, ru);
    EXPECT_EQ(dev.texts[1].text, QStringLiteral("café €"));
}

// Requested Windows face names map to installed Liberation families, while `face` keeps the name
// the file asked for.
TEST(EmfText, FacesMapToInstalledFamilies)
{
    EmfBuilder b;
    const QStringList faces{QStringLiteral("Arial"), QStringLiteral("Times New Roman"),
                            QStringLiteral("Courier New"), QStringLiteral("MS Sans Serif"),
                            QStringLiteral("Tahoma")};
    for (int i = 0; i < faces.size(); ++i)
        b.font(i + 1, -16, faces[i])
            .rec(EMR_SELECTOBJECT, {i + 1})
            .text(10, 30 * (i + 1), QStringLiteral("x"));
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), faces.size());
    EXPECT_EQ(dev.texts[0].font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(dev.texts[1].font.family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(dev.texts[2].font.family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(dev.texts[3].font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(dev.texts[4].font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(dev.texts[0].face, QStringLiteral("Arial"));
}

// TextCollector reports in tenths of a millimetre with the 794 px = 2100 tenths page scale. x 397
// px becomes about 1050, and a 10 px dx step becomes about 26.4.
TEST(TextCollector, RunsInTenthsOfMillimetre)
{
    EmfBuilder b;
    // Weight 700 is reported as bold. Alignment 24 | 6 is baseline and centre, reported as
    // alignment 2. Colour 0x0000FF is red in COLORREF order.
    b.font(1, -16, QStringLiteral("Arial"), 700)
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_SETTEXTALIGN, {24 | 6})
        .rec(EMR_SETTEXTCOLOR, {0x0000FF});
    b.text(397, 200, QStringLiteral("Итог"), {10, 10, 10, 10});
    const QVector<TextRun> runs = collectText(b.metafile());
    ASSERT_EQ(runs.size(), 1);
    const TextRun &r = runs[0];
    EXPECT_EQ(r.text, QStringLiteral("Итог"));
    EXPECT_NEAR(r.x, 1050, 3); // 397 px of 794 across 210 mm
    EXPECT_NEAR(r.baseline, 200 * 2100.0 / 794, 3);
    EXPECT_LT(r.top, r.baseline);
    EXPECT_EQ(r.alignment, 2);
    EXPECT_TRUE(r.bold);
    // 16 px at 96 dpi is 16 * 72 / 96 = 12 points.
    EXPECT_EQ(r.pointSize, 12); // 16 px at 96 dpi
    EXPECT_EQ(r.color, qRgb(255, 0, 0));
    ASSERT_EQ(r.glyphBoxes.size(), 4);
    EXPECT_NEAR(r.glyphBoxes[1].left() - r.glyphBoxes[0].left(), 10 * 2100.0 / 794, 0.5);
}

// Rules are taken from long straight horizontal or vertical lines, thin filled bars and the edges
// of shaded boxes. Slanted, very short or white strokes, white boxes and ellipses give none.
TEST(TextCollector, RulesAreStraightLinesBarsAndTheEdgesOfShadedBoxes)
{
    // 96 dpi on A4: a pixel is 2100 / 794 tenths of a millimetre.
    constexpr double px = 2100.0 / 794;
    EmfCanvas c(794, 1123);
    CanvasPen none;
    none.style = CanvasPenStyle::Null;
    CanvasPen white;
    white.color = Qt::white;
    CanvasBrush clear;
    clear.style = CanvasBrushStyle::Clear;
    CanvasBrush black;
    black.color = Qt::black;
    CanvasBrush grey;
    grey.color = QColor(0xD9, 0xD9, 0xD9);
    c.setBrush(clear);
    c.moveTo(40, 100); // a ruling across
    c.lineTo(400, 100);
    c.moveTo(50, 200); // a ruling down
    c.lineTo(50, 500);
    c.moveTo(100, 600); // slanted, too short, white: no rulings
    c.lineTo(300, 700);
    c.moveTo(100, 620);
    c.lineTo(104, 620);
    c.setPen(white);
    c.moveTo(100, 640);
    c.lineTo(400, 640);
    c.setPen(none);
    c.setBrush(black);
    // A 2 px tall black bar is expected as one horizontal rule at its middle, 101.
    c.rectangle(500, 100, 700, 102); // a thin bar is a line
    c.setBrush(grey);
    c.rectangle(500, 300, 700, 340); // a shaded box: its four edges
    c.setBrush(CanvasBrush{});
    c.rectangle(500, 400, 700, 440); // white: clears the paper, draws no cell
    c.ellipse(QRect(500, 500, 200, 100));
    CanvasFont f;
    c.setFont(f);
    c.textOut(60, 150, QStringLiteral("Текст"));
    const Metafile page = c.finish();
    QVector<PageRule> rules;
    const QVector<TextRun> runs = collectTextAndRules(page, &rules);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, QStringLiteral("Текст"));
    // Rules come out in no stated order, so they are sorted by direction, position and start
    // before comparing against `expected`, which is listed in that same order.
    std::sort(rules.begin(), rules.end(), [](const PageRule &a, const PageRule &b) {
        return std::tie(a.vertical, a.at, a.from) < std::tie(b.vertical, b.at, b.from);
    });
    const struct {
        bool vertical;
        double at, from, to; // pixels
    } expected[] = {
        {false, 100, 40, 400}, {false, 101, 500, 700}, {false, 300, 500, 700}, {false, 340, 500, 700},
        {true, 50, 200, 500},  {true, 500, 300, 340},  {true, 700, 300, 340},
    };
    ASSERT_EQ(rules.size(), int(std::size(expected)));
    for (int i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].vertical, expected[i].vertical) << i;
        // The expected values are in pixels and are converted to tenths of a millimetre, allowing
        // 1.5 px either way.
        EXPECT_NEAR(rules[i].at, expected[i].at * px, 1.5 * px) << i;
        EXPECT_NEAR(rules[i].from, expected[i].from * px, 1.5 * px) << i;
        EXPECT_NEAR(rules[i].to, expected[i].to * px, 1.5 * px) << i;
    }
    // The text-only collector finds the same text.
    EXPECT_EQ(collectText(page).size(), 1);
}

// Renders through PainterDevice into a 200 by 200 image with the page-sized target, so units land
// one to one on pixels.
TEST(PainterDevice, DrawsGeometryWithoutAntialiasing)
{
    EmfBuilder b;
    b.rec(EMR_CREATEPEN, {1, 0, 0, 0, 0})
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_MOVETOEX, {10, 10})
        .rec(EMR_LINETO, {90, 50});
    // Brush 0xFF0000 is blue in COLORREF order, so the only fill colour allowed below is the QRgb
    // value 0x0000FF.
    b.rec(EMR_CREATEBRUSHINDIRECT, {2, 0, 0xFF0000, 0})
        .rec(EMR_SELECTOBJECT, {2})
        .rec(EMR_ELLIPSE, {100, 100, 180, 160});
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawMetafile(p, b.metafile(), QRectF(0, 0, 794, 1123));
    }
    // every pixel is either white, black or the fill colour: no blended edge pixels
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y) & 0xFFFFFF;
            ASSERT_TRUE(c == 0xFFFFFF || c == 0 || c == 0x0000FF) << x << "," << y << " " << std::hex << c;
        }
}
} // namespace

namespace
{
// A path figure begins at the MOVETOEX point and CLOSEFIGURE joins back to it. The path must hold
// at least the move, the Bezier's three elements, the line and the closing line.
TEST(EmfPaths, FigureStartsAtTheCurrentPositionAndCloses)
{
    EmfBuilder b;
    b.rec(EMR_BEGINPATH, {}).rec(EMR_MOVETOEX, {60, 280});
    // POLYBEZIERTO16 points are packed two 16-bit coordinates per word, x in the low half and y in
    // the high half.
    b.rec(EMR_POLYBEZIERTO16,
          {0, 0, -1, -1, 3, (110 << 16) | 170, (190 << 16) | 270, (270 << 16) | 190}); // POLYBEZIERTO16
    b.rec(EMR_LINETO, {60, 220})
        .rec(EMR_CLOSEFIGURE, {})
        .rec(EMR_ENDPATH, {})
        .rec(EMR_STROKEPATH, {0, 0, 0, 0});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.strokes.size(), 1);
    const QPainterPath &p = dev.strokes[0].path;
    ASSERT_GE(p.elementCount(), 6);
    EXPECT_NEAR(p.elementAt(0).x, 60, 0.6);
    EXPECT_NEAR(p.elementAt(0).y, 280, 0.6);
    const auto last = p.elementAt(p.elementCount() - 1);
    EXPECT_NEAR(last.x, 60, 0.6); // CloseFigure returns to the figure's start
    EXPECT_NEAR(last.y, 280, 0.6);
}

// Text drawn inside a bracket produces no text call. It becomes outlines, filled by FILLPATH as a
// single fill that sits on the baseline at y 200 and rises above 180.
TEST(EmfPaths, TextInsideAPathBecomesGlyphOutlines)
{
    EmfBuilder b;
    b.font(1, -40, QStringLiteral("Times New Roman")).rec(EMR_SELECTOBJECT, {1}).rec(EMR_SETTEXTALIGN, {24});
    b.rec(EMR_BEGINPATH, {})
        .text(100, 200, QStringLiteral("Hi"), {30, 20})
        .rec(EMR_ENDPATH, {})
        .rec(EMR_FILLPATH, {0, 0, 0, 0});
    RecordingDevice dev;
    play(b, dev);
    EXPECT_TRUE(dev.texts.isEmpty());
    ASSERT_EQ(dev.fills.size(), 1);
    const QRectF r = dev.fills[0].path.boundingRect();
    EXPECT_GT(r.width(), 20);
    EXPECT_NEAR(r.bottom(), 200, 2); // glyphs sit on the baseline
    EXPECT_LT(r.top(), 180);
}

TEST(EmfPlayer, CreatePenIsRoundEvenWhenItsStyleNamesCaps)
{
    // A geometric pen with flat caps and mitre joins written as CREATEPEN: GDI draws it round.
    EmfBuilder b;
    // CREATEPEN width 14 at page scale stays 14 output pixels, whatever cap and join bits the
    // style holds.
    b.rec(EMR_CREATEPEN, {1, 0x12200, 14, 0, 0})
        .rec(EMR_SELECTOBJECT, {1})
        .rec(EMR_MOVETOEX, {10, 10})
        .rec(EMR_LINETO, {100, 10});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.strokes.size(), 1);
    EXPECT_EQ(dev.strokes[0].pen.cap, Qt::RoundCap);
    EXPECT_EQ(dev.strokes[0].pen.join, Qt::RoundJoin);
    EXPECT_DOUBLE_EQ(dev.strokes[0].pen.width, 14);
}

// A dotted pen gets a gap colour only in OPAQUE mode (2), and that colour is the background
// 0x00FFFF, which is yellow.
TEST(EmfPlayer, StyledPenGapsTakeTheBackgroundInOpaqueMode)
{
    for (int bkMode : {1, 2}) {
        EmfBuilder b;
        b.rec(EMR_CREATEPEN, {1, 2 /*PS_DOT*/, 0, 0, 0})
            .rec(EMR_SELECTOBJECT, {1})
            .rec(EMR_SETBKCOLOR, {0x00FFFF})
            .rec(EMR_SETBKMODE, {bkMode});
        b.rec(EMR_MOVETOEX, {10, 10}).rec(EMR_LINETO, {100, 10});
        RecordingDevice dev;
        play(b, dev);
        ASSERT_EQ(dev.strokes.size(), 1);
        EXPECT_EQ(dev.strokes[0].pen.gapColor.isValid(), bkMode == 2);
        if (bkMode == 2) {
            EXPECT_EQ(dev.strokes[0].pen.gapColor, QColor(255, 255, 0));
        }
    }
}

TEST(EmfPlayer, NegativeSourceWidthMirrorsTheBitmap)
{
    EmfBuilder b;
    // A 2 by 1 source read from x 2 with width -2, stretched onto a 40 by 20 destination at x 100.
    // The bitmap is mirrored, so its red column 0 lands past the destination's middle at x 120,
    // and the mapping's m11 is negative.
    b.stretchBlt(QRect(100, 100, 40, 20), QRect(2, 0, -2, 1), 2, 1, {0xFF0000, 0x0000FF});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.images.size(), 1);
    const auto &im = dev.images[0];
    EXPECT_EQ(im.image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    // image column 0 (red) lands on the right half of the destination
    const QPointF p = im.toOutput.map(QPointF(0.5, 0.5));
    EXPECT_GT(p.x(), 120);
    EXPECT_LT(im.toOutput.m11(), 0);
}

// A world transform of a quarter turn (eM11 0, eM12 1, eM21 -1, eM22 0) moved to 400, 400. With
// graphics mode 2 the glyphs' own x axis must point down the page, as does the 10-unit advance.
TEST(EmfText, WorldTransformTurnsGlyphs)
{
    EmfBuilder b;
    b.font(1, -20, QStringLiteral("Arial")).rec(EMR_SELECTOBJECT, {1}).rec(EMR_SETTEXTALIGN, {24});
    // SETWORLDTRANSFORM: 90 degrees (cos 0, sin 1)
    b.rec(EMR_SETWORLDTRANSFORM, {0, 0x3F800000, qint32(0xBF800000), 0, 0x43C80000 /*400*/, 0x43C80000});
    b.text(0, 0, QStringLiteral("ab"), {10, 10}, 0, QRect(), false, {}, 2);
    RecordingDevice dev;
    play(b, dev);
    ASSERT_EQ(dev.texts.size(), 1);
    const DeviceText &t = dev.texts[0];
    const QPointF d = t.toOutput.map(t.positions[1]) - t.toOutput.map(t.positions[0]);
    EXPECT_NEAR(d.x(), 0, 0.01); // the second glyph 10 units along the turned x axis
    EXPECT_NEAR(d.y(), 10, 0.01);
    const QPointF gx = t.toOutput.map(QPointF(1, 0)) - t.toOutput.map(QPointF(0, 0));
    EXPECT_NEAR(gx.x(), 0, 1e-6);
    EXPECT_GT(gx.y(), 0.5);
}

// An anisotropic mapping spreads the glyphs in both modes but stretches them only in the advanced one.
TEST(EmfText, AnisotropicMappingStretchesGlyphsOnlyInTheAdvancedMode)
{
    // Viewport 200 over window 100 in x doubles x only. The 10-unit dx becomes 20 px in both
    // graphics modes. The glyph x scale is 2 only in mode 2 (advanced), and the em height stays 20
    // because y is unscaled.
    for (int gm : {1, 2}) {
        EmfBuilder b;
        b.rec(EMR_SETMAPMODE, {8}).rec(EMR_SETWINDOWEXTEX, {100, 100}).rec(EMR_SETVIEWPORTEXTEX, {200, 100});
        b.font(1, -20, QStringLiteral("Arial")).rec(EMR_SELECTOBJECT, {1}).rec(EMR_SETTEXTALIGN, {24});
        b.text(10, 50, QStringLiteral("ab"), {10, 10}, 0, QRect(), false, {}, gm);
        RecordingDevice dev;
        play(b, dev);
        ASSERT_EQ(dev.texts.size(), 1);
        const DeviceText &t = dev.texts[0];
        EXPECT_NEAR(t.toOutput.map(t.positions[1]).x() - t.toOutput.map(t.positions[0]).x(), 20, 0.05) << gm;
        const double glyphX = t.toOutput.map(QPointF(1, 0)).x() - t.toOutput.map(QPointF(0, 0)).x();
        EXPECT_NEAR(glyphX, gm == 2 ? 2.0 : 1.0, 0.01) << gm;
        EXPECT_EQ(t.emHeight, 20);
    }
}

TEST(EmfClip, SelectClipRegionCopiesAndResets)
{
    EmfBuilder b;
    // Region data for one rectangle, 10,20 to 110,70, selected with RGN_COPY. A following
    // EXTSELECTCLIPRGN with an empty region and RGN_COPY resets to no clip, so the recorded clips
    // go initial, rectangle, unclipped.
    QByteArray rgn = EmfBuilder::words({32, 1, 1, 16, 10, 20, 110, 70, 10, 20, 110, 70});
    QByteArray p = EmfBuilder::words({int(rgn.size()), 5 /*RGN_COPY*/}) + rgn;
    b.raw(EMR_EXTSELECTCLIPRGN, p).rec(EMR_EXTSELECTCLIPRGN, {0, 5});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_GE(dev.clips.size(), 3);
    const GdiClip &c = dev.clips[dev.clips.size() - 2];
    ASSERT_EQ(c.kind, GdiClip::Rect);
    EXPECT_NEAR(c.rect.left(), 10, 0.1);
    EXPECT_NEAR(c.rect.width(), 100, 0.2);
    EXPECT_EQ(dev.clips.last().kind, GdiClip::Unclipped);
}
} // namespace

TEST(PainterDevice, HatchTilesAreGdiBitPatterns)
{
    // Hatch 0 is expected to draw row 3 of the 8 by 8 tile and leave row 4 as background. Hatch 1
    // draws column 4 and leaves column 3.
    const QImage h = PainterDevice::hatchTile(0, Qt::black, Qt::white);
    const QImage v = PainterDevice::hatchTile(1, Qt::black, Qt::white);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(qRed(h.pixel(i, 3)), 0);
        EXPECT_EQ(qRed(h.pixel(i, 4)), 255);
        EXPECT_EQ(qRed(v.pixel(4, i)), 0);
        EXPECT_EQ(qRed(v.pixel(3, i)), 255);
    }
    // An invalid background colour makes the tile's background pixels fully transparent, while
    // hatch pixels stay opaque.
    const QImage t = PainterDevice::hatchTile(5, Qt::black, QColor()); // transparent background
    EXPECT_EQ(qAlpha(t.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(t.pixel(0, 0)), 255);
}

namespace
{
// Builds an EXTSELECTCLIPRGN payload: the region data's byte size and the combine mode, followed
// by region data for one rectangle whose four coordinates appear twice.
QByteArray rectRegion(int l, int t, int r, int b, int mode)
{
    // The region data must come first so that its byte size can be written ahead of it.
    QByteArray rgn = EmfBuilder::words({32, 1, 1, 16, l, t, r, b, l, t, r, b});
    return EmfBuilder::words({int(rgn.size()), mode}) + rgn;
}

TEST(EmfClip, RegionModesCombineAsRegions)
{
    // COPY 0..100, then XOR 50..150, leaves both squares minus their overlap: 75,75 drops out
    // while 10,10 and 120,120 stay in.
    EmfBuilder b;
    b.raw(EMR_EXTSELECTCLIPRGN, rectRegion(0, 0, 100, 100, 5))
        .raw(EMR_EXTSELECTCLIPRGN, rectRegion(50, 50, 150, 150, 3 /*RGN_XOR*/));
    // thousands of combinations stay cheap (they used to grow an outline without bound)
    for (int i = 0; i < 3000; ++i)
        b.raw(EMR_EXTSELECTCLIPRGN, rectRegion(300 + i % 200, 300 + i / 20, 305 + i % 200, 305 + i / 20, 3));
    b.raw(EMR_EXTSELECTCLIPRGN, rectRegion(0, 0, 200, 200, 1 /*RGN_AND*/));
    RecordingDevice dev;
    play(b, dev);
    const GdiClip &c = dev.clips.last();
    ASSERT_EQ(c.kind, GdiClip::Region);
    EXPECT_TRUE(c.region.contains(QPoint(10, 10)));
    EXPECT_TRUE(c.region.contains(QPoint(120, 120)));
    EXPECT_FALSE(c.region.contains(QPoint(75, 75)));
    EXPECT_FALSE(c.region.contains(QPoint(400, 350)));
}

// OffsetClipRgn moves the clip whatever form it has taken (a region of several rectangles,
// a clip path made region, an outline under a turned transform were left where they were).
TEST(EmfClip, OffsetMovesEveryKindOfClip)
{
    // One clip form per case, with the clip kind expected both before and after an offset of 30,
    // 40.
    struct Case {
        const char *name;
        GdiClip::Kind kind;
        void (*clip)(EmfBuilder &);
    };
    const Case cases[] = {
        {"rectangle", GdiClip::Rect,
         [](EmfBuilder &b) {
             b.rec(EMR_INTERSECTCLIPRECT, {100, 100, 200, 150});
         }},
        {"region", GdiClip::Region,
         [](EmfBuilder &b) {
             b.raw(EMR_EXTSELECTCLIPRGN, rectRegion(100, 100, 200, 150, 5))
                 .raw(EMR_EXTSELECTCLIPRGN, rectRegion(300, 300, 350, 320, 2 /*RGN_OR*/));
         }},
        {"clip path", GdiClip::Region,
         [](EmfBuilder &b) {
             b.rec(EMR_BEGINPATH, {})
                 .rec(EMR_ELLIPSE, {100, 100, 200, 150})
                 .rec(EMR_ENDPATH, {})
                 .rec(EMR_SELECTCLIPPATH, {5});
         }},
        {"turned rectangle", GdiClip::Path,
         [](EmfBuilder &b) {
             // The rectangle clip is set under a quarter-turned world transform, which is then
             // reset to identity. The clip therefore stays a path and does not become a rectangle.
             b.rec(EMR_SETWORLDTRANSFORM,
                   {0, 0x3F800000, qint32(0xBF800000), 0, 0x43C80000 /*400*/, 0x43C80000});
             b.rec(EMR_INTERSECTCLIPRECT, {100, 100, 200, 150})
                 .rec(EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, 1 /*MWT_IDENTITY*/});
         }},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        c.clip(b);
        b.rec(EMR_OFFSETCLIPRGN, {30, 40});
        RecordingDevice dev;
        play(b, dev);
        ASSERT_GE(dev.clips.size(), 2) << c.name;
        const GdiClip &before = dev.clips[dev.clips.size() - 2], &after = dev.clips.last();
        ASSERT_EQ(before.kind, c.kind) << c.name;
        ASSERT_EQ(after.kind, c.kind) << c.name;
        // Every kind must move its bounds by exactly 30, 40. Region clips must also match the
        // translated region exactly.
        const QRectF moved = before.toPath().boundingRect().translated(30, 40);
        EXPECT_EQ(after.toPath().boundingRect(), moved) << c.name;
        if (c.kind == GdiClip::Region) {
            EXPECT_EQ(after.region, before.region.translated(30, 40)) << c.name;
        }
    }
}

// A region clip sent further than any coordinate reaches shows nothing, and stays sound.
TEST(EmfClip, OffsetFarAwayClipsEverything)
{
    // A two-rectangle region offset twice by 2,000,000,000 in x, 4,000,000,000 in all, which is
    // past the 32-bit range. The last clip must be empty, so the large rectangle after it draws
    // nothing.
    EmfBuilder b;
    b.raw(EMR_EXTSELECTCLIPRGN, rectRegion(100, 100, 200, 150, 5))
        .raw(EMR_EXTSELECTCLIPRGN, rectRegion(300, 300, 350, 320, 2));
    b.rec(EMR_OFFSETCLIPRGN, {2000000000, 0}).rec(EMR_OFFSETCLIPRGN, {2000000000, 0});
    b.rec(EMR_RECTANGLE, {0, 0, 700, 700});
    RecordingDevice dev;
    play(b, dev);
    ASSERT_FALSE(dev.clips.isEmpty());
    EXPECT_TRUE(dev.clips.last().isEmpty());
}
} // namespace
