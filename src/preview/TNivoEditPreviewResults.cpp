// The preview window: the list of find results beside the page, and the find bar's
// list and stop buttons.

#include "FindResults.h"
#include "PageSearch.h"
#include "PreviewCommand.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>

// Builds the results dock and the find bar's list and stop buttons; the results model reads Search
// and the buttons go into FindPanel's layout, so both must already exist.
void TNivoEditPreview::buildFindResults()
{
    ResultsDock = new QDockWidget(tr("Результаты поиска"), this);
    ResultsDock->setObjectName(QStringLiteral("FindResultsDock"));
    ResultsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    ResultsDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    Results = new QTreeView(ResultsDock);
    Results->setObjectName(QStringLiteral("FindResults"));
    Results->setRootIsDecorated(false);
    Results->setUniformRowHeights(true);
    Results->setAlternatingRowColors(true);
    Results->setSelectionMode(QAbstractItemView::SingleSelection);
    Results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Results->setTextElideMode(Qt::ElideRight);
    // The model is owned by the view, and its rows change only through sync() when the search
    // reports progress.
    auto *model = new FindResultsModel(Search, Results);
    Results->setModel(model);
    Results->header()->setStretchLastSection(true);
    Results->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ResultsDock->setWidget(Results);
    ResultsDock->setMinimumWidth(260);
    addDockWidget(Qt::RightDockWidgetArea, ResultsDock);
    ResultsDock->hide();

    // After each step of the search the rows are brought up to date, and the stop button shows
    // only while the search still runs.
    connect(Search, &PageSearch::progressed, model, [this, model] {
        model->sync();
        FindStop->setVisible(Search->running());
    });
    // A click or Enter goes to the hit.
    auto go = [this](const QModelIndex &index) {
        // An invalid index, as from a click below the last row, goes nowhere.
        if (index.isValid())
            command([this, index] { goToHit(index.row()); });
    };
    connect(Results, &QTreeView::clicked, this, go);
    connect(Results, &QTreeView::activated, this, go);

    // The find bar: the list on and off, and a stop while the search runs.
    auto *bar = qobject_cast<QHBoxLayout *>(FindPanel->layout());
    FindList = new QToolButton(FindPanel);
    FindList->setObjectName(QStringLiteral("FindList"));
    FindList->setText(tr("Список"));
    FindList->setToolTip(tr("Список найденного: страница и строка"));
    FindList->setCheckable(true);
    FindList->setChecked(true);
    FindList->setAutoRaise(true);
    FindStop = new QToolButton(FindPanel);
    FindStop->setObjectName(QStringLiteral("FindStop"));
    FindStop->setText(tr("Стоп"));
    FindStop->setToolTip(tr("Остановить поиск"));
    FindStop->setAutoRaise(true);
    FindStop->hide();
    FindPanel->FindEdit->setMinimumWidth(160); // beside the list too
    // Stop goes right after the status label and list right after stop; a find bar without a
    // horizontal layout gets neither placed.
    if (bar) {
        const int at = bar->indexOf(FindPanel->FindStatus) + 1;
        bar->insertWidget(at, FindStop);
        bar->insertWidget(at + 1, FindList);
    }
    connect(FindList, &QToolButton::toggled, this,
            [this](bool on) { ResultsDock->setVisible(on && FindPanel->isVisible()); });
    // visibilityChanged(false) also comes when the window is minimized or the find bar closes; the
    // checks keep the list switched on in those cases.
    connect(ResultsDock, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        // Closed by its own button: the list stays off until asked for.
        if (!shown && FindPanel->isVisible() && !ResultsDock->isVisible() && !isMinimized())
            FindList->setChecked(false);
    });
    connect(FindStop, &QToolButton::clicked, this, [this] {
        Search->stop();
        FindStop->hide();
        showFindStatus();
    });
}

// Same rule as the list button's toggle: the dock shows only while the find bar is open and the
// list is switched on.
void TNivoEditPreview::showResultsList(bool findOpen)
{
    ResultsDock->setVisible(findOpen && FindList->isChecked());
}

void TNivoEditPreview::markHitInList()
{
    // There is nothing to mark while the list is hidden, while no hit is current (-1 after a
    // reload), or while the hit lies past the rows synced so far.
    if (!ResultsDock->isVisible() || CurrentHit < 0 || CurrentHit >= Results->model()->rowCount())
        return;
    const QModelIndex row = Results->model()->index(CurrentHit, 0);
    // The current hit becomes the one selected row, and any earlier selection is cleared.
    Results->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    Results->scrollTo(row);
}
