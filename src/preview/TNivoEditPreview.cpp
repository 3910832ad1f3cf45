/*
 * Builds the preview window, with its toolbar, a TQRPreview page area, a hidden find bar and a
 * three-panel status bar. It then wires the controls so that most of them run their handler
 * through command(...). The TQRPrinter document is shared by the window, TQRPreview and
 * PageSearch; LoadFile reloads it in place and resets the search, page, zoom, caption and file
 * watch. TQRPreview's callbacks drive UpdatePageStatus, which enables controls by page count and
 * the document's finished state. PreviewWindow points at the first window constructed until its
 * destructor runs, and TkxPreviewInterface::Show creates and shows a window for a document.
 */
#include "TNivoEditPreview.h"
#include "FolderSearchDialog.h"

#include "PageSearch.h"
#include "PreviewCommand.h"
#include "RecentFiles.h"
#include "document/TQRPageList.h"
#include "document/TQRPrinter.h"
#include "platform/Errors.h"
#include "platform/NativePath.h"
#include "preview/TQRPreview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

static void initPreviewResources()
{
    // Q_INIT_RESOURCE is kept in a function at global scope, as Qt requires the macro outside any
    // namespace; it registers the icons that picture() loads.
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

namespace
{

// Indexed by addButton's pictureIndex: indexes 0 to 12 are in use, and −1 means no icon.
const char *const Pictures[13] = {
    "fit_page",      "actual_size", "fit_width", "first_page", "previous_page", "next_page", "last_page",
    "printer_setup", "print",       "open_file", "save_file",  "zoom_in",       "zoom_out",
};

QIcon picture(const char *name)
{
    // For example, "print" loads ":/preview/icons/print.svg"; the exit icon is loaded by name this
    // way without being in the table.
    return QIcon(QStringLiteral(":/preview/icons/%1.svg").arg(QLatin1String(name)));
}

QString CaptionPrefix()
{
    return TNivoEditPreview::tr("Предварительный просмотр: ");
}

QString EmptyCaption()
{
    // The caption without the trailing ": ", used when there is no report title.
    return TNivoEditPreview::tr("Предварительный просмотр");
}

} // namespace

// ---------------------------------------------------------------- find bar

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 2, 4, 2);
    lay->setSpacing(4);
    auto *label = new QLabel(tr("Найти:"), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setClearButtonEnabled(true);
    FindEdit->setMaximumWidth(320);
    label->setBuddy(FindEdit);
    // The buttons take no focus, so clicking them leaves the cursor in FindEdit and typing goes
    // on.
    auto tool = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    FindPrevious = tool("FindPrevious", QStringLiteral("▲"), tr("Предыдущее совпадение (Shift+F3)"));
    FindNext = tool("FindNext", QStringLiteral("▼"), tr("Следующее совпадение (F3, Enter)"));
    FindStatus = new QLabel(this);
    FindStatus->setObjectName(QStringLiteral("FindStatus"));
    FindStatus->setMinimumWidth(160);
    FindClose = tool("FindClose", QStringLiteral("✕"), tr("Закрыть (Esc)"));
    lay->addWidget(label);
    lay->addWidget(FindEdit, 1);
    lay->addWidget(FindPrevious);
    lay->addWidget(FindNext);
    lay->addWidget(FindStatus);
    lay->addStretch(1);
    lay->addWidget(FindClose);
}

// ---------------------------------------------------------------- status bar

