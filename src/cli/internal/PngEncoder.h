#pragma once
#include <QByteArray>
#include <QImage>

// A drawn page as PNG bytes, made fast: a page is mostly white paper and a few inks. A
// picture of up to 256 colours is written with a palette (1, 2, 4 or 8 bits a pixel), one
// of more as 8-bit RGB; rows unfiltered, compressed in one piece by libdeflate at its
// fastest level (about half of zlib's work at its fastest, files a tenth larger at most).
// The alpha channel is left out. False when the picture is too large to hold twice in
// memory (over EncodeMaxPixels) or the memory runs out: the caller streams it instead.
constexpr qint64 EncodeMaxPixels = 24'000'000;
bool encodePng(const QImage &image, QByteArray *png);
