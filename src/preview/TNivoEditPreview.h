#pragma once
#include "document/TQRPreviewInterface.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class PageSearch;
class PageSidebar;
class QDockWidget;
class QAction;
class QComboBox;
class QLabel;
class QDockWidget;
class QDragEnterEvent;
class QTreeView;
class QDropEvent;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class ReportWatch;
class QTimer;
class QToolBar;
class QToolButton;
class TQRPreview;
class TQRPrinter;

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

// The three panels below the page: 0 the credit line (covered by the progress
// bar while a report is produced), 1 the progress percentage, 2 the page status.
class PreviewStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewStatusBar(QWidget *parent = nullptr);
    QString panelText(int i) const;
    void setPanelText(int i, const QString &text);
    bool panelLowered(int i) const;
    void setPanelLowered(int i, bool lowered);
    int panelWidth(int i) const;
    QLabel *panel(int i) const { return m_panels[i]; }

private:
    QLabel *m_panels[3];
};

// The find bar below the page: the text looked for, next and previous hit, and
// where the search stands ("n из m").
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);
    QLineEdit *FindEdit = nullptr;
    QToolButton *FindPrevious = nullptr, *FindNext = nullptr, *FindClose = nullptr;
    QLabel *FindStatus = nullptr;
};

// One type of the save dialog: its display text, the extension a name without
// one gets (lower case), and what writes the file.
struct SaveFileType {
    QString text;      // as the dialog shows it
    QString extension; // without the dot, as the list gives it
    std::function<void(const QString &path)> write;
};

// The program's one window: a page of the report with a toolbar above it and a
// status bar below.
class TNivoEditPreview : public QMainWindow
{
    Q_OBJECT
public:
    TNivoEditPreview(QWidget *owner, TQRPrinter *document);
    ~TNivoEditPreview() override;

    // Components, named as the handlers know them.
    TQRPreview *QRPreview = nullptr;
    PreviewStatusBar *StatusBar = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *ZoomFit = nullptr, *Zoom100 = nullptr, *ZoomToWidth = nullptr;
    QToolButton *ButtonFirstPage = nullptr, *ButtonPreviousPage = nullptr, *ButtonNextpage = nullptr,
                *ButtonLastPage = nullptr;
    QToolButton *btnPrintSetup = nullptr, *BtnPrint = nullptr;
    QToolButton *SaveReport = nullptr, *LoadReport = nullptr;
    QToolButton *ExitButton = nullptr;
    QToolButton *MenuButton = nullptr; // "☰": every command of the window, with its key
    QComboBox *CheckZoom = nullptr;
    QToolButton *ButtonZoomIn = nullptr, *ButtonZoomOut = nullptr;
    QTimer *Timer = nullptr;
    QAction *btnPrintSetupAction = nullptr;
    QLineEdit *PageBox = nullptr; // the page shown; type a number and Enter to go there
    FindBar *FindPanel = nullptr;
    QMenu *RecentMenu = nullptr; // the open button's menu of recent files
    // The view: thumbnails beside the page (F9) and continuous pages (C); both kept
    // between runs, as is the page and zoom each report was left at.
    PageSidebar *Sidebar = nullptr;
    QDockWidget *SidebarDock = nullptr;
    QAction *SidebarAction = nullptr, *ContinuousAction = nullptr;
    void ShowSidebar(bool on);
    void SetContinuousPages(bool on);

    // Fields.
    QPointer<TQRPrinter> Document;
    QProgressBar *ProgressBar = nullptr;
    int ShownProgress = 0;
    Qt::WindowState ChildWindowState = Qt::WindowMaximized;
    QToolButton *RepeatButton = nullptr;

    void UpdatePageStatus();
    // Loads the report file at path and shows its first page at fit zoom. Errors of
    // the load pass to the caller.
    void LoadFile(const QString &path);
    void ShowPreview();

    // Preview control events.
    void QRPreviewResize(QObject *Sender);
    void QRPreviewPageAvailable(QObject *Sender, int PageNum);
    void QRPreviewProgressUpdate(QObject *Sender, int Progress);

    // Zoom and paging.
    void ZoomToFitClick();
    void ZoomTo100Click();
    void ZoomToWidthClick();
    // fromKey: a paging key, which is not held back by the auto-repeat guard.
    void ButtonClick(QObject *Sender, bool fromKey = false);
    void ButtonZoomOutMouseDown(QObject *Sender);
    void ButtonZoomOutMouseUp(QObject *Sender);
    void TimerTimer();
    // itemIndex: the list entry picked, -1 for typed text.
    void CheckZoomChange(int itemIndex);
    void FirstPageClick();
    void LastPageClick();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    // Space, Shift+Space, the arrows where the page fits, F and W (fit page, fit width):
    // true when the key was used.
    bool ReadingKey(int key, Qt::KeyboardModifiers mods);
    void ToggleFullScreen();
    // The list of all keys (F1).
    void ShowKeys();
    static QString keysText();
    void WMMouseWheel(int delta);

    // File and print commands.
    void LoadClick();
    void SaveClick();
    void BtnPrintClick();
    void btnPrintSetupClick();
    // The pages as the printer gets them; its print button prints through BtnPrintClick.
    void PrintPreviewClick();
    void ExitClick();
    // The save command after its dialog: type 1 is the report file, type k >= 2
    // the export filter k - 2 of the library; after those PDF, then the text
    // formats (plain, delimited, HTML) in UTF-8.
    void SaveToFile(const QString &path, int fileType);
    // The types of the save dialog in their order.
    std::vector<SaveFileType> saveFileTypes();

