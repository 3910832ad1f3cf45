// The preview window: find in the report, text selection and the page's menu.

#include "PageSearch.h"
#include "PreviewCommand.h"
#include "document/TQRPrinter.h"
#include "preview/TQRPreview.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

// Runs find-in-report over a search that gathers hits page by page while the window stays usable,
// and also handles copying selected text and the page's right-click menu. startSearch resets the
// shared navigation state (CurrentHit, m_followSearch, m_pendingNext, m_searchFromPage) and then
// starts Search. searchProgressed uses that state to jump to the first hit at or after the
// starting page, or to finish a forward step the user asked for before its hit existed. FindAgain
// steps through Search->hits(), and showHits binary-searches that list by page, so the hits must
// stay ordered by page.
void TNivoEditPreview::OpenFind()
{
    FindPanel->show();
    FindPanel->FindEdit->setFocus(Qt::ShortcutFocusReason);
    FindPanel->FindEdit->selectAll();
    showResultsList(true);
    // A search the closing of the bar broke off runs again.
    if (!FindPanel->FindEdit->text().isEmpty() && !Search->running() &&
        Search->pagesDone() < Search->pageTotal())
        startSearch();
    // The highlights are repainted here because showHits clears them while the panel is hidden.
    showHits();
    showFindStatus();
}

void TNivoEditPreview::CloseFind()
{
    // Stopping the search leaves pagesDone below pageTotal, and OpenFind takes that as a search to
    // resume.
    Search->stop();
    FindPanel->hide();
    showResultsList(false);
    // The panel is hidden now, so this call clears every highlight.
    showHits();
    QRPreview->setFocus();
}

void TNivoEditPreview::FindAgain(bool backwards)
{
    // With no panel or no text there is nothing to step through, so the bar is opened instead.
    if (!FindPanel->isVisible() || FindPanel->FindEdit->text().isEmpty()) {
        OpenFind();
        return;
    }
    if (Search->text() != FindPanel->FindEdit->text()) {
        startSearch(); // Enter came before the typing paused: this search goes to its first hit
        return;
    }
    const QVector<SearchHit> &hits = Search->hits();
    const int page = QRPreview->PageNumber();
    // Stepping by hand cancels any automatic jump that searchProgressed would still make.
    m_followSearch = false;
    int next = -1;
    // If no hit is current, or the current hit is on another page than the one shown, the step
    // starts from the shown page. Example: with hits on pages 2, 5 and 9 and page 6 shown, a
    // forward step picks the page-9 hit and a backward step picks the page-5 hit.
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
        // A backward step from hit 0 gives -1, and so does a forward step past the end; both fall
        // into the wrap-around below.
        next = CurrentHit + (backwards ? -1 : 1);
        if (next >= hits.size())
            next = -1;
    }
    if (next < 0) {
        // While the search runs, a forward step waits for a later hit, which searchProgressed
        // takes. A backward step wraps to the last hit found so far.
        if (Search->running()) {
            m_pendingNext = !backwards; // the next hit is not found yet
            if (!backwards)
                m_followSearch = CurrentHit < 0;
            if (backwards && !hits.isEmpty())
                next = int(hits.size()) - 1;
        } else if (!hits.isEmpty()) {
            next = backwards ? int(hits.size()) - 1 : 0; // round again
        }
    }
    if (next >= 0)
        goToHit(next);
    showFindStatus();
}

void TNivoEditPreview::ShowHit(int page, const QString &text)
{
    // The page is shown even when text is empty; in that case nothing else changes.
    GoToPage(page);
    if (text.isEmpty())
        return;
    FindPanel->FindEdit->setText(text);
    FindPanel->show();
    showResultsList(true);
    // The search of the report shown is used when it is for this text (under way or done);
    // else it starts. Either way the first hit at or after the page is lit once found.
    const bool known =
        Search->text() == text && (Search->running() || Search->pagesDone() >= Search->pageTotal());
    if (!known) {
        startSearch();
    } else {
        // The state is reset as in startSearch, but Search is not restarted. searchProgressed runs
        // at once, so hits already found are jumped to now.
        CurrentHit = -1;
        m_followSearch = true;
        m_pendingNext = false;
        m_searchFromPage = QRPreview->PageNumber();
        searchProgressed();
    }
    showHits();
    showFindStatus();
}

void TNivoEditPreview::startSearch()
{
    CurrentHit = -1;
    m_followSearch = true;
    m_pendingNext = false;
    // searchProgressed looks for the first hit from this page, so the first result lands near the
    // reader rather than on page 1.
    m_searchFromPage = QRPreview->PageNumber();
    Search->start(FindPanel->FindEdit->text());
}