PreviewStatusBar::PreviewStatusBar(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    // These are the starting widths of panels 0–2; only the last is a minimum, as the comment
    // below says.
    const int widths[3] = {150, 40, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setTextFormat(Qt::PlainText);
        m_panels[i]->setIndent(2);
        if (i < 2)
            m_panels[i]->setFixedWidth(widths[i]);
        else
            m_panels[i]->setMinimumWidth(widths[i]); // the last panel takes the rest of the bar
        lay->addWidget(m_panels[i], i == 2 ? 1 : 0);
        // Panel 0 starts flat and the others sunken; UpdatePageStatus and QRPreviewProgressUpdate
        // lower panel 0 once the report is finished.
        setPanelLowered(i, i != 0);
    }
    m_panels[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The height follows the font but is never below 15 px.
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
    // A panel counts as lowered only with a sunken shadow and an actual frame, which matches what
    // setPanelLowered sets.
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
    return tr("Просмотр отчетов QRP");
}

QToolButton *TNivoEditPreview::addButton(const QString &name, int pictureIndex, const QString &hint,
                                         const QString &caption)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    // A negative index leaves the button without an icon, for buttons that show text or get their
    // icon afterwards.
    if (pictureIndex >= 0)
        b->setIcon(picture(Pictures[pictureIndex]));
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setFixedWidth(26);
    b->setCursor(Qt::PointingHandCursor);
    // Toolbar buttons take no focus, so clicking one leaves the keyboard focus in the page area.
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

TNivoEditPreview::TNivoEditPreview(QWidget *owner, TQRPrinter *document) : QMainWindow(owner)
{
    initPreviewResources();
    // The window deletes itself after closing, which is why Show holds it in a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NivoEditPreview"));
    setWindowTitle(tr("Предварительный просмотр печатной формы"));
    setGeometry(10, 48, 655, 431);
    // The program's own icon (the desktop's theme may have it installed).
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("qrpview"), QIcon(QStringLiteral(":/preview/icons/qrpview.svg"))));

    // The build steps run in this order because each later step connects widgets made by earlier
    // ones; Timer, for instance, is created in connectZoomAndPaging and used below.
    buildToolBar();
    buildPageArea();
    connectZoomAndPaging();
    buildFind(document);
    setAcceptDrops(true);
    buildShortcuts();
    buildViewExtras();
    FolderSearchDialog::attach(this); // "Найти в папке…", Ctrl+Shift+F
    connectFileCommands();
    buildReload();
    buildPrintMenu();
    buildFindResults();
    buildProperties();
    buildCommandMenu();
    buildKeyboardFocus();
    // The window sees key presses and the wheel before its controls.
    qApp->installEventFilter(this);

    // FormCreate
    ChildWindowState = Qt::WindowMaximized;
    Timer->setInterval(1000);
    // An MDI child style is treated as normal, and only fsStayOnTop adds a flag.
    TFormStyle style = PreviewFormStyle == fsMDIChild ? fsNormal : PreviewFormStyle; // no MDI parent here
    if (style == fsStayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // Constructor steps.
    RepeatButton = nullptr;
    Document = document;
    // The preview gets the document before the caption reads its title.
    QRPreview->SetDocument(document);
    // A report's title follows the prefix; a window without one has no colon left bare.
    setWindowTitle(document && !document->Title().isEmpty() ? CaptionPrefix() + document->Title()
                                                            : EmptyCaption());

    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // The bar covers the first 150 px of the status bar, the fixed width of panel 0, from 2 px
    // below the top.
    ProgressBar->setGeometry(0, 2, 150, StatusBar->height() - 2);
    ProgressBar->show();
    ShownProgress = 0;

    // The window starts in page-width mode, with its button checked.
    ZoomToWidth->setChecked(true);
    // Without a window manager nobody maximises: fill the screen all the same.
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    // Only the first window becomes PreviewWindow; a later one leaves the global pointing at the
    // earlier window.
    if (!PreviewWindow)
        PreviewWindow = this;
}

