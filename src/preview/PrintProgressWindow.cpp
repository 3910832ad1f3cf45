/*
 * Shows print progress in a small dialog window with a label and a cancel button;
 * installPrintProgressWindow registers a factory that creates and shows one. The first cancel
 * click disables the button before calling the callback, so the callback runs at most once per
 * window. cancel() goes through the same button. The factory gives no window when the application
 * object is not a QApplication, where widgets cannot be made.
 */
#include "PrintProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PrintProgressWindow::PrintProgressWindow(std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent, Qt::Dialog), m_onCancel(std::move(onCancel))
{
    setWindowTitle(tr("Печать"));
    m_label = new QLabel(this);
    m_label->setMinimumWidth(220);
    m_button = new QPushButton(tr("Отмена"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The button is disabled before the callback runs, so a click during a slow callback
        // cannot call it again.
        m_button->setEnabled(false);
        if (m_onCancel)
            m_onCancel();
    });
}

void PrintProgressWindow::setPage(int n, int total)
{
    // For example, setPage(3, 10) shows "Печать страницы 3 из 10".
    m_label->setText(tr("Печать страницы %1 из %2").arg(n).arg(total));
}

QString PrintProgressWindow::text() const
{
    return m_label->text();
}

void PrintProgressWindow::cancel()
{
    // This runs the same handler as a user's click; once the button is disabled the click does
    // nothing.
    m_button->click();
}

void installPrintProgressWindow()
{
    setPrintProgressFactory([](std::function<void()> onCancel) -> std::unique_ptr<PrintProgress> {
        // Without a QApplication the factory returns null, and no window is made.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return nullptr;
        auto window = std::make_unique<PrintProgressWindow>(std::move(onCancel));
        window->show();
        return window;
    });
}
