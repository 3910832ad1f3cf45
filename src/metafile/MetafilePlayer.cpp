#include "MetafilePlayer.h"

#include "EmfPlayer.h"
#include "GdiPlayer.h"
#include "PainterDevice.h"

#include "WmfPlayer.h"

#include <QPainter>

PlayResult playMetafile(const Metafile &mf, GdiDevice &device, const QRectF &target)
{
    GdiPlayer player(device);
    if (mf.isNull()) {
        player.warn(QStringLiteral("no page image"));
        return player.result();
    }
    player.setReferenceDevice(QSizeF(mf.referencePixels()), QSizeF(mf.referenceMillimeters()));
    device.setClip(GdiClip());
    if (mf.kind() == Metafile::Kind::Emf) {
        player.setDeviceTransform(emfDeviceTransform(mf, target));
        playEmfRecords(mf.bytes(), player);
    } else {
        playWmfRecords(mf, player, target);
    }
    return player.result();
}

PlayResult drawMetafile(QPainter &painter, const Metafile &mf, const QRectF &target)
{
    PainterDevice device(painter);
    return playMetafile(mf, device, target);
}