// Toolbar, in its order.
void TNivoEditPreview::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    ZoomFit = addButton(QStringLiteral("ZoomFit"), 0, tr("Выровнять пропорционально по границам окна (F)"),
                        QStringLiteral("ZoomFit"));
    Zoom100 =
        addButton(QStringLiteral("Zoom100"), 1, tr("100% просмотр (Ctrl+0)"), QStringLiteral("Zoom100"));
    ZoomToWidth = addButton(QStringLiteral("ZoomToWidth"), 2, tr("Выровнять по ширине окна (W)"),
                            QStringLiteral("ZoomToWidth"));
    for (QToolButton *b : {ZoomFit, Zoom100, ZoomToWidth})
        b->setCheckable(true);
    addSeparator(8); // ToolButton5
    ButtonZoomOut = addButton(QStringLiteral("ButtonZoomOut"), 11, tr("Крупнее (+, Ctrl+Плюс)"),
                              QStringLiteral("ButtonZoomOut"));
    ButtonZoomIn = addButton(QStringLiteral("ButtonZoomIn"), 12, tr("Мельче (-, Ctrl+Минус)"),
                             QStringLiteral("ButtonZoomIn"));
    addSeparator(10); // ToolButton3

    CheckZoom = new QComboBox(ToolBar1);
    CheckZoom->setObjectName(QStringLiteral("CheckZoom"));
    CheckZoom->setEditable(true);
    CheckZoom->setInsertPolicy(QComboBox::NoInsert);
    CheckZoom->addItems({QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50"),
                         QStringLiteral("75"), QStringLiteral("90"), QStringLiteral("100"),
                         QStringLiteral("120"), QStringLiteral("150"), QStringLiteral("175"),
                         QStringLiteral("200"), QStringLiteral("250"), QStringLiteral("300")});
    // After the zoom percentages: the two fit modes.
    CheckZoom->addItem(FitPageEntry());
    CheckZoom->addItem(FitWidthEntry());
    // No list entry is selected; the box just shows 100 as text.
    CheckZoom->setCurrentIndex(-1);
    CheckZoom->setEditText(QStringLiteral("100"));
    CheckZoom->setFixedWidth(60);
    // The popup list is made wide enough for the longest entry, the fit-page text, plus 40 px.
    CheckZoom->view()->setMinimumWidth(CheckZoom->fontMetrics().horizontalAdvance(FitPageEntry()) + 40);
    CheckZoom->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    CheckZoom->setToolTip(tr("Масштаб, % (Ctrl+колесо)"));
    CheckZoom->setCompleter(nullptr); // "2" stays 2, not the list's "25"
    ToolBar1->addWidget(CheckZoom);

    addSeparator(10); // Separator1
    ButtonFirstPage =
        addButton(QStringLiteral("ButtonFirstPage"), 3, tr("Первая страница (Home)"), tr("Первая страница"));
    ButtonPreviousPage = addButton(QStringLiteral("ButtonPreviousPage"), 4,
                                   tr("Предыдущая страница (Page Up)"), tr("Предыдущая страница"));
    ButtonNextpage = addButton(QStringLiteral("ButtonNextpage"), 5, tr("Следующая страница (Page Down)"),
                               tr("Следующая страница"));
    ButtonLastPage = addButton(QStringLiteral("ButtonLastPage"), 6, tr("Последняя страница (End)"),
                               tr("Последняя страница"));
    PageBox = new QLineEdit(ToolBar1);
    PageBox->setObjectName(QStringLiteral("PageBox"));
    PageBox->setFixedWidth(56);
    PageBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only whole page numbers from 1 to 99999999 can be typed; numbers past the last page go to
    // GoToPage as they are.
    PageBox->setValidator(new QIntValidator(1, 99999999, PageBox));
    PageBox->setToolTip(tr("Перейти к странице (Ctrl+G)"));
    PageBox->setFocusPolicy(Qt::ClickFocus);
    ToolBar1->addWidget(PageBox);
    addSeparator(10); // Separator2
    btnPrintSetup =
        addButton(QStringLiteral("btnPrintSetup"), 7, tr("Установки принтера"), tr("Установки принтера"));
    // addButton has just added btnPrintSetup, so the last toolbar action is its own; hiding that
    // action removes the button from the bar while its widget and handler remain.
    btnPrintSetupAction = ToolBar1->actions().constLast();
    btnPrintSetupAction->setVisible(false); // never shown
    btnPrintSetup->setEnabled(false);
    BtnPrint = addButton(QStringLiteral("BtnPrint"), 8, tr("Печать (Ctrl+P)"), tr("Печать документа"));
    BtnPrint->setEnabled(false);
    addSeparator(10); // Separator3
    SaveReport = addButton(QStringLiteral("SaveReport"), 10, tr("Сохранить отчет в файле.. (Ctrl+S)"),
                           tr("Сохранить в файле..."));
    SaveReport->setEnabled(false);
    LoadReport = addButton(QStringLiteral("LoadReport"), 9, tr("Загрузить из файла.. (Ctrl+O)"),
                           tr("Загрузить их файла"));
    // The arrow beside the open button lists the files opened last.
    RecentMenu = new QMenu(LoadReport);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    LoadReport->setMenu(RecentMenu);
    LoadReport->setPopupMode(QToolButton::MenuButtonPopup);
    // The button is wider than the others to make room for the menu arrow beside the icon.
    LoadReport->setFixedWidth(38);
    // The recent list is rebuilt each time the menu opens, so it shows what RecentFiles holds at
    // that moment.
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { rebuildRecentMenu(); });
    addSeparator(10); // Separator4
    // Every command of the window with its key (its menu is filled once they all exist).
    MenuButton = addButton(QStringLiteral("MenuButton"), -1, tr("Все команды"), QStringLiteral("☰"));
    MenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    MenuButton->setPopupMode(QToolButton::InstantPopup);
    // The style sheet hides the menu arrow, so the button shows only its text.
    MenuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    ExitButton = addButton(QStringLiteral("ExitButton"), -1, tr("Выход (Ctrl+Q)"), tr("&Выход"));
    ExitButton->setIcon(picture("exit"));
    ExitButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ExitButton->setFixedSize(71, 22);
}

