/*
 * Builds the export run's progress window: a modal QProgressDialog that the run updates per page
 * and per percent and polls for cancellation. It is held through a QPointer, so once the dialog is
 * gone, updates do nothing and cancelRequested reports true.
 */
#include "preview/ExportProgressWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>

namespace
{

class ProgressWindow : public ExportProgress
{
    Q_DECLARE_TR_FUNCTIONS(ExportProgressWindow)

public:
    explicit ProgressWindow(QWidget *parent) : m_dialog(new QProgressDialog(parent))
    {
        m_dialog->setWindowTitle(tr("Экспорт отчета"));
        m_dialog->setCancelButtonText(tr("Отмена"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        // Auto-close and auto-reset are off, so reaching 100 neither hides the dialog nor clears
        // wasCanceled.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setRange(0, 100);
        m_dialog->setValue(0);
    }
    ~ProgressWindow() override { delete m_dialog.data(); }
    void pageStarted(int pageNumber, int pageTotal) override
    {
        if (!m_dialog)
            return;
        m_dialog->setLabelText(tr("Экспорт страницы %1 из %2").arg(pageNumber).arg(pageTotal));
        // Shows how many pages are done when a page starts, e.g. page 3 of 4 gives 50; qint64
        // keeps the product from overflowing.
        m_dialog->setValue(pageTotal > 0 ? int(qint64(pageNumber - 1) * 100 / pageTotal) : 0);
    }
    void setProgress(int percent) override
    {
        if (m_dialog)
            m_dialog->setValue(std::clamp(percent, 0, 100));
    }
    bool cancelRequested() const override { return !m_dialog || m_dialog->wasCanceled(); }

private:
    QPointer<QProgressDialog> m_dialog;
};

} // namespace

std::unique_ptr<ExportProgress> makeExportProgressWindow(QWidget *parent)
{
    // Without a QApplication no widget can be made, so the caller gets null.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<ProgressWindow>(parent);
}
