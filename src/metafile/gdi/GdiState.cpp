// The DC's mapping and the stock objects, shared by the device context and the EMF to WMF
// converter so that all of them place and draw a page alike.

#include "gdi/GdiState.h"

#include "gdi/GdiContextSupport.h"

#include <cmath>

using namespace gdi;
using gdisupport::rnd;

namespace
{
// Only these two modes let the window and viewport extents be set; every other mode fixes them
// itself.
bool takesExtents(int mode)
{
    return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC;
}

// MM_ISOTROPIC: one logical unit is as long in x as in y on the reference device.
void fixIsotropic(GdiMapping &d, const ReferenceDevice &ref)
{
    // xdim and ydim are the millimetres one logical unit spans on the reference device. The
    // viewport extent on the larger side shrinks until both match. Example with the default
    // 1920x1080 px, 508x286 mm, window 100x100 and viewport 1920x1080: xdim is 5.08 and ydim is
    // 2.86, so the width becomes rnd(1920*2.86/5.08), which is 1081.
    const QSizeF &px = ref.pixels, &mm = ref.millimeters;
    // A zero window extent would divide by zero, so nothing is adjusted.
    if (d.mapMode != MM_ISOTROPIC || d.windowExt.width() == 0 || d.windowExt.height() == 0)
        return;
    const double xdim = std::fabs(d.viewportExt.width() * mm.width() / (px.width() * d.windowExt.width()));
    const double ydim =
        std::fabs(d.viewportExt.height() * mm.height() / (px.height() * d.windowExt.height()));
    if (xdim == 0 || ydim == 0)
        return;
    if (xdim > ydim) {
        double v = rnd(d.viewportExt.width() * ydim / xdim);
        // A width that rounds to 0 would collapse the scale, so it becomes 1 with the old sign
        // kept.
        if (v == 0)
            v = d.viewportExt.width() >= 0 ? 1 : -1;
        d.viewportExt.setWidth(v);
    } else {
        double v = rnd(d.viewportExt.height() * xdim / ydim);
        if (v == 0)
            v = d.viewportExt.height() >= 0 ? 1 : -1;
        d.viewportExt.setHeight(v);
    }
}
} // namespace

bool GdiMapping::setMapMode(int mode, const ReferenceDevice &ref)
{
    // An out-of-range mode is refused and the mapping stays as it was.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return false;
    const double mw = ref.millimeters.width(), mh = ref.millimeters.height();
    const QSizeF px = ref.pixels;
    // The window extent is the reference size in the mode's units; the viewport is its pixel size
    // with y negated, so logical y grows upwards. For MM_LOMETRIC by default, the window is
    // 5080x2860 and the viewport 1920x-1080.
    auto metric = [&](double unitsPerMm) {
        windowExt = QSizeF(mw * unitsPerMm, mh * unitsPerMm);
        viewportExt = QSizeF(px.width(), -px.height());
    };
    switch (mode) {
    case MM_TEXT:
        // One logical unit is one device pixel.
        windowExt = viewportExt = QSizeF(1, 1);
        break;
    case MM_LOMETRIC:
        metric(10);
        break;
    case MM_HIMETRIC:
        metric(100);
        break;
    case MM_LOENGLISH:
        // Hundredths of an inch: 100 units per 25.4 mm.
        metric(100 / 25.4);
        break;
    case MM_HIENGLISH:
        metric(1000 / 25.4);
        break;
    case MM_TWIPS:
        // 1440 twips per inch.
        metric(1440 / 25.4);
        break;
    case MM_ISOTROPIC:
        // Coming from a fixed mode, isotropic starts from MM_LOMETRIC extents; coming from
        // anisotropic, it keeps the current ones.
        if (!takesExtents(mapMode))
            metric(10);
        break;
    case MM_ANISOTROPIC:
        break;
    }
    mapMode = mode;
    return true;
}

// The window's or the viewport's extent: only the two modes with extents take one, never zero.
bool GdiMapping::setExtent(QSizeF &extent, const QSizeF &s, const ReferenceDevice &ref)
{
    // In modes without extents, the call succeeds without changing anything.
    if (!takesExtents(mapMode))
        return true;
    if (s.width() == 0 || s.height() == 0)
        return false;
    extent = s;
    fixIsotropic(*this, ref);
    return true;
}

bool GdiMapping::setWindowExt(const QSizeF &s, const ReferenceDevice &ref)
{
    return setExtent(windowExt, s, ref);
}