// Page area and status bar.
void TNivoEditPreview::buildPageArea()
{
    auto *central = new QWidget(this);
    auto *lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    QRPreview = new TQRPreview(central);
    QRPreview->setObjectName(QStringLiteral("QRPreview"));
    // The preview starts at zoom 218; the constructor's later page-width setting decides the view
    // once pages arrive.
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
    StatusBar->setPanelText(2, tr("Стр.:"));
    lay->addWidget(StatusBar);
    setCentralWidget(central);
    // Focus given to the window goes to the page area, so its keys work at once.
    setFocusProxy(QRPreview);
    QRPreview->setFocus();
}

void TNivoEditPreview::connectZoomAndPaging()
{
    // These are plain callbacks, not signals: each TQRPreview hook holds one handler, and setting
    // it again replaces it.
    QRPreview->OnResize = [this](QObject *s) { QRPreviewResize(s); };
    QRPreview->OnPageAvailable = [this](QObject *s, int n) { QRPreviewPageAvailable(s, n); };
    QRPreview->OnProgressUpdate = [this](QObject *s, int p) { QRPreviewProgressUpdate(s, p); };

    Timer = new QTimer(this);
    // The timer starts at 1 s in the constructor; each tick runs TimerTimer through command like
    // the buttons.
    connect(Timer, &QTimer::timeout, this, [this] { command([this] { TimerTimer(); }); });

    // Handlers.
    connect(ZoomFit, &QToolButton::clicked, this, [this] { command([this] { ZoomToFitClick(); }); });
    connect(Zoom100, &QToolButton::clicked, this, [this] { command([this] { ZoomTo100Click(); }); });
    connect(ZoomToWidth, &QToolButton::clicked, this, [this] { command([this] { ZoomToWidthClick(); }); });
    for (QToolButton *b : {ButtonZoomOut, ButtonZoomIn, ButtonPreviousPage, ButtonNextpage}) {
        connect(b, &QToolButton::clicked, this, [this, b] { command([this, b] { ButtonClick(b); }); });
        // The window's eventFilter also sees these four buttons' events, beyond their click.
        b->installEventFilter(this);
    }
    connect(ButtonFirstPage, &QToolButton::clicked, this, [this] { command([this] { FirstPageClick(); }); });
    connect(ButtonLastPage, &QToolButton::clicked, this, [this] { command([this] { LastPageClick(); }); });
    // An index of −1 stands for Enter in the typed text, not a list entry.
    connect(CheckZoom, &QComboBox::activated, this,
            [this](int i) { command([this, i] { CheckZoomChange(i); }); });
    // A typed zoom counts on Enter; leaving the box unapplied shows the zoom in force again.
    connect(CheckZoom->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { command([this] { CheckZoomChange(-1); }); });
    connect(PageBox, &QLineEdit::returnPressed, this,
            [this] { command([this] { GoToPage(PageBox->text().toInt()); }); });
}

