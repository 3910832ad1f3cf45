#pragma once
#include "metafile/Metafile.h"
#include "metafile/MetafilePlayer.h"

#include <QSize>
#include <QString>
#include <QStringList>

// Pixel size of a page at dpi pixels per inch: an EMF by its frame, a Windows
// metafile by its size at 96 per inch.
QSize pageSizeAtDpi(const Metafile &mf, double dpi);
// The page's proportions with the longer side `longest` pixels.
QSize pageSizeFitting(const Metafile &mf, int longest);

// A page drawn at its own size (frame, dpi) is held to PageMaxPixels: a 128-byte file can
// claim a frame of metres. A size asked for outright may go up to AskedMaxPixels.
constexpr qint64 PageMaxPixels = 64'000'000;
constexpr qint64 AskedMaxPixels = 400'000'000;

// Plays the page on white at size and writes it as PNG. False with a one-line
// reason; playback warnings are appended to warnings (a page cut by limits is
// written as far as it was drawn, the cut among the warnings and in *cutNote).
bool renderPagePng(const Metafile &mf, QSize size, const QString &out, QString *error, QStringList *warnings,
                   qint64 maxPixels = AskedMaxPixels, const PlayLimits &limits = {},
                   QString *cutNote = nullptr);

// --time-limit SECONDS of render and thumbnail: a number from 0 (no limit) to 86400.
// Returns false for anything else; *deadline counts from now.
bool parseTimeLimit(const QString &text, QDeadlineTimer *deadline);
