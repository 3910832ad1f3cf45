#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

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
