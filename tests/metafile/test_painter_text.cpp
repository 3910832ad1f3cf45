#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"

#include "EmfBuilder.h"
#include "TestUtil.h"
#include "read/EmfRecords.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using enum emf::RecordType;

// A damaged page whose text record ends up under a degenerate, hugely stretched
// transform: Qt's glyph cache used to crash inside the font engine on it.
TEST(PainterText, HostileTextTransformDoesNotCrash)
{
    const QByteArray page = QByteArray::fromBase64(
        "AQAAABAAAAAAMACqAEAFzDAgAP4kAAAAAAHVAAAYAABlYQAAAAAAACBFTUZX//ypaQAAAGwAAAAwAAAAZwD2LwIAECQDAAAA"
        "I0XOAOBiAAAAbU0AAAAAIEVNRlf//KlpAAAAaW5nKGZvciBJU08xMDY0NgAAAAAAAAAAAQ==");
    const Metafile mf = Metafile::fromBytes(page);
    EmfCanvas canvas(200, 280);
    canvas.stretchDraw(QRect(10, 10, 100, 140), mf);
    EXPECT_TRUE(canvas.finish().enhanced());

    QImage img(300, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const PlayResult r = drawMetafile(p, mf, QRectF(0, 0, 300, 400));
    EXPECT_GT(r.records, 0);
}

namespace
{
// The family a face draws with, as the player sets it up: no hinting, no kerning.
QFont qtFont(const QString &family, int em)
{
    QFont f(family);
    f.setPixelSize(em);
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferOutline);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QImage blank()
{
    QImage img(400, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}
} // namespace

// Text drawn as GDI draws it, each character's glyph from the face's cmap at the record's
// advance, gives the picture Qt's own text drawing gives: a character the face lacks comes
// from a fallback face, and a run in a joining script without advances is shaped whole.
TEST(PainterText, GlyphRunsDrawWhatQtDraws)
{
    const struct {
        const char *what;
        QString face, family, text;
        int advance; // 0: no Dx in the record
        bool shapedWhole;
    } cases[] = {
        {"latin with advances", "Arial", "Liberation Sans", "Report No. 2026/47", 11, false},
        {"cyrillic with advances", "Times New Roman", "Liberation Serif", QStringLiteral("Счёт № 47 «итог»"),
         12, false},
        {"latin without advances", "Courier New", "Liberation Mono", "Total: 1 182 832,36", 0, false},
        {"missing glyphs from a fallback face", "Arial", "Liberation Sans",
         QStringLiteral("a\u0431\u2600z\u05d0"), 16, false},
        {"joining script without advances", "Arial", "Liberation Sans",
         QStringLiteral("\u0633\u0644\u0627\u0645"), 0, true},
    };
    for (const auto &c : cases) {
        EmfBuilder b;
        b.font(1, -20, c.face);
        b.rec(EMR_SELECTOBJECT, {1});
        b.rec(EMR_SETTEXTALIGN, {24}); // baseline
        b.rec(EMR_SETBKMODE, {1});     // transparent
        QVector<int> dx;
        if (c.advance > 0)
            dx.fill(c.advance, c.text.size());
        b.text(20, 60, c.text, dx);
        const Metafile mf = Metafile::fromBytes(b.bytes());
        QImage ours = blank();
        {
            QPainter p(&ours);
            drawMetafile(p, mf, QRectF(0, 0, 794, 1123));
        }
        QImage ref = blank();
        {
            QPainter p(&ref);
            p.setRenderHint(QPainter::TextAntialiasing);
            const QFont f = qtFont(c.family, 20);
            p.setFont(f);
            p.setPen(Qt::black);
            if (c.shapedWhole) {
                p.drawText(QPointF(20, 60), c.text);
            } else {
                const QFontMetricsF fm(f);
                double x = 20;
                for (const QChar ch : c.text) {
                    p.drawText(QPointF(x, 60), QString(ch));
                    x += c.advance > 0 ? c.advance : fm.horizontalAdvance(ch);
                }
            }
        }
        const testutil::ImageScore s = testutil::compareImages(ours, ref);
        EXPECT_GE(s.inkF1, 0.97) << c.what << " (precision " << s.precision << ", recall " << s.recall << ")";
    }
}
