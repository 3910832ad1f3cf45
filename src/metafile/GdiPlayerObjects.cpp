/*
 * Keeps the handle table of created GDI objects and selects them into the current state. A free
 * slot holds std::monostate: createObject fills slots, deleteObject empties them, and
 * firstFreeSlot finds the lowest free one, starting from m_freeHint. Selecting copies the object's
 * value into m_dc, so deleting or replacing it later leaves the selection as it was. Stock objects
 * are built on demand, not stored.
 */
#include "GdiPlayer.h"
#include "GdiPlayerSupport.h"

using namespace gdisupport;

// ---------------------------------------------------------------- objects

void GdiPlayer::setTableSize(int handles)
{
    // The table only grows here, and only up to 65536 slots.
    if (handles > 0 && handles <= 65536 && size_t(handles) > m_objects.size())
        m_objects.resize(size_t(handles));
}

int GdiPlayer::firstFreeSlot() const
{
    // Every slot below the hint is taken, so a full table costs nothing per record.
    size_t i = std::min(m_freeHint, m_objects.size());
    // Example: a hint of 3 with slots 3 and 4 taken and 5 free returns 5 and stores 5. A full
    // table returns its size, one past the end.
    while (i < m_objects.size() && !std::holds_alternative<std::monostate>(m_objects[i]))
        ++i;
    m_freeHint = i;
    return int(i);
}

void GdiPlayer::createObject(int index, const GdiObject &object)
{
    if (index < 0 || index > 65535) {
        warn(QStringLiteral("object index %1 out of range").arg(index));
        return;
    }
    // A record may name a slot beyond the table; it is grown to fit.
    if (size_t(index) >= m_objects.size())
        m_objects.resize(size_t(index) + 1);
    m_objects[size_t(index)] = object;
    // Storing an empty object frees the slot, so the hint may have to move down.
    if (std::holds_alternative<std::monostate>(object))
        m_freeHint = std::min(m_freeHint, size_t(index));
}

const GdiObject *GdiPlayer::object(int index) const
{
    if (index < 0 || size_t(index) >= m_objects.size())
        return nullptr;
    return &m_objects[size_t(index)];
}

void GdiPlayer::selectObject(int index)
{
    const GdiObject *o = object(index);
    // An empty slot counts as missing, as does a negative or out-of-range index.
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
        m_dc.palette = *pal;
        m_dc.hasPalette = true;
    } else if (auto *r = std::get_if<GdiRegion>(o))
        selectClipRegion(&r->region, gdi::RGN_COPY);
}

GdiBrush GdiPlayer::solidBrush(const QColor &c)
{
    GdiBrush b;
    b.style = gdi::BS_SOLID;
    b.color = c;
    return b;
}

void GdiPlayer::selectStockObject(int id)
{
    using namespace gdi;
    auto pen = [](const QColor &c, int style) {
        GdiPen p;
        p.color = c;
        p.style = style;
        return p;
    };
    switch (id) {
    case WHITE_BRUSH:
        m_dc.brush = solidBrush(Qt::white);
        break;
    case LTGRAY_BRUSH:
        m_dc.brush = solidBrush(QColor(0xC0, 0xC0, 0xC0));
        break;
    case GRAY_BRUSH:
        m_dc.brush = solidBrush(QColor(0x80, 0x80, 0x80));
        break;
    case DKGRAY_BRUSH:
        m_dc.brush = solidBrush(QColor(0x40, 0x40, 0x40));
        break;
    case BLACK_BRUSH:
        m_dc.brush = solidBrush(Qt::black);
        break;
    case NULL_BRUSH:
        m_dc.brush = GdiBrush{BS_NULL, Qt::white, 0, {}, false};
        break;
    case DC_BRUSH:
        m_dc.brush = solidBrush(m_dc.dcBrushColor);
        break;
    case WHITE_PEN:
        m_dc.pen = pen(Qt::white, PS_SOLID);
        break;
    case BLACK_PEN:
        m_dc.pen = pen(Qt::black, PS_SOLID);
        break;
    case NULL_PEN:
        m_dc.pen = pen(Qt::black, PS_NULL);
        break;
    case DC_PEN:
        m_dc.pen = pen(m_dc.dcPenColor, PS_SOLID);
        break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
        GdiFont f;
        f.height = 12;
        f.face = QStringLiteral("Courier New");
        // 0x31 carries family 0x30 and fixed pitch 1, which familyFor maps to a mono family.
        f.pitchAndFamily = 0x31;
        m_dc.font = f;
        break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT: {
        GdiFont f;
        // A negative height is taken as the em height and a positive one as the cell height, so
        // these fonts differ in more than their numbers.
        f.height = id == DEFAULT_GUI_FONT ? -11 : 16;
        f.weight = id == SYSTEM_FONT ? 700 : 400;
        f.face = QStringLiteral("MS Sans Serif");
        m_dc.font = f;
        break;
    }
    case DEFAULT_PALETTE:
        m_dc.hasPalette = false;
        break;
    default:
        warn(QStringLiteral("unknown stock object %1").arg(id));
        break;
    }
}

void GdiPlayer::deleteObject(int index)
{
    // Out-of-range indexes are ignored without a warning.
    if (index >= 0 && size_t(index) < m_objects.size()) {
        m_objects[size_t(index)] = std::monostate{};
        m_freeHint = std::min(m_freeHint, size_t(index));
    }
}

void GdiPlayer::setTextJustification(double extra, int breaks)
{
    m_dc.textJustExtra = extra;
    m_dc.textJustBreaks = breaks;
}

GdiBrush GdiPlayer::stockBrush(int stockId)
{
    // The current brush is restored afterwards, so the caller gets the stock brush and the state
    // keeps its own.
    const GdiBrush keep = m_dc.brush;
    selectStockObject(stockId);
    const GdiBrush brush = m_dc.brush;
    m_dc.brush = keep;
    return brush;
}
