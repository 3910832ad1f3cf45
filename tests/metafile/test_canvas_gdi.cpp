// Pages written by the recording canvas, checked against the picture a real GDI
// (Wine's gdi32) made of the same EMF. The GDI pictures are kept in
// tests/data/canvas-gdi/ beside their pages; they are made by hand:
//   QRP_CANVAS_GDI_WRITE=DIR test_metafile --gtest_filter='CanvasGdi.*'
//   ref.sh DIR/NAME.emf DIR/NAME.png 794 1123      (one per page)
// The sample report's first page (sample-page1.emf) comes from
// `qrpconv unpack samples/demo.qrp`.
#include "TestUtil.h"
#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace
{

constexpr int PageW = 794, PageH = 1123; // A4 at 96 dpi

CanvasFont font(const QString &face, double pt, bool bold = false, bool italic = false,
                bool underline = false)
{
    CanvasFont f;
    f.face = face;
    f.pointSize = pt;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    f.charset = 204;
    return f;
}

void textPage(Canvas &c)
{
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    int y = 30;
    const QStringList faces{"Arial", "Times New Roman", "Courier New"};
    for (const QString &face : faces)
        for (double pt : {8.0, 10.0, 14.0}) {
            c.setFont(font(face, pt, pt == 10, pt == 14, pt == 8));
            c.textOut(40, y,
                      QStringLiteral("%1 %2: Quick brown fox / Съешь же ещё этих булок").arg(face).arg(pt));
            y += c.textHeight() + 6;
        }
    y += 20;
    // Amounts in a column: right-aligned and centred on a reference point, then with an explicit Dx.
    c.setFont(font("Arial", 10));
    c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
    const QStringList amounts{"1 234,50", "98 765 432,10", "0,05", "Итого: 12 345,00"};
    for (int i = 0; i < amounts.size(); ++i) {
        const int ry = y + i * 22;
        c.textOut(300, ry, amounts[i], TextAlign::Right | TextAlign::Top);
        c.textOut(500, ry, amounts[i], TextAlign::Center | TextAlign::Top);
        c.textOut(700, ry + 14, amounts[i], TextAlign::Right | TextAlign::Baseline);
    }
    c.moveTo(300, y - 4);
    c.lineTo(300, y + 90);
    c.moveTo(500, y - 4);
    c.lineTo(500, y + 90);
    y += 110;
    const QVector<int> dx{22, 22, 22, 22, 22, 22, 22};
    c.setFont(font("Times New Roman", 12, true));
    c.textOut(40, y, QStringLiteral("Разрядка"), TextAlign::Left | TextAlign::Top, &dx);
    c.textOut(700, y, QStringLiteral("Справа"), TextAlign::Right | TextAlign::Top, &dx);
    y += 40;
    CanvasFont coloured = font("Arial", 12, true, true, true);
    coloured.color = QColor(160, 20, 20);
    c.setFont(coloured);
    c.setBrush({QColor(255, 240, 160), CanvasBrushStyle::Solid});
    c.textOut(40, y, QStringLiteral("Непрозрачный фон: Opaque background"));
    c.textRect(QRect(450, y, 160, 14), 455, y, QStringLiteral("Обрезано по ячейке таблицы"));
}

void shapePage(Canvas &c)
{
    int x = 30;
    const CanvasBrushStyle brushes[] = {CanvasBrushStyle::Solid,      CanvasBrushStyle::Clear,
                                        CanvasBrushStyle::Horizontal, CanvasBrushStyle::Vertical,
                                        CanvasBrushStyle::FDiagonal,  CanvasBrushStyle::BDiagonal,
                                        CanvasBrushStyle::Cross,      CanvasBrushStyle::DiagCross};
    for (CanvasBrushStyle b : brushes) {
        c.setBrush({QColor(40, 90, 160), b});
        c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
        c.rectangle(QRect(x, 30, 80, 60));
        c.ellipse(QRect(x, 110, 80, 60));
        c.roundRect(QRect(x, 190, 80, 60), 20, 20);
        c.fillRect(QRect(x, 270, 80, 30));
        c.frameRect(QRect(x, 310, 80, 30));
        x += 92;
    }
    int y = 370;
    const CanvasPenStyle styles[] = {CanvasPenStyle::Solid, CanvasPenStyle::Dash, CanvasPenStyle::Dot,
                                     CanvasPenStyle::DashDot, CanvasPenStyle::DashDotDot};
    for (CanvasPenStyle s : styles)
        for (int w : {1, 3}) {
            c.setPen({QColor(160, 30, 30), w, s});
            c.moveTo(40, y);
            c.lineTo(740, y);
            y += 12;
        }
    c.setPen({Qt::darkGreen, 2, CanvasPenStyle::Solid});
    c.setBrush({QColor(250, 200, 120), CanvasBrushStyle::Solid});
    c.polygon({QPoint(110, 510), QPoint(210, 630), QPoint(30, 570), QPoint(190, 570), QPoint(50, 630)});
    c.setPen({Qt::blue, 1, CanvasPenStyle::Solid});
    c.polyline({QPoint(260, 510), QPoint(310, 630), QPoint(360, 510), QPoint(410, 630)});
    c.setPen({Qt::black, 5, CanvasPenStyle::InsideFrame});
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.rectangle(QRect(460, 510, 120, 120));
    c.setPen({Qt::black, 4, CanvasPenStyle::Solid});
    c.setBrush({QColor(200, 230, 200), CanvasBrushStyle::Solid});
    c.ellipse(QRect(610, 510, 140, 120));
    c.setPen({Qt::black, 0, CanvasPenStyle::Null});
    c.setBrush({QColor(90, 90, 90), CanvasBrushStyle::Solid});
    c.rectangle(QRect(40, 670, 200, 40));
    c.setPen({QColor(0, 120, 0), 2, CanvasPenStyle::Solid});
    c.setBrush({QColor(0, 120, 0), CanvasBrushStyle::DiagCross});
    c.roundRect(QRect(280, 670, 200, 80), 40, 30);
}

void imagePage(Canvas &c)
{
    QImage img(40, 30, QImage::Format_RGB32);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 30; ++j)
            img.setPixel(i, j, qRgb(i * 6, j * 8, 128));
    c.stretchDraw(QRect(40, 40, 320, 240), img);
    c.stretchDraw(QRect(400, 40, 40, 30), img); // one to one
    QImage bars(16, 16, QImage::Format_RGB32);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            bars.setPixel(i, j, (i / 4 + j / 4) % 2 ? qRgb(20, 20, 20) : qRgb(250, 250, 250));
    c.stretchDraw(QRect(400, 100, 160, 160), bars);

    c.save();
    c.setClipRect(QRect(60, 320, 220, 110));
    c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
    c.setBrush({QColor(120, 160, 60), CanvasBrushStyle::Solid});
    c.ellipse(QRect(10, 280, 320, 200));
    c.restore();
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.rectangle(QRect(60, 320, 220, 110));

    // A logo recorded on its own canvas, drawn into the page.
    EmfCanvas logo(100, 100);
    logo.setPen({QColor(31, 78, 121), 1, CanvasPenStyle::Solid});
    logo.setBrush({QColor(31, 78, 121), CanvasBrushStyle::Solid});
    logo.roundRect(QRect(0, 0, 100, 100), 20, 20);
    logo.setBrush({Qt::white, CanvasBrushStyle::Solid});
    logo.polygon({QPoint(10, 85), QPoint(40, 30), QPoint(60, 60), QPoint(75, 45), QPoint(92, 85)});
    c.stretchDraw(QRect(400, 320, 160, 160), logo.finish());
}

