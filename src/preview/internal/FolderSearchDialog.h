#pragma once
#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class QFontMetrics;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TNivoEditPreview;
struct IndexHit;
struct SearchTotal;

// "Найти в папке…": indexes a folder of reports in the background (the archive index,
// the same database as qrpconv's) and lists the pages that match, filling the list as
// files are read. A result opens its report in the window at that page with the hit
// lit by the find bar; Enter and F3 in the list go on to the next result.
class FolderSearchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FolderSearchDialog(TNivoEditPreview *window);
    ~FolderSearchDialog() override;

    // Ctrl+Shift+F on the window opens the dialog (one per window).
    static void attach(TNivoEditPreview *window);
    // The index the window uses: the setting index/database, else qrpconv's default file.
    static QString indexLocation();

    QLineEdit *FolderEdit = nullptr, *QueryEdit = nullptr;
    QPushButton *FindButton = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *Status = nullptr;
    QTreeWidget *Results = nullptr;

    // Starts indexing the folder and searching it (a search under way stops first).
    void startSearch();
    bool running() const { return m_running; }
    // Searches stopped (a new one begun, the dialog closed) whose worker has not ended yet.
    static int stoppedSearches();
    // Opens the result in the window; the next Enter/F3 goes on from it.
    void openResult(QTreeWidgetItem *item);
    void openNext(bool backwards);
    // A result's snippet as its column of that width shows it: from a little before the
    // first hit (marked by \x02...\x03), the start of a long line cut with "…".
    static QString aroundHit(const QString &snippet, const QFontMetrics &fm, int width);

signals:
    void searchFinished();

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    // Each answer is the whole index as it stands, best first: the list takes its order,
    // pages grouped under their report, the report of the best page first.
    void addHits(int generation, const QVector<IndexHit> &hits, const SearchTotal &total);
    QString foundText() const;
    // The page result after (before) this one in the list, over the reports' rows.
    QTreeWidgetItem *pageAfter(QTreeWidgetItem *item, bool backwards) const;
    // Moves the dialog off the hit the window lights, once it is lit.
    void keepHitInSight();
    void progressed(int generation, int done, int total);
    void finished(int generation, const QString &errors, int failed);
    void stopWorker();

    QPointer<TNivoEditPreview> m_window;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_generation = 0;
    bool m_running = false;
    QSet<QByteArray> m_shown; // path + page of the results listed
    QTreeWidgetItem *m_opened = nullptr;
    qint64 m_totalPages = 0;
    bool m_totalAtLeast = false;
    QTimer *m_sightTimer = nullptr;
    int m_sightTries = 0;
};
