#include "QtTranslations.h"
#include "TForm2.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qrpview"));
    QApplication::setQuitOnLastWindowClosed(false);   // the host report decides when the run ends
    const std::unique_ptr<QTranslator> qtTexts = loadQtTranslations();
    if (qtTexts)
        QApplication::installTranslator(qtTexts.get());
    return RunViewer(QApplication::arguments().mid(1));
}