struct Page {
    const char *name;
    std::function<void(Canvas &)> scene; // empty: a page kept from elsewhere
    double minInkF1, maxColour;
};

const Page pages[] = {
    {"text", textPage, 0.97, 0.03},
    {"shapes", shapePage, 0.97, 0.03},
    {"image", imagePage, 0.97, 0.03},
    {"sample-page1", {}, 0.97, 0.03},
};

QImage played(const Metafile &mf, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(QPointF(0, 0), size));
    return img;
}

Metafile recorded(const Page &page)
{
    EmfCanvas c(PageW, PageH);
    page.scene(c);
    return c.finish();
}

void check(const Page &page, const Metafile &mf, const char *what)
{
    const QImage ref(testutil::testData(QStringLiteral("canvas-gdi/%1.png").arg(page.name)));
    ASSERT_FALSE(ref.isNull()) << page.name;
    const QImage ours = played(mf, ref.size());
    if (!qEnvironmentVariableIsEmpty("QRP_CANVAS_DUMP"))
        ours.save(qEnvironmentVariable("QRP_CANVAS_DUMP") + page.name + "-" + what + ".png");
    const testutil::ImageScore s = testutil::compareImages(ours, ref);
    ::testing::Test::RecordProperty(std::string(page.name) + "-" + what,
                                    std::to_string(s.inkF1) + " / " + std::to_string(s.colour));
    EXPECT_GE(s.inkF1, page.minInkF1) << page.name << " (" << what << "), colour " << s.colour;
    EXPECT_LE(s.colour, page.maxColour) << page.name << " (" << what << "), ink-F1 " << s.inkF1;
}

} // namespace

// Writes the pages for the reference renderer when asked; nothing otherwise.
TEST(CanvasGdi, WritePagesWhenAsked)
{
    const QString out = qEnvironmentVariable("QRP_CANVAS_GDI_WRITE");
    if (out.isEmpty())
        GTEST_SKIP() << "set QRP_CANVAS_GDI_WRITE=DIR to write the pages";
    QDir().mkpath(out);
    for (const Page &page : pages)
        if (page.scene)
            testutil::writeFile(out + "/" + page.name + ".emf", recorded(page).bytes());
}

// Our player on the kept pages draws what GDI drew.
TEST(CanvasGdi, KeptPagesPlayLikeGdi)
{
    for (const Page &page : pages) {
        SCOPED_TRACE(page.name);
        const QByteArray bytes =
            testutil::readFile(testutil::testData(QStringLiteral("canvas-gdi/%1.emf").arg(page.name)));
        ASSERT_FALSE(bytes.isEmpty());
        check(page, Metafile::fromBytes(bytes), "kept");
    }
}

// The canvas as it records today still gives pages that look like GDI's picture.
TEST(CanvasGdi, FreshRecordingsPlayLikeGdi)
{
    for (const Page &page : pages)
        if (page.scene) {
            SCOPED_TRACE(page.name);
            check(page, recorded(page), "fresh");
        }
}
