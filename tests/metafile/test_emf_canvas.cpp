/*
 * Tests for EmfCanvas, the EMF writer. Each test draws through the canvas, calls finishBytes,
 * splits the result into records with walkEmf, and runs it through checkWellFormed, which checks
 * the header's size and record count, the object-slot rules and the end record. Some tests then
 * read single records at fixed byte offsets to check coordinates, fonts, strings, advances and
 * bitmaps. Two tests stress the writer: one with seeded random call sequences, and one that embeds
 * the real EMF pages from the shared test data.
 */
#include "EmfWalk.h"
#include "TestUtil.h"
#include "metafile/Canvas.h"
#include "read/EmfRecords.h"
#include "write/CanvasText.h"

#include <QDir>

#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

using enum emf::RecordType;

namespace
{

// Reads a little-endian field at a byte offset from the start of the file, where the header record
// begins.
quint32 headerU32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
qint32 headerI32(const QByteArray &b, int at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

// Checks what every EMF we write must satisfy; returns the records.
QVector<EmfRecordView> checkWellFormed(const QByteArray &b)
{
    // walkEmf reports through ok whether the bytes split cleanly into records; Metafile::fromBytes
    // must also load the same bytes without throwing.
    bool ok = false;
    const QVector<EmfRecordView> recs = walkEmf(b, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NO_THROW(Metafile::fromBytes(b));
    // Offset 48 of the header must equal the total byte length, and offset 52 the number of
    // records, header and end record included.
    EXPECT_EQ(headerU32(b, 48), quint32(b.size()));
    EXPECT_EQ(headerU32(b, 52), quint32(recs.size()));
    // Objects: created in a free slot, selected and deleted only while they exist, all deleted at the end.
    QSet<quint32> live;
    // The highest handle ever created, compared below with the handle count in the header.
    quint32 maxIndex = 0;
    QSet<quint32> selected;
    for (const EmfRecordView &r : recs) {
        switch (r.type) {
        // Each of these record types is treated as creating an object whose handle is the u32 at
        // offset 8.
        case 38:
        case 39:
        case 82:
        case 93:
        case 94:
        case 95:
        case 49:
        case 99:
        case 122: {
            const quint32 h = r.u32(8);
            EXPECT_FALSE(live.contains(h)) << "slot " << h << " reused while in use";
            EXPECT_NE(h, 0u);
            // The lowest free index.
            quint32 lowest = 1;
            while (live.contains(lowest))
                ++lowest;
            // Handles must be reused lowest first. For example, with 1 and 3 live, the next object
            // created must take 2.
            EXPECT_EQ(h, lowest);
            live.insert(h);
            maxIndex = std::max(maxIndex, h);
            break;
        }
        case 37: {
            const quint32 h = r.u32(8);
            // Handles with the top bit set are not looked up in the table; every other handle must
            // be live when selected.
            if (!(h & 0x80000000)) {
                EXPECT_TRUE(live.contains(h)) << "select of a missing object " << h;
            }
            break;
        }
        case 40: {
            const quint32 h = r.u32(8);
            // QSet::remove returns false when the handle is not present, so a double delete or a
            // delete of a never-created handle fails here.
            EXPECT_TRUE(live.remove(h)) << "delete of a missing object " << h;
            break;
        }
        default:
            break;
        }
    }
    EXPECT_TRUE(live.isEmpty()) << live.size() << " objects left undeleted";
    // The 16-bit count at offset 56 includes slot 0. The empty-page test reads 1 there, so a page
    // that used handles up to 3 needs at least 4.
    EXPECT_GT(quint32(qFromLittleEndian<quint16>(b.constData() + 56)), maxIndex);
    const EmfRecordView &eof = recs.last();
    // The file must end with a 20-byte end record whose last field repeats its own size.
    EXPECT_EQ(eof.type, EMR_EOF);
    EXPECT_EQ(eof.size, 20u);
    EXPECT_EQ(eof.u32(8), 0u);        // nPalEntries
    EXPECT_EQ(eof.u32(16), eof.size); // nSizeLast
    return recs;
}

} // namespace

TEST(EmfCanvas, HeaderDescribesPageReferenceAndInk)
{
    // Page size in pixels. The reference device is 1920 x 1080 pixels over 508 x 286 mm.
    EmfCanvas c(794, 1123);
    c.rectangle(QRect(QPoint(10, 20), QPoint(109, 59)));
    c.moveTo(5, 300);
    c.lineTo(400, 300);
    const QByteArray b = c.finishBytes();
    checkWellFormed(b);
    const Metafile m = Metafile::fromBytes(b);
    EXPECT_EQ(m.width(), 794);
    EXPECT_EQ(m.height(), 1123);
    EXPECT_EQ(m.frame().topLeft(), QPoint(0, 0));
    EXPECT_EQ(m.referencePixels(), QSize(1920, 1080));
    EXPECT_EQ(m.referenceMillimeters(), QSize(508, 286));
    // Frame in 0.01 mm: 794 px at 1920 px per 508 mm.
    EXPECT_EQ(m.frame().right(), 21008);
    // 1123 × 28600 / 1080 = 29738.7, which rounds to 29739. The width works the same way: 794 ×
    // 50800 / 1920 = 21007.9, which gives 21008.
    EXPECT_EQ(m.frame().bottom(), 29739);
    // The bounds are the union of what was drawn: the rectangle gives the top at 20, and the line
    // gives left 5, right 400 and bottom 300.
    EXPECT_EQ(m.bounds(), QRect(QPoint(5, 20), QPoint(400, 300)));
    EXPECT_EQ(headerI32(b, 100), 508000); // szlMicrometers
    EXPECT_EQ(headerI32(b, 104), 286000);
}

TEST(EmfCanvas, EmptyPageHasEmptyBounds)
{
    EmfCanvas c(100, 50);
    const QByteArray b = c.finishBytes();
    const auto recs = checkWellFormed(b);
    EXPECT_EQ(recs.size(), 2);
    // A page with no drawing has 2 records, and its bounds' right and bottom fields (offsets 16
    // and 20) read -1.
    EXPECT_EQ(headerI32(b, 16), -1);
    EXPECT_EQ(headerI32(b, 20), -1);
    EXPECT_EQ(headerU32(b, 56) & 0xFFFF, 1u); // only the metafile's own slot
}

TEST(EmfCanvas, ObjectsTakeTheLowestFreeSlotAndAreDeletedWhenReplaced)
{
    EmfCanvas c(200, 200);
    c.setPen({Qt::red, 1, CanvasPenStyle::Solid});
    c.rectangle(QRect(0, 0, 10, 10)); // pen 1, brush 2
    c.setPen({Qt::blue, 2, CanvasPenStyle::Solid});
    c.rectangle(QRect(0, 0, 10, 10)); // pen 3 (1 still selected), then 1 deleted
    c.setPen({Qt::green, 1, CanvasPenStyle::Dot});
    c.lineTo(50, 50); // pen 1 again
    const auto recs = checkWellFormed(c.finishBytes());
    // Pen and brush creations are collected in order, so the list shows which slot each new object
    // took.
    QVector<quint32> created;
    for (const auto &r : recs)
        if (r.type == EMR_CREATEPEN || r.type == EMR_CREATEBRUSHINDIRECT)
            created.append(r.u32(8));
    // The last 1 shows that the slot freed when the first red pen was deleted is reused for the
    // green pen.
    EXPECT_EQ(created, (QVector<quint32>{1, 2, 3, 1}));
}

TEST(EmfCanvas, TextRecordCarriesStringAdvancesAndAlignment)
{
    EmfCanvas c(500, 200);
    CanvasFont f;
    f.face = "Times New Roman";
    f.pointSize = 12;
    f.bold = true;
    f.charset = 204;
    c.setFont(f);
    // A Clear brush style is expected to appear as background mode 1 in the records checked below.
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    const QString s = QStringLiteral("Итого: 1 234,50");
    c.textOut(300, 40, s, TextAlign::Right | TextAlign::Baseline);
    const QVector<int> given{10, 20, 30};
    c.textOut(10, 100, "abc", TextAlign::Left, &given);
    const auto recs = checkWellFormed(c.finishBytes());
    QVector<EmfRecordView> texts;
    bool sawRussianFont = false, sawTransparent = false;
    quint32 align = 0;
    for (const auto &r : recs) {
        if (r.type == EMR_EXTTEXTOUTW)
            texts.append(r);
        if (r.type == EMR_EXTCREATEFONTINDIRECTW) {
            // The font record's logical font starts at offset 12, after the record header and the
            // handle; its height and weight are at 12 and 28.
            EXPECT_EQ(r.i32(12), -16); // 12 pt at 96 dpi
            EXPECT_EQ(r.i32(28), 700);
            // The charset byte is 23 bytes into the logical font and the face name 28 bytes in,
            // stored as UTF-16.
            sawRussianFont = quint8(r.data[12 + 23]) == 204;
            EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(r.data.constData() + 12 + 28)),
                      QStringLiteral("Times New Roman"));
        }
        if (r.type == EMR_SETBKMODE)
            sawTransparent = r.u32(8) == 1;
        // Only the first alignment record counts, so the later left-aligned text cannot overwrite
        // the value under test.
        if (r.type == EMR_SETTEXTALIGN && !align)
            align = r.u32(8);
    }
    EXPECT_TRUE(sawRussianFont);
    EXPECT_TRUE(sawTransparent);
    EXPECT_EQ(align, quint32(TextAlign::Right | TextAlign::Baseline));
    ASSERT_EQ(texts.size(), 2);
    // In the text record, the reference point is at 36 and 40, the character count at 44, and the
    // offsets of the string and of the advance array at 48 and 72.
    const EmfRecordView &t = texts[0];
    EXPECT_EQ(t.i32(36), 300);
    EXPECT_EQ(t.i32(40), 40);
    ASSERT_EQ(t.u32(44), quint32(s.size()));
    const quint32 offString = t.u32(48), offDx = t.u32(72);
    EXPECT_EQ(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(t.data.constData() + offString), s.size()), s);
    // Without given advances, the canvas is expected to write the advances that CanvasTextMetrics
    // computes for the same font at 96 dpi.
    const QVector<int> expected = CanvasTextMetrics(f, 96).advances(s);
    int sum = 0;
    for (int i = 0; i < s.size(); ++i) {
        EXPECT_EQ(t.i32(int(offDx) + 4 * i), expected[i]);
        sum += expected[i];
    }
    // The record's bounds end at the reference point of right-aligned text.
    EXPECT_EQ(t.i32(16), 300 - 1);
    // The left of the bounds is the reference x minus the sum of all advances, because
    // right-aligned text ends at x.
    EXPECT_EQ(t.i32(8), 300 - sum);
    // The second text passed its own advances, and they must appear in the record unchanged.
    const EmfRecordView &t2 = texts[1];
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t2.i32(int(t2.u32(72)) + 4 * i), given[i]);
}

