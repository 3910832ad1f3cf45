#include "metafile/SymbolFonts.h"
#include "platform/ScreenMetrics.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setScreenMetricsOverride(ScreenMetrics::fixed96());
    prepareSymbolFonts(); // as every program does before it draws, whatever order tests run in
    // What the viewer keeps between runs (recent files) goes to a folder of this run.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
