/*
 * Checks that calls recorded on EmfCanvas and then played draw what the same calls draw straight
 * on a painter, and that EMF pages converted to placeable WMF play like their EMF. A scene is a
 * function run once on each Canvas. played() and blank() render on white A4-sized 96-dpi images,
 * and compareImages scores the pair by ink F1 and colour difference. When QRP_CANVAS_DUMP is set,
 * the compared images are saved with that value as a path prefix.
 */
#include "TestUtil.h"
#include "metafile/Canvas.h"
#include "metafile/EmfToWmf.h"
#include "metafile/MetafilePlayer.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace
{

constexpr int PageW = 794, PageH = 1123;

QImage blank(int w = PageW, int h = PageH)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setDotsPerMeterX(3780); // 96 dpi
    img.setDotsPerMeterY(3780);
    return img;
}

QImage played(const Metafile &mf, int w = PageW, int h = PageH)
{
    QImage img = blank(w, h);
    QPainter p(&img);
    // The metafile is fitted to the whole image rectangle.
    drawMetafile(p, mf, QRectF(0, 0, w, h));
    return img;
}

using Scene = std::function<void(Canvas &)>;

// The same calls on the recording canvas (then played) and straight on a painter.
testutil::ImageScore recordedVsDirect(const Scene &scene, QImage *recordedOut = nullptr)
{
    // The recording canvas has the same page size as the image the direct drawing goes to, so both
    // share one coordinate space.
    EmfCanvas rec(PageW, PageH);
    scene(rec);
    const QImage a = played(rec.finish());
    QImage b = blank();
    {
        QPainter p(&b);
        PainterCanvas direct(p, 96);
        scene(direct);
    }
    if (recordedOut)
        *recordedOut = a;
    if (!qEnvironmentVariableIsEmpty("QRP_CANVAS_DUMP")) {
        a.save(qEnvironmentVariable("QRP_CANVAS_DUMP") + "-recorded.png");
        b.save(qEnvironmentVariable("QRP_CANVAS_DUMP") + "-direct.png");
    }
    // The recorded picture comes first and the direct one second.
    return testutil::compareImages(a, b);
}

CanvasFont font(const QString &face, double pt, bool bold = false, bool italic = false,
                bool underline = false)
{
    CanvasFont f;
    f.face = face;
    f.pointSize = pt;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    // 204 is GDI's Russian charset, matching the Cyrillic strings drawn.
    f.charset = 204;
    return f;
}

void textScene(Canvas &c)
{
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    int y = 20;
    const QStringList faces{"Arial", "Times New Roman", "Courier New", "Tahoma"};
    for (const QString &face : faces)
        for (double pt : {7.0, 9.0, 12.0, 18.0}) {
            // Each face cycles through the styles: 7 pt underlined, 9 pt plain, 12 pt bold, 18 pt
            // italic.
            c.setFont(font(face, pt, pt == 12, pt == 18, pt == 7));
            c.textOut(30, y,
                      QStringLiteral("%1 %2 пт: Съешь же ещё этих мягких булок 1 234,50").arg(face).arg(pt));
            // Lines stack by the current font's text height plus 4 px, so sixteen lines go down
            // the page.
            y += c.textHeight() + 4;
        }
    // Three anchors at x 400 cover each horizontal and vertical alignment once.
    const int aligns[] = {TextAlign::Left | TextAlign::Top, TextAlign::Right | TextAlign::Baseline,
                          TextAlign::Center | TextAlign::Bottom};
    c.setFont(font("Arial", 10));
    for (int i = 0; i < 3; ++i) {
        c.textOut(400, y + 30 * i + 20, QStringLiteral("Выравнивание %1").arg(i), aligns[i]);
    }
    y += 120;
    c.setBrush({QColor(255, 255, 180), CanvasBrushStyle::Solid});
    c.textOut(30, y, QStringLiteral("Непрозрачный фон текста"));
    // The 120 x 14 clip cell is narrower than the string, so the cut-off has to match.
    c.textRect(QRect(300, y, 120, 14), 305, y, QStringLiteral("Обрезано по ячейке таблицы"));
    // One advance for each of the five letters of the string drawn below.
    const QVector<int> dx{20, 20, 20, 20, 20};
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.textOut(500, y, QStringLiteral("Итого"), TextAlign::Left, &dx);
}

