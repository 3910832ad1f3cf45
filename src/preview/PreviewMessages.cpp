/*
 * Routes the preview's messages either to a handler installed in PreviewMessages or, when none is
 * set, to a Qt message box parented to the active window. Only the box path passes the text
 * through displayText; an installed handler gets the text unchanged. A caught exception shows its
 * technical details in the box's details area only when it is an EDamagedFile with non-empty
 * details; any other exception falls back to the text overload via errorMessage.
 */
#include "PreviewMessages.h"

#include "platform/Errors.h"

#include <QApplication>
#include <QMessageBox>

namespace
{

QString displayText(QString text)
{
    // Carriage returns become line feeds so a box breaks lines where the caller put QChar(13):
    // "Ошибка\r\rСообщение" shows as two lines with an empty line between.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

void previewMessInfo(const QString &text, const QString &caption)
{
    // An installed handler takes over completely and gets the raw text, carriage returns included.
    if (PreviewMessages::Info)
        PreviewMessages::Info(text, caption);
    else
        QMessageBox::information(QApplication::activeWindow(), caption, displayText(text));
}

void previewMessError(const QString &text)
{
    if (PreviewMessages::Error)
        PreviewMessages::Error(text);
    else
        QMessageBox::critical(QApplication::activeWindow(),
                              QCoreApplication::translate("PreviewMessages", "Ошибка!"), displayText(text));
}

void showCommandError(const std::exception &e)
{
    const auto *damaged = dynamic_cast<const EDamagedFile *>(&e);
    // A non-damaged exception, or a damaged one without details, has nothing for a details area,
    // so it is shown as plain text.
    if (!damaged || damaged->details().isEmpty()) {
        showCommandError(errorMessage(e));
        return;
    }
    if (PreviewMessages::CommandError) {
        // The installed handler receives only people(); the details are not passed on.
        PreviewMessages::CommandError(damaged->people());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    displayText(damaged->people()), QMessageBox::Ok, QApplication::activeWindow());
    // Plain text keeps a message containing "<" or "&" from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(damaged->details());
    box.exec();
}

void showCommandError(const QString &text)
{
    if (PreviewMessages::CommandError) {
        PreviewMessages::CommandError(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), displayText(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
