#include "TNivoEditPreview.h"

#include "PreviewMessages.h"
#include "document/TQRPreview.h"
#include "document/TQRPrinter.h"
#include "export/TQRExportFilter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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

} // namespace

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
    } catch (const EAppError &e) {
        showCommandError(e.message());
    } catch (const std::exception &e) {
        showCommandError(QString::fromLocal8Bit(e.what()));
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
    addSeparator(10);   // Separator2
    btnPrintSetup = addButton(QStringLiteral("btnPrintSetup"), 7, QStringLiteral("Установки принтера"),
                              QStringLiteral("Установки принтера"));
    btnPrintSetupAction = ToolBar1->actions().constLast();
    btnPrintSetupAction->setVisible(false);   // never shown
    btnPrintSetup->setEnabled(false);
    BtnPrint = addButton(QStringLiteral("BtnPrint"), 8, QStringLiteral("Печать"), QStringLiteral("Печать документа"));
    BtnPrint->setEnabled(false);
    addSeparator(10);   // Separator3
    SaveReport = addButton(QStringLiteral("SaveReport"), 10, QStringLiteral("Сохранить отчет в файле.."),
                           QStringLiteral("Сохранить в файле..."));
    LoadReport = addButton(QStringLiteral("LoadReport"), 9, QStringLiteral("Загрузить из файла.."),
                           QStringLiteral("Загрузить их файла"));
    addSeparator(10);   // Separator4
    ExitButton = addButton(QStringLiteral("ExitButton"), -1, QStringLiteral("Выход"), QStringLiteral("&Выход"));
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
    connect(ZoomFit, &QToolButton::clicked, this, [this] { userPressedMode(ZoomFit); command([this] { ZoomToFitClick(); }); });
    connect(Zoom100, &QToolButton::clicked, this, [this] { userPressedMode(Zoom100); command([this] { ZoomTo100Click(); }); });
    connect(ZoomToWidth, &QToolButton::clicked, this,
            [this] { userPressedMode(ZoomToWidth); command([this] { ZoomToWidthClick(); }); });
    for (QToolButton *b : {ButtonZoomOut, ButtonZoomIn, ButtonPreviousPage, ButtonNextpage}) {
        connect(b, &QToolButton::clicked, this, [this, b] { command([this, b] { ButtonClick(b); }); });
        b->installEventFilter(this);
    }
    connect(ButtonFirstPage, &QToolButton::clicked, this, [this] { command([this] { FirstPageClick(); }); });
    connect(ButtonLastPage, &QToolButton::clicked, this, [this] { command([this] { LastPageClick(); }); });
    connect(CheckZoom, &QComboBox::activated, this, [this](int i) { command([this, i] { CheckZoomChange(i); }); });
    connect(CheckZoom->lineEdit(), &QLineEdit::textEdited, this,
            [this] { command([this] { CheckZoomChange(-1); }); });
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
    BtnPrint->setEnabled(Document && Document->State() == stFinished);
    btnPrintSetup->setEnabled(BtnPrint->isEnabled());
}

void TNivoEditPreview::QRPreviewPageAvailable(QObject *, int)
{
    UpdatePageStatus();
    // The first page may have switched the zoom to the page width: keep the combo true.
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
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
    BtnPrint->setEnabled(finished);
    btnPrintSetup->setEnabled(finished);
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
    QRPreview->SetZoom(5);
    if (Document)
        Document->Load(path);
    QRPreview->SetPageNumber(1);
    QRPreview->ImageControl()->SetPageNumber(1);
    ZoomToFitClick();
    UpdatePageStatus();
    btnPrintSetup->setEnabled(false);
    ProgressBar->hide();
    StatusBar->setPanelLowered(0, true);
    setWindowTitle(CaptionPrefix + path);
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

void TNivoEditPreview::userPressedMode(QToolButton *pressed)
{
    for (QToolButton *b : {ZoomFit, Zoom100, ZoomToWidth})
        b->setChecked(b == pressed);
}

void TNivoEditPreview::releaseZoomModes()
{
    for (QToolButton *b : {ZoomFit, Zoom100, ZoomToWidth})
        if (b->isChecked())
            b->setChecked(false);
}

void TNivoEditPreview::ZoomToFitClick()
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    QRPreview->ZoomToFit();
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
}