void TNivoEditPreview::goToHit(int index)
{
    const QVector<SearchHit> &hits = Search->hits();
    if (index < 0 || index >= hits.size())
        return;
    CurrentHit = index;
    // The page, and with it the page status, changes only when the hit is on another page.
    if (hits[index].page != QRPreview->PageNumber()) {
        QRPreview->SetPageNumber(hits[index].page);
        UpdatePageStatus();
    }
    showHits();
    // The boxes are read after the page switch, so CurrentPageText belongs to the hit's page. The
    // union of all the hit's boxes is then scrolled into view.
    const QVector<QRectF> boxes = QRPreview->CurrentPageText().boxesOf(hits[index].start, hits[index].length);
    if (!boxes.isEmpty()) {
        QRectF area;
        for (const QRectF &b : boxes)
            area = area.isNull() ? b : area.united(b);
        QRPreview->EnsureVisible(area);
    }
    markHitInList();
    showFindStatus();
}

void TNivoEditPreview::showHits()
{
    TQRPreviewImage *image = QRPreview->ImageControl();
    // With the panel hidden or no search text, every highlight is cleared.
    if (!FindPanel->isVisible() || Search->text().isEmpty()) {
        image->SetHighlights({}, {});
        return;
    }
    const int page = QRPreview->PageNumber();
    const QVector<SearchHit> &hits = Search->hits();
    // lower_bound needs the hits ordered by page. The loop stops at the first hit of a later page.
    // Example: with hits on pages 1, 3, 3 and 4 and page 3 shown, the loop visits indices 1 and 2.
    auto first = std::lower_bound(hits.begin(), hits.end(), page,
                                  [](const SearchHit &h, int p) { return h.page < p; });
    QVector<QRectF> boxes, current;
    for (auto it = first; it != hits.end() && it->page == page; ++it) {
        const QVector<QRectF> b = QRPreview->CurrentPageText().boxesOf(it->start, it->length);
        // The current hit is drawn apart from the other hits on the page.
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
    // The first hit at or after the starting page is taken as soon as it exists. If the search
    // ends with no such hit, the jump wraps to hit 0.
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
    // A waiting forward step is taken once a hit after CurrentHit exists. If the search ends
    // without one, it wraps to hit 0.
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
    // n is the 1-based position of the current hit, or 0 when no hit is lit.
    const int n = CurrentHit >= 0 ? CurrentHit + 1 : 0;
    if (Search->text().isEmpty()) {
        status->clear();
    } else if (Search->running()) {
        // Example: with 30 of 120 pages searched, this gives 25 %. A zero page total shows 0
        // instead of dividing by zero.
        const int percent = Search->pageTotal() > 0 ? Search->pagesDone() * 100 / Search->pageTotal() : 0;
        status->setText(tr("%1 из %2… (поиск: %3 %)").arg(n).arg(found).arg(percent));
    } else if (found == 0) {
        status->setText(tr("Не найдено"));
    } else {
        status->setText(tr("%1 из %2").arg(n).arg(found));
    }
}

void TNivoEditPreview::CopySelection()
{
    if (QRPreview->HasSelection())
        QGuiApplication::clipboard()->setText(QRPreview->SelectedText());
}

void TNivoEditPreview::selectionToPrimary()
{
    // X11's primary selection: what is selected pastes with the middle button.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && QRPreview->HasSelection())
        clipboard->setText(QRPreview->SelectedText(), QClipboard::Selection);
}

void TNivoEditPreview::SelectAllText()
{
    QRPreview->SelectAll();
}

void TNivoEditPreview::showContextMenu(const QPoint &globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PageMenu"));
    QAction *copy = menu.addAction(tr("Копировать"), this, [this] { CopySelection(); });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Copy is offered only when something is selected.
    copy->setEnabled(QRPreview->HasSelection());
    menu.addAction(tr("Выделить все"), this, [this] { SelectAllText(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    menu.addSeparator();
    menu.addAction(tr("Найти..."), this, [this] { OpenFind(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // This loop runs before the window's shared actions are added, so their shortcut contexts are
    // left as they are.
    for (QAction *a : menu.actions())
        a->setShortcutContext(Qt::WidgetShortcut); // shown only: the window's own keys do the work
    menu.addSeparator();
    menu.addActions({SidebarAction, ContinuousAction}); // the window's own
    menu.addSeparator();
    QAction *props =
        menu.addAction(tr("Свойства отчета..."), this, [this] { command([this] { ShowProperties(); }); });
    props->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    props->setShortcutContext(Qt::WidgetShortcut); // shown only, as above
    // This follows the page and path checks that ShowProperties makes before it opens.
    props->setEnabled(hasPages() && !ReportPath.isEmpty());
    // exec blocks until the menu closes; the menu lives on the stack, and its actions go with it.
    menu.exec(globalPos);
}
