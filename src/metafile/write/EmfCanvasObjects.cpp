/*
 * Manages GDI object handles and the font, pen and brush selected in the recording. Handles are
 * slots in `handles`, with slot 0 reserved; allocHandle reuses the lowest free slot and tracks the
 * peak table size. Each realize call creates, selects and then releases only when its object
 * differs from the last one recorded. A handle that a saved state still holds is not deleted but
 * queued in pendingDelete, and flushPendingDeletes deletes the queued handles once nothing selects
 * or saves them.
 */
#include "write/CanvasText.h"
#include "write/EmfCanvasState.h"

using namespace emf;

namespace
{

// Maps to GDI's numeric pen styles 0 to 6, falling back to 0 (solid) for any other value.
quint32 penStyleValue(CanvasPenStyle s)
{
    switch (s) {
    case CanvasPenStyle::Solid:
        return 0;
    case CanvasPenStyle::Dash:
        return 1;
    case CanvasPenStyle::Dot:
        return 2;
    case CanvasPenStyle::DashDot:
        return 3;
    case CanvasPenStyle::DashDotDot:
        return 4;
    case CanvasPenStyle::Null:
        return 5;
    case CanvasPenStyle::InsideFrame:
        return 6;
    }
    return 0;
}

} // namespace

quint32 EmfCanvas::Impl::allocHandle()
{
    // Returns the lowest free slot from 1 up: with {true,true,false} it returns 2, and with no
    // free slot the table grows by one.
    for (int i = 1; i < handles.size(); ++i)
        if (!handles[i]) {
            handles[i] = true;
            return quint32(i);
        }
    handles.append(true);
    // The peak counts slot 0 as well.
    peakHandles = std::max(peakHandles, int(handles.size()));
    return quint32(handles.size() - 1);
}

bool EmfCanvas::Impl::referencedBySaved(quint32 h) const
{
    for (const Saved &s : saved)
        if (s.fontHandle == h || s.penHandle == h || s.brushHandle == h)
            return true;
    return false;
}

void EmfCanvas::Impl::releaseHandle(quint32 h)
{
    // Handle 0 stands for a stock selection, so there is nothing to delete.
    if (h == 0)
        return;
    // A saved state may restore this object later, so its deletion waits in pendingDelete, queued
    // once.
    if (referencedBySaved(h)) {
        if (!pendingDelete.contains(h))
            pendingDelete.append(h);
        return;
    }
    out.begin(EMR_DELETEOBJECT).u32(h).end();
    handles[int(h)] = false;
    pendingDelete.removeAll(h);
}

void EmfCanvas::Impl::flushPendingDeletes()
{
    // Walks backwards so that remove(i) doesn't skip the following entry.
    for (int i = pendingDelete.size() - 1; i >= 0; --i) {
        const quint32 h = pendingDelete[i];
        // Handles that are still selected stay queued.
        if (h != fontHandle && h != penHandle && h != brushHandle && !referencedBySaved(h)) {
            out.begin(EMR_DELETEOBJECT).u32(h).end();
            handles[int(h)] = false;
            pendingDelete.remove(i);
        }
    }
}

void EmfCanvas::Impl::realizeFont()
{
    // The text colour is checked on every call, dirty or not.
    setAttr(textColor, toColorRef(font.color), EMR_SETTEXTCOLOR);
    if (!fontDirty && fontHandle)
        return;
    fontDirty = false;
    // A dirty flag on a font equal to the recorded one clears without writing anything.
    if (fontHandle && fontRecorded == font)
        return;
    const quint32 h = allocHandle();
    const CanvasTextMetrics tm(font, ref.dpiY);
    out.begin(EMR_EXTCREATEFONTINDIRECTW).u32(h);
    GdiFont lf;
    lf.height = tm.lfHeight();
    lf.weight = font.bold ? 700 : 400;
    lf.italic = font.italic, lf.underline = font.underline, lf.strikeOut = font.strikeOut;
    lf.charset = font.charset;
    lf.face = font.face;
    writeLogFont(out, lf);
    // The rest of EXTLOGFONTW (full name, style, version, match, vendor, culture, panose): zero.
    out.zeros(320 - 92);
    out.end();
    out.begin(EMR_SELECTOBJECT).u32(h).end();
    const quint32 old = fontHandle;
    fontHandle = h;
    fontRecorded = font;
    // The old handle is released only after the new object is selected, so the object being
    // deleted is no longer selected.
    releaseHandle(old);
}

void EmfCanvas::Impl::realizePen()
{
    if (!penDirty && penHandle)
        return;
    penDirty = false;
    if (penHandle && penRecorded == pen)
        return;
    const quint32 h = allocHandle();
    out.begin(EMR_CREATEPEN)
        .u32(h)
        .u32(penStyleValue(pen.style))
        .i32(std::max(pen.width, 0))
        .i32(0)
        .u32(toColorRef(pen.color))
        .end();
    out.begin(EMR_SELECTOBJECT).u32(h).end();
    const quint32 old = penHandle;
    penHandle = h;
    penRecorded = pen;
    releaseHandle(old);
}

void EmfCanvas::Impl::realizeBrush()
{
    // Background as a report canvas sets it with its brush: opaque in the
    // brush colour for a solid brush, transparent otherwise.
    if (brush.style == CanvasBrushStyle::Solid) {
        setAttr(bkColor, toColorRef(brush.color), EMR_SETBKCOLOR);
        setAttr(bkMode, 2, EMR_SETBKMODE);
    } else {
        // Non-solid brushes get a transparent background, with the colour set to the complement of
        // the brush colour.
        setAttr(bkColor, ~toColorRef(brush.color) & 0xFFFFFF, EMR_SETBKCOLOR);
        setAttr(bkMode, 1, EMR_SETBKMODE);
    }
    if (!brushDirty && brushHandle)
        return;
    brushDirty = false;
    if (brushHandle && brushRecorded == brush)
        return;
    quint32 style = 0, hatch = 0;
    switch (brush.style) {
    case CanvasBrushStyle::Solid:
        style = 0;
        break;
    case CanvasBrushStyle::Clear:
        style = 1;
        break;
    default:
        style = 2;
        // The hatch number is the style's distance from Horizontal in the enum, so Horizontal
        // gives 0.
        hatch = quint32(int(brush.style) - int(CanvasBrushStyle::Horizontal));
        break;
    }
    const quint32 h = allocHandle();
    out.begin(EMR_CREATEBRUSHINDIRECT).u32(h).u32(style).u32(toColorRef(brush.color)).u32(hatch).end();
    out.begin(EMR_SELECTOBJECT).u32(h).end();
    const quint32 old = brushHandle;
    brushHandle = h;
    brushRecorded = brush;
    releaseHandle(old);
}
