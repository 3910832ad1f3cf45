#include "TNivoEditPreview.h"

#include "PageSearch.h"
#include "PreviewMessages.h"
#include "RecentFiles.h"
#include "document/TQRPageList.h"
#include "document/TQRPreview.h"
#include "document/TQRPrinter.h"
#include "export/PdfExport.h"
#include "export/TQRExportFilter.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

static void initPreviewResources()
{
    Q_INIT_RESOURCE(preview);
}

TNivoEditPreview *PreviewWindow = nullptr;
TFormStyle PreviewFormStyle = fsNormal;
int TimerDepth = 0;

void InitPreviewUnit()
{
    InstallPreviewInterface<TkxPreviewInterface>();
    PreviewFormStyle = fsNormal;
}

namespace {

const char *const Pictures[13] = {
    "fit_page", "actual_size", "fit_width", "first_page", "previous_page", "next_page", "last_page",
    "printer_setup", "print", "open_file", "save_file", "zoom_in", "zoom_out",
};

QIcon picture(const char *name)
{
    return QIcon(QStringLiteral(":/preview/icons/%1.svg").arg(QLatin1String(name)));
}

const QString CaptionPrefix = QStringLiteral("Предварительный просмотр: ");

// Zoom steps of Ctrl+wheel and Ctrl+Plus/Minus.
const int ZoomLadder[] = {2, 5, 10, 25, 50, 75, 90, 100, 120, 150, 175, 200, 250, 300, 400, 500, 700, 1000, 1500, 2000};

bool isReportFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("qrp") || suffix == QLatin1String("qr");
}

} // namespace

// ---------------------------------------------------------------- find bar

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(4);
    auto *label = new QLabel(QStringLiteral("Найти:"), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setClearButtonEnabled(true);
    FindEdit->setMaximumWidth(320);
    label->setBuddy(FindEdit);
    auto tool = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    FindPrevious = tool("FindPrevious", QStringLiteral("▲"), QStringLiteral("Предыдущее совпадение (Shift+F3)"));
    FindNext = tool("FindNext", QStringLiteral("▼"), QStringLiteral("Следующее совпадение (F3, Enter)"));
    FindStatus = new QLabel(this);
    FindStatus->setObjectName(QStringLiteral("FindStatus"));
    FindStatus->setMinimumWidth(160);
    FindClose = tool("FindClose", QStringLiteral("✕"), QStringLiteral("Закрыть (Esc)"));
    lay->addWidget(label);
    lay->addWidget(FindEdit, 1);
    lay->addWidget(FindPrevious);
    lay->addWidget(FindNext);
    lay->addWidget(FindStatus);
    lay->addStretch(1);
    lay->addWidget(FindClose);
}

// ---------------------------------------------------------------- status bar

PreviewStatusBar::PreviewStatusBar(QWidget *parent)
    : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    const int widths[3] = {150, 40, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setTextFormat(Qt::PlainText);
        m_panels[i]->setIndent(2);
        if (i < 2)
            m_panels[i]->setFixedWidth(widths[i]);
        else
            m_panels[i]->setMinimumWidth(widths[i]);   // the last panel takes the rest of the bar
        lay->addWidget(m_panels[i], i == 2 ? 1 : 0);
        setPanelLowered(i, i != 0);
    }
    m_panels[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedHeight(std::max(15, fontMetrics().height() + 6));
}

QString PreviewStatusBar::panelText(int i) const
{
    return m_panels[i]->text();
}

void PreviewStatusBar::setPanelText(int i, const QString &text)
{
    m_panels[i]->setText(text);
}

bool PreviewStatusBar::panelLowered(int i) const
{
    return m_panels[i]->frameShadow() == QFrame::Sunken && m_panels[i]->frameShape() != QFrame::NoFrame;
}

void PreviewStatusBar::setPanelLowered(int i, bool lowered)
{
    m_panels[i]->setFrameStyle(lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
}

int PreviewStatusBar::panelWidth(int i) const
{
    return m_panels[i]->width();
}

// ---------------------------------------------------------------- window

QString TNivoEditPreview::creditText()
{
    return QStringLiteral("Просмотр отчетов QRP");
}

template <class F>
void TNivoEditPreview::command(F &&f)
{
    // An error inside a user command is shown; the window stays open.
    try {
        f();
    } catch (const std::exception &e) {
        showCommandError(errorMessage(e));
    }
}

QToolButton *TNivoEditPreview::addButton(const QString &name, int pictureIndex, const QString &hint,
                                          const QString &caption)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    if (pictureIndex >= 0)
        b->setIcon(picture(Pictures[pictureIndex]));
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setFixedWidth(26);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(b);
    return b;
}

void TNivoEditPreview::addSeparator(int width)
{
    auto *line = new QFrame(ToolBar1);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(width);
    ToolBar1->addWidget(line);
}

