#pragma once
// What playing a page may cost and what came of it: used by the entry point
// (MetafilePlayer.h) and by the engine's decoders and device context.
#include <QDeadlineTimer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>

// What one page may cost, checked between records and inside the long loops of a
// record (MuPDF's cookie). Work is counted device work in units of about a
// nanosecond: pixels filled, path elements, glyphs, bitmap pixels.
struct PlayLimits {
    static constexpr qint64 ByArea = -1;
    // Units a page may spend: ByArea = about a second's worth at screen size, more for a
    // larger target (a print page); 0 = no limit. Devices that only read text are not held.
    qint64 work = ByArea;
    // An overall time limit (e.g. shared by a command's pages); Forever = none.
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    // Set by another thread to stop drawing (a page no longer wanted); may be null.
    const std::atomic<bool> *cancel = nullptr;

    // The work allowed on a target of the given size (ByArea resolved).
    static qint64 workForArea(const QRectF &target);
};

struct PlayResult {
    int records = 0;        // records interpreted
    int unknownRecords = 0; // skipped because we do not know them
    QStringList warnings;   // damaged or refused records; playback went on or stopped cleanly
    bool truncated = false; // a record did not fit: playback of the page ended there
    // A limit stopped drawing: what was drawn up to the cut stands, the rest of the page
    // is missing. cutNote says where and why in one line (also among the warnings).
    enum class Cut { None, Work, Time, Cancelled };
    Cut cut = Cut::None;
    QString cutNote;
    int cutRecord = 0; // the record (1 = the header) during which the limit was met
};
