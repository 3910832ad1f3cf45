// Set-up and helpers shared by the metafile fuzz targets.
#pragma once

#include "FuzzEntry.h"
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"
#include "metafile/TextCollector.h"
#include "read/Dib.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace fuzz
{

// Once per process: an offscreen GUI application for fonts and painting.
inline void initApp()
{
    static const bool ready = [] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
        return true;
    }();
    (void)ready;
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The bytes as a metafile of the wanted kind (EMF or WMF); nothing when they are not one.
inline std::optional<Metafile> readMetafile(const QByteArray &bytes, bool enhanced)
{
    Metafile mf;
    try {
        mf = Metafile::fromBytes(bytes);
    } catch (const EInvalidMetafile &) {
        return std::nullopt;
    }
    if (mf.enhanced() != enhanced)
        return std::nullopt;
    return mf;
}

// Plays the page into a small image and into the text collector.
inline void playPage(const Metafile &mf)
{
    QImage img(64, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawMetafile(p, mf, QRectF(0, 0, 64, 90));
    }
    collectText(mf);
}

} // namespace fuzz
