// Qt's raster engine reserves clip rows x clip rectangles spans for a clip region, in an
// int, and writes through the pointer whatever the allocation gave: a region of whole
// pixels from a self-crossing clip path, drawn large, took the program down. The device
// hands such a region over in slices; what is drawn stays exactly inside the region.
#include "devices/PainterDevice.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <functional>

namespace
{

// One pixel in two, shifted by one on every row: every row is a band of its own, so the
// rectangles are many (1,500,000) and their rows x rectangles far beyond an int.
QRegion checkerboard(int width, int height)
{
    QVector<QRect> rects;
    rects.reserve(qsizetype(width / 2) * height);
    for (int y = 0; y < height; ++y)
        for (int x = y % 2; x < width; x += 2)
            rects.append(QRect(x, y, 1, 1));
    QRegion r;
    r.setRects(rects.constData(), int(rects.size()));
    return r;
}

// Every kind of drawing the player hands a device, over most of a 2000 x 1500 area.
void drawEverything(PainterDevice &d)
{
    QPainterPath triangle;
    triangle.addPolygon(QPolygonF({QPointF(50, 60), QPointF(1900, 200), QPointF(700, 1450)}));
    DeviceBrush solid;
    solid.color = QColor(200, 30, 30);
    d.fillPath(triangle, solid, R2_COPYPEN);
    DeviceBrush hatch;
    hatch.kind = DeviceBrush::Hatch;
    hatch.color = QColor(0, 90, 0);
    hatch.hatch = 5;
    QPainterPath band;
    band.addRect(QRectF(0, 1000, 2000, 120));
    d.fillPath(band, hatch, R2_COPYPEN);

    QPainterPath line;
    line.moveTo(10, 1400);
    line.lineTo(1990, 20);
    line.lineTo(1990, 1490);
    DevicePen thick;
    thick.color = QColor(20, 20, 220);
    thick.width = 9;
    d.strokePath(line, thick, R2_COPYPEN);
    DevicePen dashed;
    dashed.style = Qt::CustomDashLine;
    dashed.dashes = {4, 2};
    dashed.width = 3;
    dashed.gapColor = QColor(250, 200, 0);
    QPainterPath across;
    across.moveTo(0, 750);
    across.lineTo(2000, 760);
    d.strokePath(across, dashed, R2_COPYPEN);

    QImage picture(50, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            picture.setPixel(x, y, qRgb(x * 5, y * 6, 128));
    d.drawImage(picture, picture.rect(), QTransform(14, 0, 0, 12.5, 600, 300), ImageOp::Copy, false);

    QPainterPath inverted;
    inverted.addRect(QRectF(1200, 900, 500, 400));
    d.invertPath(inverted);

    DeviceText t;
    t.text = QStringLiteral("Slices Ж");
    t.font = QFont(QStringLiteral("Liberation Sans"));
    t.font.setPixelSize(90);
    t.emHeight = 90;
    t.ascent = 80;
    t.descent = 20;
    for (int i = 0; i < t.text.size(); ++i) {
        t.positions.append(QPointF(60.0 * i, 0));
        t.advances.append(60);
    }
    t.width = 60.0 * t.text.size();
    t.underline = true;
    t.toOutput = QTransform::fromTranslate(150, 1300);
    d.drawText(t);
}

} // namespace

// Each drawing, clipped by the checkerboard, equals the same drawing unclipped shown
// through it: whole, as a tile of the window (the painter moved), and under a painter
// that has a clip of its own (a widget's exposed area).
TEST(ClipSlices, EveryDrawingKeepsToARegionQtCannotTakeWhole)
{
    const QRegion region = checkerboard(2000, 1500);
    ASSERT_GT(double(region.rectCount()) * 1500, double(INT_MAX));
    struct Case {
        const char *name;
        QSize image;
        QPoint offset; // output point at the image's top-left corner
        QRect ownClip; // the painter's own clip (image pixels); empty = none
    };
    const Case cases[] = {
        {"whole", QSize(2000, 1500), QPoint(0, 0), QRect()},
        {"a tile", QSize(1024, 1024), QPoint(900, 300), QRect()},
        {"own clip", QSize(2000, 1500), QPoint(0, 0), QRect(100, 80, 1500, 1200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](bool clipped) {
            QImage img(c.image, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.translate(-c.offset);
            if (!c.ownClip.isEmpty())
                p.setClipRect(QRectF(c.ownClip.translated(c.offset)));
            PainterDevice d(p);
            if (clipped)
                d.setClip(GdiClip::fromRegion(region));
            drawEverything(d);
            return img;
        };
        const QImage plain = draw(false), through = draw(true);
        qint64 wrong = 0, shown = 0;
        for (int y = 0; y < c.image.height(); ++y)
            for (int x = 0; x < c.image.width(); ++x) {
                const QPoint out = QPoint(x, y) + c.offset;
                const bool inside = (out.x() + out.y()) % 2 == 0 && out.x() < 2000 && out.y() < 1500;
                const QRgb want = inside ? plain.pixel(x, y) : qRgb(255, 255, 255);
                wrong += through.pixel(x, y) != want;
                shown += inside && want != qRgb(255, 255, 255);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(shown, c.image.width() * c.image.height() / 10) << "the drawing missed the area";
    }
}
