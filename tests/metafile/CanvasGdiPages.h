/*
 * Draws three test pages on a recording canvas: text in several faces, sizes and alignments,
 * shapes in each brush and pen style, and images with clipping and a logo recorded on a canvas of
 * its own. Each entry in pages pairs a name with its scene and two thresholds, minInkF1 and
 * maxColour, and an entry with an empty scene stands for a page that is not drawn here. recorded
 * draws an entry's scene on a fresh PageW by PageH canvas and returns the finished metafile.
 */
#pragma once
// The pages the recording canvas draws for the comparison with a real GDI's pictures
// (test_canvas_gdi.cpp); write_test_pages writes them for the reference renderer.
#include "metafile/Canvas.h"

#include <QImage>
#include <QPainter>
#include <functional>

namespace canvasgdi
{

constexpr int PageW = 794, PageH = 1123; // A4 at 96 dpi

// Builds a canvas font from a face, a size and style flags, with the charset set to 204 on every
// font.
inline CanvasFont font(const QString &face, double pt, bool bold = false, bool italic = false,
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

inline void textPage(Canvas &c)
{
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    // y moves down by each line's text height plus 6, so lines never overlap whatever the size.
    int y = 30;
    const QStringList faces{"Arial", "Times New Roman", "Courier New"};
    for (const QString &face : faces)
        for (double pt : {8.0, 10.0, 14.0}) {
            // The style follows the size: 10 pt is bold, 14 pt italic and 8 pt underlined, so each
            // style appears in every face.
            c.setFont(font(face, pt, pt == 10, pt == 14, pt == 8));
            c.textOut(40, y,
                      QStringLiteral("%1 %2: Quick brown fox / Съешь же ещё этих булок").arg(face).arg(pt));
            y += c.textHeight() + 6;
        }
    y += 20;
    // Amounts in a column: right-aligned and centred on a reference point, then with an explicit Dx.
    c.setFont(font("Arial", 10));
    c.setPen({Qt::black, 1, CanvasPenStyle::Solid});
    // Each amount is drawn three times: top-aligned on x 300, right-aligned; top-aligned on x 500,
    // centred; and right-aligned on the baseline at x 700, 14 lower. The vertical lines at 300 and
    // 500 mark the first two reference points.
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
    // An explicit advance of 22 per character spaces the word out, drawn once from the left and
    // once right-aligned at 700.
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
    // The text starts at 455 but is clipped to the 160-wide box at 450, so the longer string is
    // cut at the box edge.
    c.textRect(QRect(450, y, 160, 14), 455, y, QStringLiteral("Обрезано по ячейке таблицы"));
}

inline void shapePage(Canvas &c)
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
    // The five points make a self-crossing star, so the fill inside it shows which fill mode is
    // used.
    c.polygon({QPoint(110, 510), QPoint(210, 630), QPoint(30, 570), QPoint(190, 570), QPoint(50, 630)});
    c.setPen({Qt::blue, 1, CanvasPenStyle::Solid});
    c.polyline({QPoint(260, 510), QPoint(310, 630), QPoint(360, 510), QPoint(410, 630)});
    // The width-5 InsideFrame pen keeps its stroke inside the square, while the solid 4-wide pen
    // on the next ellipse straddles the outline.
    c.setPen({Qt::black, 5, CanvasPenStyle::InsideFrame});
    c.setBrush({Qt::white, CanvasBrushStyle::Clear});
    c.rectangle(QRect(460, 510, 120, 120));
    c.setPen({Qt::black, 4, CanvasPenStyle::Solid});
    c.setBrush({QColor(200, 230, 200), CanvasBrushStyle::Solid});
    c.ellipse(QRect(610, 510, 140, 120));
    // With a Null pen the rectangle is filled and gets no outline.
    c.setPen({Qt::black, 0, CanvasPenStyle::Null});
    c.setBrush({QColor(90, 90, 90), CanvasBrushStyle::Solid});
    c.rectangle(QRect(40, 670, 200, 40));
    c.setPen({QColor(0, 120, 0), 2, CanvasPenStyle::Solid});
    c.setBrush({QColor(0, 120, 0), CanvasBrushStyle::DiagCross});
    c.roundRect(QRect(280, 670, 200, 80), 40, 30);
}

inline void imagePage(Canvas &c)
{
    // A gradient in which red grows with the column up to 234 and green with the row up to 232,
    // over constant blue.
    QImage img(40, 30, QImage::Format_RGB32);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 30; ++j)
            img.setPixel(i, j, qRgb(i * 6, j * 8, 128));
    c.stretchDraw(QRect(40, 40, 320, 240), img);
    c.stretchDraw(QRect(400, 40, 40, 30), img); // one to one
    QImage bars(16, 16, QImage::Format_RGB32);
    // The sum of i/4 and j/4 alternates every 4 pixels, giving a checkerboard of 4 by 4 blocks.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            bars.setPixel(i, j, (i / 4 + j / 4) % 2 ? qRgb(20, 20, 20) : qRgb(250, 250, 250));
    c.stretchDraw(QRect(400, 100, 160, 160), bars);

    // save and restore limit the clip to this ellipse alone. The frame drawn after restore
    // outlines the clip box unclipped.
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

// scene is empty for a page kept from elsewhere. minInkF1 and maxColour are the page's thresholds
// for the comparison.
struct Page {
    const char *name;
    std::function<void(Canvas &)> scene; // empty: a page kept from elsewhere
    double minInkF1, maxColour;
};

inline const Page pages[] = {
    {"text", textPage, 0.97, 0.03},
    {"shapes", shapePage, 0.97, 0.03},
    {"image", imagePage, 0.97, 0.03},
    {"sample-page1", {}, 0.97, 0.03},
};

// Draws the page's scene on a new A4 canvas and returns the finished recording.
inline Metafile recorded(const Page &page)
{
    EmfCanvas c(PageW, PageH);
    page.scene(c);
    return c.finish();
}

} // namespace canvasgdi