    // The filters of the two file dialogs, as name filters of Qt's file dialog.
    static QStringList loadDialogFilters();
    QStringList saveDialogFilters();
    // The 1-based type of a name filter the dialog reports, 0 when it is none of them
    // (with hidden details a dialog may report the filter without its patterns).
    static int filterType(const QStringList &filters, const QString &selected);

    // Waits, at the program's end, for background searches that were told to stop (the
    // window never waits for them); false when some still run after timeoutMs.
    static bool WaitForBackgroundWork(int timeoutMs);

    // The form of numbers and dates in the interface's language.
    static QLocale InterfaceLocale();

    // The path of the report shown, empty when none was loaded.
    QString ReportPath;

    // Go to page, zoom keys, find, selection.
    void GoToPage(int page);
    void FocusPageBox();
    void StepZoom(int direction, const QPoint &anchor = QPoint(-1, -1));
    void OpenFind();
    void CloseFind();
    void FindAgain(bool backwards);
    // Goes to the page and lights the first hit of text at or after it (a folder search's
    // result, the command line's --find), whatever was searched before.
    void ShowHit(int page, const QString &text);
    void CopySelection();
    void SelectAllText();
    PageSearch *Search = nullptr;
    // The list of hits (page and line) beside the page, on with the find bar.
    QDockWidget *ResultsDock = nullptr;
    QTreeView *Results = nullptr;
    QToolButton *FindList = nullptr, *FindStop = nullptr;
    int CurrentHit = -1; // index into Search->hits(), -1 none
    // A "text|pattern|text|pattern" filter string as Qt name filters; each pattern
    // also matches its lower-case spelling, since file names here are case-sensitive.
    static QStringList nameFiltersFromVcl(const QString &filter);

    static QString creditText();
    // The fit entries at the end of the zoom list.
    static QString FitPageEntry() { return tr("По размеру страницы"); }
    static QString FitWidthEntry() { return tr("По ширине"); }
    // The window's title for a report file: its name first, then the prefix and the path.
    static QString captionFor(const QString &path);
    // The page status of a window without pages.
    static QString noPagesText();
    bool hasPages() const;

    // The report file on disk: a change shows it anew where the page still exists;
    // F5 does the same by hand. A file that cannot be read leaves the report shown
    // and the notice bar says so.
    void ReloadFile();
    // File, size, pages, paper of the pages, compression, stored time stamp (Alt+Enter).
    void ShowProperties();
    ReportWatch *Watch = nullptr;
    QWidget *FileNotice = nullptr; // the notice bar above the status bar
    QLabel *FileNoticeText = nullptr;
    QLabel *FileNoticeDetails = nullptr; // shown by the bar's "Показать подробности"

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    // The end of every zoom command: the combo shows the zoom and the pressed
    // mode button the zoom mode in force.
    void zoomShown();
    template <class F> void zoomCommand(F &&apply);
    void syncZoomModes();
    void updatePrintSave();
    // Construction steps, in their order.
    void buildToolBar();
    void buildPageArea();
    void connectZoomAndPaging();
    void buildFind(TQRPrinter *document);
    void connectFileCommands();
    void buildShortcuts();
    void buildViewExtras();
    void syncViewExtras();
    // Where the report shown stands (page, zoom), kept for its next opening; and back there.
    void rememberPlace();
    void restorePlace();
    void buildReload();
    void buildPrintMenu();
    void buildFindResults();
    void buildProperties();
    void buildKeyboardFocus();
    void buildCommandMenu();
    void showResultsList(bool findOpen);
    void markHitInList();
    void watchReport();
    void reportChangedOnDisk();
    void showFileNotice(const QString &text, const QString &details = QString());
    void pageUnreadable();
    void rebuildRecentMenu();
    void startSearch();
    void showHits();
    void showFindStatus();
    void searchProgressed();
    void goToHit(int index);
    void showContextMenu(const QPoint &globalPos);
    void selectionToPrimary();
    static QString droppedReport(const QMimeData *data);
    QToolButton *addButton(const QString &name, int picture, const QString &hint, const QString &caption);
    void addSeparator(int width);
    template <class F> void command(F &&f);

    bool m_destroying = false;
    bool m_followSearch = false; // go to the first hit found at or after the shown page
    bool m_pendingNext = false;  // Enter before the next hit was found
    int m_searchFromPage = 1;
    Qt::WindowStates m_stateBeforeFullScreen = Qt::WindowMaximized;
    QElapsedTimer m_wheelTurn; // the last page turned by the wheel
    bool m_wheelTurnDown = false;
    int m_commandDepth = 0; // commands under way (they may run the event loop)
};

// The program's preview factory: opens a TNivoEditPreview.
class TkxPreviewInterface : public TQRPreviewInterface
{
    Q_OBJECT
public:
    using TQRPreviewInterface::TQRPreviewInterface;
    QWidget *Show(TQRPrinter *document) override;
};

extern TNivoEditPreview *PreviewWindow;
extern TFormStyle PreviewFormStyle;
extern int TimerDepth;

// Unit start: installs TkxPreviewInterface and sets the form style to normal.
void InitPreviewUnit();