TNivoEditPreview::TNivoEditPreview(QWidget *owner, TQRPrinter *document)
    : QMainWindow(owner)
{
    initPreviewResources();
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NivoEditPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр печатной формы"));
    setGeometry(10, 48, 655, 431);
    setWindowIcon(picture("print"));

    // Toolbar, in its order.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    ZoomFit = addButton(QStringLiteral("ZoomFit"), 0, QStringLiteral("Выровнять пропорционально по границам окна"),
                        QStringLiteral("ZoomFit"));
    Zoom100 = addButton(QStringLiteral("Zoom100"), 1, QStringLiteral("100% просмотр"), QStringLiteral("Zoom100"));
    ZoomToWidth = addButton(QStringLiteral("ZoomToWidth"), 2, QStringLiteral("Выровнять по ширине окна"),
                            QStringLiteral("ZoomToWidth"));
    for (QToolButton *b : {ZoomFit, Zoom100, ZoomToWidth})
        b->setCheckable(true);
    addSeparator(8);   // ToolButton5
    ButtonZoomOut = addButton(QStringLiteral("ButtonZoomOut"), 11, QString(), QStringLiteral("ButtonZoomOut"));
    ButtonZoomIn = addButton(QStringLiteral("ButtonZoomIn"), 12, QString(), QStringLiteral("ButtonZoomIn"));
    addSeparator(10);   // ToolButton3

    CheckZoom = new QComboBox(ToolBar1);
    CheckZoom->setObjectName(QStringLiteral("CheckZoom"));
    CheckZoom->setEditable(true);
    CheckZoom->setInsertPolicy(QComboBox::NoInsert);
    CheckZoom->addItems({QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75"),
                         QStringLiteral("90"), QStringLiteral("100"), QStringLiteral("120"), QStringLiteral("150"),
                         QStringLiteral("175"), QStringLiteral("200"), QStringLiteral("250"), QStringLiteral("300")});
    CheckZoom->setCurrentIndex(-1);
    CheckZoom->setEditText(QStringLiteral("100"));
    CheckZoom->setFixedWidth(60);
    CheckZoom->setFocusPolicy(Qt::ClickFocus);   // not a tab stop
    CheckZoom->setToolTip(QStringLiteral("% ?"));
    CheckZoom->setCompleter(nullptr);   // "2" stays 2, not the list's "25"
    ToolBar1->addWidget(CheckZoom);

    addSeparator(10);   // Separator1
    ButtonFirstPage = addButton(QStringLiteral("ButtonFirstPage"), 3, QStringLiteral("Первая страница"),
                                QStringLiteral("Первая страница"));
    ButtonPreviousPage = addButton(QStringLiteral("ButtonPreviousPage"), 4, QStringLiteral("Предыдущая страница"),
                                   QStringLiteral("Предыдущая страница"));
    ButtonNextpage = addButton(QStringLiteral("ButtonNextpage"), 5, QStringLiteral("Следующая страница"),
                               QStringLiteral("Следующая страница"));
    ButtonLastPage = addButton(QStringLiteral("ButtonLastPage"), 6, QStringLiteral("Последняя страница"),
                               QStringLiteral("Последняя страница"));
    PageBox = new QLineEdit(ToolBar1);
    PageBox->setObjectName(QStringLiteral("PageBox"));
    PageBox->setFixedWidth(56);
    PageBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PageBox->setValidator(new QIntValidator(1, 99999999, PageBox));
    PageBox->setToolTip(QStringLiteral("Перейти к странице (Ctrl+G)"));
    PageBox->setFocusPolicy(Qt::ClickFocus);
    ToolBar1->addWidget(PageBox);
    addSeparator(10);   // Separator2
    btnPrintSetup = addButton(QStringLiteral("btnPrintSetup"), 7, QStringLiteral("Установки принтера"),
                              QStringLiteral("Установки принтера"));
    btnPrintSetupAction = ToolBar1->actions().constLast();
    btnPrintSetupAction->setVisible(false);   // never shown
    btnPrintSetup->setEnabled(false);
    BtnPrint = addButton(QStringLiteral("BtnPrint"), 8, QStringLiteral("Печать (Ctrl+P)"),
                         QStringLiteral("Печать документа"));
    BtnPrint->setEnabled(false);
    addSeparator(10);   // Separator3
    SaveReport = addButton(QStringLiteral("SaveReport"), 10, QStringLiteral("Сохранить отчет в файле.. (Ctrl+S)"),
                           QStringLiteral("Сохранить в файле..."));
    SaveReport->setEnabled(false);
    LoadReport = addButton(QStringLiteral("LoadReport"), 9, QStringLiteral("Загрузить из файла.. (Ctrl+O)"),
                           QStringLiteral("Загрузить их файла"));
    // The arrow beside the open button lists the files opened last.
    RecentMenu = new QMenu(LoadReport);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    LoadReport->setMenu(RecentMenu);
    LoadReport->setPopupMode(QToolButton::MenuButtonPopup);
    LoadReport->setFixedWidth(38);
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { rebuildRecentMenu(); });
    addSeparator(10);   // Separator4
    ExitButton = addButton(QStringLiteral("ExitButton"), -1, QStringLiteral("Выход (Ctrl+Q)"), QStringLiteral("&Выход"));
    ExitButton->setIcon(picture("exit"));
    ExitButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ExitButton->setFixedSize(71, 22);

    // Page area and status bar.
    auto *central = new QWidget(this);
    auto *lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    QRPreview = new TQRPreview(central);
    QRPreview->setObjectName(QStringLiteral("QRPreview"));
    QRPreview->SetZoom(218);
    QRPreview->setFocusPolicy(Qt::StrongFocus);
    lay->addWidget(QRPreview, 1);
    FindPanel = new FindBar(central);
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    FindPanel->hide();
    lay->addWidget(FindPanel);
    StatusBar = new PreviewStatusBar(central);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setPanelText(0, creditText());
    StatusBar->setPanelText(1, QStringLiteral("0%"));
    StatusBar->setPanelText(2, QStringLiteral("Стр.:"));
    lay->addWidget(StatusBar);
    setCentralWidget(central);
    setFocusProxy(QRPreview);
    QRPreview->setFocus();

    QRPreview->OnResize = [this](QObject *s) { QRPreviewResize(s); };
    QRPreview->OnPageAvailable = [this](QObject *s, int n) { QRPreviewPageAvailable(s, n); };
    QRPreview->OnProgressUpdate = [this](QObject *s, int p) { QRPreviewProgressUpdate(s, p); };

    Timer = new QTimer(this);
    connect(Timer, &QTimer::timeout, this, [this] { command([this] { TimerTimer(); }); });

    // Handlers.
    connect(ZoomFit, &QToolButton::clicked, this, [this] { command([this] { ZoomToFitClick(); }); });
    connect(Zoom100, &QToolButton::clicked, this, [this] { command([this] { ZoomTo100Click(); }); });
    connect(ZoomToWidth, &QToolButton::clicked, this, [this] { command([this] { ZoomToWidthClick(); }); });
    for (QToolButton *b : {ButtonZoomOut, ButtonZoomIn, ButtonPreviousPage, ButtonNextpage}) {
        connect(b, &QToolButton::clicked, this, [this, b] { command([this, b] { ButtonClick(b); }); });
        b->installEventFilter(this);
    }
    connect(ButtonFirstPage, &QToolButton::clicked, this, [this] { command([this] { FirstPageClick(); }); });
    connect(ButtonLastPage, &QToolButton::clicked, this, [this] { command([this] { LastPageClick(); }); });
    connect(CheckZoom, &QComboBox::activated, this, [this](int i) { command([this, i] { CheckZoomChange(i); }); });
    // A typed zoom counts on Enter; leaving the box unapplied shows the zoom in force again.
    connect(CheckZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { command([this] { CheckZoomChange(-1); }); });
    connect(PageBox, &QLineEdit::returnPressed, this, [this] { command([this] { GoToPage(PageBox->text().toInt()); }); });

    Search = new PageSearch(this);
    Search->setDocument(document);
    connect(Search, &PageSearch::progressed, this, [this] { searchProgressed(); });
    auto *findDelay = new QTimer(this);   // typing restarts the search once it pauses
    findDelay->setSingleShot(true);
    findDelay->setInterval(150);
    connect(findDelay, &QTimer::timeout, this, [this] {
        if (Search->text() != FindPanel->FindEdit->text())   // else Enter has started it already
            startSearch();
    });
    connect(FindPanel->FindEdit, &QLineEdit::textChanged, findDelay, qOverload<>(&QTimer::start));
    connect(FindPanel->FindEdit, &QLineEdit::returnPressed, this, [this] {
        command([this] { FindAgain(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    });
    connect(FindPanel->FindNext, &QToolButton::clicked, this, [this] { command([this] { FindAgain(false); }); });
    connect(FindPanel->FindPrevious, &QToolButton::clicked, this, [this] { command([this] { FindAgain(true); }); });
    connect(FindPanel->FindClose, &QToolButton::clicked, this, [this] { CloseFind(); });
    connect(QRPreview, &TQRPreview::PageImageChanged, this, [this] { showHits(); });
    setAcceptDrops(true);
    buildShortcuts();
    connect(btnPrintSetup, &QToolButton::clicked, this, [this] { command([this] { btnPrintSetupClick(); }); });
    connect(BtnPrint, &QToolButton::clicked, this, [this] { command([this] { BtnPrintClick(); }); });
    connect(SaveReport, &QToolButton::clicked, this, [this] { command([this] { SaveClick(); }); });
    connect(LoadReport, &QToolButton::clicked, this, [this] { command([this] { LoadClick(); }); });
    connect(ExitButton, &QToolButton::clicked, this, [this] { command([this] { ExitClick(); }); });
    // The window sees key presses and the wheel before its controls.
    qApp->installEventFilter(this);

    // FormCreate
    ChildWindowState = Qt::WindowMaximized;
    Timer->setInterval(1000);
    TFormStyle style = PreviewFormStyle == fsMDIChild ? fsNormal : PreviewFormStyle;   // no MDI parent here
    if (style == fsStayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Constructor steps.
    RepeatButton = nullptr;
    Document = document;
    QRPreview->SetDocument(document);
    QString caption = CaptionPrefix;
    if (document && !document->Title().isEmpty())
        caption += document->Title();
    setWindowTitle(caption);

    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setGeometry(0, 2, 150, StatusBar->height() - 2);
    ProgressBar->show();
    ShownProgress = 0;

    ZoomToWidth->setChecked(true);
    // Without a window manager nobody maximises: fill the screen all the same.
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    if (!PreviewWindow)
        PreviewWindow = this;
}

TNivoEditPreview::~TNivoEditPreview()
{
    m_destroying = true;
    qApp->removeEventFilter(this);
    // FormDestroy
    if (PreviewWindow == this)
        PreviewWindow = nullptr;
}

void TNivoEditPreview::ShowPreview()
{
    show();
    UpdatePageStatus();
}

void TNivoEditPreview::UpdatePageStatus()
{
    const int total = QRPreview->Document() ? QRPreview->Document()->PageTotal() : 0;
    StatusBar->setPanelText(2, QStringLiteral("Стр.  ") + QString::number(QRPreview->PageNumber()) + QStringLiteral(" ")
                                   + QStringLiteral(" из ") + QStringLiteral(" ") + QString::number(total));
    updatePrintSave();
    if (!PageBox->hasFocus())
        PageBox->setText(total > 0 ? QString::number(QRPreview->PageNumber()) : QString());
}

void TNivoEditPreview::updatePrintSave()
{
    // Nothing to print or save until a report with pages is there.
    const bool ready = Document && Document->State() == stFinished && Document->PageTotal() > 0;
    BtnPrint->setEnabled(ready);
    btnPrintSetup->setEnabled(ready);
    SaveReport->setEnabled(ready);
}

void TNivoEditPreview::QRPreviewPageAvailable(QObject *, int)
{
    UpdatePageStatus();
    // The first page may have switched the zoom to the page width: keep the combo true.
    zoomShown();
}

void TNivoEditPreview::QRPreviewProgressUpdate(QObject *, int Progress)
{
    if (Progress >= ShownProgress + 5) {
        StatusBar->setPanelText(1, QString::number(Progress) + QLatin1Char('%'));
        ShownProgress = Progress;
    }
    ProgressBar->setValue(std::clamp(Progress, 0, 100));
    if (Progress == 0 || Progress == 100) {
        StatusBar->setPanelText(1, QString());
        ShownProgress = 0;
    }
    const bool finished = Document && Document->State() == stFinished;
    updatePrintSave();
    ProgressBar->setVisible(!finished);
    StatusBar->setPanelLowered(0, finished);
}

void TNivoEditPreview::LoadFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        previewMessInfo(QStringLiteral("Файл не найден!"), QStringLiteral("!!!"));
        return;
    }
    if (Document) {
        // Read the file on the side first: one that cannot be read leaves the
        // report shown as it was (pages, zoom, print and save).
        TQRPageList probe;
        probe.LoadFromFile(path);
        if (probe.PageTotal() > 0)
            probe.GetPage(1);
    }
    QRPreview->SetZoom(5);
    if (Document)
        Document->Load(path);
    ReportPath = QFileInfo(path).absoluteFilePath();
    RecentFiles::add(path);
    Search->setDocument(Document);
    CurrentHit = -1;
    QRPreview->SetPageNumber(1);
    QRPreview->ImageControl()->SetPageNumber(1);
    ZoomToFitClick();
    UpdatePageStatus();
    btnPrintSetup->setEnabled(false);
    ProgressBar->hide();
    StatusBar->setPanelLowered(0, true);
    setWindowTitle(CaptionPrefix + path);
    if (FindPanel->isVisible() && !FindPanel->FindEdit->text().isEmpty()) {
        m_followSearch = true;
        m_searchFromPage = 1;
        Search->start(FindPanel->FindEdit->text());
    } else {
        Search->start(QString());
    }
}

void TNivoEditPreview::closeEvent(QCloseEvent *e)
{
    // FormClose: detach the document and let the host free it.
    if (Document) {
        try {
            TQRPrinter *doc = Document;
            QRPreview->SetDocument(nullptr);
            Document = nullptr;
            doc->ClosePreview(this);   // the document may be gone afterwards
        } catch (const std::exception &err) {
            const QString msg = dynamic_cast<const EAppError *>(&err)
                                    ? static_cast<const EAppError &>(err).message()
                                    : QString::fromLocal8Bit(err.what());
            previewMessError(QStringLiteral("Ошибка при закрытии предварительного просмотра") + QChar(13) + QChar(13)
                             + QStringLiteral("Сообщение: ") + msg);
        }
    }
    e->accept();   // destroyed once closing is complete (WA_DeleteOnClose)
}

void TNivoEditPreview::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    // FormResize
    if (!m_destroying)
        QRPreview->UpdateImage();
}

