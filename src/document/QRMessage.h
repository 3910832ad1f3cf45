#pragma once
#include <QEvent>

// Window message numbers of the report document (WM_USER = 1024).
enum QRMessageNumber : int {
    WM_USER_BASE = 1024,
    QRM_PROGRESS = 1024,      // posted to ViewControl; wParam = progress
    QRM_PAGEAVAILABLE = 1025, // posted to ViewControl; wParam = pages available
    QRM_PRINT = 1026,         // posted to HostControl
    QRM_CLOSEPREVIEW = 1028,  // sent to HostControl; lParam = the document
};

// A window message as a Qt event: its type number is the message number.
// Post = QCoreApplication::postEvent, send and wait = QCoreApplication::sendEvent.
class QRMessage : public QEvent
{
public:
    QRMessage(int message, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam)
    {
    }

    int message() const { return static_cast<int>(type()); }
    qintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

    // True when e is one of the four document messages.
    static bool isQRMessage(const QEvent *e)
    {
        const int t = static_cast<int>(e->type());
        return t == QRM_PROGRESS || t == QRM_PAGEAVAILABLE || t == QRM_PRINT || t == QRM_CLOSEPREVIEW;
    }

private:
    qintptr m_wParam;
    qintptr m_lParam;
};
