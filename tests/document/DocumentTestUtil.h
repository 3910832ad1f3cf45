#pragma once
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "document/TQRStream.h"
#include "metafile/Canvas.h"
#include "platform/PrinterDevice.h"

#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace doctest
{

// Millimetres to pixels of the 96-DPI screen, rounded.
inline int mmToPx(double mm)
{
    return qRound(mm * 96.0 / 25.4);
}

// Draws recognisable content on a page: its number and a frame.
inline void drawPage(Canvas &c, int n)
{
    c.textOut(20, 20, QStringLiteral("Page %1").arg(n));
    c.rectangle(QRect(10, 10, c.size().width() / 2, c.size().height() / 3));
}

// Writes a report file whose pages have the given sizes in screen pixels.
inline void writeReport(const QString &path, const QList<QSize> &pages, bool compressed = false)
{
    TQRPageList list;
    list.SetCompression(compressed);
    list.SetStream(new TQRStream(1 << 30));
    int n = 0;
    for (const QSize &s : pages) {
        EmfCanvas c(s.width(), s.height());
        drawPage(c, ++n);
        list.AddPage(c.finish());
    }
    list.Finish();
    list.SaveToFile(path);
}

inline void writeReport(const QString &path, int pageCount, QSize size = QSize(794, 1123))
{
    writeReport(path, QList<QSize>(pageCount, size));
}

// A page with a coloured block whose place tells the pages apart: page n has it at
// row n of a grid, so a page shown in another's place is caught.
inline Metafile blockPage(int n, QColor colour = Qt::black)
{
    EmfCanvas c(400, 560);
    c.setPen(CanvasPen{colour});
    c.setBrush(CanvasBrush{colour});
    c.rectangle(QRect(40, 40 + 60 * (n % 8), 200, 40));
    c.textOut(260, 40, QStringLiteral("Стр. %1").arg(n));
    return c.finish();
}

inline QString writeBlocks(const QString &path, int pages, QColor colour = Qt::black)
{
    TQRPageList list;
    list.SetStream(new TQRStream(1 << 30));
    for (int n = 1; n <= pages; ++n)
        list.AddPage(blockPage(n, colour));
    list.Finish();
    list.SaveToFile(path);
    return path;
}

// A recording printer offering the given DMPAPER codes.
inline std::unique_ptr<RecordingPrinterDevice> recorder(QList<int> codes = {1, 5, 8, 9, 11})
{
    RecordingPrinterConfig c;
    c.paperCodes = std::move(codes);
    return std::make_unique<RecordingPrinterDevice>(QList<RecordingPrinterConfig>{c});
}

inline QList<int> allCodes()
{
    QList<int> codes;
    for (int i = 1; i <= 26; ++i)
        codes << i;
    return codes;
}

// Collects the document's messages as (number, wParam, lParam).
class MessageSink : public QObject
{
public:
    struct Msg {
        int number;
        qintptr wParam, lParam;
    };
    QList<Msg> received;
    std::function<void(const QRMessage &)> onMessage;

    bool event(QEvent *e) override
    {
        if (QRMessage::isQRMessage(e)) {
            auto *m = static_cast<QRMessage *>(e);
            received.append({m->message(), m->wParam(), m->lParam()});
            if (onMessage)
                onMessage(*m);
            return true;
        }
        return QObject::event(e);
    }
    QList<int> numbers() const
    {
        QList<int> r;
        for (const Msg &m : received)
            r << m.number;
        return r;
    }
};

// A report of n pages loaded into a document that prints to a recording printer.
struct LoadedReport {
    QTemporaryDir dir;
    RecordingPrinterDevice *rec = nullptr;
    std::unique_ptr<TQRPrinter> doc;

    explicit LoadedReport(int pages)
    {
        const QString file = dir.filePath("r.qrp");
        writeReport(file, pages);
        auto device = recorder();
        rec = device.get();
        doc = std::make_unique<TQRPrinter>(std::move(device));
        doc->SetTitle(QStringLiteral("Job"));
        doc->Load(file);
    }
    // The job's calls without the selection/device-mode noise.
    QStringList jobLog() const
    {
        QStringList r;
        for (const QString &s : rec->log)
            if (s.startsWith(u"begin") || s == u"newPage" || s == u"end" || s == u"abort")
                r << s;
        return r;
    }
    QList<bool> ink() const
    {
        QList<bool> r;
        for (int i = 0; i < rec->pagesStarted(); ++i)
            r << rec->pageHasInk(i);
        return r;
    }
};

inline void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace doctest
