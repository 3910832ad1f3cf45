#pragma once
#include <QObject>

#include <functional>
#include <memory>

class TQRPrinter;

// The factory through which a document opens its preview window, so that the
// window can be replaced without changing the document.
class TQRPreviewInterface : public QObject
{
    Q_OBJECT
public:
    explicit TQRPreviewInterface(QObject *owner = nullptr) : QObject(owner) {}
    ~TQRPreviewInterface() override = default;

    // Opens a non-modal preview window on the document and returns it (a QWidget).
    virtual QObject *Show(TQRPrinter *document) { return nullptr; }
    // Opens a modal preview window and returns it when it has closed.
    virtual QObject *ShowModal(TQRPrinter *document) { return nullptr; }
};

// The factory installed at start: the pack's standard preview form is not part
// of this program, so it opens nothing; the preview window installs its own.
class TQRStandardPreviewInterface : public TQRPreviewInterface
{
    Q_OBJECT
public:
    using TQRPreviewInterface::TQRPreviewInterface;
};

// A class reference: makes an instance of a TQRPreviewInterface descendant.
using TQRPreviewInterfaceClass = std::function<std::unique_ptr<TQRPreviewInterface>()>;

// The installed class (TQRStandardPreviewInterface until something is installed).
TQRPreviewInterfaceClass PreviewInterfaceClass();
void InstallPreviewInterface(TQRPreviewInterfaceClass cls);

template <class T> void InstallPreviewInterface()
{
    InstallPreviewInterface([] { return std::unique_ptr<TQRPreviewInterface>(new T()); });
}