// ---------------------------------------------------------------- zoom and paging

void TNivoEditPreview::syncZoomModes()
{
    const TQRZoomState mode = QRPreview->ZoomMode();
    ZoomFit->setChecked(mode == zsFit);
    ZoomToWidth->setChecked(mode == zsWidth);
    Zoom100->setChecked(mode == zsOther && QRPreview->Zoom() == 100);
}

void TNivoEditPreview::zoomShown()
{
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
    syncZoomModes();
}

template <class F>
void TNivoEditPreview::zoomCommand(F &&apply)
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    apply();
    zoomShown();
}

void TNivoEditPreview::ZoomToFitClick()
{
    zoomCommand([this] { QRPreview->ZoomToFit(); });
}

void TNivoEditPreview::ZoomTo100Click()
{
    zoomCommand([this] { QRPreview->SetZoom(100); });
}

void TNivoEditPreview::ZoomToWidthClick()
{
    zoomCommand([this] { QRPreview->ZoomToWidth(); });
}

void TNivoEditPreview::StepZoom(int direction, const QPoint &anchor)
{
    const int zoom = QRPreview->Zoom();
    int target = zoom;
    if (direction > 0) {
        for (int z : ZoomLadder)
            if (z > zoom) {
                target = z;
                break;
            }
    } else {
        for (int z : ZoomLadder)
            if (z < zoom)
                target = z;
    }
    if (target == zoom)
        return;
    // The point under the mouse stays where it is; without one the page starts at its top left.
    QWidget *viewport = QRPreview->viewport();
    QScrollBar *h = QRPreview->horizontalScrollBar(), *v = QRPreview->verticalScrollBar();
    QWidget *image = QRPreview->ImageControl();
    QPointF rel;
    const bool anchored = anchor.x() >= 0 && image->width() > 0 && image->height() > 0;
    if (anchored) {
        const QPoint inImage = image->mapFrom(viewport, anchor);
        rel = QPointF(double(inImage.x()) / image->width(), double(inImage.y()) / image->height());
    }
    QRPreview->SetZoom(target);
    if (anchored) {
        const QPoint inCanvas = image->pos() + QPoint(int(rel.x() * image->width()), int(rel.y() * image->height()));
        h->setValue(inCanvas.x() - anchor.x());
        v->setValue(inCanvas.y() - anchor.y());
    }
    zoomShown();
}

