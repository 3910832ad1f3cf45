/*
 * Sets up the GDI player and keeps its SaveDC stack, its capped warning list and its record-cut
 * bookkeeping. The constructor, setDeviceTransform and restoreDC recompute the cached
 * logical-to-output transform. restoreDC also rebuilds the device clip after it swaps in a saved
 * state. Record loops poll outOfWork, which reads the optional WorkMeter and, on the first stop,
 * stamps the record last set by beginRecord into the result.
 */
#include "dc/GdiContext.h"
#include "dc/WorkMeter.h"
#include "gdi/GdiContextSupport.h"
#include "read/EmfRecords.h"
#include "read/WmfRecords.h"

using namespace gdisupport;

// The player's set-up and its SaveDC stack; the other operations live in
// GdiContextMapping, -Objects, -Pens, -Shapes, -Paths, -Clipping, -Text and -Bitmaps.

// ---------------------------------------------------------------- set-up

GdiContext::GdiContext(GdiDevice &device)
    : m_device(device), m_graphics(device.wantsGraphics()), m_images(device.wantsImages())
{
    // Starts the object table with 64 empty slots.
    m_objects.resize(64);
    // Computes m_toOutput so that drawing before any mapping record still has a transform.
    updateTransform();
}

void GdiContext::setDeviceTransform(const QTransform &deviceToOutput)
{
    m_base = deviceToOutput;
    updateTransform();
}

void GdiContext::setReferenceDevice(const QSizeF &pixels, const QSizeF &millimeters)
{
    // A zero or negative dimension is ignored, so the previous reference device stays in use.
    if (pixels.width() > 0 && pixels.height() > 0 && millimeters.width() > 0 && millimeters.height() > 0) {
        m_ref = {pixels, millimeters};
    }
}

void GdiContext::warn(const QString &message)
{
    // At most 100 warnings are kept; later ones reach neither the result nor the device.
    if (m_result.warnings.size() < 100) {
        m_result.warnings.append(message);
        m_device.warning(message);
    }
}

bool GdiContext::outOfWork()
{
    // Without a meter the play is never cut.
    if (!m_meter || !m_meter->stopped())
        return false;
    // Only the first stop is recorded; later calls just return true.
    if (m_result.cut == PlayResult::Cut::None) {
        m_result.cut = m_meter->why();
        m_result.cutRecord = m_recordNumber;
        const QString name =
            m_recordWmf ? wmf::recordName(quint16(m_recordType)) : emf::recordName(m_recordType);
        QString why;
        switch (m_result.cut) {
        case PlayResult::Cut::Work:
            why = QStringLiteral("the page asks for more drawing than a page may take");
            break;
        case PlayResult::Cut::Time:
            why = QStringLiteral("the time limit was reached");
            break;
        default:
            why = QStringLiteral("drawing was cancelled");
            break;
        }
        // Records count from 1 (the header); 0 means the limit was met before the first one.
        m_result.cutNote =
            m_recordNumber > 0
                ? QStringLiteral("page cut at record %1 (%2): %3; the rest of the page is not drawn")
                      .arg(m_recordNumber)
                      .arg(name, why)
                : QStringLiteral("page not drawn: %1 before its first record").arg(why);
        m_result.warnings.append(m_result.cutNote); // past the cap of warn(): it must show
        m_device.warning(m_result.cutNote);
    }
    return true;
}

void GdiContext::chargeWork(double units)
{
    if (m_meter)
        m_meter->charge(units);
}

bool GdiContext::tooMany(qint64 points)
{
    if (points > gdi::MaxPoints) {
        warn(QStringLiteral("a record with %1 points was refused").arg(points));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- SaveDC

bool GdiContext::saveDC()
{
    // The depth is capped, and a refused save leaves the stack unchanged.
    if (int(m_saved.size()) >= gdi::MaxSaveDepth) {
        warn(QStringLiteral("SaveDC deeper than %1 levels was refused").arg(gdi::MaxSaveDepth));
        return false;
    }
    m_saved.push_back(m_dc);
    return true;
}

bool GdiContext::restoreDC(int index)
{
    const int n = int(m_saved.size());
    // A negative target means the index names no saved state.
    const int target = gdi::restoreTarget(index, n);
    if (target < 0) {
        warn(QStringLiteral("RestoreDC(%1) with %2 saved states was ignored").arg(index).arg(n));
        return false;
    }
    // For example, target 1 with 3 saved: the DC becomes saved[1], and the stack keeps only
    // saved[0], so the restored state is popped as well.
    m_dc = m_saved[size_t(target)];
    m_saved.resize(size_t(target));
    // The restored state brings its own mapping and clip, so the cached transform and device clip
    // must be rebuilt.
    updateTransform();
    updateDeviceClip();
    return true;
}
