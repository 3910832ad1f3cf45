/*
 * Builds the program's modal message box and the three functions that show it. Each call makes a
 * fresh form, sets its caption, text, sign and button layout, runs it modally, and destroys it. OK
 * and "Отмена" share one geometry with OK raised on top, so a plain box shows only OK.
 * placeButtonsApart separates them for questions and is applied again once the window is shown.
 * The result is done()'s code: 1 for OK, 2 for cancel, Esc or close.
 */
#include "TMessForm.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <memory>

static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace
{

// Renders the SVG sign from the app resources at size by size pixels.
QPixmap signPixmap(const QString &name, int size)
{
    return QIcon(QStringLiteral(":/app/icons/%1.svg").arg(name)).pixmap(size, size);
}

QFrame *bevelLine(QWidget *parent, int width)
{
    // A sunken horizontal line two pixels high, drawn as the dialog's bevel.
    auto *b = new QFrame(parent);
    b->setFrameShape(QFrame::HLine);
    b->setFrameShadow(QFrame::Sunken);
    b->setGeometry(0, 0, width, 2);
    return b;
}

} // namespace

TMessForm::TMessForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    // The resource file must be registered before any ":/app" icon is loaded below.
    initAppResources();
    setObjectName(QStringLiteral("MessForm"));
    setWindowTitle(QStringLiteral("!!!"));
    setWindowIcon(QIcon(QStringLiteral(":/app/icons/window.svg")));
    setFixedSize(333, 149);
    setModal(true);

    Bevel1 = bevelLine(this, 333);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 108, 333, 41);
    Bevel2 = bevelLine(Panel1, 333);

    BitBtnCancel = new QPushButton(QIcon(QStringLiteral(":/app/icons/cancel.svg")), tr("Отмена"), Panel1);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    BitBtnCancel->setGeometry(126, 10, 75, 25);
    BitBtnCancel->setAutoDefault(false);
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    QIcon okGlyph;
    okGlyph.addFile(QStringLiteral(":/app/icons/ok.svg"), QSize(16, 16), QIcon::Normal);
    okGlyph.addFile(QStringLiteral(":/app/icons/ok_disabled.svg"), QSize(16, 16), QIcon::Disabled);
    BitBtnOk = new QPushButton(okGlyph, QStringLiteral("OK"), Panel1);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnOk->setGeometry(126, 10, 75, 25);
    BitBtnOk->setDefault(true);
    // Same rectangle as Cancel: raising OK hides Cancel until the buttons are moved apart.
    BitBtnOk->raise(); // covers the cancel button
    connect(BitBtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    // Tab goes from OK to Cancel, which matters only once both are visible.
    setTabOrder(BitBtnOk, BitBtnCancel);

    PanelRight = new QWidget(this);
    PanelRight->setGeometry(323, 2, 10, 106);
    PanelLeft = new QWidget(this);
    PanelLeft->setGeometry(0, 2, 40, 106);

    // All three signs occupy the same spot in the left panel; only the visible one shows.
    auto makeImage = [this](const QString &name, bool visible) {
        auto *img = new QLabel(PanelLeft);
        img->setPixmap(signPixmap(name, 32));
        img->setGeometry(4, 7, 32, 32);
        img->setVisible(visible);
        return img;
    };
    StopImage = makeImage(QStringLiteral("stop"), false);
    StopImage1 = makeImage(QStringLiteral("noentry"), false);
    InfoImage = makeImage(QStringLiteral("warning"), true);

    LabMess = new QLabel(this);
    LabMess->setObjectName(QStringLiteral("LabMess"));
    LabMess->setGeometry(40, 2, 283, 106);
    LabMess->setAlignment(Qt::AlignCenter);
    LabMess->setWordWrap(true);
    // Plain text keeps any markup in the message from being interpreted.
    LabMess->setTextFormat(Qt::PlainText); // texts may carry another program's command line

    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    BitBtnOk->setFocus();
}

void TMessForm::setMessage(const QString &text)
{
    // Both CRLF and lone CR become LF, so "a\r\nb\rc" shows as three lines: a, b, c.
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    LabMess->setText(t);
}

void TMessForm::placeButtonsApart()
{
    // Remembered so that showEvent can repeat the placement with the final frame width.
    m_apart = true;
    // Example with a 333 px frame and 75 px buttons: OK moves to 166 - 75 - 10 = 81, Cancel to
    // 171.
    const int outer = frameGeometry().width();
    BitBtnOk->move(outer / 2 - BitBtnOk->width() - 10, BitBtnOk->y());
    BitBtnCancel->move(outer / 2 + 5, BitBtnCancel->y());
}

void TMessForm::reject()
{
    // Esc and the close button therefore return mrCancel (2), never the QDialog default of 0.
    done(mrCancel);
}

void TMessForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_apart)
        placeButtonsApart(); // the frame width is known once the window exists
}

namespace
{

int runBox(const QString &text, const QString &caption, bool confirm, bool error)
{
    // Created for one use and destroyed also when showing fails.
    auto form = std::make_unique<TMessForm>(nullptr);
    form->setWindowTitle(caption);
    form->setMessage(text);
    // Errors swap the warning sign for the stop sign; the noentry sign is never shown here.
    if (error) {
        form->StopImage->show();
        form->InfoImage->hide();
    }
    if (confirm)
        form->placeButtonsApart();
    // exec returns the done() code set by the button handlers or reject: 1 or 2.
    return form->exec();
}

} // namespace

void MessInfo(const QString &text, const QString &caption)
{
    runBox(text, caption, false, false);
}

int MessConfirm(const QString &text, const QString &caption)
{
    return runBox(text, caption, true, false);
}

void MessError(const QString &text)
{
    // The caption is translated through TMessForm's context, while callers of MessInfo pass their
    // own caption.
    runBox(text, TMessForm::tr("Ошибка!"), false, true);
}