TEST(EmfCanvas, ImageBecomesBottomUp24BitStretchDib)
{
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(10, 20, 30));
    EmfCanvas c(100, 100);
    c.stretchDraw(QRect(10, 10, 40, 20), img);
    const auto recs = checkWellFormed(c.finishBytes());
    // The records are the header, one stretch-bitmap record and the end record.
    ASSERT_EQ(recs.size(), 3);
    const EmfRecordView &r = recs[1];
    ASSERT_EQ(r.type, EMR_STRETCHDIBITS);
    EXPECT_EQ(r.i32(24), 10);
    EXPECT_EQ(r.i32(28), 10);
    EXPECT_EQ(r.i32(72), 40);
    EXPECT_EQ(r.i32(76), 20);
    // The destination rectangle is at 24 to 28 and its size at 72 and 76. The bitmap header starts
    // at 80, so its bit count is at 80 + 14.
    EXPECT_EQ(r.u16(80 + 14), 24);
    // The offset of the pixel bytes inside the record. Two pixels of 3 bytes make 6, padded to 8,
    // so the second stored row starts at bits + 8.
    const int bits = int(r.u32(56));
    // Bottom row first, BGR.
    const QByteArray row0 = r.data.mid(bits, 6), row1 = r.data.mid(bits + 8, 6);
    // The stored first row is the image's bottom row: blue (0,1) as ff 00 00 and (1,1) =
    // (10,20,30) as 1e 14 0a, both in blue-green-red order.
    EXPECT_EQ(row0, QByteArray::fromHex("ff00001e140a"));
    EXPECT_EQ(row1, QByteArray::fromHex("0000ff00ff00"));
}

