#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace testutil
{

// ../shared/testdata/<rel>, or an empty string when that folder is absent (tests then skip).
QString sharedData(const QString &rel);
// tests/data/<rel>
QString testData(const QString &rel);
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// The picture comparison of the shared test data: ink = darkest channel below 232;
// ink F1 with a one-pixel tolerance; colour = mean absolute difference of 8x8 block
// averages per channel / 255. Sizes may differ by 2 pixels per side.
struct ImageScore {
    double inkF1 = 0, colour = 1, precision = 0, recall = 0;
};
ImageScore compareImages(const QImage &ours, const QImage &ref);

} // namespace testutil

#define SKIP_WITHOUT_SHARED(path)                                                                            \
    do {                                                                                                     \
        if ((path).isEmpty())                                                                                \
            GTEST_SKIP() << "shared test data not present";                                                  \
    } while (0)
