/*
 * Answers three questions about an EMF record type, each by a switch: where its object-table index
 * sits, whether it creates an object, and whether it may be copied into a page under a placing
 * transform.
 */
#include "read/EmfRecords.h"

namespace emf
{

// Gives the byte offset of the object-table index inside the record, or -1 when the type carries
// none. Callers must test for -1 before reading. Offset 8 is the first byte after the type and
// size words that RecordWriter::begin writes.
int handleOffset(quint32 type)
{
    switch (type) {
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT:
    case EMR_CREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_EXTCREATEPEN:
    case EMR_CREATEPALETTE:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATECOLORSPACE:
    case EMR_CREATECOLORSPACEW:
    case EMR_SELECTPALETTE:
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE:
    case EMR_SETCOLORSPACE:
    case EMR_DELETECOLORSPACE:
        return 8;
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
        return 28;
    default:
        return -1;
    }
}

// Covers only the types that add an entry to the object table. SELECTOBJECT, DELETEOBJECT and the
// palette and colour-space setters also have an index in handleOffset, but they only refer to an
// existing entry.
bool createsObject(quint32 type)
{
    switch (type) {
    case EMR_CREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_EXTCREATEPEN:
    case EMR_CREATEPALETTE:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATECOLORSPACE:
    case EMR_CREATECOLORSPACEW:
        return true;
    default:
        return false;
    }
}

// Any type outside 1..122 is refused. So are the mapping-mode, window, viewport and
// world-transform records and EXTSELECTCLIPRGN, which set coordinates or clipping directly.
bool embeddableRecord(quint32 type)
{
    switch (type) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: // window and viewport extents and origins
    case 17: // SETMAPMODE
    case 31:
    case 32: // scale viewport/window extents
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM:
    case EMR_EXTSELECTCLIPRGN: // its region is in device units
        return false;
    default:
        return type >= 1 && type <= 122;
    }
}

} // namespace emf
