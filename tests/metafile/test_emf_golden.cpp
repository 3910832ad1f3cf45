#include "TestUtil.h"

#include "metafile/MetafilePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
QImage render(const Metafile &mf, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(0, 0, w, h));
    return img;
}

// Every feature page drawn by a real GDI: ours at 96 dpi against its picture.
class GdiPages : public ::testing::TestWithParam<const char *> {};

TEST_P(GdiPages, MatchReference)
{
    const QString dir = testutil::sharedData(QStringLiteral("gdi"));
    SKIP_WITHOUT_SHARED(dir);
    const QString name = QString::fromLatin1(GetParam());
    const Metafile mf = Metafile::fromBytes(testutil::readFile(dir + QStringLiteral("/emf/") + name + QStringLiteral(".emf")));
    const QImage ref(dir + QStringLiteral("/ref/") + name + QStringLiteral(".png"));
    ASSERT_FALSE(ref.isNull());
    const QImage ours = render(mf, ref.width(), ref.height());
    const testutil::ImageScore s = testutil::compareImages(ours, ref);
    EXPECT_GE(s.inkF1, 0.97) << name.toStdString() << " colour " << s.colour;
    EXPECT_LE(s.colour, 0.03) << name.toStdString();
    // The same page at half size still lands where the reference does.
    const QImage half(dir + QStringLiteral("/ref-half/") + name + QStringLiteral(".png"));
    if (!half.isNull()) {
        const testutil::ImageScore h = testutil::compareImages(render(mf, half.width(), half.height()), half);
        EXPECT_GE(h.inkF1, 0.90) << name.toStdString() << " at half size";
    }
}

INSTANTIATE_TEST_SUITE_P(Emf, GdiPages,
                         ::testing::Values("text_fonts", "text_cyrillic", "text_align", "text_bk", "text_clip_dx",
                                           "text_rotated", "lines_pens", "shapes", "fill_modes", "paths", "clipping",
                                           "mapmodes", "world_transform", "bitmaps", "regions"));

// Real files from other programs, damaged ones too: all play to the end or stop cleanly.
TEST(PublicMetafiles, PlayWithoutCrashing)
{
    const QString dir = testutil::sharedData(QStringLiteral("public/emf"));
    SKIP_WITHOUT_SHARED(dir);
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.emf")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    QVector<double> scores;
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        Metafile mf;
        try {
            mf = Metafile::fromBytes(testutil::readFile(dir + QLatin1Char('/') + f));
        } catch (const EInvalidMetafile &) {
            continue;   // refused at the door: fine
        }
        const QImage ref(dir + QStringLiteral("/../ref-emf/") + f + QStringLiteral(".png"));
        const int w = ref.isNull() ? 400 : ref.width(), h = ref.isNull() ? 400 : ref.height();
        const QImage ours = render(mf, w, h);
        if (!ref.isNull())
            scores.append(testutil::compareImages(ours, ref).inkF1);
    }
    ASSERT_FALSE(scores.isEmpty());
    std::sort(scores.begin(), scores.end());
    const double median = scores[scores.size() / 2];
    std::printf("public EMF: %d compared, median ink-F1 %.4f\n", int(scores.size()), median);
    EXPECT_GE(median, 0.85);
}
} // namespace
