/*
 * Plays a metafile on a GdiDevice: a WorkMeter wraps the device with the limits and target, a
 * GdiContext plays the records through it, and the metafile's kind picks EMF or WMF
 * interpretation; drawMetafile routes a QPainter through a PainterDevice the same way.
 */
#include "metafile/MetafilePlayer.h"

#include "dc/GdiContext.h"
#include "decode/EmfInterpreter.h"
#include "devices/PainterDevice.h"

#include "dc/WorkMeter.h"
#include "decode/WmfInterpreter.h"

#include <QPainter>

PlayResult playMetafile(const Metafile &mf, GdiDevice &device, const QRectF &target, const PlayLimits &limits)
{
    WorkMeter meter(device, limits, target);
    GdiContext player(meter);
    player.setMeter(&meter);
    // A null metafile returns with only this warning; no clip, reference device or transform is
    // set.
    if (mf.isNull()) {
        player.warn(QStringLiteral("no page image"));
        return player.result();
    }
    player.setReferenceDevice(QSizeF(mf.referencePixels()), QSizeF(mf.referenceMillimeters()));
    device.setClip(GdiClip());
    if (mf.kind() == Metafile::Kind::Emf) {
        player.setDeviceTransform(emfDeviceTransform(mf, target));
        interpretEmfRecords(mf.bytes(), player);
    } else {
        interpretWmfRecords(mf, player, target);
    }
    if (meter.why() != PlayResult::Cut::None)
        player.outOfWork(); // met in the last record played: no later check saw it
    return player.result();
}

PlayResult drawMetafile(QPainter &painter, const Metafile &mf, const QRectF &target, const PlayLimits &limits)
{
    PainterDevice device(painter);
    return playMetafile(mf, device, target, limits);
}