void TNivoEditPreview::ZoomTo100Click()
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    QRPreview->SetZoom(100);
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
}

void TNivoEditPreview::ZoomToWidthClick()
{
    QPointer<TNivoEditPreview> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    QRPreview->ZoomToWidth();
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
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
        releaseZoomModes();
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
    if (itemIndex > 0)
        releaseZoomModes();
    bool ok = false;
    const QString text = itemIndex >= 0 ? CheckZoom->itemText(itemIndex) : CheckZoom->currentText();
    const int zoom = text.trimmed().toInt(&ok);
    if (ok)
        QRPreview->SetZoom(zoom);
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
    switch (key) {
    case Qt::Key_PageUp:
        if (ctrlAlone)
            FirstPageClick();
        else
            ButtonClick(ButtonPreviousPage, true);
        break;
    case Qt::Key_PageDown:
        if (ctrlAlone)
            LastPageClick();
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
    bar->setValue(raw >= 0xF000 ? bar->value() + step : bar->value() - step);
}

void TNivoEditPreview::QRPreviewResize(QObject *)
{
    CheckZoom->setEditText(QString::number(QRPreview->Zoom()));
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
            command([&] { FormKeyDown(ke->key(), ke->modifiers()); });
        }
        break;
    }
    case QEvent::Wheel: {
        auto *w = qobject_cast<QWidget *>(obj);
        auto *we = static_cast<QWheelEvent *>(e);
        if (w && w->window() == this && we->angleDelta().y() != 0) {
            command([&] { WMMouseWheel(we->angleDelta().y()); });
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
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QStringList TNivoEditPreview::loadDialogFilters()
{
    return nameFiltersFromVcl(QStringLiteral("QRP файл") + QStringLiteral(" (*.") + QStringLiteral("QRP")
                              + QStringLiteral(")|*.") + QStringLiteral("QRP") + QStringLiteral("|(*.")
                              + QStringLiteral("QR") + QStringLiteral(")|*.") + QStringLiteral("QR"));
}

void TNivoEditPreview::LoadClick()
{
    QFileDialog dialog(nullptr, QStringLiteral("Загрузить отчет из:"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(loadDialogFilters());
    QPointer<TNivoEditPreview> self(this);
    struct Cleanup {
        ~Cleanup() { QCoreApplication::processEvents(); }
    } cleanup;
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

QStringList TNivoEditPreview::saveDialogFilters()
{
    return nameFiltersFromVcl(QRExportFilterLibrary ? QRExportFilterLibrary->SaveDialogFilterString()
                                                    : QStringLiteral("QRP файл(*.QRP)|*.QRP"));
}

void TNivoEditPreview::SaveClick()
{
    QFileDialog dialog(nullptr, QStringLiteral("Сохранить отчет"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = saveDialogFilters();
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QStringLiteral("QRP"));
    QPointer<TNivoEditPreview> self(this);
    if (dialog.exec() != QDialog::Accepted || !self || dialog.selectedFiles().isEmpty())
        return;
    const int type = std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())) + 1;
    SaveToFile(dialog.selectedFiles().constFirst(), type);
}

void TNivoEditPreview::SaveToFile(const QString &path, int fileType)
{
    if (!Document)
        return;
    if (fileType <= 1) {
        Document->Save(path);
        return;
    }
    if (!QRExportFilterLibrary || fileType - 2 >= QRExportFilterLibrary->Filters().size())
        return;
    const TQRExportFilterLibraryEntry *entry = QRExportFilterLibrary->Filters().at(fileType - 2);
    // The filter is released also when the export fails.
    std::unique_ptr<TQRExportFilter> filter = entry->FilterClass(path);
    Document->ExportToFilter(filter.get());
}
