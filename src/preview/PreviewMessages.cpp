#include "PreviewMessages.h"

#include <QApplication>
#include <QMessageBox>

namespace
{

QString displayText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

void previewMessInfo(const QString &text, const QString &caption)
{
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
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Ошибка!"), displayText(text));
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
