#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;
class QWidget;

// The program's own small modal box for information, questions and errors.
// Fixed 333 x 149 client area; "OK" lies exactly over "Отмена", so only "OK"
// shows unless the buttons are moved apart (MessConfirm).
class TMessForm : public QDialog
{
    Q_OBJECT
public:
    enum { mrOk = 1, mrCancel = 2 };

    explicit TMessForm(QWidget *owner = nullptr);

    // Components, named as in the form's design.
    QLabel *LabMess = nullptr;
    QFrame *Bevel1 = nullptr;
    QWidget *Panel1 = nullptr;
    QFrame *Bevel2 = nullptr;
    QPushButton *BitBtnCancel = nullptr;
    QPushButton *BitBtnOk = nullptr;
    QWidget *PanelRight = nullptr;
    QWidget *PanelLeft = nullptr;
    QLabel *StopImage = nullptr;
    QLabel *StopImage1 = nullptr;
    QLabel *InfoImage = nullptr;

    // Label text: a single CR (the system's line break) starts a new line.
    void setMessage(const QString &text);
    // MessConfirm's placement: OK ends 10 px left of the window's middle,
    // "Отмена" begins 5 px right of it.
    void placeButtonsApart();

public slots:
    // Esc and the title bar's close button both answer "Отмена".
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_apart = false;
};

// The only way the program shows its own messages.
void MessInfo(const QString &text, const QString &caption);
int MessConfirm(const QString &text, const QString &caption); // 1 = OK, 2 = cancel/Esc/closed
void MessError(const QString &text);
