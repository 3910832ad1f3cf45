#!/usr/bin/python3
"""Scores our renderings of the shared feature and public pages against a real GDI's pictures.

  bench/score-pages.py [--qrpconv build/bin/qrpconv] [--data ../shared/testdata] [--tsv OUT.tsv]
                       [--keep DIR] [NAME-SUBSTRING...]

Each page is drawn by `qrpconv render` at the size of its reference picture and compared with the
metric of ../shared/tools/imgcmp.py (ink F1, colour). Prints one line per page and a summary per set
(median and mean ink F1, pages at 0.97 or better); --tsv writes the lines for a before/after diff.
Run by hand (a few minutes on one core); needs python3-pil and python3-numpy.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

INK_LEVEL = 232
BLOCK = 8


def dilate(mask):
    padded = np.pad(mask, 1)
    out = np.zeros_like(mask)
    h, w = mask.shape
    for dy in range(3):
        for dx in range(3):
            out |= padded[dy:dy + h, dx:dx + w]
    return out


def compare(ours, ref):
    h = min(ours.shape[0], ref.shape[0])
    w = min(ours.shape[1], ref.shape[1])
    ours, ref = ours[:h, :w], ref[:h, :w]
    a = ours.min(axis=2) < INK_LEVEL
    b = ref.min(axis=2) < INK_LEVEL
    na, nb = int(a.sum()), int(b.sum())
    precision = float((a & dilate(b)).sum()) / na if na else (1.0 if nb == 0 else 0.0)
    recall = float((b & dilate(a)).sum()) / nb if nb else (1.0 if na == 0 else 0.0)
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    hb, wb = h // BLOCK * BLOCK, w // BLOCK * BLOCK
    if hb and wb:
        def blocks(img):
            return img[:hb, :wb].reshape(hb // BLOCK, BLOCK, wb // BLOCK, BLOCK, 3).mean(axis=(1, 3))
        colour = float(np.abs(blocks(ours) - blocks(ref)).mean()) / 255.0
    else:
        colour = float(np.abs(ours - ref).mean()) / 255.0
    return f1, colour


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)


def pages(data):
    """(set, name, page file, reference picture) for every page that has a reference."""
    out = []
    gdi = os.path.join(data, "gdi")
    for name in sorted(os.listdir(os.path.join(gdi, "emf"))) if os.path.isdir(gdi) else []:
        stem = name[:-4]
        for ref in ("ref", "ref-half"):
            out.append((f"gdi/{ref}", stem, os.path.join(gdi, "emf", name), os.path.join(gdi, ref, stem + ".png")))
        out.append(("gdi/wmf", stem, os.path.join(gdi, "wmf", stem + ".wmf"),
                    os.path.join(gdi, "ref-wmf", stem + ".png")))
    pub = os.path.join(data, "public")
    for kind in ("emf", "wmf"):
        folder = os.path.join(pub, kind)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            out.append((f"public/{kind}", name, os.path.join(folder, name),
                        os.path.join(pub, f"ref-{kind}", name + ".png")))
    return [p for p in out if os.path.isfile(p[2]) and os.path.isfile(p[3])]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qrpconv", default=os.path.join(here, "..", "build", "bin", "qrpconv"))
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "..", "shared", "testdata"))
    ap.add_argument("--tsv")
    ap.add_argument("--keep", help="keep our renderings in this folder")
    ap.add_argument("only", nargs="*")
    args = ap.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out_dir = args.keep or tmp
        os.makedirs(out_dir, exist_ok=True)
        for group, name, page, ref in pages(args.data):
            if args.only and not any(s in name for s in args.only):
                continue
            reference = load(ref)
            h, w = reference.shape[:2]
            png = os.path.join(out_dir, f"{group.replace('/', '_')}_{name}.png")
            run = subprocess.run([args.qrpconv, "render", page, "1", png, "--width", str(w), "--height", str(h)],
                                 env=env, capture_output=True, timeout=120)
            if run.returncode != 0 or not os.path.isfile(png):
                f1, colour = 0.0, 1.0
            else:
                f1, colour = compare(load(png), reference)
            rows.append((group, name, f1, colour))
            print(f"{group}\t{name}\t{f1:.4f}\t{colour:.4f}", flush=True)
    if args.tsv:
        with open(args.tsv, "w") as f:
            for r in rows:
                f.write(f"{r[0]}\t{r[1]}\t{r[2]:.4f}\t{r[3]:.4f}\n")
    for group in sorted({r[0] for r in rows}) + ["all"]:
        sel = [r for r in rows if group in ("all", r[0])]
        f1s = [r[2] for r in sel]
        good = sum(1 for r in sel if r[2] >= 0.97 and r[3] <= 0.03)
        print(f"{group}: {len(sel)} pages, ink F1 median {statistics.median(f1s):.4f} mean {statistics.mean(f1s):.4f},"
              f" {sum(1 for x in f1s if x >= 0.97)} at >= 0.97 ({good} also colour <= 0.03)", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
