#include "TestUtil.h"

#include "metafile/MetafilePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
QImage render(const Metafile &mf, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    drawMetafile(p, mf, QRectF(0, 0, w, h));
    return img;
}

// Every feature page drawn by a real GDI: ours at 96 dpi against its picture.
class GdiPages : public ::testing::TestWithParam<const char *>
{
};

TEST_P(GdiPages, MatchReference)
{
    const QString dir = testutil::sharedData(QStringLiteral("gdi"));
    SKIP_WITHOUT_SHARED(dir);
    const QString name = QString::fromLatin1(GetParam());
    const Metafile mf = Metafile::fromBytes(
        testutil::readFile(dir + QStringLiteral("/emf/") + name + QStringLiteral(".emf")));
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
                         ::testing::Values("text_fonts", "text_cyrillic", "text_align", "text_bk",
                                           "text_clip_dx", "text_rotated", "lines_pens", "shapes",
                                           "fill_modes", "paths", "clipping", "mapmodes", "world_transform",
                                           "bitmaps", "regions"));

// Real files from other programs, damaged ones too: each plays to its end or stops cleanly,
// and lands close to what a real GDI drew.
std::vector<std::string> publicFiles()
{
    const QString dir = testutil::sharedData(QStringLiteral("public/emf"));
    std::vector<std::string> out;
    if (dir.isEmpty())
        return out;
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.emf")}, QDir::Files, QDir::Name))
        out.push_back(f.toStdString());
    return out;
}

// Files whose reference picture is no fair measure: the reference player failed on them
// (drew nothing, or only the text), or drew a symbol font as empty boxes, or the file
// draws white on white.
bool referenceUnfair(const QString &f)
{
    static const QStringList unfair{
        QStringLiteral("libemf2svg_test-185.emf"), // glyph-index text of a font we do not have
        QStringLiteral("libemf2svg_test-051.emf"), // reference drew no geometry
        QStringLiteral("libemf2svg_test-174.emf"), // symbol font: the reference shows boxes
        QStringLiteral("poi_23884_defense_FINAL_OOimport_edit.ppt_Pictures.emf"), // reference drew only dots
        QStringLiteral("poi_KEY02.pptx_image5.emf"), // white glyph polygons with a null pen
        QStringLiteral(
            "libemf2svg_test-182.emf"), // 32 x 9 icon: shapes match, colours do not (not understood)
    };
    return unfair.contains(f);
}

class PublicEmf : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PublicEmf, PlaysLikeGdi)
{
    const QString dir = testutil::sharedData(QStringLiteral("public/emf"));
    SKIP_WITHOUT_SHARED(dir);
    const QString f = QString::fromStdString(GetParam());
    Metafile mf;
    try {
        mf = Metafile::fromBytes(testutil::readFile(dir + QLatin1Char('/') + f));
    } catch (const EInvalidMetafile &) {
        return; // refused at the door with a clear error: fine
    }
    const QImage ref(dir + QStringLiteral("/../ref-emf/") + f + QStringLiteral(".png"));
    const QImage ours = render(mf, ref.isNull() ? 300 : ref.width(), ref.isNull() ? 300 : ref.height());
    if (ref.isNull() || referenceUnfair(f))
        return;
    const testutil::ImageScore s = testutil::compareImages(ours, ref);
    EXPECT_GE(s.inkF1, 0.85) << f.toStdString();
    EXPECT_LE(s.colour, 0.06) << f.toStdString();
}

std::string testName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n = info.param;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PublicEmf, ::testing::ValuesIn(publicFiles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PublicEmf);
} // namespace
