#pragma once
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace testutil
{

// Answers modal boxes while a test runs code that shows them: a timer finds the
// active modal widget, records it and runs the next scripted answer on it (the
// default answer presses Enter). Only message boxes unless alsoAnswer accepts the widget.
class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *box)>;
    struct Seen {
        QString caption, text;
    };

    ModalAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    // Also answer these modal widgets that are no message box (a file dialog, ...).
    std::function<bool(QWidget *)> alsoAnswer;

    void push(Answer a) { m_answers.push_back(std::move(a)); }
    const std::vector<Seen> &seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }

    static void pressKey(QWidget *box, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    }
    static Answer enter()
    {
        return [](QWidget *b) { pressKey(b, Qt::Key_Return); };
    }
    static Answer escape()
    {
        return [](QWidget *b) { pressKey(b, Qt::Key_Escape); };
    }
    static Answer closeBox()
    {
        return [](QWidget *b) { b->close(); };
    }
    // Clicks the button with the given object name.
    static Answer click(const char *name)
    {
        return [name](QWidget *b) {
            if (auto *btn = b->findChild<QWidget *>(QLatin1String(name)))
                QMetaObject::invokeMethod(btn, "click");
        };
    }

private:
    void tick()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || box == m_last || !box->isVisible())
            return;
        Seen s;
        s.caption = box->windowTitle();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("LabMess")))
            s.text = label->text();
        else if (auto *mb = qobject_cast<QMessageBox *>(box))
            s.text = mb->text();
        else if (!alsoAnswer || !alsoAnswer(box))
            return; // a progress window or the like: not a box to answer
        m_last = box;
        m_seen.push_back(s);
        Answer a = enter();
        if (!m_answers.empty()) {
            a = m_answers.front();
            m_answers.pop_front();
        }
        a(box);
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<Answer> m_answers;
    std::vector<Seen> m_seen;
};

} // namespace testutil