void TNivoEditPreview::ButtonClick(QObject *Sender, bool fromKey)
{
    if (!fromKey && !(TimerDepth > 0 || Timer->interval() == 1000))
        return;
    QPointer<TNivoEditPreview> self(this);
    if (Sender == ButtonZoomOut || Sender == ButtonZoomIn) {
        QCoreApplication::processEvents();
        if (!self)
            return;
        QRPreview->SetZoom(QRPreview->Zoom() + (Sender == ButtonZoomOut ? 5 : -5));
        QRPreviewResize(QRPreview);
    } else if (Sender == ButtonPreviousPage) {
        QRPreview->SetPageNumber(QRPreview->PageNumber() - 1);
        UpdatePageStatus();
    } else if (Sender == ButtonNextpage) {
        QRPreview->SetPageNumber(QRPreview->PageNumber() + 1);
        UpdatePageStatus();
    }
    QRPreview->setFocus();
}

void TNivoEditPreview::ButtonZoomOutMouseDown(QObject *Sender)
{
    RepeatButton = qobject_cast<QToolButton *>(Sender);
    Timer->setInterval(1000);
    Timer->start();
}

void TNivoEditPreview::ButtonZoomOutMouseUp(QObject *)
{
    RepeatButton = nullptr;
    Timer->stop();
}

