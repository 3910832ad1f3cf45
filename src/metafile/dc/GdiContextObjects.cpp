/*
 * Holds the metafile's object table, whose slots are GdiObject variants addressed by record index,
 * and moves objects from it into the device-context state. createObject fills a slot and grows the
 * table as needed. selectObject assigns the slot's pen, brush, font or palette to m_dc, or applies
 * a region as the clip, and deleteObject empties the slot. m_freeHint marks a slot below which all
 * are taken, so firstFreeSlot need not rescan occupied slots.
 */
#include "dc/GdiContext.h"
#include "gdi/GdiContextSupport.h"
#include "text/FontResolver.h"

using namespace gdisupport;

// ---------------------------------------------------------------- objects

void GdiContext::setTableSize(int handles)
{
    // The table only grows: asking for 50 slots when 100 exist changes nothing.
    if (handles > 0 && handles <= 65536 && size_t(handles) > m_objects.size())
        m_objects.resize(size_t(handles));
}

int GdiContext::firstFreeSlot() const
{
    // Every slot below the hint is taken, so a full table costs nothing per record.
    size_t i = std::min(m_freeHint, m_objects.size());
    while (i < m_objects.size() && !std::holds_alternative<std::monostate>(m_objects[i]))
        ++i;
    // On a full table the hint ends at size(), so the next call starts its scan there.
    m_freeHint = i;
    return int(i);
}

void GdiContext::createObject(int index, const GdiObject &object)
{
    // This is the same limit of 65536 slots that setTableSize keeps.
    if (index < 0 || index > 65535) {
        warn(QStringLiteral("object index %1 out of range").arg(index));
        return;
    }
    if (size_t(index) >= m_objects.size())
        m_objects.resize(size_t(index) + 1);
    m_objects[size_t(index)] = object;
    // Each creation gets a fresh memo, so a font made again in a reused slot does not share the
    // old font's cache.
    if (auto *f = std::get_if<GdiFont>(&m_objects[size_t(index)]))
        f->memo = std::make_shared<FontMemo>(); // worked out once, on the first text drawn with it
    // Storing an empty object frees the slot, so the hint may have to move down.
    if (std::holds_alternative<std::monostate>(object))
        m_freeHint = std::min(m_freeHint, size_t(index));
}

const GdiObject *GdiContext::object(int index) const
{
    if (index < 0 || size_t(index) >= m_objects.size())
        return nullptr;
    return &m_objects[size_t(index)];
}

void GdiContext::selectObject(int index)
{
    const GdiObject *o = object(index);
    if (!o || std::holds_alternative<std::monostate>(*o)) {
        warn(QStringLiteral("selecting object %1 that does not exist").arg(index));
        return;
    }
    if (auto *p = std::get_if<GdiPen>(o))
        m_dc.pen = *p;
    else if (auto *b = std::get_if<GdiBrush>(o))
        m_dc.brush = *b;
    else if (auto *f = std::get_if<GdiFont>(o))
        m_dc.font = *f;
    else if (auto *pal = std::get_if<GdiPalette>(o)) {
        // Selecting a palette also marks that the DC has one; selecting the stock palette clears
        // that mark.
        m_dc.palette = *pal;
        m_dc.hasPalette = true;
    } else if (auto *r = std::get_if<GdiRegion>(o))
        selectClipRegion(&r->region, gdi::RGN_COPY);
}

void GdiContext::selectStockObject(int id)
{
    // Stock objects are built on each call from the DC brush and pen colours.
    const GdiObject o = gdi::stockObject(id, m_dc.dcBrushColor, m_dc.dcPenColor);
    if (auto *p = std::get_if<GdiPen>(&o))
        m_dc.pen = *p;
    else if (auto *b = std::get_if<GdiBrush>(&o))
        m_dc.brush = *b;
    else if (auto *f = std::get_if<GdiFont>(&o))
        m_dc.font = *f;
    else if (std::holds_alternative<GdiPalette>(o))
        m_dc.hasPalette = false;
    else
        warn(QStringLiteral("unknown stock object %1").arg(id));
}

void GdiContext::deleteObject(int index)
{
    // Indexes outside the table are ignored silently.
    if (index >= 0 && size_t(index) < m_objects.size()) {
        m_objects[size_t(index)] = std::monostate{};
        m_freeHint = std::min(m_freeHint, size_t(index));
    }
}

void GdiContext::setTextJustification(double extra, int breaks)
{
    m_dc.textJustExtra = extra;
    m_dc.textJustBreaks = breaks;
}

GdiBrush GdiContext::stockBrush(int stockId)
{
    // This selects the stock object and then puts the previous brush back, so the selected brush
    // is unchanged. An id that is not a brush returns the current brush.
    const GdiBrush keep = m_dc.brush;
    selectStockObject(stockId);
    const GdiBrush brush = m_dc.brush;
    m_dc.brush = keep;
    return brush;
}
