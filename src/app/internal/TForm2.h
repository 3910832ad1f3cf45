#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

#include "Startup.h"

class THostReport;
class TQRExportFilterComponent;

// The hidden host form: the host report and the six export-filter components.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    // arguments: the command line without the program name.
    explicit TForm2(const QStringList &arguments, QWidget *parent = nullptr);
    ~TForm2() override;

    THostReport *HostReport1 = nullptr;
    QList<TQRExportFilterComponent *> ExportFilters;

    void HostReport1NeedData(QObject *Sender, bool &MoreData);

private:
    StartOptions m_options;
    bool m_commandLineLoaded = false;
};
