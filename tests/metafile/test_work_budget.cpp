// What a page may cost: the work budget and the clock that cut a page between records
// and inside long records, the gradient rectangles that later ones hide, and what the
// metafile export can only approximate (huge clip regions, very long texts).
#include "EmfBuilder.h"
#include "read/EmfRecords.h"

#include "metafile/EmfToWmf.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/WmfRecords.h"

#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

using enum emf::RecordType;

namespace
{
const QRectF kPage(0, 0, 794, 1123);

QImage render(const QByteArray &emf, const PlayLimits &limits = {}, PlayResult *result = nullptr)
{
    QImage img(794, 1123, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const PlayResult r = drawMetafile(p, Metafile::fromBytes(emf), kPage, limits);
    if (result)
        *result = r;
    return img;
}

// Rectangles that later ones of the same record cover are not drawn, also when their
// mapped edges fall between pixels; what shows is exactly what all of them would show.
TEST(WorkBudget, HiddenGradientRectanglesAreSkippedWhereverTheirEdgesFall)
{
    struct Case {
        const char *name;
        int frameW, frameH;   // 0.01 mm; the page is drawn on 794 x 1123 pixels
        QVector<QRect> under; // repeated 300 times below `top`
        QRect top;
        bool vertical;
        int drawnRects; // of the record, once skipping works
    };
    const QRect a(1, 1, 700, 1000);
    const QVector<Case> cases = {
        {"edges on pixels", 21000, 29700, {a}, a, false, 1},
        {"edges between pixels", 20000, 28300, {a}, a, false, 1},
        {"edges between pixels, vertical", 19370, 27510, {a}, a, true, 1},
        {"shrunk scale", 23000, 31000, {a}, a, false, 1},
        // the top one is a unit narrower: the column it leaves shows the others
        {"a column left uncovered", 20000, 28300, {a}, a.adjusted(0, 0, -1, 0), false, 2},
        {"two under one that covers both",
         20000,
         28300,
         {a, a.adjusted(5, 5, -5, -5)},
         a.adjusted(-2, -2, 2, 2),
         false,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVector<QRect> many;
        for (int i = 0; i < 300; ++i)
            many += c.under;
        many.append(c.top);
        EmfBuilder all, few;
        all.gradient(many, c.vertical);
        QVector<QRect> distinct = c.under;
        distinct.append(c.top);
        few.gradient(distinct, c.vertical);

        RecordingDevice dev;
        playMetafile(Metafile::fromBytes(all.bytes(c.frameW, c.frameH)), dev, kPage);
        EXPECT_LE(dev.fills.size(), 64 * c.drawnRects);
        EXPECT_GE(dev.fills.size(), c.drawnRects);
        EXPECT_EQ(render(all.bytes(c.frameW, c.frameH)), render(few.bytes(c.frameW, c.frameH)));
    }
}

// A page that asks for more work than its budget is cut where the work ran out: what came
// before is drawn, the rest of that record and every later record are not, and the cut
// names the record. The clock and a cancel flag cut the same way.
TEST(WorkBudget, PageIsCutWhereItsBudgetRunsOut)
{
    EmfBuilder b;
    b.rec(EMR_SELECTOBJECT, {qint32(0x80000004)}); // BLACK_BRUSH, record 2
    b.rec(EMR_RECTANGLE, {10, 10, 60, 60});        // record 3
    QVector<QRect> staggered;
    for (int i = 0; i < 1000; ++i)
        staggered.append(QRect(0, i, 794, 120));  // none hides another
    b.gradient(staggered);                        // record 4
    b.rec(EMR_RECTANGLE, {700, 1000, 780, 1100}); // record 5: after the cut
    const QByteArray page = b.bytes();

    RecordingDevice whole;
    const PlayResult full = playMetafile(Metafile::fromBytes(page), whole, kPage, PlayLimits{0});
    EXPECT_EQ(full.cut, PlayResult::Cut::None);
    EXPECT_TRUE(full.cutNote.isEmpty());

    RecordingDevice dev;
    const PlayResult r = playMetafile(Metafile::fromBytes(page), dev, kPage, PlayLimits{10'000'000});
    EXPECT_EQ(r.cut, PlayResult::Cut::Work);
    EXPECT_EQ(r.cutRecord, 4);
    EXPECT_TRUE(r.cutNote.contains(QLatin1String("record 4 (EMR_GRADIENTFILL)"))) << r.cutNote.toStdString();
    EXPECT_TRUE(r.warnings.contains(r.cutNote));
    ASSERT_FALSE(dev.fills.isEmpty());
    EXPECT_EQ(dev.fills.first().path.boundingRect().toRect(),
              whole.fills.first().path.boundingRect().toRect());
    EXPECT_GT(dev.fills.size(), 10);
    EXPECT_LT(dev.fills.size(), whole.fills.size() / 4);
    EXPECT_FALSE(dev.fills.last().path.boundingRect().intersects(QRectF(700, 1000, 80, 100)));

    // The budget by area holds a page at screen size to about a second's work, and the
    // same page drawn larger gets as much more as it has pixels.
    EXPECT_EQ(PlayLimits::workForArea(kPage), 1'000'000'000);
    EXPECT_EQ(PlayLimits::workForArea(QRectF(0, 0, 4000, 5000)), 20'000'000'000);

    PlayLimits late;
    late.work = 0;
    late.deadline = QDeadlineTimer(0);
    RecordingDevice none;
    const PlayResult t = playMetafile(Metafile::fromBytes(page), none, kPage, late);
    EXPECT_EQ(t.cut, PlayResult::Cut::Time);
    EXPECT_TRUE(t.cutNote.contains(QLatin1String("time limit"))) << t.cutNote.toStdString();
    EXPECT_TRUE(none.fills.isEmpty());

    std::atomic<bool> cancel{true};
    PlayLimits cancelled;
    cancelled.cancel = &cancel;
    RecordingDevice stopped;
    const PlayResult c = playMetafile(Metafile::fromBytes(page), stopped, kPage, cancelled);
    EXPECT_EQ(c.cut, PlayResult::Cut::Cancelled);
    EXPECT_TRUE(stopped.fills.isEmpty());
    // A page stopped before its first record says so, not "record 0".
    for (const PlayResult *early : {&t, &c}) {
        EXPECT_FALSE(early->cutNote.contains(QLatin1String("record 0"))) << early->cutNote.toStdString();
        if (early->cutRecord == 0) {
            EXPECT_TRUE(early->cutNote.startsWith(QLatin1String("page not drawn: ")))
                << early->cutNote.toStdString();
        }
    }
}

// A text run longer than the work left: its first glyphs are drawn, then the page stops.
// The text collector (export, find) is held to no budget: it reads every run.
TEST(WorkBudget, LongTextRunIsDrawnAsFarAsTheWorkGoesAndReadInFull)
{
    const QString run = QString(QStringLiteral("ABCDEFGHIJ")).repeated(50000);
    EmfBuilder b;
    b.font(1, -16, QStringLiteral("Arial"));
    b.rec(EMR_SELECTOBJECT, {1});
    b.text(50, 100, run);
    b.text(50, 300, QStringLiteral("after"));
    RecordingDevice dev;
    const PlayResult r = playMetafile(b.metafile(), dev, kPage, PlayLimits{100'000'000});
    EXPECT_EQ(r.cut, PlayResult::Cut::Work);
    EXPECT_TRUE(r.cutNote.contains(QLatin1String("EMR_EXTTEXTOUTW"))) << r.cutNote.toStdString();
    ASSERT_EQ(dev.texts.size(), 1);
    EXPECT_GT(dev.texts[0].text.size(), 1000);
    EXPECT_LT(dev.texts[0].text.size(), run.size());
    EXPECT_TRUE(run.startsWith(dev.texts[0].text));
    EXPECT_EQ(dev.texts[0].positions.size(), dev.texts[0].text.size());

    const QVector<TextRun> text = collectText(b.metafile());
    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text[0].text, run);
}

// The Windows metafile player is held the same way; its cut names a WMF record.
TEST(WorkBudget, WindowsMetafilePagesAreCutByNameToo)
{
    EmfBuilder b;
    b.rec(EMR_SELECTOBJECT, {qint32(0x80000004)});
    for (int i = 0; i < 3000; ++i)
        b.rec(EMR_RECTANGLE, {0, i % 500, 794, i % 500 + 600});
    const Metafile wmf = Metafile::fromBytes(emfToPlaceableWmf(b.metafile()));
    ASSERT_EQ(wmf.kind(), Metafile::Kind::Wmf);
    RecordingDevice dev;
    const PlayResult r = playMetafile(wmf, dev, kPage, PlayLimits{50'000'000});
    EXPECT_EQ(r.cut, PlayResult::Cut::Work);
    EXPECT_TRUE(r.cutNote.contains(QLatin1String("(META_RECTANGLE)"))) << r.cutNote.toStdString();
    EXPECT_GT(dev.fills.size(), 10);
    EXPECT_LT(dev.fills.size(), 3000);
}

// EXTSELECTCLIPRGN of the given rectangles (device pixels), RGN_COPY.
void clipRegion(EmfBuilder &b, const QVector<QRect> &rects)
{
    QRect bound;
    QByteArray data;
    for (const QRect &r : rects) {
        data += EmfBuilder::words({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        bound |= r;
    }
    QByteArray p = EmfBuilder::words({32 + int(data.size()), 5 /*RGN_COPY*/});
    p += EmfBuilder::words({32, 1, int(rects.size()), int(data.size()), bound.left(), bound.top(),
                            bound.right() + 1, bound.bottom() + 1});
    b.raw(EMR_EXTSELECTCLIPRGN, p + data);
}

// A clip region more than a WMF region holds is widened (never narrowed) to one that
// fits, and told; a small one goes over exactly and silently.
TEST(WorkBudget, HugeClipRegionsBecomeWiderRegionsInTheMetafileExport)
{
    struct Case {
        const char *name;
        int count, perRow; // 2 x 2 pixel squares, 3 pixels apart
        bool approximated;
    };
    for (const Case &c :
         {Case{"100,000 squares", 100000, 250, true}, Case{"a few", 100, 10, false},
          Case{"a little over the limit", 8400, 260, true}, Case{"just under the limit", 8000, 260, false}}) {
        SCOPED_TRACE(c.name);
        QVector<QRect> squares;
        for (int i = 0; i < c.count; ++i)
            squares.append(QRect(3 * (i % c.perRow), 3 * (i / c.perRow), 2, 2));
        EmfBuilder b;
        clipRegion(b, squares);
        b.rec(EMR_SELECTOBJECT, {qint32(0x80000004)});
        b.rec(EMR_SELECTOBJECT, {qint32(0x80000008)}); // NULL_PEN
        b.rec(EMR_RECTANGLE, {0, 0, 794, 1123});
        QStringList warnings;
        const QByteArray wmf = emfToPlaceableWmf(b.metafile(), &warnings);
        EXPECT_EQ(!warnings.isEmpty(), c.approximated) << warnings.join(QLatin1Char('\n')).toStdString();
        const QImage fromEmf = render(b.bytes());
        const QImage fromWmf = render(wmf);
        // Everything the page shows, the export shows (the last row of squares too).
        int shown = 0, lost = 0;
        for (const QRect &s : squares) {
            const QPoint centre = s.topLeft() + QPoint(1, 1);
            if (!fromEmf.rect().contains(centre) || fromEmf.pixel(centre) != qRgb(0, 0, 0))
                continue;
            ++shown;
            if (fromWmf.pixel(centre) != qRgb(0, 0, 0) && lost++ == 0)
                ADD_FAILURE() << "clipped away at " << centre.x() << "," << centre.y();
        }
        EXPECT_EQ(lost, 0);
        EXPECT_GT(shown, squares.size() / 2);
        if (!c.approximated) {
            EXPECT_EQ(fromWmf, fromEmf);
        }
    }
}

// Text past the 32,767 characters a WMF text record holds goes out in several records that
// continue from one another, each aligned as the page asked, none of it cut.
TEST(WorkBudget, LongTextGoesToTheMetafileExportInFull)
{
    const QString run = QString(QStringLiteral("Lorem ipsum ")).repeated(3000); // 36,000
    struct Case {
        const char *name;
        quint32 align;
        bool withDx;
    };
    for (const Case &c : {Case{"left, advances", 0, true}, Case{"left, font widths", 0, false},
                          Case{"right, advances", 2, true}, Case{"centre, advances", 6, true}}) {
        SCOPED_TRACE(c.name);
        EmfBuilder b;
        b.rec(EMR_SETMAPMODE, {8}); // MM_ANISOTROPIC: a page ten times the text's units
        b.rec(EMR_SETWINDOWEXTEX, {7940, 11230});
        b.rec(EMR_SETVIEWPORTEXTEX, {794, 1123});
        b.font(1, -20, QStringLiteral("Arial"));
        b.rec(EMR_SELECTOBJECT, {1});
        b.rec(EMR_SETTEXTALIGN, {qint32(c.align)});
        const int x = c.align == 2 ? 7000 : c.align == 6 ? 3000 : 100;
        b.text(x, 500, run, c.withDx ? QVector<int>(run.size(), 1) : QVector<int>());
        QStringList warnings;
        const QByteArray wmf = emfToPlaceableWmf(b.metafile(), &warnings);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        RecordingDevice fromEmf, fromWmf;
        playMetafile(b.metafile(), fromEmf, kPage);
        playMetafile(Metafile::fromBytes(wmf), fromWmf, kPage);
        ASSERT_EQ(fromEmf.texts.size(), 1);
        ASSERT_EQ(fromWmf.texts.size(), 2);
        QString joined;
        QVector<QPointF> placed;
        for (const DeviceText &t : fromWmf.texts)
            placed.append(t.toOutput.map(t.positions.first()));
        if (c.align == 2)
            joined = fromWmf.texts[1].text + fromWmf.texts[0].text;
        else
            joined = fromWmf.texts[0].text + fromWmf.texts[1].text;
        EXPECT_EQ(joined, run);
        // Where the page puts its first glyph and its 32,768th, the export puts them too.
        const DeviceText &e = fromEmf.texts[0];
        const QPointF first = e.toOutput.map(e.positions[0]), second = e.toOutput.map(e.positions[32767]);
        const QPointF wFirst = placed[c.align == 2 ? 1 : 0], wSecond = placed[c.align == 2 ? 0 : 1];
        EXPECT_NEAR(wFirst.x(), first.x(), 2.0);
        EXPECT_NEAR(wSecond.x(), second.x(), 2.0);
        EXPECT_NEAR(wSecond.y(), second.y(), 1.0);
    }
}

} // namespace
