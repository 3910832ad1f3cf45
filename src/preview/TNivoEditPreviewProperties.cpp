// The preview window: the properties of the report shown (file, size, pages, paper,
// compression, dates).

#include "PreviewCommand.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "document/TQRStream.h"
#include "metafile/Metafile.h"
#include "platform/NativePath.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPageRanges>
#include <QPageSize>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace
{

// The report's stored time stamp; 0 is a report written without one.
QString storedTime(double v)
{
    const QDateTime dt = timeStampDateTime(v);
    // An invalid conversion and a zero stamp both show the "none" text.
    if (!dt.isValid() || v == 0)
        return TNivoEditPreview::tr("нет");
    return dt.toString(TNivoEditPreview::tr("dd.MM.yyyy HH:mm:ss"));
}

QString sizeText(qint64 bytes)
{
    // In the form of the interface's language.
    const QLocale ru = TNivoEditPreview::InterfaceLocale();
    const QString units[] = {TNivoEditPreview::tr("байт"), TNivoEditPreview::tr("КБ"),
                             TNivoEditPreview::tr("МБ"), TNivoEditPreview::tr("ГБ")};
    double v = double(bytes);
    int unit = 0;
    // The value is divided by 1024 up to GB. Example: 1572864 bytes gives 1536 and then 1.5, shown
    // as 1.5 MB with the exact byte count after it.
    while (v >= 1024 && unit < 3) {
        v /= 1024;
        ++unit;
    }
    // Below 1024 bytes, only the count is shown.
    if (unit == 0)
        return TNivoEditPreview::tr("%1 байт").arg(ru.toString(bytes));
    return TNivoEditPreview::tr("%1 %2 (%3 байт)")
        .arg(ru.toString(v, 'f', 1), units[unit], ru.toString(bytes));
}

// "A4, книжная (210 × 297 мм)" for a page frame in 0.01 mm.
QString paperText(const QRect &frame)
{
    // The frame is in hundredths of a millimetre. The size is matched short side first, so a
    // landscape frame still finds its standard name, and the orientation comes from the longer
    // side. Example: a 29700 × 21000 frame is 297 × 210 mm, is matched as 210 × 297, and is called
    // landscape.
    const double w = frame.width() / 100.0, h = frame.height() / 100.0;
    const QPageSize::PageSizeId id =
        QPageSize::id(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QPageSize::FuzzyMatch);
    const QString name =
        id == QPageSize::Custom ? TNivoEditPreview::tr("Особый размер") : QPageSize::name(id);
    return TNivoEditPreview::tr("%1, %2 (%3 × %4 мм)")
        .arg(name, w > h ? TNivoEditPreview::tr("альбомная") : TNivoEditPreview::tr("книжная"))
        .arg(std::lround(w))
        .arg(std::lround(h));
}

} // namespace

QLocale TNivoEditPreview::InterfaceLocale()
{
    // The translation names its language's locale; the user's own form where it is of that language.
    const QLocale language(tr("ru_RU", "the locale of the interface's language"));
    // If the system locale uses the interface's language, its formats are kept; otherwise the
    // translation's locale is used.
    return QLocale().language() == language.language() ? QLocale() : language;
}

void TNivoEditPreview::buildProperties()
{
    // A window-wide Alt+Return, so the key works anywhere in the window and not only from the
    // menus.
    auto *key = new QAction(this);
    key->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    key->setShortcutContext(Qt::WindowShortcut);
    connect(key, &QAction::triggered, this, [this] { command([this] { ShowProperties(); }); });
    addAction(key);
}