void shapeScene(Canvas &c)
{
    int x = 20;
    // Eight brush styles in columns 90 px apart: x runs from 20 to 650, with 80-px shapes.
    const CanvasBrushStyle brushes[] = {CanvasBrushStyle::Solid,      CanvasBrushStyle::Clear,
                                        CanvasBrushStyle::Horizontal, CanvasBrushStyle::Vertical,
                                        CanvasBrushStyle::FDiagonal,  CanvasBrushStyle::BDiagonal,
                                        CanvasBrushStyle::Cross,      CanvasBrushStyle::DiagCross};
    for (CanvasBrushStyle b : brushes) {
        c.setBrush({QColor(40, 90, 160), b});
        c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
        c.rectangle(QRect(x, 20, 80, 60));
        c.ellipse(QRect(x, 100, 80, 60));
        c.roundRect(QRect(x, 180, 80, 60), 20, 20);
        c.fillRect(QRect(x, 260, 80, 30));
        c.frameRect(QRect(x, 300, 80, 30));
        x += 90;
    }
    int y = 360;
    const CanvasPenStyle styles[] = {CanvasPenStyle::Solid, CanvasPenStyle::Dash, CanvasPenStyle::Dot,
                                     CanvasPenStyle::DashDot, CanvasPenStyle::DashDotDot};
    // Five styles times two widths give ten lines, 12 px apart, from y 360 to 468.
    for (CanvasPenStyle s : styles)
        for (int w : {1, 3}) {
            c.setPen({QColor(160, 30, 30), w, s});
            c.moveTo(30, y);
            c.lineTo(700, y);
            y += 12;
        }
    c.setPen({Qt::darkGreen, 2, CanvasPenStyle::Solid});
    c.setBrush({QColor(250, 200, 120), CanvasBrushStyle::Solid});
    // The polygon crosses itself, so both paths have to fill its inner region the same way.
    c.polygon({QPoint(100, 500), QPoint(200, 620), QPoint(20, 560), QPoint(180, 560), QPoint(40, 620)});
    c.polyline({QPoint(250, 500), QPoint(300, 620), QPoint(350, 500), QPoint(400, 620)});
    c.setPen({Qt::black, 5, CanvasPenStyle::InsideFrame});
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.rectangle(QRect(450, 500, 120, 120));

    // A 40 x 30 gradient (red i*6 up to 234, green j*8 up to 232, blue 128), stretched four times.
    QImage img(40, 30, QImage::Format_RGB32);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 30; ++j)
            img.setPixel(i, j, qRgb(i * 6, j * 8, 128));
    c.stretchDraw(QRect(600, 500, 160, 120), img);

    // save and restore scope the clip, so the outline after restore is drawn unclipped on the
    // clip's border.
    c.save();
    c.setClipRect(QRect(50, 680, 200, 100));
    c.setBrush({QColor(120, 160, 60), CanvasBrushStyle::Solid});
    c.ellipse(QRect(0, 640, 320, 200));
    c.restore();
    c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.rectangle(QRect(50, 680, 200, 100));

    // A picture inside the page: a logo recorded on its own canvas.
    EmfCanvas logo(100, 100);
    logo.setPen({QColor(31, 78, 121), 1, CanvasPenStyle::Solid});
    logo.setBrush({QColor(31, 78, 121), CanvasBrushStyle::Solid});
    logo.roundRect(QRect(0, 0, 100, 100), 20, 20);
    logo.setBrush({Qt::white, CanvasBrushStyle::Solid});
    logo.polygon({QPoint(10, 85), QPoint(40, 30), QPoint(60, 60), QPoint(75, 45), QPoint(92, 85)});
    // The 100 x 100 logo is drawn at twice its size at (400, 680).
    c.stretchDraw(QRect(400, 680, 200, 200), logo.finish());
}

} // namespace

TEST(CanvasPlayback, RecordedTextPlaysLikeDirectDrawing)
{
    const testutil::ImageScore s = recordedVsDirect(textScene);
    RecordProperty("inkF1", std::to_string(s.inkF1));
    EXPECT_GE(s.inkF1, 0.99) << "colour " << s.colour;
    EXPECT_LE(s.colour, 0.02);
}

TEST(CanvasPlayback, RecordedShapesPlayLikeDirectDrawing)
{
    QImage rec;
    const testutil::ImageScore s = recordedVsDirect(shapeScene, &rec);
    RecordProperty("inkF1", std::to_string(s.inkF1));
    EXPECT_GE(s.inkF1, 0.99) << "colour " << s.colour;
    EXPECT_LE(s.colour, 0.02);
    // The embedded picture arrived: its navy tile is there.
    EXPECT_EQ(QColor(rec.pixel(410, 760)), QColor(31, 78, 121));
}

// Every page of the GDI set survives conversion and plays like its EMF.
TEST(EmfToWmfPlayback, GdiPagesPlayLikeTheirEmf)
{
    const QString dir = testutil::sharedData("gdi/emf");
    // The test is skipped when the shared GDI set is absent.
    SKIP_WITHOUT_SHARED(dir);
    const QStringList names = QDir(dir).entryList({"*.emf"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const Metafile emf = Metafile::fromBytes(testutil::readFile(dir + "/" + name));
        // Round trip: convert to placeable WMF bytes, then parse them again.
        const Metafile wmf = Metafile::fromBytes(emfToPlaceableWmf(emf));
        const QImage b = played(wmf);
        const QImage a = played(emf);
        if (!qEnvironmentVariableIsEmpty("QRP_CANVAS_DUMP")) {
            a.save(qEnvironmentVariable("QRP_CANVAS_DUMP") + name + "-emf.png");
            b.save(qEnvironmentVariable("QRP_CANVAS_DUMP") + name + "-wmf.png");
        }
        const testutil::ImageScore s = testutil::compareImages(b, a);
        RecordProperty(name.toStdString(), std::to_string(s.inkF1));
        // Where our EMF playback and GDI disagree, GDI's own picture of the page decides.
        double best = s.inkF1;
        // The GDI picture has the page's name with .emf replaced by .png.
        const QImage ref(testutil::sharedData("gdi/ref/" + QString(name).replace(".emf", ".png")));
        if (!ref.isNull()) {
            const double g = testutil::compareImages(b, ref).inkF1;
            RecordProperty(name.toStdString() + "-vs-gdi", std::to_string(g));
            // The WMF passes if it matches either our EMF playback or GDI's picture at 0.95 or
            // above.
            best = std::max(best, g);
        }
        EXPECT_GE(best, 0.95) << "against our EMF playback " << s.inkF1 << ", colour " << s.colour;
    }
}