void TNivoEditPreview::buildFind(TQRPrinter *document)
{
    // The search gets the same document as the preview; LoadFile sets it again after each load.
    Search = new PageSearch(this);
    Search->setDocument(document);
    connect(Search, &PageSearch::progressed, this, [this] { searchProgressed(); });
    auto *findDelay = new QTimer(this); // typing restarts the search once it pauses
    findDelay->setSingleShot(true);
    findDelay->setInterval(150);
    connect(findDelay, &QTimer::timeout, this, [this] {
        if (Search->text() != FindPanel->FindEdit->text()) // else Enter has started it already
            startSearch();
    });
    // Each keystroke restarts the 150 ms single-shot timer, so a search starts only once typing
    // pauses.
    connect(FindPanel->FindEdit, &QLineEdit::textChanged, findDelay, qOverload<>(&QTimer::start));
    connect(FindPanel->FindEdit, &QLineEdit::returnPressed, this, [this] {
        // Shift held with Enter searches backward, like Shift+F3.
        command([this] { FindAgain(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    });
    connect(FindPanel->FindNext, &QToolButton::clicked, this,
            [this] { command([this] { FindAgain(false); }); });
    connect(FindPanel->FindPrevious, &QToolButton::clicked, this,
            [this] { command([this] { FindAgain(true); }); });
    // Closing the find bar calls CloseFind directly, not through command.
    connect(FindPanel->FindClose, &QToolButton::clicked, this, [this] { CloseFind(); });
    // Hits are redrawn whenever the preview's page image changes, so they follow paging and zoom.
    connect(QRPreview, &TQRPreview::PageImageChanged, this, [this] { showHits(); });
    connect(QRPreview, &TQRPreview::SelectionChanged, this, [this] { selectionToPrimary(); });
}

void TNivoEditPreview::connectFileCommands()
{
    connect(btnPrintSetup, &QToolButton::clicked, this,
            [this] { command([this] { btnPrintSetupClick(); }); });
    connect(BtnPrint, &QToolButton::clicked, this, [this] { command([this] { BtnPrintClick(); }); });
    connect(SaveReport, &QToolButton::clicked, this, [this] { command([this] { SaveClick(); }); });
    connect(LoadReport, &QToolButton::clicked, this, [this] { command([this] { LoadClick(); }); });
    connect(ExitButton, &QToolButton::clicked, this, [this] { command([this] { ExitClick(); }); });
}

TNivoEditPreview::~TNivoEditPreview()
{
    // The flag is set first, so resize and state-change events during teardown do not touch
    // QRPreview.
    m_destroying = true;
    qApp->removeEventFilter(this);
    // FormDestroy
    if (PreviewWindow == this)
        PreviewWindow = nullptr;
}

void TNivoEditPreview::ShowPreview()
{
    show();
    // The status is refreshed after show() so the controls match the document from the first
    // frame.
    UpdatePageStatus();
}

QString TNivoEditPreview::captionFor(const QString &path)
{
    // The file's name first, as a task bar shows the start of a title.
    return QFileInfo(path).fileName() + QStringLiteral(" — ") + CaptionPrefix() + path;
}

QString TNivoEditPreview::noPagesText()
{
    return tr("Нет страниц");
}

bool TNivoEditPreview::hasPages() const
{
    // Having pages needs both a document on the preview and a page total above zero.
    return QRPreview->Document() && QRPreview->Document()->PageTotal() > 0;
}

void TNivoEditPreview::UpdatePageStatus()
{
    const int total = QRPreview->Document() ? QRPreview->Document()->PageTotal() : 0;
    // A window without pages has nothing to page or zoom ("Стр. 1 из 0" told of a page
    // that is not there).
    if (total > 0)
        StatusBar->setPanelText(2, tr("Стр.  %1  из  %2").arg(QRPreview->PageNumber()).arg(total));
    else
        StatusBar->setPanelText(2, noPagesText());
    // These paging and zoom controls are enabled together, only while the report has pages.
    for (QWidget *w : std::initializer_list<QWidget *>{
             ZoomFit, Zoom100, ZoomToWidth, ButtonZoomOut, ButtonZoomIn, CheckZoom, ButtonFirstPage,
             ButtonPreviousPage, ButtonNextpage, ButtonLastPage, PageBox})
        w->setEnabled(total > 0);
    // An empty report clears the zoom text, so no percentage is shown for a zoom that does not
    // apply.
    if (total == 0)
        CheckZoom->setEditText(QString());
    updatePrintSave();
    // A finished document has no progress to show: no empty bar, no "0%" left standing
    // (an empty report finishes without a progress message).
    if (Document && Document->State() == stFinished && ProgressBar && ProgressBar->isVisibleTo(this)) {
        ProgressBar->hide();
        StatusBar->setPanelText(1, QString());
        StatusBar->setPanelLowered(0, true);
    }
    // The box is not rewritten while it has focus, so a number being typed is not overwritten by a
    // page change.
    if (!PageBox->hasFocus())
        PageBox->setText(total > 0 ? QString::number(QRPreview->PageNumber()) : QString());
    syncViewExtras();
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
    // Each new page refreshes the page count, the enabled controls and the print and save buttons.
    UpdatePageStatus();
    // The first page may have switched the zoom to the page width: keep the combo true.
    zoomShown();
}

void TNivoEditPreview::QRPreviewProgressUpdate(QObject *, int Progress)
{
    // The percentage text changes only in steps of at least 5: from 0, a progress of 3 shows
    // nothing, 7 shows "7%", and then 11 shows nothing until 12.
    if (Progress >= ShownProgress + 5) {
        StatusBar->setPanelText(1, QString::number(Progress) + QLatin1Char('%'));
        ShownProgress = Progress;
    }
    // The bar itself follows every update, clamped to 0–100.
    ProgressBar->setValue(std::clamp(Progress, 0, 100));
    // At 0 and 100 the text is cleared and the step restarts from 0, so the next run starts
    // counting afresh.
    if (Progress == 0 || Progress == 100) {
        StatusBar->setPanelText(1, QString());
        ShownProgress = 0;
    }
    const bool finished = Document && Document->State() == stFinished;
    updatePrintSave();
    // The bar hides and panel 0 is lowered once the document is finished, whatever the progress
    // value.
    ProgressBar->setVisible(!finished);
    StatusBar->setPanelLowered(0, finished);
}

void TNivoEditPreview::LoadFile(const QString &path)
{
    // The name may hold bytes that are not UTF-8 (a Windows archive): looked up as bytes.
    if (!nativeExists(path) || nativeIsDir(path)) {
        previewMessInfo(tr("Файл не найден!"), QStringLiteral("!!!"));
        return;
    }
    if (Document) {
        // Read the file on the side first: one that cannot be read leaves the
        // report shown as it was (pages, zoom, print and save).
        TQRPageList probe;
        // An exception from the probe leaves this method before rememberPlace and the real Load
        // run.
        probe.LoadFromFile(path);
        if (probe.PageTotal() > 0)
            probe.GetPage(1);
    }
    // The place is remembered before the load and restored after the fit below, so what it
    // restores is applied last.
    rememberPlace();
    QRPreview->SetZoom(5);
    if (Document)
        Document->Load(path);
    // ReportPath is kept absolute; RecentFiles::add makes its own absolute copy.
    ReportPath = nativeAbsolutePath(path);
    RecentFiles::add(path);
    Search->setDocument(Document);
    // Hits from the previous file no longer apply, so no hit is current.
    CurrentHit = -1;
    // Both the preview and its image control go back to page 1 before the fit and the restore.
    QRPreview->SetPageNumber(1);
    QRPreview->ImageControl()->SetPageNumber(1);
    ZoomToFitClick();
    restorePlace();
    UpdatePageStatus();
    btnPrintSetup->setEnabled(false);
    ProgressBar->hide();
    StatusBar->setPanelLowered(0, true);
    // The caption uses a displayable form of the path, which may hold bytes that are not UTF-8.
    setWindowTitle(captionFor(displayPath(path)));
    // An open find bar with text searches the new file from page 1; otherwise an empty search is
    // started.
    if (FindPanel->isVisible() && !FindPanel->FindEdit->text().isEmpty()) {
        m_followSearch = true;
        m_searchFromPage = 1;
        Search->start(FindPanel->FindEdit->text());
    } else {
        Search->start(QString());
    }
    // The watch follows ReportPath to the newly loaded file.
    watchReport();
}

void TNivoEditPreview::closeEvent(QCloseEvent *e)
{
    // The place is remembered before the document is detached, while it is still shown.
    rememberPlace();
    // FormClose: detach the document and let the host free it.
    if (Document) {
        try {
            // Both pointers are cleared before ClosePreview, because the call may free the
            // document and nothing here may reach it afterwards.
            TQRPrinter *doc = Document;
            QRPreview->SetDocument(nullptr);
            Document = nullptr;
            doc->ClosePreview(this); // the document may be gone afterwards
        } catch (const std::exception &err) {
            // The two QChar(13) become an empty line in the default error box, through
            // displayText.
            previewMessError(tr("Ошибка при закрытии предварительного просмотра") + QChar(13) + QChar(13) +
                             tr("Сообщение: ") + errorMessage(err));
        }
    }
    // The close is accepted even if ClosePreview threw; the error has been shown by then.
    e->accept(); // destroyed once closing is complete (WA_DeleteOnClose)
}

void TNivoEditPreview::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    // FormResize
    if (!m_destroying)
        QRPreview->UpdateImage();
}

void TNivoEditPreview::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || m_destroying)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(e);
    const bool wasLarge = change->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    const bool isNormal =
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    QScreen *s = screen();
    // Only a change from maximised or full screen back to a normal window is handled; a window
    // without a screen is left alone.
    if (!wasLarge || !isNormal || !s)
        return;
    // Restored from maximised: the size kept from the start fills the screen, and the
    // frame would sit above it (no title bar to move the window by). Restore to a
    // window that fits, as other viewers do.
    const QRect avail = s->availableGeometry();
    const QRect frame = frameGeometry();
    // A frame already smaller than 95% of the screen each way and fully on it is kept: on
    // 1920×1040 that means under 1824×988.
    if (frame.width() < avail.width() * 95 / 100 && frame.height() < avail.height() * 95 / 100 &&
        avail.contains(frame))
        return;
    // Otherwise the window gets three quarters of the screen, 1440×780 on 1920×1040, and is
    // centred.
    const QSize size(avail.width() * 3 / 4, avail.height() * 3 / 4);
    // The resize waits for the event loop and checks the state again, since the window may have
    // been maximised or minimised again by then.
    QTimer::singleShot(0, this, [this, avail, size] {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
            return;
        resize(size);
        move(avail.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    });
}

// ---------------------------------------------------------------- factory

QWidget *TkxPreviewInterface::Show(TQRPrinter *document)
{
    // processEvents can close the window, which deletes itself on close; the QPointer then becomes
    // null instead of dangling.
    QPointer<TNivoEditPreview> window = new TNivoEditPreview(nullptr, document);
    QCoreApplication::processEvents();
    if (window)
        window->ShowPreview();
    QCoreApplication::processEvents();
    // The result is null when the window was closed during either processEvents call.
    return window;
}
