// The preview window: the report file is watched, and a change on disk (or F5)
// shows it anew.

#include "PageSearch.h"
#include "PreviewCommand.h"
#include "ReportWatch.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// The reason for people, the technical detail on a line of its own.
QString reasonOf(const std::exception &e)
{
    if (auto *damaged = dynamic_cast<const EDamagedFile *>(&e))
        return damaged->details().isEmpty() ? damaged->message() : damaged->details();
    return errorMessage(e);
}

} // namespace

void TNivoEditPreview::buildReload()
{
    Watch = new ReportWatch(this);
    connect(Watch, &ReportWatch::changed, this, [this] { reportChangedOnDisk(); });
    connect(QRPreview, &TQRPreview::PageImageChanged, this, [this] { pageUnreadable(); });

    FileNotice = new QFrame(centralWidget());
    FileNotice->setObjectName(QStringLiteral("FileNotice"));
    FileNotice->setAutoFillBackground(true);
    QPalette pal = FileNotice->palette();
    pal.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc8));
    pal.setColor(QPalette::WindowText, Qt::black);
    FileNotice->setPalette(pal);
    auto *lay = new QHBoxLayout(FileNotice);
    lay->setContentsMargins(6, 3, 4, 3);
    FileNoticeText = new QLabel(FileNotice);
    FileNoticeText->setObjectName(QStringLiteral("FileNoticeText"));
    FileNoticeText->setTextFormat(Qt::PlainText);
    FileNoticeText->setWordWrap(true);
    FileNoticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The technical reason (offsets, records) only for who asks.
    FileNoticeDetails = new QLabel(FileNotice);
    FileNoticeDetails->setObjectName(QStringLiteral("FileNoticeDetails"));
    FileNoticeDetails->setTextFormat(Qt::PlainText);
    FileNoticeDetails->setWordWrap(true);
    FileNoticeDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FileNoticeDetails->hide();
    auto *details = new QToolButton(FileNotice);
    details->setObjectName(QStringLiteral("FileNoticeShowDetails"));
    details->setText(tr("Показать подробности"));
    details->setCheckable(true);
    details->setAutoRaise(true);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(FileNoticeText);
    texts->addWidget(FileNoticeDetails);
    connect(details, &QToolButton::toggled, FileNoticeDetails, &QWidget::setVisible);
    auto *again = new QToolButton(FileNotice);
    again->setObjectName(QStringLiteral("FileNoticeReload"));
    again->setText(tr("Обновить"));
    again->setToolTip(tr("Прочитать файл снова (F5)"));
    auto *hide = new QToolButton(FileNotice);
    hide->setObjectName(QStringLiteral("FileNoticeClose"));
    hide->setText(QStringLiteral("✕"));
    hide->setToolTip(tr("Закрыть"));
    hide->setAutoRaise(true);
    lay->addLayout(texts, 1);
    lay->addWidget(details);
    lay->addWidget(again);
    lay->addWidget(hide);
    connect(again, &QToolButton::clicked, this, [this] { command([this] { ReloadFile(); }); });
    connect(hide, &QToolButton::clicked, FileNotice, &QWidget::hide);
    FileNotice->hide();
    // Above the status bar, below the find bar.
    if (auto *box = qobject_cast<QVBoxLayout *>(centralWidget()->layout()))
        box->insertWidget(box->indexOf(StatusBar), FileNotice);

    auto *f5 = new QAction(this);
    f5->setShortcut(QKeySequence(Qt::Key_F5));
    f5->setShortcutContext(Qt::WindowShortcut);
    connect(f5, &QAction::triggered, this, [this] {
        if (m_commandDepth == 0) // not under a print or an export that reads these pages
            command([this] { ReloadFile(); });
    });
    addAction(f5);
}

void TNivoEditPreview::watchReport()
{
    Watch->watch(ReportPath);
    showFileNotice(QString());
}

void TNivoEditPreview::showFileNotice(const QString &text, const QString &details)
{
    FileNoticeText->setText(text);
    FileNoticeDetails->setText(details);
    if (auto *toggle = FileNotice->findChild<QToolButton *>(QStringLiteral("FileNoticeShowDetails"))) {
        toggle->setChecked(false);
        toggle->setVisible(!details.isEmpty());
    }
    FileNotice->setVisible(!text.isEmpty());
}

void TNivoEditPreview::pageUnreadable()
{
    const QString reason = QRPreview->ImageControl()->ReadError();
    if (reason.isEmpty() || FileNoticeDetails->text() == reason)
        return;
    // Once in the bar, not a box per page: the page itself says it cannot be read.
    showFileNotice(tr("Часть страниц прочитать нельзя: файл отчёта повреждён или изменился на диске."),
                   reason);
}

void TNivoEditPreview::reportChangedOnDisk()
{
    if (!Document || ReportPath.isEmpty())
        return;
    // A print or an export reads these pages meanwhile: reload when it is over.
    if (m_commandDepth > 0 || Document->State() == stBusy) {
        QTimer::singleShot(250, this, [this] { reportChangedOnDisk(); });
        return;
    }
    if (!Watch->exists()) {
        Watch->accept(); // told once; a file put back is a change again
        showFileNotice(tr("Файл отчёта удалён или переименован. Показаны страницы, которые ещё читаются."));
        return;
    }
    try {
        ReloadFile();
    } catch (const std::exception &e) {
        Watch->accept(); // not tried again until the file changes once more
        showFileNotice(tr("Файл отчёта изменился, но прочитать его нельзя. Показаны страницы, которые ещё "
                          "читаются."),
                       reasonOf(e));
    }
}

void TNivoEditPreview::ReloadFile()
{
    if (!Document || ReportPath.isEmpty())
        return;
    const QString path = ReportPath;
    // Read on the side first: a file that cannot be read leaves the report shown as it was.
    {
        TQRPageList probe;
        probe.LoadFromFile(path);
        if (probe.PageTotal() > 0)
            probe.GetPage(1);
    }
    const int page = QRPreview->PageNumber();
    const TQRZoomState mode = QRPreview->ZoomMode();
    const int zoom = QRPreview->Zoom();
    const int hpos = QRPreview->horizontalScrollBar()->value();
    const int vpos = QRPreview->verticalScrollBar()->value();
    Watch->accept();
    Document->Load(path);
    Search->setDocument(Document);
    CurrentHit = -1;
    const int total = Document->PageTotal();
    // The page where it still exists, else the last one.
    const int target = std::clamp(page, 1, std::max(1, total));
    QRPreview->SetPageNumber(target);
    QRPreview->ImageControl()->SetPageNumber(target);
    if (mode == zsFit)
        QRPreview->ZoomToFit();
    else if (mode == zsWidth)
        QRPreview->ZoomToWidth();
    else
        QRPreview->SetZoom(zoom);
    if (target == page) {
        QRPreview->horizontalScrollBar()->setValue(hpos);
        QRPreview->verticalScrollBar()->setValue(vpos);
    }
    zoomShown();
    UpdatePageStatus();
    showFileNotice(QString());
    if (FindPanel->isVisible() && !FindPanel->FindEdit->text().isEmpty()) {
        m_followSearch = false;
        Search->start(FindPanel->FindEdit->text());
    } else {
        Search->start(QString());
    }
}
