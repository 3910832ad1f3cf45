// Pages written by the recording canvas, checked against the picture a real GDI
// (Wine's gdi32) made of the same EMF. The GDI pictures are kept in
// tests/data/canvas-gdi/ beside their pages; they are made by hand:
//   build/bin/write_test_pages DIR      (DIR/canvas-gdi/NAME.emf)
//   ref.sh DIR/NAME.emf DIR/NAME.png 794 1123      (one per page)
// The sample report's first page (sample-page1.emf) comes from
// `qrpconv unpack samples/demo.qrp`.
#include "CanvasGdiPages.h"
#include "TestUtil.h"
#include "metafile/Canvas.h"
#include "metafile/MetafilePlayer.h"

#include <QDir>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace
{

using namespace canvasgdi;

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
