/*
 * Entry points that play one page onto a device. The player draws into a WorkMeter built from the
 * device, the limits and the target, and the meter is also set as the player's meter. Before any
 * record, the reference device is set and the clip is reset to unclipped. An EMF gets a device
 * transform derived from the metafile and the target; a WMF gets the target passed to its record
 * player.
 */
#include "MetafilePlayer.h"

#include "EmfPlayer.h"
#include "GdiPlayer.h"
#include "PainterDevice.h"

#include "WmfPlayer.h"
#include "WorkMeter.h"

#include <QPainter>

PlayResult playMetafile(const Metafile &mf, GdiDevice &device, const QRectF &target, const PlayLimits &limits)
{
    WorkMeter meter(device, limits, target);
    GdiPlayer player(meter);
    player.setMeter(&meter);
    // An empty metafile produces a single warning and no drawing.
    if (mf.isNull()) {
        player.warn(QStringLiteral("no page image"));
        return player.result();
    }
    player.setReferenceDevice(QSizeF(mf.referencePixels()), QSizeF(mf.referenceMillimeters()));
    // The device's clip may be left over from earlier drawing, so it is cleared before the first
    // record.
    device.setClip(GdiClip());
    if (mf.kind() == Metafile::Kind::Emf) {
        player.setDeviceTransform(emfDeviceTransform(mf, target));
        playEmfRecords(mf.bytes(), player);
    } else {
        playWmfRecords(mf, player, target);
    }
    if (meter.why() != PlayResult::Cut::None)
        player.outOfWork(); // met in the last record played: no later check saw it
    return player.result();
}

PlayResult drawMetafile(QPainter &painter, const Metafile &mf, const QRectF &target, const PlayLimits &limits)
{
    // PainterDevice adapts the painter to the GdiDevice calls, so both entry points share one
    // path.
    PainterDevice device(painter);
    return playMetafile(mf, device, target, limits);
}
