#pragma once
// Pictures a canvas is given, drawn by the page's own playing.
class Metafile;
class QImage;
class QPainter;
class QRect;
class QSize;

// A picture drawn into an image of the given size (for pictures that cannot be embedded as records).
QImage rasterizeForEmbedding(const Metafile &mf, const QSize &size);
// A picture played onto a painter over dest (the painter canvas's stretchDraw).
void drawPictureForCanvas(QPainter &painter, const Metafile &mf, const QRect &dest);