bool GdiMapping::setViewportExt(const QSizeF &s, const ReferenceDevice &ref)
{
    return setExtent(viewportExt, s, ref);
}

bool GdiMapping::scaleWindowExt(double xNum, double xDen, double yNum, double yDen,
                                const ReferenceDevice &ref)
{
    // A zero denominator leaves the extent unchanged, yet still reports success.
    if (xDen == 0 || yDen == 0)
        return true;
    return setWindowExt(QSizeF(windowExt.width() * xNum / xDen, windowExt.height() * yNum / yDen), ref);
}

bool GdiMapping::scaleViewportExt(double xNum, double xDen, double yNum, double yDen,
                                  const ReferenceDevice &ref)
{
    if (xDen == 0 || yDen == 0)
        return true;
    return setViewportExt(QSizeF(viewportExt.width() * xNum / xDen, viewportExt.height() * yNum / yDen), ref);
}

bool GdiMapping::setWorldTransform(const QTransform &t)
{
    if (!t.isInvertible())
        return false;
    world = t;
    return true;
}

bool GdiMapping::modifyWorldTransform(const QTransform &t, int mode)
{
    switch (mode) {
    case MWT_IDENTITY:
        world = QTransform();
        return true;
    case MWT_LEFTMULTIPLY:
        // Qt composes left to right, so t * world applies t before the existing world transform.
        return setWorldTransform(t * world);
    case MWT_RIGHTMULTIPLY:
        return setWorldTransform(world * t);
    case MWT_SET:
        return setWorldTransform(t);
    default:
        return false;
    }
}

QTransform GdiMapping::page() const
{
    double sx = 1, sy = 1;
    if (mapMode != MM_TEXT) {
        // MM_TEXT ignores the extents, and a zero window extent falls back to a scale of 1.
        sx = windowExt.width() != 0 ? viewportExt.width() / windowExt.width() : 1;
        sy = windowExt.height() != 0 ? viewportExt.height() / windowExt.height() : 1;
    }
    // device = (logical - windowOrg) * scale + viewportOrg. With windowOrg (10,0), a scale of 2
    // and viewportOrg (5,5), the point (12,3) maps to (9,11).
    return QTransform::fromTranslate(-windowOrg.x(), -windowOrg.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(viewportOrg.x(), viewportOrg.y());
}

GdiObject gdi::stockObject(int id, const QColor &dcBrushColor, const QColor &dcPenColor)
{
    auto pen = [](const QColor &c, int style) {
        GdiPen p;
        p.color = c;
        p.style = style;
        return p;
    };
    switch (id) {
    case WHITE_BRUSH:
        return solidBrush(Qt::white);
    case LTGRAY_BRUSH:
        return solidBrush(QColor(0xC0, 0xC0, 0xC0));
    case GRAY_BRUSH:
        return solidBrush(QColor(0x80, 0x80, 0x80));
    case DKGRAY_BRUSH:
        return solidBrush(QColor(0x40, 0x40, 0x40));
    case BLACK_BRUSH:
        return solidBrush(Qt::black);
    case NULL_BRUSH:
        // Aggregate order: style, color, hatch, pattern, monochrome.
        return GdiBrush{BS_NULL, Qt::black, 0, {}, false};
    case DC_BRUSH:
        return solidBrush(dcBrushColor);
    case WHITE_PEN:
        return pen(Qt::white, PS_SOLID);
    case BLACK_PEN:
        return pen(Qt::black, PS_SOLID);
    case NULL_PEN:
        return pen(Qt::black, PS_NULL);
    case DC_PEN:
        return pen(dcPenColor, PS_SOLID);
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
        GdiFont f;
        f.height = 12;
        f.face = QStringLiteral("Courier New");
        f.pitchAndFamily = 0x31;
        return f;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT: {
        GdiFont f;
        // A negative height means an em height (11 for DEFAULT_GUI_FONT); 16 is a cell height.
        // Only SYSTEM_FONT is bold.
        f.height = id == DEFAULT_GUI_FONT ? -11 : 16;
        f.weight = id == SYSTEM_FONT ? 700 : 400;
        f.face = QStringLiteral("MS Sans Serif");
        return f;
    }
    case DEFAULT_PALETTE:
        return GdiPalette{};
    default:
        // An unknown id gives std::monostate, the empty object.
        return {};
    }
}
