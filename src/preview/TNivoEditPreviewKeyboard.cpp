// The preview window: every control of the toolbar is reached with Tab and shows
// that it has the focus.

#include "PreviewCommand.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

namespace
{

// A flat tool button shows no focus: it stands raised while it has it.
class FocusShown : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            if (auto *b = qobject_cast<QToolButton *>(obj)) {
                const bool focused = e->type() == QEvent::FocusIn;
                b->setAutoRaise(!focused);
                b->setProperty("keyboardFocus", focused);
            }
        return false;
    }
};

} // namespace

void TNivoEditPreview::buildKeyboardFocus()
{
    auto *shown = new FocusShown(this);
    for (QAction *a : ToolBar1->actions()) {
        QWidget *w = ToolBar1->widgetForAction(a);
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            // Tab reaches it; a click leaves the focus on the page, as before.
            b->setFocusPolicy(Qt::TabFocus);
            b->installEventFilter(shown);
        } else if (qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)) {
            w->setFocusPolicy(Qt::StrongFocus);
        }
    }
}
