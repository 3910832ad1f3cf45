/*
 * A SystemPrinters made from a fixed list of printer records. install registers a factory through
 * installSystemPrinters; each call builds a fresh instance and bumps a shared counter, so a test
 * reads that counter to see how often the printer list was asked for, and uninstall clears the
 * factory. select sets the page layout from the chosen printer's default size with 5-point
 * margins; configure and setPageOrientation change that layout, and pageLayout and paintRect
 * report it at 300 DPI. startJob returns null and newPage false.
 */
#pragma once
#include "platform/PrinterDevice.h"

#include <QPageLayout>
#include <QRect>

#include <memory>

namespace testutil
{

// The print service's printers, made up: each making of the list is counted, so a test
// can tell whether something asked the print service.
class FakeSystemPrinters : public SystemPrinters
{
public:
    struct Printer {
        QString name;
        QPageSize defaultSize;
        QList<QPageSize> sizes;
    };
    explicit FakeSystemPrinters(QList<Printer> printers, QString defaultName = {})
        : m_printers(std::move(printers)), m_default(std::move(defaultName))
    {
    }

    // Installs a list of these as the system printers; returns the count of lists made.
    static std::shared_ptr<int> install(QList<Printer> printers, QString defaultName = {})
    {
        // The returned pointer and the factory's copy share this counter, so it outlives the call
        // and counts every instance the factory builds.
        auto made = std::make_shared<int>(0);
        // The capture is by value, so each build gets its own copy of printers and defaultName.
        installSystemPrinters([=] {
            ++*made;
            return std::make_unique<FakeSystemPrinters>(printers, defaultName);
        });
        return made;
    }
    static void uninstall() { installSystemPrinters(nullptr); }

    QStringList names() const override
    {
        QStringList n;
        for (const Printer &p : m_printers)
            n << p.name;
        return n;
    }
    QString defaultName() const override { return m_default; }
    // i indexes m_printers in the order names() lists them.
    QString makeAndModel(int i) const override { return QStringLiteral("Fake ") + m_printers.at(i).name; }
    QString location(int) const override { return QStringLiteral("office"); }
    QList<QPageSize> supportedPageSizes(int i) const override { return m_printers.at(i).sizes; }
    DeviceMode select(int i) override
    {
        // Call select before configure, pageLayout or paintRect; until then m_layout is
        // default-constructed.
        m_layout = QPageLayout(m_printers.at(i).defaultSize, QPageLayout::Portrait, QMarginsF(5, 5, 5, 5));
        DeviceMode mode;
        mode.dmFields = DeviceMode::DM_ORIENTATION | DeviceMode::DM_PAPERSIZE | DeviceMode::DM_COPIES |
                        DeviceMode::DM_DEFAULTSOURCE;
        // The paper code is narrowed to 16 bits to fit dmPaperSize.
        mode.dmPaperSize = qint16(paperCodeForPageSize(m_printers.at(i).defaultSize));
        mode.dmDefaultSource = 7;
        return mode;
    }
    void configure(const DeviceMode &, const QPageSize &size, QPageLayout::Orientation orientation) override
    {
        // An invalid size keeps the page size that select set, while the orientation is applied in
        // every case.
        if (size.isValid())
            m_layout.setPageSize(size);
        m_layout.setOrientation(orientation);
    }
    int resolution() const override { return 300; }
    QPageLayout pageLayout() const override { return m_layout; }
    // The rectangle is in pixels at the same 300 DPI that resolution() reports.
    QRect paintRect() const override { return m_layout.paintRectPixels(300); }
    QPaintDevice *startJob(const QString &, const QString &) override { return nullptr; }
    bool newPage() override { return false; }
    bool setPageOrientation(QPageLayout::Orientation o) override
    {
        m_layout.setOrientation(o);
        return true;
    }
    void abort() override {}

private:
    QList<Printer> m_printers;
    QString m_default;
    QPageLayout m_layout;
};

} // namespace testutil