void TNivoEditPreview::TimerTimer()
{
    if (TimerDepth != 0)
        return;
    ++TimerDepth;
    struct Leave {
        ~Leave() { --TimerDepth; }
    } leave;
    if (RepeatButton) {
        QPointer<TNivoEditPreview> self(this);
        ButtonClick(RepeatButton);
        QCoreApplication::processEvents();
        if (!self)
            return;
        const int interval = Timer->interval();
        if (interval > 200)
            Timer->setInterval(interval - 200);
        else if (interval > 100)
            Timer->setInterval(100);
    }
}

void TNivoEditPreview::CheckZoomChange(int itemIndex)
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    bool ok = false;
    const QString text = itemIndex >= 0 ? CheckZoom->itemText(itemIndex) : CheckZoom->currentText();
    QString digits = text.trimmed();
    if (digits.endsWith(QLatin1Char('%')))
        digits.chop(1);
    const int zoom = digits.trimmed().toInt(&ok);
    // A value that is no zoom shows the zoom in force again.
    if (ok && zoom >= 2 && zoom <= 2000)
        QRPreview->SetZoom(zoom);
    zoomShown();
}

void TNivoEditPreview::GoToPage(int page)
{
    const int total = Document ? Document->PageTotal() : 0;
    if (page >= 1 && page <= total) {
        QRPreview->SetPageNumber(page);
    }
    QRPreview->setFocus();
    UpdatePageStatus();
}

void TNivoEditPreview::FocusPageBox()
{
    PageBox->setFocus(Qt::ShortcutFocusReason);
    PageBox->selectAll();
}

void TNivoEditPreview::FirstPageClick()
{
    QRPreview->SetPageNumber(1);
    UpdatePageStatus();
}

void TNivoEditPreview::LastPageClick()
{
    if (Document)
        QRPreview->SetPageNumber(Document->PageTotal());
    UpdatePageStatus();
}

void TNivoEditPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool ctrlAlone = (shift & ~Qt::KeypadModifier) == Qt::ControlModifier;
    QScrollBar *bar = QRPreview->verticalScrollBar();
    switch (key) {
    case Qt::Key_PageUp:
        if (ctrlAlone) {
            FirstPageClick();
        } else if (!QRPreview->AtTop()) {
            bar->setValue(bar->value() - bar->pageStep());   // a zoomed page reads on upwards first
        } else {
            const int before = QRPreview->PageNumber();
            ButtonClick(ButtonPreviousPage, true);
            if (QRPreview->PageNumber() != before)
                QRPreview->ScrollToBottom();
        }
        break;
    case Qt::Key_PageDown:
        if (ctrlAlone)
            LastPageClick();
        else if (!QRPreview->AtBottom())
            bar->setValue(bar->value() + bar->pageStep());
        else
            ButtonClick(ButtonNextpage, true);
        break;
    case Qt::Key_End:
        LastPageClick();
        break;
    case Qt::Key_Home:
        FirstPageClick();
        break;
    default:
        break;
    }
}

void TNivoEditPreview::WMMouseWheel(int delta)
{
    QScrollBar *bar = QRPreview->verticalScrollBar();
    const quint16 raw = static_cast<quint16>(delta & 0xFFFF);
    const int step = 2 * bar->singleStep();
    const bool down = raw >= 0xF000;
    const int total = Document ? Document->PageTotal() : 0;
    const int page = QRPreview->PageNumber();
    // Reading on: past the bottom of a page to the top of the next one, past the
    // top to the bottom of the previous one.
    // A touchpad sends a burst of events: one turn per burst, not one per event.
    const bool settled = !m_wheelTurn.isValid() || m_wheelTurnDown != down || m_wheelTurn.elapsed() > 300;
    if (down && QRPreview->AtBottom() && page < total) {
        if (settled) {
            QRPreview->SetPageNumber(page + 1);
            UpdatePageStatus();
            m_wheelTurn.start();
            m_wheelTurnDown = true;
        }
    } else if (!down && QRPreview->AtTop() && page > 1) {
        if (settled) {
            QRPreview->SetPageNumber(page - 1);
            QRPreview->ScrollToBottom();
            UpdatePageStatus();
            m_wheelTurn.start();
            m_wheelTurnDown = false;
        }
    } else {
        bar->setValue(down ? bar->value() + step : bar->value() - step);
    }
}

void TNivoEditPreview::QRPreviewResize(QObject *)
{
    // Fit page and fit width follow the window.
    if (QRPreview->ZoomMode() == zsFit)
        QRPreview->ZoomToFit();
    else if (QRPreview->ZoomMode() == zsWidth)
        QRPreview->ZoomToWidth();
    zoomShown();
}

