#pragma once
#include "metafile/Metafile.h"

#include <QSize>
#include <QString>
#include <QStringList>

// Pixel size of a page at dpi pixels per inch: an EMF by its frame, a Windows
// metafile by its size at 96 per inch.
QSize pageSizeAtDpi(const Metafile &mf, double dpi);
// The page's proportions with the longer side `longest` pixels.
QSize pageSizeFitting(const Metafile &mf, int longest);

// Plays the page on white at size and writes it as PNG. False with a one-line
// reason; playback warnings are appended to warnings.
bool renderPagePng(const Metafile &mf, QSize size, const QString &out, QString *error, QStringList *warnings);