TEST(EmfCanvas, SaveRestoreKeepsObjectsAliveUntilNoStateNeedsThem)
{
    EmfCanvas c(300, 300);
    c.setPen({Qt::red, 1, CanvasPenStyle::Solid});
    c.rectangle(QRect(0, 0, 10, 10));
    c.save();
    c.setPen({Qt::blue, 1, CanvasPenStyle::Solid});
    c.rectangle(QRect(0, 0, 20, 20)); // the red pen must survive: the saved state selects it
    c.save();
    c.setClipRect(QRect(5, 5, 50, 50));
    c.setBrush({Qt::yellow, CanvasBrushStyle::Cross});
    c.ellipse(QRect(0, 0, 100, 100));
    c.restore();
    c.restore();
    c.rectangle(QRect(1, 1, 30, 30));
    c.save(); // left open: finish restores
    c.lineTo(3, 3);
    const auto recs = checkWellFormed(c.finishBytes());
    int saves = 0, restores = 0;
    for (const auto &r : recs)
        saves += r.type == EMR_SAVEDC, restores += r.type == EMR_RESTOREDC;
    // Balance alone is checked here. The slot checks in checkWellFormed catch a pen deleted while
    // a saved state still selects it, because the restore would then select a missing object.
    EXPECT_EQ(saves, restores);
}

