/*
 * Sets up the player around a device and keeps the SaveDC stack of device-context states. The
 * constructor gives the object table 64 slots and computes the first transform. setDeviceTransform
 * and restoreDC recompute the transform, because the output mapping depends on both the base
 * transform and the current state. Warnings stop after 100, and each one kept also goes to the
 * device.
 */
#include "GdiPlayer.h"
#include "GdiPlayerSupport.h"

using namespace gdisupport;

// The player's set-up and its SaveDC stack; the other operations live in
// GdiPlayerMapping, -Objects, -Pens, -Shapes, -Paths, -Clipping, -Text and -Bitmaps.

// ---------------------------------------------------------------- set-up

GdiPlayer::GdiPlayer(GdiDevice &device) : m_device(device), m_graphics(device.wantsGraphics())
{
    m_objects.resize(64);
    updateTransform();
}

void GdiPlayer::setDeviceTransform(const QTransform &deviceToOutput)
{
    // The base is the last factor of the output transform, so changing it re-derives the mapping
    // for all later records.
    m_base = deviceToOutput;
    updateTransform();
}

void GdiPlayer::setReferenceDevice(const QSizeF &pixels, const QSizeF &millimeters)
{
    // A reference device with any dimension zero or negative is ignored, and the previous one
    // stays.
    if (pixels.width() > 0 && pixels.height() > 0 && millimeters.width() > 0 && millimeters.height() > 0) {
        m_ref = {pixels, millimeters};
    }
}

void GdiPlayer::warn(const QString &message)
{
    // After 100 warnings, further messages reach neither the result nor the device.
    if (m_result.warnings.size() < 100) {
        m_result.warnings.append(message);
        m_device.warning(message);
    }
}

bool GdiPlayer::tooMany(qint64 points)
{
    if (points > gdi::MaxPoints) {
        warn(QStringLiteral("a record with %1 points was refused").arg(points));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- SaveDC

bool GdiPlayer::saveDC()
{
    if (int(m_saved.size()) >= gdi::MaxSaveDepth) {
        warn(QStringLiteral("SaveDC deeper than %1 levels was refused").arg(gdi::MaxSaveDepth));
        return false;
    }
    // The whole current state is copied, so later changes to m_dc leave the saved copy alone.
    m_saved.push_back(m_dc);
    return true;
}

bool GdiPlayer::restoreDC(int index)
{
    const int n = int(m_saved.size());
    const int target = gdi::restoreTarget(index, n);
    if (target < 0) {
        warn(QStringLiteral("RestoreDC(%1) with %2 saved states was ignored").arg(index).arg(n));
        return false;
    }
    // The state at target is restored, and the resize pops it together with everything saved above
    // it.
    m_dc = m_saved[size_t(target)];
    m_saved.resize(size_t(target));
    // The transform and the device clip are derived from m_dc, so both must be recomputed after
    // the swap.
    updateTransform();
    updateDeviceClip();
    return true;
}
