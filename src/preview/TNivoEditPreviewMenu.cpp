// The preview window: the menu of every command, so that none needs its key to be known.

#include "PreviewCommand.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

// Builds the drop-down behind MenuButton, which lists the window's commands together with their
// keys. Each entry made by item runs its action through command() and carries only a widget-scope
// shortcut, so the key is displayed while the window's own shortcut does the work. The shared
// sidebar and continuous-view actions are added as they are, along with a folder-search action
// when one exists as a child. On each aboutToShow, print preview, reload and properties are
// re-enabled from BtnPrint, ReportPath and hasPages as they stand at that moment.
void TNivoEditPreview::buildCommandMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("CommandMenu"));
    // Shown with its key; the window's own shortcut does the work.
    auto item = [this, menu](const char *name, const QString &text, const QKeySequence &key, auto &&run) {
        QAction *a = menu->addAction(text, this, [this, run] { command(run); });
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        return a;
    };
    item("MenuFind", tr("Найти..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFind(); });
    // findChild returns null when there is no such action, and the menu then goes without it.
    if (auto *folder = findChild<QAction *>(QStringLiteral("FolderSearchAction")))
        menu->addAction(folder);
    item("MenuGoToPage", tr("Перейти к странице..."), QKeySequence(Qt::CTRL | Qt::Key_G),
         [this] { FocusPageBox(); });
    menu->addSeparator();
    menu->addActions({SidebarAction, ContinuousAction});
    item("MenuFullScreen", tr("Во весь экран"), QKeySequence(Qt::Key_F11), [this] { ToggleFullScreen(); });
    menu->addSeparator();
    QAction *preview = item("MenuPrintPreview", tr("Просмотр печати..."),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { PrintPreviewClick(); });
    QAction *reload =
        item("MenuReload", tr("Прочитать файл снова"), QKeySequence(Qt::Key_F5), [this] { ReloadFile(); });
    QAction *properties = item("MenuProperties", tr("Свойства отчета..."),
                               QKeySequence(Qt::ALT | Qt::Key_Return), [this] { ShowProperties(); });
    menu->addSeparator();
    item("MenuKeys", tr("Клавиши..."), QKeySequence(Qt::Key_F1), [this] { ShowKeys(); });
    connect(menu, &QMenu::aboutToShow, this, [this, preview, reload, properties] {
        preview->setEnabled(BtnPrint->isEnabled());
        reload->setEnabled(!ReportPath.isEmpty());
        properties->setEnabled(hasPages() && !ReportPath.isEmpty());
    });

    MenuButton->setMenu(menu);
}
