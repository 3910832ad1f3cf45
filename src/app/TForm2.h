#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

class THostReport;
class TQRExportFilterComponent;

// The hidden host form: the host report and the six export-filter components.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    // arguments: the command line without the program name.
    explicit TForm2(const QStringList &arguments, QWidget *parent = nullptr);
    ~TForm2() override;

    THostReport *HostReport1 = nullptr;
    QList<TQRExportFilterComponent *> ExportFilters;

    void HostReport1NeedData(QObject *Sender, bool &MoreData);

private:
    QStringList m_arguments;
    bool m_commandLineLoaded = false;
};

// Hands the program's message boxes to the modules below (window, preview control).
void InstallMessageBoxes();

// Whether a start without an argument registers the file types: Auto does so
// unless the program was installed by a package, which registers them itself.
enum class StartRegistration { Auto, Always };

// The program: registration when started without an argument, then the preview
// until its window closes. Returns the exit code.
int RunViewer(const QStringList &arguments, StartRegistration registration = StartRegistration::Auto);