void TNivoEditPreview::ShowProperties()
{
    // There is nothing to describe without a document, a file path and pages.
    if (!Document || ReportPath.isEmpty() || !hasPages())
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PropertiesDialog"));
    dialog.setWindowTitle(tr("Свойства отчета"));
    dialog.setMinimumWidth(520);
    auto *lay = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    lay->addLayout(form);
    auto row = [&](const char *name, const QString &caption, const QString &value) {
        auto *label = new QLabel(value, &dialog);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        form->addRow(caption, label);
        return label;
    };
    const QFileInfo info(displayPath(ReportPath));
    // Size and compression start from the file on disk and the window's document. The fresh read
    // below replaces them when it succeeds.
    qint64 bytes = info.size();
    QString stamp = tr("нет");
    bool compressed = Document->Compression();
    // The header as it is in the file (the store of the window reads the same file).
    auto store = std::make_shared<TQRPageList>();
    try {
        store->LoadFromFile(ReportPath);
        char h[TQRPageList::HeaderSize] = {};
        store->Stream()->SetPosition(0);
        // The stamp is read only when the whole header could be read; otherwise it stays "none".
        if (store->Stream()->Read(h, sizeof h) == sizeof h)
            stamp = storedTime(qFromLittleEndian<double>(h + 16));
        store->Stream()->SetPosition(TQRPageList::HeaderSize);
        // From here on, bytes is the stream's reported size rather than the file's size on disk.
        bytes = store->Stream()->Size();
        compressed = store->Compression();
    } catch (const std::exception &) {
        store.reset(); // changed on disk meanwhile: what the window holds is shown
    }
    row("PropFile", tr("Файл:"), QDir::toNativeSeparators(displayPath(ReportPath)));
    row("PropSize", tr("Размер:"), sizeText(bytes));
    row("PropPages", tr("Страниц:"), QString::number(Document->PageTotal()));
    // The paper row starts as an ellipsis and is filled in by the timer below.
    QLabel *paper = row("PropPaper", tr("Бумага:"), QStringLiteral("…"));
    row("PropCompression", tr("Сжатие:"), compressed ? tr("да") : tr("нет"));
    row("PropStamp", tr("Отметка времени в отчете:"), stamp);
    row("PropModified", tr("Изменен:"), info.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    lay->addWidget(buttons);

    // Each page's paper from its frame, read in slices so the window answers meanwhile.
    struct Sizes {
        // Pages are grouped by their paper text, and QMap keeps the groups sorted by that text.
        QMap<QString, QPageRanges> pages;
        int next = 1;
    };
    auto sizes = std::make_shared<Sizes>();
    QPointer<TQRPrinter> doc = Document;
    // The timer is a child of the dialog, so it goes away with it. An interval of 0 runs a slice
    // each time the event loop comes back to it.
    auto *slices = new QTimer(&dialog);
    slices->setInterval(0);
    // sizes is shared between ticks. doc is a QPointer, so a deleted document makes total 0 and
    // ends the reading.
    connect(slices, &QTimer::timeout, &dialog, [=] {
        QElapsedTimer clock;
        clock.start();
        const int total = doc ? doc->PageTotal() : 0;
        // Each tick reads pages for about 15 ms and then returns to the event loop. A page that
        // cannot be read is skipped and joins no group.
        while (sizes->next <= total && clock.elapsed() < 15) {
            const int n = sizes->next++;
            try {
                if (std::unique_ptr<Metafile> page = doc->GetPage(n))
                    sizes->pages[paperText(page->frame())].addPage(n);
            } catch (const std::exception &) {
            }
        }
        QStringList lines;
        for (auto it = sizes->pages.cbegin(); it != sizes->pages.cend(); ++it)
            lines << it.key() + tr(": стр. ") +
                         it.value().toString().replace(QLatin1Char(','), QStringLiteral(", "));
        // While pages remain, a progress line shows how many have been read; after the last page,
        // the timer stops.
        if (sizes->next <= total)
            lines << tr("… (прочитано %1 из %2 стр.)").arg(sizes->next - 1).arg(total);
        else
            slices->stop();
        paper->setText(lines.join(QLatin1Char('\n')));
    });
    slices->start();
    // exec keeps an event loop running, so the timer's slices run while the dialog is open.
    dialog.exec();
}