bool TNivoEditPreview::eventFilter(QObject *obj, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (obj == ButtonZoomOut || obj == ButtonZoomIn || obj == ButtonPreviousPage || obj == ButtonNextpage)
            command([&] { ButtonZoomOutMouseDown(obj); });
        break;
    case QEvent::MouseButtonRelease:
        if (obj == ButtonZoomOut || obj == ButtonZoomIn || obj == ButtonPreviousPage || obj == ButtonNextpage)
            command([&] { ButtonZoomOutMouseUp(obj); });
        break;
    case QEvent::KeyPress: {
        // Seen once, at its first receiver: the focused control, or the window itself.
        auto *w = qobject_cast<QWidget *>(obj);
        QWidget *focus = QApplication::focusWidget();
        const bool firstReceiver = w && (focus ? w == focus : w == w->window());
        if (firstReceiver && w->window() == this) {
            auto *ke = static_cast<QKeyEvent *>(e);
            // The text boxes of the window keep their own keys.
            if (w == PageBox || w == FindPanel->FindEdit) {
                if (ke->key() == Qt::Key_Escape) {
                    if (w == FindPanel->FindEdit)
                        CloseFind();
                    else
                        GoToPage(0);   // nothing to go to: shows the page again
                    return true;
                }
                break;
            }
            command([&] { FormKeyDown(ke->key(), ke->modifiers()); });
        }
        break;
    }
    case QEvent::Wheel: {
        auto *w = qobject_cast<QWidget *>(obj);
        auto *we = static_cast<QWheelEvent *>(e);
        if (w && w->window() == this && we->angleDelta().y() != 0) {
            if (we->modifiers() & Qt::ControlModifier) {
                const QPoint at = QRPreview->viewport()->mapFromGlobal(we->globalPosition().toPoint());
                const bool inside = QRPreview->viewport()->rect().contains(at);
                command([&] { StepZoom(we->angleDelta().y() > 0 ? 1 : -1, inside ? at : QPoint(-1, -1)); });
            } else {
                command([&] { WMMouseWheel(we->angleDelta().y()); });
            }
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        if (obj == CheckZoom || obj == CheckZoom->lineEdit())
            zoomShown();
        else if (obj == PageBox)
            UpdatePageStatus();
        break;
    case QEvent::ContextMenu: {
        auto *w = qobject_cast<QWidget *>(obj);
        if (w && (w == QRPreview || QRPreview->isAncestorOf(w))) {
            showContextMenu(static_cast<QContextMenuEvent *>(e)->globalPos());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(obj, e);
}

// ---------------------------------------------------------------- file and print commands

QStringList TNivoEditPreview::nameFiltersFromVcl(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // Lower case first: switching types in a save dialog puts the first
        // pattern's extension on the typed name.
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.toLower();
            if (p.toLower() != p)
                patterns << p;
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QStringList TNivoEditPreview::loadDialogFilters()
{
    // One type for both report extensions, in any case, and every file.
    return nameFiltersFromVcl(QStringLiteral("QRP файл (*.QRP, *.QR)|*.QRP;*.QR|Все файлы|*"));
}

int TNivoEditPreview::filterType(const QStringList &filters, const QString &selected)
{
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i] == selected)
            return i + 1;
    // The text without its pattern list, as a dialog that hides the details shows it.
    static const QRegularExpression patterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    auto shown = [](QString f) { return f.remove(patterns).trimmed(); };
    for (int i = 0; i < filters.size(); ++i)
        if (shown(filters[i]) == selected.trimmed() || shown(filters[i]) == shown(selected))
            return i + 1;
    return 0;
}

void TNivoEditPreview::LoadClick()
{
    QFileDialog dialog(this, QStringLiteral("Загрузить отчет из:"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(loadDialogFilters());
    QPointer<TNivoEditPreview> self(this);
    struct Cleanup {
        ~Cleanup() { QCoreApplication::processEvents(); }
    } cleanup;
    if (!ReportPath.isEmpty())
        dialog.setDirectory(QFileInfo(ReportPath).absolutePath());
    if (dialog.exec() == QDialog::Accepted && self && !dialog.selectedFiles().isEmpty())
        LoadFile(dialog.selectedFiles().constFirst());
}

void TNivoEditPreview::BtnPrintClick()
{
    if (!Document)
        return;
    QPointer<TQRPrinter> doc = Document;
    if (doc->PrintSetup() && doc)
        doc->Print();
}

void TNivoEditPreview::btnPrintSetupClick()
{
    if (Document)
        Document->PrintSetup();
}

void TNivoEditPreview::ExitClick()
{
    close();
}

// ---------------------------------------------------------------- factory

QWidget *TkxPreviewInterface::Show(TQRPrinter *document)
{
    QPointer<TNivoEditPreview> window = new TNivoEditPreview(nullptr, document);
    QCoreApplication::processEvents();
    if (window)
        window->ShowPreview();
    QCoreApplication::processEvents();
    return window;
}

// ---------------------------------------------------------------- save command

std::vector<SaveFileType> TNivoEditPreview::saveFileTypes()
{
    std::vector<SaveFileType> types;
    types.push_back({QStringLiteral("QRP файл(*.QRP)"), QStringLiteral("QRP"), [this](const QString &path) {
                         if (Document)
                             Document->Save(path);
                     }});
    if (QRExportFilterLibrary) {
        for (const TQRExportFilterLibraryEntry *entry : QRExportFilterLibrary->Filters()) {
            const TQRExportFilterClass cls = entry->FilterClass;
            types.push_back({entry->DisplayName + QStringLiteral(" (*.") + entry->DefaultExtension + QLatin1Char(')'),
                             entry->DefaultExtension, [this, cls](const QString &path) {
                                 if (!Document)
                                     return;
                                 // The filter is released also when the export fails.
                                 std::unique_ptr<TQRExportFilter> filter = cls(path);
                                 Document->ExportToFilter(filter.get());
                             }});
        }
    }
    // The report as a PDF, through the same export run (progress, cancel, notices).
    const TQRPDFExportFilter pdf{QString()};
    types.push_back({pdf.DisplayName() + QStringLiteral(" (*.") + pdf.DefaultExtension() + QLatin1Char(')'),
                     pdf.DefaultExtension(), [this](const QString &path) {
                         if (!Document)
                             return;
                         TQRPDFExportFilter filter(path);
                         Document->ExportToFilter(&filter);
                     }});
    // The text formats once more in UTF-8, which keeps every character.
    if (QRExportFilterLibrary) {
        for (const TQRExportFilterLibraryEntry *entry : QRExportFilterLibrary->Filters()) {
            const TQRExportFilterClass cls = entry->FilterClass;
            if (!cls(QString())->HasTextEncoding())
                continue;
            types.push_back({entry->DisplayName + QStringLiteral(" (UTF-8) (*.") + entry->DefaultExtension
                                 + QLatin1Char(')'),
                             entry->DefaultExtension, [this, cls](const QString &path) {
                                 if (!Document)
                                     return;
                                 std::unique_ptr<TQRExportFilter> filter = cls(path);
                                 filter->Encoding = TextEncoding::Utf8;
                                 Document->ExportToFilter(filter.get());
                             }});
        }
    }
    return types;
}

QStringList TNivoEditPreview::saveDialogFilters()
{
    QString vcl;
    for (const SaveFileType &t : saveFileTypes())
        vcl += (vcl.isEmpty() ? QString() : QStringLiteral("|")) + t.text + QStringLiteral("|*.") + t.extension;
    return nameFiltersFromVcl(vcl);
}

void TNivoEditPreview::SaveClick()
{
    const std::vector<SaveFileType> types = saveFileTypes();
    const QStringList filters = saveDialogFilters();
    QFileDialog dialog(this, QStringLiteral("Сохранить отчет"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(filters);
    // A name typed without extension gets the chosen type's, in lower case; the
    // dialog asks before it replaces a file of that name.
    dialog.setDefaultSuffix(types.front().extension.toLower());
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        const int type = filterType(filters, filter);
        if (type >= 1)
            dialog.setDefaultSuffix(types[type - 1].extension.toLower());
    });
    if (!ReportPath.isEmpty()) {
        dialog.setDirectory(QFileInfo(ReportPath).absolutePath());
        dialog.selectFile(QFileInfo(ReportPath).completeBaseName());
    }
    QPointer<TNivoEditPreview> self(this);
    if (dialog.exec() != QDialog::Accepted || !self || dialog.selectedFiles().isEmpty())
        return;
    const int type = std::max(1, filterType(filters, dialog.selectedNameFilter()));
    QString path = dialog.selectedFiles().constFirst();
    if (QFileInfo(path).suffix().isEmpty())   // a dialog that adds no suffix itself
        path += QLatin1Char('.') + types[type - 1].extension.toLower();
    SaveToFile(path, type);
}

void TNivoEditPreview::SaveToFile(const QString &path, int fileType)
{
    if (!Document)
        return;
    const std::vector<SaveFileType> types = saveFileTypes();
    if (fileType > int(types.size()))
        return;
    types[std::max(1, fileType) - 1].write(path);
}

// ---------------------------------------------------------------- shortcuts, recent files, drops

void TNivoEditPreview::buildShortcuts()
{
    auto add = [this](const QList<QKeySequence> &keys, std::function<void()> run) {
        auto *a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, run] { command(run); });
        addAction(a);
        return a;
    };
    const auto ctrl = Qt::CTRL;
    const auto keypad = Qt::CTRL | Qt::KeypadModifier;
    add({QKeySequence(ctrl | Qt::Key_O)}, [this] { LoadReport->click(); });
    add({QKeySequence(ctrl | Qt::Key_S)}, [this] { SaveReport->click(); });   // a disabled button does nothing
    add({QKeySequence(ctrl | Qt::Key_P)}, [this] { BtnPrint->click(); });
    add({QKeySequence(ctrl | Qt::Key_Q), QKeySequence(ctrl | Qt::Key_W)}, [this] { ExitButton->click(); });
    add({QKeySequence(ctrl | Qt::Key_F)}, [this] { OpenFind(); });
    add({QKeySequence(ctrl | Qt::Key_G)}, [this] { FocusPageBox(); });
    add({QKeySequence(Qt::Key_F3)}, [this] { FindAgain(false); });
    add({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FindAgain(true); });
    add({QKeySequence(ctrl | Qt::Key_C)}, [this] { CopySelection(); });
    add({QKeySequence(ctrl | Qt::Key_A)}, [this] { SelectAllText(); });
    add({QKeySequence(ctrl | Qt::Key_Plus), QKeySequence(ctrl | Qt::Key_Equal), QKeySequence(keypad | Qt::Key_Plus)},
        [this] { StepZoom(1); });
    add({QKeySequence(ctrl | Qt::Key_Minus), QKeySequence(keypad | Qt::Key_Minus)}, [this] { StepZoom(-1); });
    add({QKeySequence(ctrl | Qt::Key_0), QKeySequence(keypad | Qt::Key_0)}, [this] { ZoomTo100Click(); });
    add({QKeySequence(Qt::Key_Escape)}, [this] {
        if (PageBox->hasFocus())
            GoToPage(0);   // nothing to go to: the box shows the page again
        else if (FindPanel->isVisible())
            CloseFind();
        else
            QRPreview->ClearSelection();
    });
}

void TNivoEditPreview::rebuildRecentMenu()
{
    RecentMenu->clear();
    const QStringList files = RecentFiles::list();
    if (files.isEmpty()) {
        RecentMenu->addAction(QStringLiteral("(нет недавних файлов)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString text = QFileInfo(path).fileName();
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *a = RecentMenu->addAction(QStringLiteral("&%1  %2").arg(i + 1 < 10 ? QString::number(i + 1) : QStringLiteral("1") + QString::number(0)).arg(text));
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] {
            command([this, path] {
                if (!QFileInfo::exists(path))
                    RecentFiles::remove(path);   // LoadFile says it is gone
                LoadFile(path);
            });
        });
    }
}

QString TNivoEditPreview::droppedReport(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && isReportFile(url.toLocalFile()))
            return url.toLocalFile();
    return QString();
}

void TNivoEditPreview::dragEnterEvent(QDragEnterEvent *e)
{
    if (!droppedReport(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void TNivoEditPreview::dropEvent(QDropEvent *e)
{
    const QString path = droppedReport(e->mimeData());
    if (path.isEmpty())
        return;
    e->acceptProposedAction();
    // Opened after the drop has finished, so the source application is not kept waiting.
    QTimer::singleShot(0, this, [this, path] { command([this, path] { LoadFile(path); }); });
}

// ---------------------------------------------------------------- find and selection

void TNivoEditPreview::OpenFind()
{
    FindPanel->show();
    FindPanel->FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindPanel->FindEdit->selectAll();
    // A search the closing of the bar broke off runs again.
    if (!FindPanel->FindEdit->text().isEmpty() && !Search->running() && Search->pagesDone() < Search->pageTotal())
        startSearch();
    showHits();
    showFindStatus();
}

void TNivoEditPreview::CloseFind()
{
    Search->stop();
    FindPanel->hide();
    showHits();
    QRPreview->setFocus();
}

void TNivoEditPreview::FindAgain(bool backwards)
{
    if (!FindPanel->isVisible() || FindPanel->FindEdit->text().isEmpty()) {
        OpenFind();
        return;
    }
    if (Search->text() != FindPanel->FindEdit->text()) {
        startSearch();   // Enter came before the typing paused: this search goes to its first hit
        return;
    }
    const QVector<SearchHit> &hits = Search->hits();
    const int page = QRPreview->PageNumber();
    m_followSearch = false;
    int next = -1;
    if (CurrentHit < 0 || CurrentHit >= hits.size() || hits[CurrentHit].page != page) {
        // From the page shown.
        if (!backwards) {
            for (int i = 0; i < hits.size() && next < 0; ++i)
                if (hits[i].page >= page)
                    next = i;
        } else {
            for (int i = int(hits.size()) - 1; i >= 0 && next < 0; --i)
                if (hits[i].page <= page)
                    next = i;
        }
    } else {
        next = CurrentHit + (backwards ? -1 : 1);
        if (next >= hits.size())
            next = -1;
    }
    if (next < 0) {
        if (Search->running()) {
            m_pendingNext = !backwards;   // the next hit is not found yet
            if (!backwards)
                m_followSearch = CurrentHit < 0;
            if (backwards && !hits.isEmpty())
                next = int(hits.size()) - 1;
        } else if (!hits.isEmpty()) {
            next = backwards ? int(hits.size()) - 1 : 0;   // round again
        }
    }
    if (next >= 0)
        goToHit(next);
    showFindStatus();
}

void TNivoEditPreview::startSearch()
{
    CurrentHit = -1;
    m_followSearch = true;
    m_pendingNext = false;
    m_searchFromPage = QRPreview->PageNumber();
    Search->start(FindPanel->FindEdit->text());
}

void TNivoEditPreview::goToHit(int index)
{
    const QVector<SearchHit> &hits = Search->hits();
    if (index < 0 || index >= hits.size())
        return;
    CurrentHit = index;
    if (hits[index].page != QRPreview->PageNumber()) {
        QRPreview->SetPageNumber(hits[index].page);
        UpdatePageStatus();
    }
    showHits();
    const QVector<QRectF> boxes = QRPreview->CurrentPageText().boxesOf(hits[index].start, hits[index].length);
    if (!boxes.isEmpty()) {
        QRectF area;
        for (const QRectF &b : boxes)
            area = area.isNull() ? b : area.united(b);
        QRPreview->EnsureVisible(area);
    }
    showFindStatus();
}

void TNivoEditPreview::showHits()
{
    TQRPreviewImage *image = QRPreview->ImageControl();
    if (!FindPanel->isVisible() || Search->text().isEmpty()) {
        image->SetHighlights({}, {});
        return;
    }
    const int page = QRPreview->PageNumber();
    const QVector<SearchHit> &hits = Search->hits();
    auto first = std::lower_bound(hits.begin(), hits.end(), page,
                                  [](const SearchHit &h, int p) { return h.page < p; });
    QVector<QRectF> boxes, current;
    for (auto it = first; it != hits.end() && it->page == page; ++it) {
        const QVector<QRectF> b = QRPreview->CurrentPageText().boxesOf(it->start, it->length);
        if (int(it - hits.begin()) == CurrentHit)
            current += b;
        else
            boxes += b;
    }
    image->SetHighlights(boxes, current);
}

void TNivoEditPreview::searchProgressed()
{
    const QVector<SearchHit> &hits = Search->hits();
    if (m_followSearch && CurrentHit < 0) {
        for (int i = 0; i < hits.size(); ++i)
            if (hits[i].page >= m_searchFromPage) {
                m_followSearch = false;
                goToHit(i);
                break;
            }
        if (m_followSearch && !Search->running() && !hits.isEmpty()) {
            m_followSearch = false;
            goToHit(0);
        }
    }
    if (m_pendingNext && CurrentHit >= 0 && CurrentHit + 1 < hits.size()) {
        m_pendingNext = false;
        goToHit(CurrentHit + 1);
    } else if (m_pendingNext && !Search->running()) {
        m_pendingNext = false;
        if (!hits.isEmpty())
            goToHit(0);
    }
    // New hits on the page shown.
    if (!hits.isEmpty() && hits.constLast().page == QRPreview->PageNumber())
        showHits();
    showFindStatus();
}

void TNivoEditPreview::showFindStatus()
{
    QLabel *status = FindPanel->FindStatus;
    const int found = int(Search->hits().size());
    const int n = CurrentHit >= 0 ? CurrentHit + 1 : 0;
    if (Search->text().isEmpty()) {
        status->clear();
    } else if (Search->running()) {
        const int percent = Search->pageTotal() > 0 ? Search->pagesDone() * 100 / Search->pageTotal() : 0;
        status->setText(QStringLiteral("%1 из %2… (поиск: %3 %)").arg(n).arg(found).arg(percent));
    } else if (found == 0) {
        status->setText(QStringLiteral("Не найдено"));
    } else {
        status->setText(QStringLiteral("%1 из %2").arg(n).arg(found));
    }
}

void TNivoEditPreview::CopySelection()
{
    if (QRPreview->HasSelection())
        QGuiApplication::clipboard()->setText(QRPreview->SelectedText());
}

void TNivoEditPreview::SelectAllText()
{
    QRPreview->SelectAll();
}

void TNivoEditPreview::showContextMenu(const QPoint &globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PageMenu"));
    QAction *copy = menu.addAction(QStringLiteral("Копировать"), this, [this] { CopySelection(); });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setEnabled(QRPreview->HasSelection());
    menu.addAction(QStringLiteral("Выделить все"), this, [this] { SelectAllText(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Найти..."), this, [this] { OpenFind(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    for (QAction *a : menu.actions())
        a->setShortcutContext(Qt::WidgetShortcut);   // shown only: the window's own keys do the work
    menu.exec(globalPos);
}
