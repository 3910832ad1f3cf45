#pragma once
#include "export/TQRExportFilter.h"

#include <QChar>
#include <QList>
#include <QObject>

// Settings shared by every filter of a kind; the components publish them.
extern QChar CurrentSeparator; // delimited text, "," on the host form

// A filter component registers its filter class in QRExportFilterLibrary while it
// lives; the order of creation is the order of the save dialog's types.
class TQRExportFilterComponent : public QObject
{
    Q_OBJECT
public:
    ~TQRExportFilterComponent() override;
    TQRExportFilterClass filterClass() const { return m_class; }

protected:
    TQRExportFilterComponent(TQRExportFilterClass filterClass, QObject *owner);
    // Registers another class of the same display name in this one's place.
    void replaceFilterClass(TQRExportFilterClass filterClass);

private:
    TQRExportFilterClass m_class;
};

class TQRExcelFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRExcelFilter(QObject *owner = nullptr);
};

class TQRRTFFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRRTFFilter(QObject *owner = nullptr);
};

class TQRWMFFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRWMFFilter(QObject *owner = nullptr);
    // The metafile export writes .emf when true, .wmf when false: the class this component
    // registers makes filters of that kind (the library's entry keeps its place).
    bool Enhanced() const { return m_enhanced; }
    void setEnhanced(bool value);

private:
    bool m_enhanced = false;
};

class TQRTextFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRTextFilter(QObject *owner = nullptr);
};

class TQRCSVFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRCSVFilter(QObject *owner = nullptr);
    QChar Separator() const { return CurrentSeparator; }
    void setSeparator(QChar value) { CurrentSeparator = value; }
};

class TQRHTMLFilter : public TQRExportFilterComponent
{
    Q_OBJECT
public:
    explicit TQRHTMLFilter(QObject *owner = nullptr);
};

// The six components of the hidden host form, created in the form's order with its
// stored settings (Enhanced = false, Separator = ","), owned by owner.
QList<TQRExportFilterComponent *> createHostFormExportComponents(QObject *owner);
