#!/usr/bin/env python3
"""Writes small EMF and placeable WMF seed files for the player fuzz targets.

Each seed exercises a group of records (shapes, text, bitmaps, clipping, paths,
transforms) so that mutations start from every part of the players.
Usage: make_seeds.py OUTDIR   (writes OUTDIR/fuzz_emf_player/*.emf and OUTDIR/fuzz_wmf_player/*.wmf)
"""
import os
import re
import struct
import sys


def record_names(pattern):
    """The record numbers by name (EMR_..., META_...) as the metafile module's header defines them."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src', 'metafile', 'MetafileRecords.h')
    with open(path, encoding='utf-8') as f:
        return {name: int(value, 0) for name, value in re.findall(pattern, f.read())}


globals().update(record_names(r'\b(EMR_\w+) = (\d+),'))
globals().update(record_names(r'\b(META_\w+) = (0x[0-9A-Fa-f]+),'))


def dw(*v):
    return struct.pack('<%di' % len(v), *v)


def w16(*v):
    return struct.pack('<%dH' % len(v), *[x & 0xFFFF for x in v])


# ---------------------------------------------------------------- DIBs

def info(w, h, bpp, comp=0, clr_used=0, size_image=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, comp, size_image, 0, 0, clr_used, 0)


def quads(*rgbs):
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in rgbs)


def dib_24(w, h):
    stride = (w * 3 + 3) & ~3
    bits = b''
    for y in range(h):
        row = b''.join(bytes((x * 40 % 256, y * 60 % 256, 200)) for x in range(w))
        bits += row + b'\0' * (stride - len(row))
    return info(w, h, 24), bits


def dib_rle8():
    table = quads((255, 0, 0), (0, 255, 0), (0, 0, 255))
    bits = bytes([3, 0, 0, 0, 0, 3, 1, 2, 1, 0, 0, 2, 1, 1, 2, 2, 0, 1])
    return info(4, 4, 8, 1, 3, len(bits)) + table, bits


def dib_rle4():
    table = quads((0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255))
    bits = bytes([4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1])
    return info(4, 2, 4, 2, 4, len(bits)) + table, bits


def dib_mono():
    return info(8, 8, 1) + quads((0, 0, 0), (255, 255, 255)), bytes([0xAA, 0, 0, 0, 0x55, 0, 0, 0] * 4)


def dib_bitfields():
    hdr = info(2, 2, 16, 3) + struct.pack('<III', 0xF800, 0x07E0, 0x001F)
    return hdr, bytes([0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF])


# ---------------------------------------------------------------- EMF

class Emf:
    def __init__(self):
        self.recs = []

    def rec(self, t, payload=b''):
        payload += b'\0' * (-len(payload) % 4)
        self.recs.append(struct.pack('<II', t, 8 + len(payload)) + payload)

    def build(self, handles=16):
        self.rec(EMR_EOF, dw(0, 16, 20))
        body = b''.join(self.recs)
        h = dw(1, 108, 0, 0, 199, 199, 0, 0, 5291, 5291, 0x464D4520, 0x10000, 108 + len(body), len(self.recs) + 1)
        h += struct.pack('<HH', handles, 0) + dw(0, 0, 0, 96, 96, 25, 25, 0, 0, 0, 25400, 25400)
        return h + body


def logfont(height, weight=400, charset=1, face='Arial', esc=0, italic=0, underline=0, strike=0):
    name = face.encode('utf-16-le')[:62]
    return dw(height, 0, esc, esc, weight) + bytes([italic, underline, strike, charset, 0, 0, 0, 0]) + \
        name + b'\0' * (64 - len(name))


def emr_text_w(x, y, s, opts=0, rect=(0, 0, -1, -1), adv=7, pdy=False):
    n = len(s)
    data = s.encode('utf-16-le')
    data += b'\0' * (-len(data) % 4)
    dx = b''.join(dw(adv, 0) if pdy else dw(adv) for _ in range(n))
    return dw(x, y, x + 100, y + 20, 1) + struct.pack('<ff', 1.0, 1.0) + \
        dw(x, y, n, 76, opts | (0x2000 if pdy else 0), *rect, 76 + len(data)) + data + dx


def emr_text_a(x, y, raw, opts=0):
    n = len(raw)
    data = raw + b'\0' * (-n % 4)
    return dw(x, y, x + 100, y + 20, 1) + struct.pack('<ff', 1.0, 1.0) + \
        dw(x, y, n, 76, opts, 0, 0, -1, -1, 76 + len(data)) + data + dw(*([8] * n))


def stretchdibits(x, y, w, h, bmi, bits, rop=0xCC0020):
    off_bmi = 80
    off_bits = off_bmi + len(bmi)
    sw, sh = struct.unpack('<ii', bmi[4:12])
    return dw(x, y, x + w, y + h, x, y, 0, 0, sw, abs(sh)) + dw(off_bmi, len(bmi), off_bits, len(bits), 0, rop, w, h) + bmi + bits


def emf_seeds():
    seeds = {}
    e = Emf()
    e.rec(EMR_CREATEPEN, dw(1, 0, 3, 0, 0x0000FF))
    e.rec(EMR_CREATEBRUSHINDIRECT, dw(2, 0, 0x00FF00, 0))  # solid
    e.rec(EMR_CREATEBRUSHINDIRECT, dw(3, 2, 0xFF0000, 4))  # hatched
    e.rec(EMR_SELECTOBJECT, dw(1)); e.rec(EMR_SELECTOBJECT, dw(2))
    e.rec(EMR_RECTANGLE, dw(10, 10, 60, 40))
    e.rec(EMR_ELLIPSE, dw(70, 10, 120, 40))
    e.rec(EMR_ROUNDRECT, dw(10, 50, 60, 90, 8, 8))
    e.rec(EMR_SELECTOBJECT, dw(3))
    e.rec(EMR_ARC, dw(70, 50, 120, 90, 120, 70, 70, 50))
    e.rec(EMR_CHORD, dw(130, 50, 180, 90, 180, 70, 130, 50))
    e.rec(EMR_PIE, dw(130, 10, 180, 40, 180, 25, 130, 10))
    e.rec(EMR_POLYGON16, dw(0, 0, 0, 0, 4) + w16(10, 100, 50, 150, 90, 100, 50, 120))
    e.rec(EMR_POLYLINE16, dw(0, 0, 0, 0, 3) + w16(100, 100, 150, 150, 190, 110))
    e.rec(EMR_POLYBEZIER16, dw(0, 0, 0, 0, 4) + w16(10, 160, 40, 120, 80, 190, 120, 160))
    e.rec(EMR_POLYPOLYGON16, dw(0, 0, 0, 0, 2, 6, 3, 3) + w16(0, 0, 20, 0, 20, 20) + w16(5, 5, 15, 5, 15, 15))
    e.rec(EMR_MOVETOEX, dw(5, 5)); e.rec(EMR_LINETO, dw(195, 195))
    e.rec(EMR_SETPOLYFILLMODE, dw(2)); e.rec(EMR_SETROP2, dw(7))
    seeds['shapes.emf'] = e.build()

    e = Emf()
    e.rec(EMR_EXTCREATEFONTINDIRECTW, dw(1) + logfont(-16, 700, 204, 'Times New Roman'))
    e.rec(EMR_SELECTOBJECT, dw(1))
    e.rec(EMR_SETTEXTALIGN, dw(24)); e.rec(EMR_SETTEXTCOLOR, dw(0x800000)); e.rec(EMR_SETBKCOLOR, dw(0xE0E0E0)); e.rec(EMR_SETBKMODE, dw(2))
    e.rec(EMR_EXTTEXTOUTW, emr_text_w(10, 30, 'Hello', opts=2, rect=(8, 12, 80, 34)))
    e.rec(EMR_EXTTEXTOUTA, emr_text_a(10, 60, bytes([0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2]), opts=4))
    e.rec(EMR_EXTCREATEFONTINDIRECTW, dw(2) + logfont(-12, 400, 0, 'Courier New', esc=450, italic=1, underline=1, strike=1))
    e.rec(EMR_SELECTOBJECT, dw(2)); e.rec(EMR_SETTEXTALIGN, dw(6 | 1))
    e.rec(EMR_EXTTEXTOUTW, emr_text_w(100, 100, 'Rotated', pdy=True))
    e.rec(EMR_SCALEWINDOWEXTEX, dw(3, 2, 1, 1))
    seeds['text.emf'] = e.build()

    e = Emf()
    for i, (bmi, bits) in enumerate([dib_24(3, 2), dib_rle8(), dib_rle4(), dib_mono(), dib_bitfields()]):
        e.rec(EMR_STRETCHDIBITS, stretchdibits(10 + 30 * i, 10, 20 + i, 20, bmi, bits, [0xCC0020, 0x8800C6, 0xEE0086, 0x660046, 0xCC0020][i]))
    bmi, bits = dib_mono()
    e.rec(EMR_CREATEDIBPATTERNBRUSHPT, dw(5, 0, 32, len(bmi), 32 + len(bmi), len(bits)) + bmi + bits)
    e.rec(EMR_SELECTOBJECT, dw(5))
    e.rec(EMR_RECTANGLE, dw(10, 60, 100, 120))
    seeds['bitmaps.emf'] = e.build()

    e = Emf()
    e.rec(EMR_SAVEDC)
    e.rec(EMR_INTERSECTCLIPRECT, dw(10, 10, 100, 100))
    e.rec(EMR_EXCLUDECLIPRECT, dw(40, 40, 60, 60))
    e.rec(EMR_SETWORLDTRANSFORM, struct.pack('<6f', 0.866, 0.5, -0.5, 0.866, 50, 0))
    e.rec(EMR_MODIFYWORLDTRANSFORM, struct.pack('<6f', 1, 0, 0.3, 1, 0, 0) + dw(2))
    e.rec(EMR_BEGINPATH); e.rec(EMR_MOVETOEX, dw(20, 20)); e.rec(EMR_LINETO, dw(80, 30)); e.rec(EMR_LINETO, dw(50, 90)); e.rec(EMR_CLOSEFIGURE); e.rec(EMR_ENDPATH)  # path
    e.rec(EMR_FILLPATH, dw(0, 0, 0, 0))
    e.rec(EMR_BEGINPATH); e.rec(EMR_ELLIPSE, dw(0, 0, 50, 50)); e.rec(EMR_ENDPATH); e.rec(EMR_SELECTCLIPPATH, dw(1))
    e.rec(EMR_RECTANGLE, dw(0, 0, 150, 150))
    e.rec(EMR_RESTOREDC, dw(-1))
    e.rec(EMR_SETMAPMODE, dw(8)); e.rec(EMR_SETWINDOWEXTEX, dw(1000, 1000)); e.rec(EMR_SETVIEWPORTEXTEX, dw(200, -200)); e.rec(EMR_SETWINDOWORGEX, dw(0, 0)); e.rec(EMR_SETVIEWPORTORGEX, dw(0, 200))
    e.rec(EMR_RECTANGLE, dw(100, 100, 900, 900))
    rgn = dw(32, 1, 2, 32, 0, 0, 20, 20) + dw(0, 0, 10, 10) + dw(10, 10, 20, 20)
    e.rec(EMR_CREATEBRUSHINDIRECT, dw(6, 0, 0x0000FF, 0))
    e.rec(EMR_EXTSELECTCLIPRGN, dw(len(rgn), 5) + rgn)
    e.rec(EMR_FILLRGN, dw(0, 0, 20, 20, len(rgn), 6) + rgn)
    seeds['clip_paths_transform.emf'] = e.build()
    return seeds


# ---------------------------------------------------------------- WMF

class Wmf:
    def __init__(self):
        self.recs = []

    def rec(self, fn, *words, tail=b''):
        params = w16(*words) + tail
        params += b'\0' * (len(params) % 2)
        self.recs.append(struct.pack('<IH', 3 + len(params) // 2, fn) + params)

    def build(self, box=(0, 0, 1000, 1000), inch=1440, objects=16):
        body = b''.join(self.recs) + struct.pack('<IH', 3, 0)
        ph = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, *box, inch, 0)
        s = 0
        for i in range(10):
            s ^= struct.unpack('<H', ph[2 * i:2 * i + 2])[0]
        ph += struct.pack('<H', s)
        mh = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, 64, 0)
        return ph + mh + body


def wmf_font(height, charset, face, weight=400, esc=0):
    name = face.encode('latin-1')
    return w16(height, 0, esc, esc, weight) + bytes([0, 1, 0, charset, 0, 0, 0, 0]) + name + b'\0'


def wmf_seeds():
    seeds = {}
    w = Wmf()
    w.rec(META_SETMAPMODE, 8); w.rec(META_SETWINDOWORG, 0, 0); w.rec(META_SETWINDOWEXT, 1000, 1000)
    w.rec(META_CREATEPENINDIRECT, 0, 20, 0, 0x00FF, 0)  # pen
    w.rec(META_CREATEBRUSHINDIRECT, 0, 0xFF00, 0, 0)  # solid brush
    w.rec(META_CREATEBRUSHINDIRECT, 2, 0x0000, 0x00FF, 3)  # hatched brush
    w.rec(META_SELECTOBJECT, 0); w.rec(META_SELECTOBJECT, 1)
    w.rec(META_RECTANGLE, 300, 300, 100, 100); w.rec(META_ELLIPSE, 300, 600, 100, 400)
    w.rec(META_ROUNDRECT, 50, 50, 600, 300, 400, 100)
    w.rec(META_SELECTOBJECT, 2)
    w.rec(META_ARC, 500, 700, 500, 900, 600, 900, 400, 700)
    w.rec(META_CHORD, 800, 100, 800, 300, 900, 300, 700, 100)
    w.rec(META_PIE, 800, 400, 800, 600, 900, 600, 700, 400)
    w.rec(META_POLYGON, 3, 700, 700, 900, 700, 800, 900)
    w.rec(META_POLYLINE, 3, 10, 990, 500, 950, 990, 990)
    w.rec(META_POLYPOLYGON, 2, 3, 3, 100, 700, 200, 700, 150, 800, 120, 720, 180, 720, 150, 780)
    w.rec(META_MOVETO, 0, 0); w.rec(META_LINETO, 1000, 1000)
    w.rec(META_DELETEOBJECT, 0); w.rec(META_SETPOLYFILLMODE, 2); w.rec(META_SETROP2, 7)
    w.rec(META_SETPIXEL, 0x00FF, 0, 500, 500)
    w.rec(META_PATBLT, 0x0021, 0x00F0, 50, 50, 950, 950)  # PATCOPY
    seeds['shapes.wmf'] = w.build()

    w = Wmf()
    w.rec(META_SETWINDOWEXT, 1000, 1000)
    w.rec(META_CREATEFONTINDIRECT, tail=wmf_font(-60, 204, 'Arial', 700))
    w.rec(META_SELECTOBJECT, 0); w.rec(META_SETTEXTALIGN, 24); w.rec(META_SETTEXTCOLOR, 0x0080, 0); w.rec(META_SETBKCOLOR, 0xE0E0, 0xE0); w.rec(META_SETBKMODE, 2)
    text = bytes([0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2])
    w.rec(META_EXTTEXTOUT, 200, 100, len(text), 6, 90, 140, 500, 210, tail=text + w16(*([40] * len(text))))
    w.rec(META_CREATEFONTINDIRECT, tail=wmf_font(40, 0, 'Times New Roman', esc=900))
    w.rec(META_SELECTOBJECT, 1); w.rec(META_SETTEXTCHAREXTRA, 3); w.rec(META_SETTEXTJUSTIFICATION, 2, 20)
    w.rec(META_TEXTOUT, 5, tail=b'Hello\0' + w16(500, 500))
    w.rec(META_ESCAPE, 15, 4, 0, 0)
    seeds['text.wmf'] = w.build()

    w = Wmf()
    w.rec(META_SETWINDOWEXT, 100, 100)
    for i, (bmi, bits) in enumerate([dib_24(3, 2), dib_rle8(), dib_rle4(), dib_mono(), dib_bitfields()]):
        w.rec(META_STRETCHDIB, 0x0020, 0x00CC, 0, 2, 2, 0, 0, 15, 15, 5, 5 + 18 * i, tail=bmi + bits)
    bmi, bits = dib_24(2, 2)
    w.rec(META_DIBSTRETCHBLT, 0x0020, 0x00CC, 2, 2, 0, 0, 20, 30, 40, 10, tail=bmi + bits)
    w.rec(META_DIBBITBLT, 0x0046, 0x0066, 0, 0, 2, 2, 40, 50, tail=bmi + bits)
    w.rec(META_SETDIBTODEV, 0, 2, 0, 0, 0, 2, 2, 60, 60, tail=bmi + bits)
    bmi, bits = dib_mono()
    w.rec(META_DIBCREATEPATTERNBRUSH, 5, 0, tail=bmi + bits)
    w.rec(META_SELECTOBJECT, 0); w.rec(META_RECTANGLE, 95, 95, 70, 70)
    w.rec(META_BITBLT, 0x0020, 0x00CC, 0, 0, 8, 8, 80, 10, tail=w16(0, 8, 8, 2) + bytes([1, 1]) + bytes([0xAA, 0x55] * 8))
    seeds['bitmaps.wmf'] = w.build((0, 0, 100, 100))

    w = Wmf()
    w.rec(META_SETWINDOWEXT, 100, 100)
    w.rec(META_SAVEDC)
    w.rec(META_INTERSECTCLIPRECT, 90, 90, 10, 10); w.rec(META_EXCLUDECLIPRECT, 60, 60, 40, 40)
    w.rec(META_CREATEBRUSHINDIRECT, 0, 0x00FF, 0, 0); w.rec(META_SELECTOBJECT, 0)
    w.rec(META_RECTANGLE, 100, 100, 0, 0)
    w.rec(META_RESTOREDC, -1)
    w.rec(META_CREATEREGION, 0, 6, 0, 0, 0, 1, 1, 10, 40, 30, 50, 2, 40, 50, 10, 30, 2)
    w.rec(META_SELECTCLIPREGION, 1); w.rec(META_OFFSETCLIPRGN, 5, 5)
    w.rec(META_FILLREGION, 0, 1); w.rec(META_FRAMEREGION, 2, 2, 0, 1); w.rec(META_PAINTREGION, 1); w.rec(META_INVERTREGION, 1)
    w.rec(META_OFFSETWINDOWORG, 10, 10); w.rec(META_OFFSETVIEWPORTORG, 5, 5); w.rec(META_SCALEWINDOWEXT, 2, 1, 2, 1); w.rec(META_SCALEVIEWPORTEXT, 1, 2, 1, 2)
    w.rec(META_SETVIEWPORTORG, 0, 0); w.rec(META_SETVIEWPORTEXT, 50, 50); w.rec(META_SETMAPMODE, 7)
    w.rec(META_CREATEPALETTE, 0x300, 3, tail=bytes([255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0]))
    w.rec(META_SELECTPALETTE, 2); w.rec(META_REALIZEPALETTE)
    w.rec(META_CREATEBRUSHINDIRECT, 0, 1, 0x0100, 0); w.rec(META_SELECTOBJECT, 3); w.rec(META_ELLIPSE, 80, 80, 20, 20)
    seeds['clip_regions_mapping.wmf'] = w.build((0, 0, 100, 100))
    return seeds


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus')
    for target, seeds in (('fuzz_emf_player', emf_seeds()), ('fuzz_wmf_player', wmf_seeds())):
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
