/*
 * Tests pixelLineRuns, which turns horizontal and vertical segments into device-pixel rectangles,
 * against Qt's own one-pixel cosmetic stroke. runsFilled paints the returned rectangles black on a
 * white 60 x 50 image, qtStroke strokes the same path with a flat-capped, mitred cosmetic pen, and
 * the two images must match pixel for pixel; differences lists every pixel that does not. Fixed
 * cases cover corners, ends, transforms and clips, and a seeded random run covers many more. The
 * last test goes through PainterDevice with solid, dashed and XOR pens.
 */
#include "devices/PainterDevice.h"
#include "devices/PixelLines.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <random>

namespace
{
const QSize kDevice(60, 50);

QImage white()
{
    QImage img(kDevice, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// What Qt's stroker draws for a GDI one-pixel pen: cosmetic, flat ends, no antialiasing.
QImage qtStroke(const QPainterPath &path, const QTransform &t, const QRect &clip)
{
    QImage img = white();
    QPainter p(&img);
    // A default QRect() is null, so cases that give {} for the clip draw unclipped.
    if (!clip.isNull())
        p.setClipRect(clip);
    p.setWorldTransform(t);
    QPen pen(Qt::black);
    pen.setWidthF(1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawPath(path);
    return img;
}

// The runs filled; false when the path is left to Qt.
bool runsFilled(const QPainterPath &path, const QTransform &t, const QRect &clip, QImage *out)
{
    QVector<QRect> runs;
    // pixelLineRuns gets only the device bounds; the case's clip is applied afterwards by the
    // painter, as in qtStroke, so both images are clipped the same way.
    if (!pixelLineRuns(path, t, QRect(QPoint(0, 0), kDevice), &runs))
        return false;
    *out = white();
    QPainter p(out);
    if (!clip.isNull())
        p.setClipRect(clip);
    for (const QRect &r : runs)
        p.fillRect(r, Qt::black);
    return true;
}

QPainterPath polyline(std::initializer_list<QPointF> pts, bool close = false)
{
    QPainterPath p;
    for (const QPointF &pt : pts) {
        // The first point opens the subpath with moveTo, so a list of n points gives n - 1
        // segments.
        if (p.elementCount() == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    if (close)
        p.closeSubpath();
    return p;
}

QString differences(const QImage &a, const QImage &b)
{
    QString s;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                s += QStringLiteral(" (%1,%2)").arg(x).arg(y);
    return s;
}
} // namespace

// The corners and ends where Qt adds or drops a pixel: each figure comes out exactly as Qt
// strokes it.
TEST(PixelLines, SameAsQtStroker)
{
    QPainterPath twoFigures = polyline({{3, 3}, {20, 3}, {20, 9}});
    // addPath starts a second subpath at 20,9, so the two figures share a point without being
    // joined by a corner.
    twoFigures.addPath(polyline({{20, 9}, {3, 9}}));
    QPainterPath box;
    box.addRect(QRectF(2.5, 2.5, 30, 20));
    const struct {
        const char *name;
        QPainterPath path;
        QTransform t;
        QRect clip;
    } cases[] = {
        {"whole-pixel frame", polyline({{2, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 2}}), {}, {}},
        {"half-pixel frame", box, {}, {}},
        {"frame out of the device", polyline({{-4.7, 34.5}, {42, 34.5}, {42, 44}, {-4.7, 44}}, true), {}, {}},
        {"frame past the right edge",
         polyline({{35.8, 17.5}, {64.5, 17.5}, {64.5, 19.9}, {35.8, 19.9}}, true),
         {},
         {}},
        {"turning back on itself", polyline({{1, -0.33}, {1, -7}, {1, -0.33}}), {}, {}},
        {"right to left, bottom to top", polyline({{40, 30}, {5, 30}, {5, 4}}), {}, {}},
        {"fractional corner", polyline({{1.5, 2.833}, {9, 2.833}, {9, 8.9}}), {}, {}},
        {"one pixel long", polyline({{10, 10}, {10.9, 10}, {10.9, 11.2}}), {}, {}},
        {"two figures", twoFigures, {}, {}},
        {"translated and scaled", box, QTransform(2, 0, 0, 1.5, 5.66, 19.33), {}},
        {"mirrored", box, QTransform(-1, 0, 0, -1, 50, 40), {}},
        {"clipped", box, {}, QRect(5, 7, 20, 10)},
        {"far away", polyline({{-1e9, 5}, {1e9, 5}, {1e9, 1e9}}), {}, {}},
    };
    for (const auto &c : cases) {
        QImage ours;
        ASSERT_TRUE(runsFilled(c.path, c.t, c.clip, &ours)) << c.name;
        // QImage equality compares every pixel; on a mismatch the message lists the coordinates
        // that differ.
        const QImage qt = qtStroke(c.path, c.t, c.clip);
        EXPECT_TRUE(ours == qt) << c.name << ":" << differences(ours, qt).toStdString();
    }
}

// Slanted segments and curves are left to Qt.
TEST(PixelLines, OnlyStraightAxisSegments)
{
    QVector<QRect> runs;
    QPainterPath curve(QPointF(1, 1));
    curve.cubicTo(5, 1, 5, 5, 1, 5);
    const QRect device(QPoint(0, 0), kDevice);
    EXPECT_FALSE(pixelLineRuns(polyline({{1, 1}, {10, 2}}), {}, device, &runs));
    EXPECT_FALSE(pixelLineRuns(curve, {}, device, &runs));
    EXPECT_FALSE(pixelLineRuns(polyline({{1, 1}, {10, 1}}), QTransform().rotate(30), device, &runs));
    // A last matrix element of 2 makes QTransform class this as projective, and the call returns
    // false for it even though it only scales.
    EXPECT_FALSE(
        pixelLineRuns(polyline({{1, 1}, {10, 1}}), QTransform(1, 0, 0, 0, 1, 0, 0, 0, 2), device, &runs));
    // A quarter turn maps the horizontal segment onto a vertical one, which is still accepted.
    EXPECT_TRUE(pixelLineRuns(polyline({{1, 1}, {10, 1}}), QTransform().rotate(90), device, &runs));
}

// Many figures of horizontal and vertical lines at whole, half, 1/64, 1/3 and odd
// positions, in and out of the device, under translations and scales, some clipped.
TEST(PixelLines, RandomFiguresSameAsQtStroker)
{
    // A fixed seed makes the 6000 figures the same on every run, so a failing iteration number can
    // be replayed.
    std::mt19937 rng(33);
    // coord picks one of six kinds of value: whole, half, 1/64, 1/3, far (-1000 to 999) or
    // thousandths; the near kinds span -10 to lim + 10, e.g. for lim 60 case 2 gives (0..5119 -
    // 640) / 64 = -10 to 69.98.
    auto coord = [&](int lim) -> double {
        switch (rng() % 6) {
        case 0:
            return double(int(rng() % (lim + 20)) - 10);
        case 1:
            return double(int(rng() % (lim + 20)) - 10) + 0.5;
        case 2:
            return (int(rng() % ((lim + 20) * 64)) - 640) / 64.0;
        case 3:
            return (int(rng() % ((lim + 20) * 3)) - 30) / 3.0;
        case 4:
            return double(int(rng() % 2000)) - 1000;
        default:
            return (int(rng() % ((lim + 20) * 1000)) - 10000) / 1000.0;
        }
    };
    int compared = 0;
    for (int iter = 0; iter < 6000; ++iter) {
        QPainterPath path;
        const int figures = 1 + rng() % 2;
        for (int s = 0; s < figures; ++s) {
            double x = coord(kDevice.width()), y = coord(kDevice.height());
            if (rng() % 4 == 0) {
                path.addRect(QRectF(QPointF(x, y), QPointF(coord(kDevice.width()), coord(kDevice.height()))));
                continue;
            }
            path.moveTo(x, y);
            const int segments = 1 + rng() % 4;
            // Each segment changes only x or only y, so every segment is axis-aligned; one time in
            // five the chosen coordinate stays put, giving a zero-length segment.
            for (int k = 0; k < segments; ++k) {
                if (rng() % 2)
                    x = rng() % 5 == 0 ? x : coord(kDevice.width());
                else
                    y = rng() % 5 == 0 ? y : coord(kDevice.height());
                path.lineTo(x, y);
            }
            if (rng() % 4 == 0)
                path.closeSubpath();
        }
        QTransform t;
        if (rng() % 3 == 0)
            t.translate(coord(20), coord(20));
        if (rng() % 5 == 0)
            t.scale(0.5 + (rng() % 5) / 2.0, 0.5 + (rng() % 5) / 2.0);
        const QRect clip = rng() % 4 == 0 ? QRect(5, 7, 30, 25) : QRect();
        QImage ours;
        // Figures that pixelLineRuns refuses are skipped; only accepted ones are counted.
        if (!runsFilled(path, t, clip, &ours))
            continue;
        ++compared;
        const QImage qt = qtStroke(path, t, clip);
        ASSERT_TRUE(ours == qt) << "figure " << iter << ":" << differences(ours, qt).toStdString();
    }
    // More than 5000 of the 6000 figures must have been compared, so the test cannot pass by
    // having most figures refused.
    EXPECT_GT(compared, 5000);
}

// Through the device: a one-pixel pen on an image, solid, dashed or XOR, gives Qt's picture.
TEST(PixelLines, PainterDeviceStrokesAsQt)
{
    QPainterPath box;
    box.addRect(QRectF(3.5, 4.25, 40, 30));
    // An open horizontal line below the rectangle adds a figure with free ends to the closed one.
    box.moveTo(10, 40);
    box.lineTo(50, 40);
    for (const bool dashed : {false, true})
        for (const int rop : {int(R2_COPYPEN), int(R2_XORPEN)}) {
            DevicePen pen;
            pen.cap = Qt::FlatCap;
            pen.join = Qt::MiterJoin;
            if (dashed) {
                pen.style = Qt::CustomDashLine;
                pen.dashes = {3, 3};
            }
            QImage ours = white();
            {
                QPainter p(&ours);
                // Both painters get the same translation, so the device's output is compared under
                // the same world transform.
                p.translate(1, 2);
                PainterDevice device(p);
                device.strokePath(box, pen, rop);
            }
            QImage qt = white();
            {
                QPainter p(&qt);
                p.translate(1, 2);
                QPen q(Qt::black);
                q.setWidthF(1);
                q.setCosmetic(true);
                q.setCapStyle(Qt::FlatCap);
                q.setJoinStyle(Qt::MiterJoin);
                if (dashed)
                    q.setDashPattern({3, 3});
                p.setPen(q);
                // R2_XORPEN is matched by Qt's source-XOR-destination raster operation.
                if (rop == R2_XORPEN)
                    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.drawPath(box);
            }
            EXPECT_TRUE(ours == qt) << "dashed " << dashed << " rop " << rop << ":"
                                    << differences(ours, qt).toStdString();
        }
}
