#pragma once
#include "metafile/MetafilePlayer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>

// What the web face reads from a report file: its properties, a page drawn as PNG, the
// text runs of a page, the hits of a find, an export. Every call opens the file itself,
// so any thread may call them. path: the file (the system's bytes).
namespace reportservice
{
// Page widths the server draws (the widest page image a browser asks for).
// A page image drawn whole is at most MaxWidth wide and MaxPixels large; wider pages (high
// zoom) are asked for in tiles of at most TileMax pixels a side, up to MaxTiledWidth.
constexpr int MinWidth = 16, MaxWidth = 8192, MaxTiledWidth = 32768, TileMax = 2048;
constexpr qint64 MaxPixels = 48'000'000, MaxTiledPixels = 1'000'000'000;

// pages, title, paper and page size (0.1 mm); false with a reason when unreadable.
bool info(const QByteArray &path, QJsonObject *out, QString *error);

struct Png {
    QByteArray bytes;
    QString cutNote; // the page met a drawing limit: drawn as far as it went
};
enum class Fault { None, NoPage, BadSize };
// Page n (from 1) width pixels wide, as PNG: the whole page, or the part tile (pixels of the
// whole page image) when tile is not null. *fault: the page does not exist, or the size or
// tile asked for is not allowed (a failure otherwise).
bool renderPage(const QByteArray &path, int page, int width, const QRect &tile, const PlayLimits &limits,
                Png *out, QString *error, Fault *fault);

// The runs of page n in reading order, with their boxes (0.1 mm from the page's corner)
// and the page's size: {"width", "height", "lines": [[{"text", "x", "y", "w", "h"}...]...]}.
bool pageText(const QByteArray &path, int page, QJsonObject *out, QString *error, bool *notFound);

// Every place the text is found (case-insensitively, as the window's find): {"hits":
// [{"page", "boxes": [[x, y, w, h]...]}]}, at most maxHits.
bool find(const QByteArray &path, const QString &text, int maxHits, QJsonObject *out, QString *error);

// Writes the report as format (pdf, xlsx) to target; false with a reason.
bool exportReport(const QByteArray &path, const QString &format, const QString &target, QString *error);
} // namespace reportservice
