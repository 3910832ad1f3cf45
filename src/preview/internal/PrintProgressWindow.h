#pragma once
#include "document/TQRPrinter.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The small window shown while a long report prints: "page n of m" and a
// cancel button.
class PrintProgressWindow : public QWidget, public PrintProgress
{
    Q_OBJECT
public:
    explicit PrintProgressWindow(std::function<void()> onCancel, QWidget *parent = nullptr);

    void setPage(int n, int total) override;
    QString text() const;
    // Presses the cancel button (as the user would).
    void cancel();

private:
    std::function<void()> m_onCancel;
    QLabel *m_label;
    QPushButton *m_button;
};

// Makes long prints of every document show this window (in a widget application).
void installPrintProgressWindow();