// Random call sequences: whatever a report draws, the EMF stays readable and its counts true.
TEST(EmfCanvas, RandomCallSequencesGiveWellFormedEmf)
{
    // The empty face, the 300-character string and the surrogate pair cover edge cases in font and
    // string encoding.
    const QStringList faces{"Arial", "Times New Roman", "Courier New", "Tahoma", ""};
    const QStringList texts{
        "", "Стр. 1 из 5", "1 234,50", "x", QString(300, QChar(u'Ж')), QStringLiteral("a\U0001F600b")};
    // Seeding 1 to 60 keeps each sequence repeatable, and the trace below reports the failing
    // seed.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        QRandomGenerator rng(seed);
        auto rnd = [&](int lo, int hi) { return lo + int(rng.bounded(quint32(hi - lo + 1))); };
        // Half the time x is divided by 100, so both very wide and near-origin coordinates occur.
        auto pt = [&] { return QPoint(rnd(-50000, 50000) / (rnd(0, 1) ? 1 : 100), rnd(-2000, 2000)); };
        // Sizes from -20 give inverted and empty rectangles.
        auto rect = [&] { return QRect(pt(), QSize(rnd(-20, 300), rnd(-20, 300))); };
        EmfCanvas c(rnd(0, 2000), rnd(0, 3000));
        const int calls = rnd(0, 120);
        for (int i = 0; i < calls; ++i) {
            switch (rnd(0, 19)) {
            case 0: {
                CanvasFont f;
                f.face = faces[rnd(0, int(faces.size()) - 1)];
                f.pointSize = rnd(0, 80) / 2.0;
                f.bold = rnd(0, 1), f.italic = rnd(0, 1), f.underline = rnd(0, 1), f.strikeOut = rnd(0, 1);
                f.color = QColor::fromRgb(rng.generate());
                f.charset = rnd(0, 1) ? 204 : 0;
                c.setFont(f);
                break;
            }
            case 1:
                // Pen widths from -1 and every style value from 0 to 6 are tried.
                c.setPen({QColor::fromRgb(rng.generate()), rnd(-1, 6), CanvasPenStyle(rnd(0, 6))});
                break;
            case 2:
                c.setBrush({QColor::fromRgb(rng.generate()), CanvasBrushStyle(rnd(0, 7))});
                break;
            case 3: {
                QVector<int> dx;
                for (int k = rnd(0, 4); k > 0; --k)
                    dx.append(rnd(-5, 40));
                const QPoint p = pt();
                c.textOut(p.x(), p.y(), texts[rnd(0, int(texts.size()) - 1)], rnd(0, 31),
                          rnd(0, 1) ? &dx : nullptr);
                break;
            }
            case 4: {
                const QPoint p = pt();
                c.textRect(rect(), p.x(), p.y(), texts[rnd(0, int(texts.size()) - 1)], rnd(0, 31));
                break;
            }
            case 5:
                c.rectangle(rect());
                break;
            case 6:
                c.ellipse(rect());
                break;
            case 7:
                c.roundRect(rect(), rnd(0, 30), rnd(0, 30));
                break;
            case 8:
            case 9: {
                QVector<QPoint> pts;
                for (int k = rnd(0, 8); k > 0; --k)
                    pts.append(pt());
                if (rnd(0, 1))
                    c.polygon(pts);
                else
                    c.polyline(pts);
                break;
            }
            case 10: {
                const QPoint p = pt();
                c.moveTo(p.x(), p.y());
                break;
            }
            case 11: {
                const QPoint p = pt();
                c.lineTo(p.x(), p.y());
                break;
            }
            case 12:
                c.fillRect(rect());
                break;
            case 13:
                c.frameRect(rect());
                break;
            case 14: {
                QImage img(rnd(1, 5), rnd(1, 5), QImage::Format_ARGB32);
                img.fill(QColor::fromRgba(rng.generate()));
                c.stretchDraw(rect(), img);
                break;
            }
            case 15:
                c.setClipRect(rect());
                break;
            case 16:
                c.clearClip();
                break;
            case 17:
                c.save();
                break;
            case 18:
                c.restore();
                break;
            // Another canvas's finished metafile is drawn as a picture, so the playback of nested
            // objects is exercised as well.
            case 19: {
                EmfCanvas inner(rnd(1, 300), rnd(1, 300));
                inner.setPen({Qt::red, 3, CanvasPenStyle::Solid});
                inner.ellipse(QRect(0, 0, 50, 50));
                inner.textOut(2, 2, "logo");
                c.stretchDraw(rect(), inner.finish());
                break;
            }
            }
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        checkWellFormed(c.finishBytes());
        // Stops at the first failing seed so one fault does not repeat sixty times.
        if (HasFailure())
            return;
    }
}

// Real pages placed inside a page: their objects are renumbered into ours, and
// pages that change the mapping go in as pictures; either way the result is sound.
TEST(EmfCanvas, EmbeddedGdiPagesKeepTheObjectTableConsistent)
{
    // Skips the test when the shared data directory is absent.
    const QString dir = testutil::sharedData("gdi/emf");
    SKIP_WITHOUT_SHARED(dir);
    for (const QString &name : QDir(dir).entryList({"*.emf"}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        EmfCanvas c(794, 1123);
        c.setPen({Qt::red, 2, CanvasPenStyle::Solid});
        c.rectangle(QRect(0, 0, 50, 50)); // our objects are in slots 1 and 2 while the picture plays
        c.stretchDraw(QRect(100, 100, 397, 562), Metafile::fromBytes(testutil::readFile(dir + "/" + name)));
        c.setPen({Qt::blue, 1, CanvasPenStyle::Solid});
        c.lineTo(700, 700);
        // The pen set after the picture must still get a valid slot after the embedded page's
        // objects have been renumbered and deleted.
        checkWellFormed(c.finishBytes());
    }
}
