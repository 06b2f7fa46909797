#!/usr/bin/python3
"""End-to-end check of booklets made from the corpus, judged by readers that
are not ours: qpdf --check, pdfinfo, pdftoppm and pdftotext (poppler), and
for packed booklets MuPDF (mutool) and Ghostscript when they are installed.

For every corpus file and every sheet choice listed in its manifest row:

  outcome    the call succeeds, or fails with exactly the recorded message;
             the page count is the recorded one (or refused the same way)
  qpdf       `qpdf --check` on the booklet reports no error and no warning
  structure  the booklet has 2 x ceil(n/4) pages, each with the sheet's
             /MediaBox (and crop box), unrotated
  visual     every half of every booklet page, rendered by pdftoppm, matches
             its source page as it prints, rendered by pdftoppm at the size it
             must have (a source with annotations is first printed to PDF by
             poppler's pdftocairo, which draws the annotations with the print
             flag and leaves out the others, as a printer does):
             scaled to fit the half (s = min(half width / w, sheet height / h)
             with w, h the size of the source page as shown, that is its crop
             box turned by its /Rotate) and centred in both directions; the
             rest of the half, and every blank half, is white. With placement
             options (Geometry) the half is the area that the margin and the
             gutter leave, s follows the scale mode, the plan's left page is on
             the right half with the right binding, a back with the long-edge
             duplex is turned back by 180 degrees before it is judged, and the
             pages of sheet k of S move toward the fold by creep x k / (S - 1),
             and every back is scaled about the sheet's centre and moved by
             the back correction (fronts stay);
             a page larger than its half is compared on the part the half
             shows, and nothing may show outside it
  text       the words pdftotext finds on a source page are all found, as
             often, on the half of the booklet page that carries it

The kept mode runs with the objects as the command chooses them (auto:
packed for a source with object streams), every sheet choice; the first
choice also runs decoded with plain objects (the library's defaults) and
packed in both content modes. A packed booklet passes qpdf and structure,
and these checks against its plain twin (the same call with plain objects),
which the other modes judge against the source:

  packed     PDF 1.5; the cross-reference stream at startxref and every
             object stream it names decode with zlib (header and Adler-32
             checked); every object of the twin is there with the same
             bytes, streams as objects of their own, the others as members
             (the twin's object without "N 0 obj" and "endobj"); nothing
             else but the object streams
  pdftoppm, mutool, gs
             poppler, MuPDF and Ghostscript draw every page of the packed
             booklet exactly as they draw the twin's, and say nothing more
             about it
  pdf.js     with --pdfjs (and node), pdf.js reads as many pages of the
             packed booklet, each with the same operators, and says nothing
             more about it

Visual tolerance. Both images are rendered at DPI pixels per inch (default
36), and the placed source page at the pixel size nearest to its exact size,
so the two grids disagree by up to one pixel in position and size, and
anti-aliased edges differ. The comparison therefore works on BLOCK x BLOCK
pixel averages (default 4 x 4): the mean absolute difference of the block
averages must stay at or below MEAN_TOL grey levels (of 255) and at most
OUTLIER_SHARE of the blocks may differ by more than OUTLIER_TOL. "White"
means every pixel at least WHITE_MIN, apart from a band of EDGE_PX pixels
around the place where anti-aliased edges of the page may bleed.

--options makes booklets of a few corpus files with the page options (range
with blanks and descending runs, signatures, cover, sides, sheets, and all of
them together) and the placement options (margin, gutter, each scale mode,
binding, duplex, creep, the back offset and scale) and runs the same checks against the sides those
options must give (option_layout): which source page is on which half, where
on it and how large, blank halves white.

Encrypted documents (encrypted.tsv: one password tried on one file per row)
are read only through the options: the command with --password (or none)
and saddlix_create_with with the password option must give the recorded
outcome and the same file, the booklet must pass every check above against
the file as `qpdf --decrypt` makes it, and the original functions must
refuse the file as encrypted whatever its password.

Files cut short (cut_short.tsv: a corpus file and how much of it is kept)
are cut by the check itself: without recover the original function and the
command give the recorded outcome (a refusal for lost objects leaves no
file), with recover the command and the options interface make one and the
same booklet that qpdf passes, whose summary line and saddlix_report count
the recorded lost objects.

--self-test runs the checks with deliberately wrong expectations against real
booklets (swapped halves, a wrong sheet, a shifted or unscaled placement, a
blank half expected where a page is, a wrong page count, a wrong outcome, a
damaged booklet for qpdf) and fails unless every one of them is caught by
the check it targets.

Environment: E2E_STATS=1 prints the comparison figures of every half to
stderr (to see how far below the tolerances a run stays); E2E_TRACE=1 prints
the traceback of a reader or checker error. Failed cases keep their files in
the --work directory; passed ones are removed.
"""

import argparse
import collections
import concurrent.futures
import contextlib
import ctypes
import glob
import json
import html
import itertools
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

DPI = 36
BLOCK = 4
MEAN_TOL = 1.5
OUTLIER_TOL = 60.0
OUTLIER_SHARE = 0.005
WHITE_MIN = 250
EDGE_PX = 2

SHEETS = {"a4": (841.89, 595.28), "letter": (792.0, 612.0), "a3": (1190.55, 841.89),
          "a5": (595.28, 419.53), "tabloid": (1224.0, 792.0)}
SHEET_CODES = {"auto": -1, "a4": 0, "letter": 1, "a3": 2}


# --- what the booklet must be -------------------------------------------------

def plan(n):
    """The sides of the booklet in output order, as (left, right) source page
    numbers, 0 for a blank half."""
    sheets = (n + 3) // 4
    padded = 4 * sheets
    sides = []
    for s in range(sheets):
        sides.append((padded - 2 * s, 2 * s + 1))
        sides.append((2 * s + 2, padded - 1 - 2 * s))
    return [tuple(k if k <= n else 0 for k in side) for side in sides]


def selection(n, text):
    """The pages a range option chooses, 0 for a blank."""
    if text is None:
        return list(range(1, n + 1))
    pages = []
    for part in text.split(","):
        part = part.strip()
        if part == "blank":
            pages.append(0)
            continue
        a, dash, b = part.partition("-")
        a = n if a == "z" else int(a)
        b = a if not dash else (n if b in ("", "z") else int(b))
        pages += list(range(a, b + 1)) if a <= b else list(range(a, b - 1, -1))
    return pages


def option_layout(n, options):
    """The sides that a booklet made with these options must have, in output
    order, each as (left, right, back, k, S): the plan's two halves, whether
    it is the back of its sheet, and its sheet's place k among the S sheets
    of its signature (0 the outermost). The selection is cut into
    signatures, each padded (before its last page with a cover) and laid out
    as its own booklet, then only the chosen sheets and sides are kept."""
    sel = selection(n, options.get("range"))
    sig = int(options.get("signature", "0"))
    per = 4 * sig if sig > 0 else len(sel)
    cover = options.get("cover", "off") == "on"
    sheets = []  # [front, back] per sheet, across all signatures
    for at in range(0, len(sel), per):
        run = sel[at:at + per]
        blanks = -len(run) % 4
        run = run[:-1] + [0] * blanks + run[-1:] if cover else run + [0] * blanks
        slots = len(run)
        count = slots // 4
        for s in range(count):
            front = (run[slots - 2 * s - 1], run[2 * s], False, s, count)
            back = (run[2 * s + 1], run[slots - 2 * s - 2], True, s, count)
            sheets.append((front, back))
    a, _, b = options.get("sheets", "1-%d" % len(sheets)).partition("-")
    chosen = sheets[int(a) - 1:int(b or a)]
    which = options.get("sides", "both")
    keep = {"both": (0, 1), "front": (0,), "back": (1,)}[which]
    return [sheet[k] for sheet in chosen for k in keep]


def option_plan(n, options, facts=None):
    """The (left, right) halves of option_layout's sides; when facts is a
    list, it receives the (back, k, S) of each."""
    layout = option_layout(n, options)
    if facts is not None:
        facts.extend(side[2:] for side in layout)
    return [side[:2] for side in layout]


UNITS = {"pt": 1.0, "mm": 72 / 25.4, "cm": 720 / 25.4, "in": 72.0}


def points(text):
    """A length option's value in points (a sign in front is allowed)."""
    m = re.match(r"^\s*([-+]?)([0-9]*\.?[0-9]*)\s*(pt|mm|cm|in)?\s*$", text, re.I)
    v = float(m.group(2)) * UNITS[(m.group(3) or "pt").lower()]
    return -v if m.group(1) == "-" else v


class Geometry:
    """The placement choices of a booklet, from its options: the half each
    page may use, how it is scaled, which half the plan's left page lands
    on, which backs are turned, how far each sheet's pages creep, and how
    every back is moved and scaled after its turn."""

    def __init__(self, options=None):
        o = options or {}
        self.margin = points(o.get("margin", "0"))
        self.gutter = points(o.get("gutter", "0"))
        self.creep = points(o.get("creep", "0"))
        self.scale = o.get("scale", "fit").lower()
        self.bind_right = o.get("binding", "left").lower() == "right"
        self.duplex_long = o.get("duplex", "short").lower() == "long"
        bx, _, by = o.get("back-offset", "0,0").partition(",")
        self.back_offset = (points(bx), points(by))  # right and up, as the back shows
        self.back_scale = float(o.get("back-scale", "1"))

    def area(self, W, H, half):
        """The half's area (x0, y0, x1, y1) in points, y from the top."""
        if half == 0:
            x0, x1 = self.margin, W * 0.5 - self.gutter * 0.5
        else:
            x0, x1 = W * 0.5 + self.gutter * 0.5, W - self.margin
        return x0, self.margin, x1, H - self.margin

    def scale_for(self, w, h, aw, ah):
        fit = min(aw / w, ah / h)
        if self.scale == "fit":
            return fit
        if self.scale == "shrink":
            return min(fit, 1.0)
        if self.scale == "none":
            return 1.0
        return float(self.scale)

    def shift(self, k, S):
        return self.creep * k / (S - 1) if S > 1 else 0.0


class SourcePage:
    """A source page as poppler shows it: its crop box and rotation."""

    def __init__(self, box, rotate):
        self.box = box
        self.rotate = rotate % 360
        w, h = box[2] - box[0], box[3] - box[1]
        self.shown = (h, w) if self.rotate in (90, 270) else (w, h)


class Expectation:
    """Everything a booklet is checked against; the self-test edits it.
    sides are the plan's (left, right) halves; facts, when given, the
    (back, k, S) of each side (by default those of one booklet with every
    side written); options the placement choices (see Geometry)."""

    def __init__(self, sheet, pages, sides=None, options=None, facts=None):
        self.sheet = sheet
        self.W, self.H = SHEETS[sheet]
        self.pages = pages                      # list of SourcePage
        self.sides = sides if sides is not None else plan(len(pages))
        self.facts = facts
        self.geometry = Geometry(options)
        self.shift = (0.0, 0.0)                 # points added to every placement
        self.unscaled = False                   # place at scale 1 instead of fitting
        self.correct_fronts = False             # the back correction on every side

    def side_facts(self, index):
        if self.facts is not None:
            return self.facts[index]
        return index % 2 == 1, index // 2, len(self.sides) // 2

    def halves(self, index):
        """The pages on the left and the right half of side index, as drawn."""
        left, right = self.sides[index]
        return (right, left) if self.geometry.bind_right else (left, right)

    def turned(self, index):
        """True when side index is drawn turned by 180 degrees."""
        return self.geometry.duplex_long and self.side_facts(index)[0]

    def corrected(self, rect, index):
        """A rectangle (x0, y0, x1, y1, y from the top) of side index as the
        side shows when turned the right way up, after the back correction:
        on the back page the content is scaled by f about the sheet's centre
        and moved by (X right, Y up); seen turned back, the same scale with
        the move reversed."""
        g = self.geometry
        f, (bx, by) = g.back_scale, g.back_offset
        if not (self.side_facts(index)[0] or self.correct_fronts) or (f == 1 and bx == 0 and by == 0):
            return rect
        if self.turned(index):
            bx, by = -bx, -by
        cx, cy = (1 - f) * self.W * 0.5 + bx, (1 - f) * self.H * 0.5 - by
        x0, y0, x1, y1 = rect
        return f * x0 + cx, f * y0 + cy, f * x1 + cx, f * y1 + cy

    def back_factor(self, index):
        """The back scale when side index is a back, else 1."""
        return self.geometry.back_scale if self.side_facts(index)[0] or self.correct_fronts else 1.0

    def placement(self, half, page, index=0):
        """(x, y from the top, width, height) of the page on the side, in
        points, as the side reads when turned the right way up (backs
        corrected)."""
        x, y, w, h = self.uncorrected(half, page, index)
        x0, y0, x1, y1 = self.corrected((x, y, x + w, y + h), index)
        return x0, y0, x1 - x0, y1 - y0

    def uncorrected(self, half, page, index=0):
        """The placement before the back correction."""
        g = self.geometry
        w, h = page.shown
        x0, y0, x1, y1 = g.area(self.W, self.H, half)
        s = 1.0 if self.unscaled else g.scale_for(w, h, x1 - x0, y1 - y0)
        _, k, S = self.side_facts(index)
        toward_fold = g.shift(k, S) * (1 if half == 0 else -1)
        x = x0 + (x1 - x0 - w * s) * 0.5 + toward_fold + self.shift[0]
        y = y0 + (y1 - y0 - h * s) * 0.5 + self.shift[1]
        return x, y, w * s, h * s

    def visible(self, half, page, index=0):
        """The part of the placed page that its half shows (x0, y0, x1, y1),
        or None when the whole page shows."""
        x, y, w, h = self.uncorrected(half, page, index)
        a = self.geometry.area(self.W, self.H, half)
        # Whether the half clips is the rule's business, not that of a
        # shift the self-test puts in.
        fx, fy = x - self.shift[0], y - self.shift[1]
        slack = 1e-6
        if fx >= a[0] - slack and fy >= a[1] - slack and fx + w <= a[2] + slack and fy + h <= a[3] + slack:
            return None
        return self.corrected((max(x, a[0]), max(y, a[1]), min(x + w, a[2]), min(y + h, a[3])), index)


# --- readers ---------------------------------------------------------------------

def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


BOX_RE = re.compile(r"^Page\s+(\d+)\s+(MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$")
ROT_RE = re.compile(r"^Page\s+(\d+)\s+rot:\s+(-?\d+)\s*$")


def page_info(path):
    """Per page: {'MediaBox': [...], 'CropBox': [...], 'rot': r}, by pdfinfo."""
    r = run(["pdfinfo", "-box", "-f", "1", "-l", "1000000", path])
    if r.returncode != 0:
        raise RuntimeError("pdfinfo failed on %s: %s" % (path, r.stderr.decode(errors="replace").strip()))
    pages = collections.defaultdict(dict)
    count = None
    for line in r.stdout.decode(errors="replace").splitlines():
        m = BOX_RE.match(line)
        if m:
            pages[int(m.group(1))][m.group(2)] = [float(m.group(k)) for k in range(3, 7)]
            continue
        m = ROT_RE.match(line)
        if m:
            pages[int(m.group(1))]["rot"] = int(m.group(2))
            continue
        if line.startswith("Pages:"):
            count = int(line.split()[1])
    return count, [pages[i] for i in range(1, (count or 0) + 1)]


def source_pages(path):
    count, info = page_info(path)
    return [SourcePage(p["CropBox"], p.get("rot", 0)) for p in info]


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P5, width, height, maxval, then one byte per pixel.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P5" or fields[3] != b"255":
        raise RuntimeError("unexpected image format in " + path)
    w, h = int(fields[1]), int(fields[2])
    return Gray(w, h, data[pos:pos + w * h])


class Gray:
    def __init__(self, w, h, pixels):
        self.w, self.h, self.px = w, h, pixels

    def row(self, y, x0, x1):
        base = y * self.w
        return self.px[base + x0:base + x1]

    def turned(self):
        """The image turned by 180 degrees."""
        return Gray(self.w, self.h, self.px[::-1])

    def crop(self, x0, y0, x1, y1):
        x0, y0 = max(0, min(self.w, x0)), max(0, min(self.h, y0))
        x1, y1 = max(x0, min(self.w, x1)), max(y0, min(self.h, y1))
        return Gray(x1 - x0, y1 - y0, b"".join(self.row(y, x0, x1) for y in range(y0, y1)))


def render(pdf, prefix, first=None, last=None, size=None, dpi=DPI, annotations=False):
    """Renders pages with pdftoppm; returns {page number: Gray}. With
    annotations, they are drawn as a viewer shows them (all but hidden)."""
    cmd = ["pdftoppm", "-gray", "-cropbox"] + ([] if annotations else ["-hide-annotations"])
    if first:
        cmd += ["-f", str(first), "-l", str(last)]
    if size:
        cmd += ["-scale-to-x", str(size[0]), "-scale-to-y", str(size[1])]
    else:
        cmd += ["-r", str(dpi)]
    r = run(cmd + [pdf, prefix])
    if r.returncode != 0:
        raise RuntimeError("pdftoppm failed on %s: %s" % (pdf, r.stderr.decode(errors="replace").strip()))
    images = {}
    for f in glob.glob(prefix + "-*.pgm"):
        num = int(f[len(prefix) + 1:-4])
        images[num] = read_pgm(f)
        os.unlink(f)
    return images


WORD_RE = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')


def words_by_page(pdf, out_html):
    """Per page: list of (x centre, y centre from the top, word), by pdftotext -bbox."""
    r = run(["pdftotext", "-cropbox", "-bbox", pdf, out_html])
    if r.returncode != 0:
        raise RuntimeError("pdftotext failed on %s: %s" % (pdf, r.stderr.decode(errors="replace").strip()))
    pages = []
    with open(out_html, encoding="utf-8", errors="replace") as f:
        for chunk in f.read().split("<page ")[1:]:
            words = []
            for m in WORD_RE.finditer(chunk):
                words.append(((float(m.group(1)) + float(m.group(3))) * 0.5,
                              (float(m.group(2)) + float(m.group(4))) * 0.5, html.unescape(m.group(5))))
            pages.append(words)
    os.unlink(out_html)
    return pages


# --- the checks ------------------------------------------------------------------

def check_qpdf(out_pdf):
    r = run(["qpdf", "--check", out_pdf])
    text = (r.stdout + r.stderr).decode(errors="replace")
    # Exit 2 means errors, 3 warnings; a warning can also come with exit 0.
    bad = [l for l in text.splitlines() if "WARNING" in l or l.startswith("qpdf:")]
    if r.returncode != 0 or bad or "No syntax or stream encoding errors found" not in text:
        return ["qpdf: --check exit %d: %s" % (r.returncode, "; ".join(bad or text.splitlines()[-2:]))]
    return []


def close(a, b, tol=0.006):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def check_structure(out_pdf, exp):
    failures = []
    count, info = page_info(out_pdf)
    if count != len(exp.sides):
        failures.append("structure: %s pages, expected %d" % (count, len(exp.sides)))
    want = [0.0, 0.0, exp.W, exp.H]
    for i, p in enumerate(info, 1):
        if not close(p.get("MediaBox", []), want):
            failures.append("structure: page %d /MediaBox %s, expected %s (%s)" % (i, p.get("MediaBox"), want, exp.sheet))
        elif not close(p.get("CropBox", []), want):
            failures.append("structure: page %d crop box %s differs from the sheet" % (i, p.get("CropBox")))
        if p.get("rot", 0) != 0:
            failures.append("structure: page %d is rotated by %d" % (i, p["rot"]))
        if len(failures) > 5:
            break
    return failures


def px(v, dpi=DPI):
    return v * dpi / 72.0


def placed_size(exp, page, factor=1.0):
    """The pixel size of the page placed (on a back scaled by factor)."""
    _, _, w, h = exp.uncorrected(0, page)
    return max(1, int(round(px(w * factor)))), max(1, int(round(px(h * factor))))


def integral(img):
    """Summed-area table: t[y][x] is the sum of the pixels above and left of (x, y)."""
    rows = [[0] * (img.w + 1)]
    prev = rows[0]
    for y in range(img.h):
        acc = [0] + list(itertools.accumulate(img.row(y, 0, img.w)))
        prev = [a + b for a, b in zip(prev, acc)]
        rows.append(prev)
    return rows


def block_sum(t, x0, y0, x1, y1):
    return t[y1][x1] - t[y0][x1] - t[y1][x0] + t[y0][x0]


def compare_region(out_img, src_img, ox, oy, out_table=None):
    """Block comparison of src_img against out_img at offset (ox, oy). Each
    block of the source is compared with the output block at the same place
    and at the places one pixel away (the two renderings snap lines and glyph
    edges to pixels on their own), and the closest counts.
    Returns (mean difference, share of outlier blocks)."""
    st = integral(src_img)
    ot = out_table or integral(out_img)
    n2 = float(BLOCK * BLOCK)
    diffs = []
    for by in range(0, src_img.h - BLOCK + 1, BLOCK):
        for bx in range(0, src_img.w - BLOCK + 1, BLOCK):
            a = block_sum(st, bx, by, bx + BLOCK, by + BLOCK)
            best = None
            for dy in (0, -1, 1):
                y0 = oy + by + dy
                if y0 < 0 or y0 + BLOCK > out_img.h:
                    continue
                for dx in (0, -1, 1):
                    x0 = ox + bx + dx
                    if x0 < 0 or x0 + BLOCK > out_img.w:
                        continue
                    d = abs(a - block_sum(ot, x0, y0, x0 + BLOCK, y0 + BLOCK))
                    if best is None or d < best:
                        best = d
            diffs.append(255.0 if best is None else best / n2)
    if not diffs:
        return 255.0, 1.0
    mean = sum(diffs) / len(diffs)
    share = sum(1 for d in diffs if d > OUTLIER_TOL) / len(diffs)
    return mean, share


def darkest_outside(img, x0, x1, rect):
    """Darkest pixel of the columns x0..x1 of img outside rect (grown by EDGE_PX)."""
    rx0, ry0, rx1, ry1 = rect if rect is not None else (0, 0, 0, 0)
    darkest = 255
    for y in range(img.h):
        row = img.row(y, 0, img.w)
        if rect is None or y < ry0 - EDGE_PX or y >= ry1 + EDGE_PX:
            seg = row[x0:x1]
            if seg:
                darkest = min(darkest, min(seg))
        else:
            for a, b in ((x0, min(x1, rx0 - EDGE_PX)), (max(x0, rx1 + EDGE_PX), x1)):
                if b > a:
                    darkest = min(darkest, min(row[a:b]))
    return darkest


def check_visual(out_imgs, src_imgs, exp):
    """src_imgs: {source page number: Gray at its placed size}. A side that
    is turned is turned back before it is judged; a page that its half
    clips is compared on the part the half shows."""
    failures = []
    for side_no in range(1, len(exp.sides) + 1):
        img = out_imgs.get(side_no)
        if img is None:
            failures.append("visual: booklet page %d was not rendered" % side_no)
            continue
        if exp.turned(side_no - 1):
            img = img.turned()
        # The halves' columns, moved with a corrected back.
        c0, _, mid, _ = exp.corrected((0.0, 0.0, exp.W * 0.5, 0.0), side_no - 1)
        c1 = exp.corrected((exp.W, 0.0, exp.W, 0.0), side_no - 1)[0]
        bounds = (px(c0), px(mid), px(c1))
        for half, page_no in enumerate(exp.halves(side_no - 1)):
            name = "page %d %s half" % (side_no, ("left", "right")[half])
            x0 = max(0, int(math.ceil(bounds[half]))) + (EDGE_PX if half else 0)
            x1 = min(img.w, int(math.floor(bounds[half + 1]))) - (0 if half else EDGE_PX)
            if page_no == 0:
                d = darkest_outside(img, x0, x1, None)
                if d < WHITE_MIN:
                    failures.append("visual: %s should be blank, darkest pixel %d" % (name, d))
                continue
            page = exp.pages[page_no - 1]
            factor = exp.back_factor(side_no - 1)
            src = src_imgs[page_no] if factor == 1 else src_imgs[(page_no, factor)]
            x, y, w, h = exp.placement(half, page, side_no - 1)
            ox, oy = int(round(px(x))), int(round(px(y)))
            seen = exp.visible(half, page, side_no - 1)
            if seen is not None:
                # The clipped edges land on the pixel grid their own way:
                # the part compared stays a pixel inside them.
                vx0, vy0 = int(math.ceil(px(seen[0]))), int(math.ceil(px(seen[1])))
                vx1, vy1 = int(math.floor(px(seen[2]))), int(math.floor(px(seen[3])))
                cx0 = vx0 + (1 if px(seen[0]) > px(x) + 0.5 else 0)
                cy0 = vy0 + (1 if px(seen[1]) > px(y) + 0.5 else 0)
                cx1 = vx1 - (1 if px(seen[2]) < px(x + w) - 0.5 else 0)
                cy1 = vy1 - (1 if px(seen[3]) < px(y + h) - 0.5 else 0)
                src = src.crop(cx0 - ox, cy0 - oy, cx1 - ox, cy1 - oy)
                ox, oy = max(ox, cx0), max(oy, cy0)
                rect = (vx0, vy0, vx1, vy1)
            else:
                rect = (ox, oy, ox + src.w, oy + src.h)
            if ox < 0 or oy < 0 or ox + src.w > img.w or oy + src.h > img.h:
                # An enlarged back reaches over the sheet's edge: compared
                # on the part that lies on the sheet, a pixel inside it.
                kx0, ky0 = max(ox, 1), max(oy, 1)
                src = src.crop(kx0 - ox, ky0 - oy, min(ox + src.w, img.w - 1) - ox, min(oy + src.h, img.h - 1) - oy)
                ox, oy = kx0, ky0
            mean, share = compare_region(img, src, ox, oy)
            if os.environ.get("E2E_STATS"):
                print("stats %s %s: mean %.2f share %.4f" % (exp.sheet, name, mean, share), file=sys.stderr)
            if mean > MEAN_TOL or share > OUTLIER_SHARE:
                failures.append("visual: %s does not show source page %d as placed: mean block difference %.1f, "
                                "%.1f%% of blocks off by more than %d" % (name, page_no, mean, share * 100, OUTLIER_TOL))
            d = darkest_outside(img, x0, x1, rect)
            if d < WHITE_MIN:
                failures.append("visual: %s has marks outside the placed page (darkest pixel %d)" % (name, d))
        if len(failures) > 8:
            failures.append("visual: further pages not reported")
            break
    return failures


def check_text(out_words, src_words, exp):
    """Every word of a source page must be on the half that carries it (on
    a turned side, after turning it back); of a page that its half clips,
    only the words whose middle the half shows well inside."""
    failures = []
    for side_no in range(1, len(exp.sides) + 1):
        words = out_words[side_no - 1] if side_no <= len(out_words) else []
        if exp.turned(side_no - 1):
            words = [(exp.W - x, exp.H - y, w) for x, y, w in words]
        for half, page_no in enumerate(exp.halves(side_no - 1)):
            if page_no == 0 or page_no > len(src_words):
                continue
            lo, hi = half * exp.W * 0.5, (half + 1) * exp.W * 0.5
            found = collections.Counter(w for x, _, w in words if lo <= x < hi)
            page = exp.pages[page_no - 1]
            seen = exp.visible(half, page, side_no - 1)
            src = src_words[page_no - 1]
            if seen is not None:
                x, y, w, _ = exp.placement(half, page, side_no - 1)
                s = w / page.shown[0]
                inside = 20  # points: a word's half width, or a line's height
                src = [(sx, sy, t) for sx, sy, t in src
                       if seen[0] + inside <= x + sx * s <= seen[2] - inside
                       and seen[1] + inside <= y + sy * s <= seen[3] - inside]
            want = collections.Counter(w for _, _, w in src)
            missing = want - found
            if missing:
                sample = " ".join(sorted(missing)[:6])
                failures.append("text: page %d %s half lacks %d of the %d words of source page %d (%s)"
                                % (side_no, ("left", "right")[half], sum(missing.values()),
                                   sum(want.values()), page_no, sample))
        if len(failures) > 8:
            failures.append("text: further pages not reported")
            break
    return failures


def render_sources(src_pdf, exp, prefix, screen=False):
    """Renders each source page at its placed size; consecutive pages of one
    size go through one pdftoppm run."""
    def scale_to(page, factor):
        # pdftoppm applies -scale-to-x and -scale-to-y before it turns the
        # page by its /Rotate.
        w, h = placed_size(exp, page, factor)
        return (h, w) if page.rotate in (90, 270) else (w, h)

    images = {}
    n = len(exp.pages)
    # A back scale other than 1: the backs' pages are rendered at their own
    # size as well, under the key (page, factor).
    factors = sorted({1.0, exp.geometry.back_scale})
    for factor in factors:
        start = 1
        while start <= n:
            size = scale_to(exp.pages[start - 1], factor)
            end = start
            while end < n and scale_to(exp.pages[end], factor) == size:
                end += 1
            rendered = render(src_pdf, prefix, start, end, size, annotations=screen)
            images.update(rendered if factor == 1 else {(k, factor): v for k, v in rendered.items()})
            start = end + 1
    return images


def has_annotations(pdf):
    """Whether any page of pdf has annotations (seen in qpdf's uncompressed
    rewrite, so that object streams hide nothing)."""
    r = run(["qpdf", "--qdf", "--object-streams=disable", pdf, "-"])
    return b"/Annots" in r.stdout


def printed_copy(src_pdf, work):
    """The source as a printer gets it: poppler's pdftocairo prints it to
    PDF, drawing the annotations that have the print flag and no others,
    each page turned by its /Rotate. None when the source has no
    annotations: it then prints as it shows."""
    if not has_annotations(src_pdf):
        return None
    dst = os.path.join(work, "printed.pdf")
    r = run(["pdftocairo", "-pdf", src_pdf, dst])
    if r.returncode != 0:
        raise RuntimeError("pdftocairo failed on %s: %s" % (src_pdf, r.stderr.decode(errors="replace").strip()))
    return dst


def check_booklet(src_pdf, out_pdf, exp, work, skip=(), screen=False):
    """All checks of a written booklet; returns the failures. screen (for
    the self-test) compares with the source as a viewer shows it instead of
    as it prints."""
    failures = []
    if "qpdf" not in skip:
        failures += check_qpdf(out_pdf)
    failures += check_structure(out_pdf, exp)
    if failures and "visual" not in skip:
        # Broken structure makes the page-level checks meaningless noise.
        pass
    if "visual" not in skip:
        out_imgs = render(out_pdf, os.path.join(work, "out"))
        printed = None if screen else printed_copy(src_pdf, work)
        if printed:
            # The printed copy's pages are turned already: each is the page
            # as shown, unrotated.
            flat = Expectation(exp.sheet, [SourcePage([0, 0, p.shown[0], p.shown[1]], 0) for p in exp.pages])
            flat.unscaled = exp.unscaled
            src_imgs = render_sources(printed, flat, os.path.join(work, "src"))
        else:
            src_imgs = render_sources(src_pdf, exp, os.path.join(work, "src"), screen=screen)
        failures += check_visual(out_imgs, src_imgs, exp)
    if "text" not in skip:
        src_words = words_by_page(src_pdf, os.path.join(work, "src.html"))
        out_words = words_by_page(out_pdf, os.path.join(work, "out.html"))
        failures += check_text(out_words, src_words, exp)
    return failures


# --- packed booklets -------------------------------------------------------------

# pdf.js (pdfjs-dist's legacy/build/pdf.mjs), when --pdfjs names it and it
# is installed (scripts/web installs the page's npm packages).
PDFJS = None

OBJ_HEAD = re.compile(rb"(\d+) 0 obj\n")


def plain_objects(data):
    """{number: bytes of the whole object} of a booklet with a
    cross-reference table, cut at the offsets the table gives."""
    x = int(re.search(rb"startxref (\d+)\n%%EOF\n$", data).group(1))
    m = re.match(rb"xref\n0 (\d+)\n", data[x:])
    size = int(m.group(1))
    at = x + m.end()
    offs = {}
    for k in range(size):
        line = data[at + 20 * k:at + 20 * k + 20]
        if line[17:18] == b"n":
            offs[k] = int(line[:10])
    order = sorted(offs.items(), key=lambda kv: kv[1])
    ends = [o for _, o in order[1:]] + [x]
    return {num: data[off:end] for (num, off), end in zip(order, ends)}


def packed_objects(data):
    """Reads a packed booklet as a reader must: the cross-reference stream
    at startxref (decoded with zlib, the Up predictor undone), the object
    streams it names (decoded with zlib), every object. Returns
    ({number: bytes of a top-level object}, {number: text of a member},
    [failures])."""
    failures = []
    x = int(re.search(rb"startxref\n(\d+)\n%%EOF\n$", data).group(1))
    m = re.compile(rb"(\d+) 0 obj\n<< /Type /XRef /Size (\d+) /W \[1 (\d) 2\] /Root 1 0 R /Filter /FlateDecode "
                   rb"/DecodeParms << /Predictor 12 /Columns (\d+) >> /Length (\d+) >>\nstream\n").match(data, x)
    if not m:
        return {}, {}, ["packed: no cross-reference stream at startxref"]
    xnum, size, w2, cols, length = (int(g) for g in m.groups())
    if cols != 1 + w2 + 2:
        failures.append("packed: /Columns %d for /W [1 %d 2]" % (cols, w2))
    rows = zlib.decompress(data[m.end():m.end() + length])
    if data[m.end() + length:m.end() + length + 10] != b"\nendstream":
        failures.append("packed: the cross-reference stream's /Length is wrong")
    if len(rows) != size * (cols + 1):
        return {}, {}, failures + ["packed: %d bytes of rows for /Size %d" % (len(rows), size)]
    prev = bytes(cols)
    entries = []
    for k in range(size):
        r = rows[k * (cols + 1):(k + 1) * (cols + 1)]
        if r[0] != 2:
            failures.append("packed: row %d has predictor %d" % (k, r[0]))
        cur = bytes((a + b) & 255 for a, b in zip(r[1:], prev))
        prev = cur
        entries.append((cur[0], int.from_bytes(cur[1:1 + w2], "big"), int.from_bytes(cur[1 + w2:], "big")))
    if entries[0] != (0, 0, 65535):
        failures.append("packed: entry 0 is %r" % (entries[0],))
    if entries[xnum] != (1, x, 0):
        failures.append("packed: the cross-reference stream's own entry is %r" % (entries[xnum],))
    tops = sorted((f2, num) for num, (t, f2, f3) in enumerate(entries) if t == 1)
    ends = [o for o, _ in tops[1:]] + [len(data)]
    top = {}
    for (off, num), end in zip(tops, ends):
        h = OBJ_HEAD.match(data, off)
        if not h or int(h.group(1)) != num:
            failures.append("packed: object %d is not at its offset %d" % (num, off))
            continue
        top[num] = data[off:end]
    members = {}
    streams = {}
    for num, (t, f2, f3) in enumerate(entries):
        if t != 2:
            continue
        if f2 not in streams:
            body = top.pop(f2, b"")
            sm = re.match(rb"\d+ 0 obj\n<< /Type /ObjStm /N (\d+) /First (\d+) /Filter /FlateDecode "
                          rb"/Length (\d+) >>\nstream\n", body)
            if not sm:
                failures.append("packed: object %d holds members but is no object stream" % f2)
                streams[f2] = None
                continue
            n, first, length = (int(g) for g in sm.groups())
            raw = zlib.decompress(body[sm.end():sm.end() + length])
            if body[sm.end() + length:] != b"\nendstream\nendobj\n":
                failures.append("packed: object stream %d does not end after its /Length" % f2)
            head = raw[:first].split()
            if len(head) != 2 * n:
                failures.append("packed: object stream %d has %d header numbers for /N %d" % (f2, len(head), n))
            pairs = [(int(head[2 * i]), int(head[2 * i + 1])) for i in range(len(head) // 2)]
            texts = []
            for i, (mnum, moff) in enumerate(pairs):
                end = pairs[i + 1][1] if i + 1 < len(pairs) else len(raw) - first
                texts.append((mnum, raw[first + moff:first + end]))
            streams[f2] = texts
        texts = streams[f2]
        if texts is None:
            continue
        if f3 >= len(texts) or texts[f3][0] != num:
            failures.append("packed: object %d is not member %d of object stream %d" % (num, f3, f2))
            continue
        members[num] = texts[f3][1]
    top.pop(xnum, None)
    return top, members, failures


def object_text(data):
    """The bytes of a booklet with the members of its object streams (as
    zlib decodes them) after them: what a search for an object's words
    must look through."""
    if re.search(rb"startxref\n\d+\n%%EOF\n$", data):
        top, members, _ = packed_objects(data)
        return data + b"".join(members.values())
    return data


def render_with(tool, pdf, prefix):
    """Page images of MuPDF or Ghostscript (grey, DPI), and what the tool
    said on stderr."""
    if tool == "pdftoppm":
        cmd = ["pdftoppm", "-gray", "-r", str(DPI), pdf, prefix]
    elif tool == "mutool":
        cmd = ["mutool", "draw", "-q", "-r", str(DPI), "-c", "gray", "-o", prefix + "-%d.pgm", pdf]
    else:
        cmd = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r%d" % DPI,
               "-sOutputFile=" + prefix + "-%d.pgm", pdf]
    r = run(cmd)
    said = (r.stdout + r.stderr).decode(errors="replace").strip()
    if r.returncode != 0:
        raise RuntimeError("%s failed on %s: %s" % (tool, pdf, said))
    images = {}
    for f in glob.glob(prefix + "-*.pgm"):
        with open(f, "rb") as fh:
            images[int(f[len(prefix) + 1:-4])] = fh.read()
        os.unlink(f)
    return images, said


def check_packed(packed_pdf, plain_pdf, work):
    """A packed booklet against its plain twin (the same call with plain
    objects): PDF 1.5, its cross-reference and object streams decoded by
    zlib as a reader finds them, every object of the twin in it with the
    same bytes (a member is the twin's object without its "N 0 obj" and
    "endobj"), streams left where they stand, and MuPDF and Ghostscript
    drawing it exactly as they draw the twin, with nothing more to say."""
    failures = []
    data = open(packed_pdf, "rb").read()
    twin = open(plain_pdf, "rb").read()
    if not data.startswith(b"%PDF-1.5\n"):
        failures.append("packed: the header is %r" % data[:9])
    top, members, f = packed_objects(data)
    failures += f
    want = plain_objects(twin)
    for num, text in sorted(want.items()):
        if num in top:
            if top[num] != text:
                failures.append("packed: object %d differs from the plain booklet's" % num)
        elif num in members:
            if b"stream\n" in text and text.endswith(b"endstream\nendobj\n"):
                failures.append("packed: stream object %d was put into an object stream" % num)
            if b"%d 0 obj\n" % num + members[num][:-1] + b"\nendobj\n" != text or members[num][-1:] != b"\n":
                failures.append("packed: object %d differs from the plain booklet's" % num)
        else:
            failures.append("packed: object %d of the plain booklet is missing" % num)
    extra = set(top) | set(members)
    extra -= set(want)
    extra = [n for n in extra if not top.get(n, b"").startswith(b"%d 0 obj\n<< /Type /ObjStm" % n)]
    if extra:
        failures.append("packed: objects %s are not in the plain booklet" % sorted(extra)[:5])
    os.makedirs(work, exist_ok=True)
    if PDFJS and os.path.exists(PDFJS) and shutil.which("node"):
        r = run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "pdfjs_pages.mjs"), PDFJS,
                 packed_pdf, plain_pdf])
        lines = [json.loads(l) for l in r.stdout.decode().splitlines() if l.startswith("{")]
        if r.returncode != 0 or len(lines) != 2:
            failures.append("pdf.js: the reader failed: %s" % r.stderr.decode(errors="replace").strip()[-300:])
        else:
            got, ref = lines
            if "error" in got:
                failures.append("pdf.js: cannot read the packed booklet: %s" % got["error"])
            elif got.get("pages") != ref.get("pages") or got.get("ops") != ref.get("ops"):
                failures.append("pdf.js: reads %s pages of the packed booklet, %s of the plain one, or other "
                                "operators" % (got.get("pages"), ref.get("pages")))
            elif got["said"] != ref["said"]:
                failures.append("pdf.js: says on the packed booklet: %s" % "; ".join(got["said"])[:300])
    for tool in ("pdftoppm", "mutool", "gs"):
        if not shutil.which(tool):
            continue
        got, said = render_with(tool, packed_pdf, os.path.join(work, tool + "-packed"))
        ref, said_ref = render_with(tool, plain_pdf, os.path.join(work, tool + "-plain"))
        # Positions in the messages are file offsets, which packing moves.
        if said and re.sub(r"\(\d+\)", "", said) != re.sub(r"\(\d+\)", "", said_ref):
            failures.append("%s: says on the packed booklet: %s" % (tool, said[:300]))
        if sorted(got) != sorted(ref):
            failures.append("%s: draws %d pages of the packed booklet, %d of the plain one" % (tool, len(got), len(ref)))
        else:
            differ = [k for k in sorted(got) if got[k] != ref[k]]
            if differ:
                failures.append("%s: pages %s of the packed booklet differ from the plain one's" % (tool, differ[:5]))
    return failures


# --- running saddlix ------------------------------------------------------------

COMMAND_SWITCHES = ("recover",)


class CReport(ctypes.Structure):
    """saddlix_report as the public header declares it."""
    _fields_ = [("size", ctypes.c_size_t), ("input_pages", ctypes.c_int), ("selected_pages", ctypes.c_int),
                ("recovered_pages", ctypes.c_int), ("signatures", ctypes.c_int), ("sheets", ctypes.c_int),
                ("output_pages", ctypes.c_int), ("sheet_width", ctypes.c_double), ("sheet_height", ctypes.c_double),
                ("signature_sheets", ctypes.c_int), ("missing_objects", ctypes.c_int),
                ("missing_kinds", ctypes.c_int)]


class Runner:
    """Makes booklets with the command, or through the library by ctypes."""

    def __init__(self, cli=None, lib=None):
        self.cli = cli
        self.lib_path = lib
        self._lib = None

    def lib(self):
        if self._lib is None:
            lib = ctypes.CDLL(self.lib_path)
            lib.saddlix_create_sized.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
            lib.saddlix_create_sized.restype = ctypes.c_int
            lib.saddlix_page_count.argtypes = [ctypes.c_char_p]
            lib.saddlix_page_count.restype = ctypes.c_int
            lib.saddlix_last_error.restype = ctypes.c_char_p
            lib.saddlix_options_new.restype = ctypes.c_void_p
            lib.saddlix_options_free.argtypes = [ctypes.c_void_p]
            lib.saddlix_options_set.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
            lib.saddlix_options_set.restype = ctypes.c_int
            lib.saddlix_create_with.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
            lib.saddlix_create_with.restype = ctypes.c_int
            self._lib = lib
        return self._lib

    def create(self, src, out, sheet, use_lib=False, content="kept", extra=(), options=False, objects=None):
        """Returns (ok, message). The library makes decoded booklets with the
        original saddlix_create_sized, kept ones (and any with extra options,
        a list of (name, value), with objects other than plain, or with
        options set) through the options. objects None is the command's
        default, auto, for both (the original function stays plain)."""
        if use_lib or not self.cli:
            lib = self.lib()
            if content == "decoded" and not extra and not options and objects in (None, "plain"):
                ok = lib.saddlix_create_sized(os.fsencode(src), os.fsencode(out), SHEET_CODES[sheet])
            else:
                o = lib.saddlix_options_new()
                try:
                    chosen = [("sheet", sheet), ("content", content), ("objects", objects or "auto")] + list(extra)
                    for name, value in chosen:
                        if not lib.saddlix_options_set(o, name.encode(), value.encode()):
                            return False, "options: " + lib.saddlix_last_error().decode("utf-8", errors="replace")
                    ok = lib.saddlix_create_with(os.fsencode(src), os.fsencode(out), o)
                finally:
                    lib.saddlix_options_free(o)
            return ok == 1, "" if ok == 1 else lib.saddlix_last_error().decode("utf-8", errors="replace")
        if objects is not None:
            extra = list(extra) + [("objects", objects)]
        # The command's switches (recover) take no value.
        flags = [arg for name, value in extra
                 for arg in (("--" + name,) if name in COMMAND_SWITCHES else ("--" + name, value))]
        r = run([self.cli, "--sheet", sheet, "--content", content] + flags + [src, out])
        err = r.stderr.decode("utf-8", errors="replace")
        if r.returncode == 0:
            return True, ""
        if r.returncode != 1:
            return False, "exit %d: %s" % (r.returncode, err.strip())
        return False, err[len("saddlix: "):].rstrip("\n") if err.startswith("saddlix: ") else "unprefixed: " + err

    def create_report(self, src, out, extra):
        """The command's booklet (kept content, threads and objects auto)
        through saddlix_create_report: (ok, message, report)."""
        lib = self.lib()
        lib.saddlix_create_report.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                              ctypes.POINTER(CReport)]
        lib.saddlix_create_report.restype = ctypes.c_int
        o = lib.saddlix_options_new()
        try:
            for name, value in [("content", "kept"), ("threads", "auto"), ("objects", "auto")] + list(extra):
                lib.saddlix_options_set(o, name.encode(), value.encode())
            report = CReport()
            report.size = ctypes.sizeof(CReport)
            ok = lib.saddlix_create_report(os.fsencode(src), os.fsencode(out), o, ctypes.byref(report))
        finally:
            lib.saddlix_options_free(o)
        return ok == 1, "" if ok == 1 else lib.saddlix_last_error().decode("utf-8", errors="replace"), report

    def page_count(self, src, use_lib=False):
        """Returns (count or None, message)."""
        if use_lib or not self.cli:
            lib = self.lib()
            n = lib.saddlix_page_count(os.fsencode(src))
            return (n, "") if n >= 0 else (None, lib.saddlix_last_error().decode("utf-8", errors="replace"))
        r = run([self.cli, "--pages", src])
        if r.returncode == 0:
            return int(r.stdout.decode().strip()), ""
        err = r.stderr.decode("utf-8", errors="replace")
        return None, err[len("saddlix: "):].rstrip("\n") if err.startswith("saddlix: ") else err


# --- the corpus run ----------------------------------------------------------------

def read_manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, pages, auto, choices, outcome, options, producer, desc = line.rstrip("\n").split("\t")
            rows.append(dict(name=name, pages=None if pages == "-" else int(pages), auto=auto,
                             choices=choices.split(","), outcome=outcome,
                             options=[] if options == "-" else options.split(","), producer=producer, desc=desc))
    return rows


def check_case(args):
    """One corpus file with one sheet choice. Returns (label, failures)."""
    row, sheet, runner, corpus, work_root, lib_too = args
    label = "%s [%s]" % (row["name"], sheet)
    src = os.path.join(corpus, row["name"])
    work = tempfile.mkdtemp(prefix=row["name"][:-4] + "-" + sheet + "-", dir=work_root)
    out = os.path.join(work, "booklet.pdf")
    failures = []
    with case_work(work, failures):
        refused = row["outcome"] != "ok"
        want_msg = row["outcome"].replace("%s", src) if refused else ""

        # The page count has no recover option: a damaged file's count is
        # the booklet's (see check_mode).
        if sheet == row["choices"][0] and not row["options"]:
            n, msg = runner.page_count(src)
            if row["pages"] is None:
                if n is not None or msg != want_msg:
                    failures.append("outcome: page count gave %s %r, expected the refusal %r" % (n, msg, want_msg))
            elif n != row["pages"]:
                failures.append("outcome: page count gave %s %r, expected %d" % (n, msg, row["pages"]))

        # Every sheet choice in the kept mode with the objects as the
        # command chooses them (auto); the first choice also in the decoded
        # mode with plain objects (the library's defaults), and packed in
        # both content modes, judged against its plain twin as well.
        modes = [("kept", "auto")]
        if sheet == row["choices"][0]:
            modes += [("decoded", "plain"), ("kept", "packed"), ("decoded", "packed")]
        for content, objects in modes:
            mout = out if (content, objects) == ("kept", "auto") else \
                os.path.join(work, "booklet-%s-%s.pdf" % (content, objects))
            failures += check_mode(row, sheet, runner, src, mout, want_msg if refused else None,
                                   content, lib_too, work, objects)
    return label, failures


# A kept booklet carries the source's content streams as they are: it may
# exceed its source by this share, plus the objects it adds for every page
# (a side's page object and placing content, a form dictionary, their
# cross-reference lines) and its fixed frame.
KEPT_SIZE_SHARE = 1.1
KEPT_BYTES_PER_PAGE = 700
KEPT_BYTES_FIXED = 2048


def check_mode(row, sheet, runner, src, out, want_msg, content, lib_too, work, objects="auto"):
    """The booklet of one content mode and objects mode: its outcome, the
    library's file equal to the command's, all booklet checks, for kept
    booklets the size bound, and for packed ones the packing checks.
    Returns the failures."""
    failures = []
    tag = "" if content == "kept" else " (decoded)"
    if objects != "auto":
        tag += " (%s)" % objects
    switches = [(name, "on") for name in row["options"]]
    ok, msg = runner.create(src, out, sheet, content=content, extra=switches, objects=objects)
    if want_msg is not None:
        if ok or msg != want_msg:
            failures.append("outcome%s: %s, expected the refusal %r" % (
                tag, "succeeded" if ok else "refused with %r" % msg, want_msg))
        elif os.path.exists(out):
            failures.append("outcome%s: a refused call left a file at the output path" % tag)
        return failures
    if not ok:
        return failures + ["outcome%s: refused with %r, expected a booklet" % (tag, msg)]

    if lib_too and sheet == "auto":
        lib_out = out[:-4] + "-lib.pdf"
        ok2, msg2 = runner.create(src, lib_out, sheet, use_lib=True, content=content, extra=switches,
                                  objects=objects)
        if not ok2:
            failures.append("outcome%s: the library call refused with %r where the command succeeded" % (tag, msg2))
        elif open(lib_out, "rb").read() != open(out, "rb").read():
            failures.append("outcome%s: the library call wrote a different file than the command" % tag)

    if objects == "packed":
        twin = out[:-4] + "-plain.pdf"
        ok3, msg3 = runner.create(src, twin, sheet, content=content, extra=switches, objects="plain")
        if not ok3:
            return failures + ["outcome%s: the plain twin was refused with %r" % (tag, msg3)]
        failures += ["%s%s" % (f, tag) for f in check_packed(out, twin, os.path.join(work, "twin-" + content))]
        # The twin is judged against the source by the other modes; the
        # packed booklet passes qpdf and shows what the twin shows.
        chosen = row["auto"] if sheet == "auto" else sheet
        exp = Expectation(chosen, [SourcePage([0, 0, 595, 842], 0)] * (row["pages"] or 0))
        return failures + ["%s%s" % (f, tag) for f in check_qpdf(out) + check_structure(out, exp)]

    if "recover" in row["options"]:
        # A damaged file: the readers cannot show it to compare with, so
        # the booklet is judged by qpdf and by its structure alone.
        chosen = row["auto"] if sheet == "auto" else sheet
        exp = Expectation(chosen, [SourcePage([0, 0, 595, 842], 0)] * row["pages"])
        return failures + ["%s%s" % (f, tag) for f in check_qpdf(out) + check_structure(out, exp)]
    pages = source_pages(src)
    if len(pages) != row["pages"]:
        failures.append("corpus: poppler counts %d pages, the manifest %d" % (len(pages), row["pages"]))
    if content == "kept":
        limit = KEPT_SIZE_SHARE * os.path.getsize(src) + KEPT_BYTES_PER_PAGE * len(pages) + KEPT_BYTES_FIXED
        size = os.path.getsize(out)
        if size > limit:
            failures.append("size: the kept booklet has %d bytes, more than %d for its source of %d bytes"
                            % (size, limit, os.path.getsize(src)))
    chosen = row["auto"] if sheet == "auto" else sheet
    mwork = os.path.join(work, content)
    os.makedirs(mwork, exist_ok=True)
    failures += ["%s%s" % (f, tag) for f in check_booklet(src, out, Expectation(chosen, pages), mwork)]
    return failures


def read_cut_short(corpus):
    rows = []
    path = os.path.join(corpus, "cut_short.tsv")
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            src, percent, plain, recover, pages, missing, desc = line.rstrip("\n").split("\t")
            rows.append(dict(src=src, percent=int(percent), plain=plain, recover=recover,
                             pages=None if pages == "-" else int(pages), missing=int(missing), desc=desc))
    return rows


RECOVER_HINT = " (--recover imposes the pages found by scanning the file)"
SUMMARY_MISSING = re.compile(r"\b([0-9][0-9,]*) missing objects?: ")


def check_cut_short(args):
    """A corpus file cut short: without recover the original function and the
    command give the recorded outcome (a refusal leaves no file); with recover
    the command and the options interface make the same booklet, which qpdf
    passes, and both tell the recorded count of lost objects (the summary
    line and saddlix_report). Returns (label, failures)."""
    row, runner, corpus, work_root = args
    label = "%s cut to %d%%" % (row["src"], row["percent"])
    work = tempfile.mkdtemp(prefix="cut-%s-%d-" % (row["src"][:-4], row["percent"]), dir=work_root)
    failures = []
    try:
        data = open(os.path.join(corpus, row["src"]), "rb").read()
        cut = os.path.join(work, "cut.pdf")
        with open(cut, "wb") as f:
            f.write(data[:len(data) * row["percent"] // 100])
        for mode, want in (("plain", row["plain"]), ("recover", row["recover"])):
            want = want.replace("%s", cut)
            extra = [("recover", "on")] if mode == "recover" else []
            makers = [("command", False)] if runner.cli else []
            if runner.lib_path:
                makers.append(("library", True))
            made = {}
            for who, use_lib in makers:
                out = os.path.join(work, "%s-%s.pdf" % (mode, who))
                if use_lib and mode == "plain":
                    ok, msg = runner.create(cut, out, "auto", use_lib=True, content="decoded")
                elif use_lib:
                    ok, msg, report = runner.create_report(cut, out, extra)
                else:
                    r = run([runner.cli] + (["--recover"] if extra else []) + [cut, out])
                    err = r.stderr.decode("utf-8", errors="replace")
                    ok, msg = r.returncode == 0, err[len("saddlix: "):].rstrip("\n")
                    # Without --recover, the command points at it after a page tree's message.
                    if not extra and msg.endswith(RECOVER_HINT):
                        msg = msg[:-len(RECOVER_HINT)]
                    if ok:
                        m = SUMMARY_MISSING.search(err)
                        told = int(m.group(1).replace(",", "")) if m else 0
                        if told != (row["missing"] if mode == "recover" else 0):
                            failures.append("%s %s: the summary tells %d missing objects: %s"
                                            % (mode, who, told, err.strip()))
                if want == "ok":
                    if not ok:
                        failures.append("%s %s: refused with %r, expected a booklet" % (mode, who, msg))
                        continue
                    made[who] = out
                    if use_lib and mode == "recover" and report.missing_objects != row["missing"]:
                        failures.append("%s %s: the report counts %d missing objects, expected %d"
                                        % (mode, who, report.missing_objects, row["missing"]))
                    failures += ["%s %s: %s" % (mode, who, f) for f in check_qpdf(out)]
                    if mode == "recover":
                        exp = Expectation("letter" if row["src"].startswith("lo-impress") else "a4",
                                          [SourcePage([0, 0, 595, 842], 0)] * row["pages"])
                        failures += ["%s %s: %s" % (mode, who, f) for f in check_structure(out, exp)]
                elif ok or msg != want:
                    failures.append("%s %s: %s, expected the refusal %r"
                                    % (mode, who, "succeeded" if ok else "refused with %r" % msg, want))
                elif os.path.exists(out):
                    failures.append("%s %s: a refused call left a file" % (mode, who))
            if mode == "recover" and len(made) == 2 and \
                    open(made["command"], "rb").read() != open(made["library"], "rb").read():
                failures.append("recover: the library wrote a different file than the command")
    except Exception as e:
        failures.append("error: %s: %s" % (type(e).__name__, e))
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    return label, failures


def read_known_faults(path):
    """{(file, sheet): note} of the library faults that the corpus shows and
    that are not mended yet."""
    faults = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                name, sheet, note = line.rstrip("\n").split("\t", 2)
                faults[(name, sheet)] = note
    return faults


def run_corpus(opts, runner):
    rows = read_manifest(opts.corpus)
    known = read_known_faults(opts.known_faults)
    if opts.only:
        rows = [r for r in rows if r["name"] in opts.only]
    cases = [(r, sheet, runner, opts.corpus, opts.work, opts.lib is not None and opts.cli is not None)
             for r in rows for sheet in r["choices"]]
    # The long documents first, so that they do not finish last alone.
    cases.sort(key=lambda c: -(c[0]["pages"] or 0))
    failed = 0
    still_known = 0
    enc_rows = [r for r in read_encrypted(opts.corpus) if not opts.only or r["name"] in opts.only]
    cut_rows = [r for r in read_cut_short(opts.corpus) if not opts.only or r["src"] in opts.only]
    with concurrent.futures.ProcessPoolExecutor(max_workers=opts.jobs) as pool:
        cut_cases = [(r, runner, opts.corpus, opts.work) for r in cut_rows]
        for label, failures in pool.map(check_cut_short, cut_cases):
            failed += print_result(label, failures, "     ")
            sys.stdout.flush()
        enc_cases = [(r, runner, opts.corpus, opts.work) for r in enc_rows]
        for label, failures in pool.map(check_encrypted, enc_cases):
            failed += print_result(label, failures, "     ")
            sys.stdout.flush()
        for (row, sheet, *_), (label, failures) in zip(cases, pool.map(check_case, cases)):
            note = known.get((row["name"], sheet))
            if failures and note:
                still_known += 1
                print("KNOWN %s: %s" % (label, note))
                for f in failures:
                    print("      " + f)
            elif failures:
                failed += 1
                print("FAIL %s" % label)
                for f in failures:
                    print("     " + f)
            elif note:
                # A mended fault: the list must say so, or a regression
                # would hide behind the note.
                failed += 1
                print("FIXED %s passes now: remove its line from %s" % (label, os.path.basename(opts.known_faults)))
            else:
                print("ok   %s" % label)
            sys.stdout.flush()
    total = len(cases) + len(enc_rows) + len(cut_rows)
    print("%d of %d cases passed, %d known library faults not mended yet"
          % (total - failed - still_known, total, still_known))
    return 1 if failed else 0


# --- booklets made with the page options ------------------------------------------

# (corpus file, sheet, options, what the case is about). Every case is made
# by the command and, when the library is given too, through the options
# interface, which must write the same file.
OPTION_CASES = [
    ("rl-9.pdf", "a4", {"range": "1,blank,5-3,z"}, "a blank after the title and a descending run"),
    ("rl-9.pdf", "a4", {"range": "z-1"}, "the whole document backwards"),
    ("rl-9.pdf", "a4", {"range": "2,2,7-,1"}, "a page twice, an open end"),
    ("rl-9.pdf", "a4", {"range": "1,1,2,1,z", "content": "decoded"}, "one decoded form drawn three times"),
    ("rl-9.pdf", "a4", {"cover": "on"}, "padding before the last page"),
    ("rl-9.pdf", "a4", {"signature": "1"}, "signatures of one sheet"),
    ("rl-9.pdf", "letter", {"signature": "2", "cover": "on"}, "signatures with a cover"),
    ("rl-9.pdf", "a4", {"sides": "front"}, "fronts only"),
    ("rl-9.pdf", "a4", {"sides": "back"}, "backs only"),
    ("rl-9.pdf", "a4", {"sheets": "2"}, "one sheet"),
    ("rl-9.pdf", "a4", {"sheets": "2-3", "signature": "1", "sides": "back"}, "backs of sheets across signatures"),
    ("rl-9.pdf", "a4", {"range": "1-9,blank,3-1", "signature": "2", "cover": "on", "sides": "front",
                        "sheets": "2-3"}, "everything at once"),
    ("v-rotate-pages.pdf", "a4", {"range": "8-5,blank,1", "signature": "1", "cover": "on"},
     "rotated pages in a new order"),
    ("cairo-16.pdf", "a3", {"range": "1-16,1-16", "signature": "3"}, "a document twice, in signatures"),
    # Placement: each half is the area the margin and gutter leave, pages
    # scaled by the mode, clipped to their half, creeping toward the fold.
    ("rl-9.pdf", "a4", {"margin": "10mm", "gutter": "8mm"}, "margins and a gutter"),
    ("cairo-mixed.pdf", "a4", {"scale": "shrink", "margin": "20"}, "small pages keep their size"),
    ("cairo-mixed.pdf", "a4", {"scale": "none"}, "actual size, large pages clipped to their half"),
    ("rl-9.pdf", "letter", {"scale": "0.6", "gutter": "30"}, "a factor below the fit"),
    ("v-rotate-pages.pdf", "a4", {"scale": "1.3", "margin": "0.25in"}, "rotated pages enlarged past their half"),
    ("rl-9.pdf", "a4", {"binding": "right"}, "right-to-left binding"),
    ("rl-9.pdf", "a4", {"duplex": "long"}, "backs turned for the long edge"),
    ("groff-6.pdf", "a5", {"binding": "right", "duplex": "long", "margin": "5mm"}, "right-bound, long edge, text"),
    ("cairo-16.pdf", "a4", {"creep": "8mm"}, "creep over four sheets"),
    ("rl-9.pdf", "a4", {"creep": "3mm", "gutter": "6mm", "signature": "2"}, "creep within each signature"),
    ("cairo-mixed.pdf", "tabloid", {"margin": "3mm", "gutter": "4mm", "scale": "shrink", "binding": "right",
                                    "duplex": "long", "creep": "2mm", "range": "1-7,1-7"},
     "every placement choice at once"),
    # The back correction: every back moved (and scaled) after its turn,
    # the fronts where they were.
    ("rl-9.pdf", "a4", {"back-offset": "4mm,-3mm", "margin": "10mm"}, "backs moved right and down"),
    ("rl-9.pdf", "a4", {"back-offset": "-3mm,4mm", "duplex": "long", "margin": "10mm"},
     "backs moved after the long-edge turn"),
    ("groff-6.pdf", "a4", {"back-scale": "0.98", "back-offset": "2mm,2mm", "margin": "5mm"},
     "backs scaled about the centre, then moved"),
    ("cairo-mixed.pdf", "a4", {"back-scale": "1.02", "scale": "none", "duplex": "long"},
     "clipped pages on scaled, turned backs"),
]


def check_option_case(args):
    """One booklet with page options. Returns (label, failures)."""
    name, sheet, options, note, runner, corpus, work_root, lib_too = args
    label = "%s [%s, %s]" % (name, sheet, ", ".join("%s %s" % kv for kv in sorted(options.items())))
    src = os.path.join(corpus, name)
    work = tempfile.mkdtemp(prefix=name[:-4] + "-options-", dir=work_root)
    out = os.path.join(work, "booklet.pdf")
    failures = []
    with case_work(work, failures):
        extra = sorted(options.items())
        ok, msg = runner.create(src, out, sheet, extra=extra, objects="auto")
        if not ok:
            failures.append("outcome: refused with %r, expected a booklet" % msg)
            return label, failures
        if lib_too:
            lib_out = os.path.join(work, "booklet-lib.pdf")
            ok2, msg2 = runner.create(src, lib_out, sheet, use_lib=True, extra=extra, objects="auto")
            if not ok2:
                failures.append("outcome: the library call refused with %r where the command succeeded" % msg2)
            elif open(lib_out, "rb").read() != open(out, "rb").read():
                failures.append("outcome: the library call wrote a different file than the command")
        pages = source_pages(src)
        layout = option_layout(len(pages), options)
        exp = Expectation(sheet, pages, [side[:2] for side in layout], options, [side[2:] for side in layout])
        failures += check_booklet(src, out, exp, work)
    return label, failures


# --- encrypted documents ----------------------------------------------------------

ENCRYPTED_REFUSAL = "encrypted PDFs are not supported: %s"
NEED_PW_SELF = "a password is needed to open %s: the password is missing or wrong"


def read_encrypted(corpus):
    rows = []
    path = os.path.join(corpus, "encrypted.tsv")
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, pages, password, outcome, desc = line.rstrip("\n").split("\t")
            rows.append(dict(name=name, pages=None if pages == "-" else int(pages),
                             password=None if password == "-" else password, outcome=outcome, desc=desc))
    return rows


def check_encrypted(args):
    """One password on one encrypted file. Returns (label, failures)."""
    row, runner, corpus, work_root = args
    label = "%s [password %s]" % (row["name"], "none" if row["password"] is None else repr(row["password"]))
    src = os.path.join(corpus, row["name"])
    work = tempfile.mkdtemp(prefix=row["name"][:-4] + "-pw-", dir=work_root)
    failures = []
    try:
        original = ENCRYPTED_REFUSAL.replace("%s", src)
        if runner.lib_path:
            ok, msg = runner.create(src, os.path.join(work, "original.pdf"), "a4", use_lib=True, content="decoded")
            if ok or msg != original:
                failures.append("outcome: saddlix_create_sized %s, expected the refusal %r"
                                % ("succeeded" if ok else "refused with %r" % msg, original))
            n, msg = runner.page_count(src, use_lib=True)
            if n is not None or msg != original:
                failures.append("outcome: saddlix_page_count gave %s %r, expected the refusal %r" % (n, msg, original))
        refused = row["outcome"] != "ok"
        want = row["outcome"].replace("%s", src) if refused else None
        # The objects as the command chooses them, and packed.
        for content, objects in (("kept", "auto"), ("decoded", "auto"), ("kept", "packed"), ("decoded", "packed")):
            tag = ("" if content == "kept" else " (decoded)") + ("" if objects == "auto" else " (%s)" % objects)
            out = os.path.join(work, "booklet-%s-%s.pdf" % (content, objects))
            extra = [] if row["password"] is None else [("password", row["password"])]
            ok, msg = runner.create(src, out, "a4", content=content, extra=extra, objects=objects)
            if refused:
                if ok or msg != want:
                    failures.append("outcome%s: %s, expected the refusal %r"
                                    % (tag, "succeeded" if ok else "refused with %r" % msg, want))
                elif os.path.exists(out):
                    failures.append("outcome%s: a refused call left a file at the output path" % tag)
                continue
            if not ok:
                failures.append("outcome%s: refused with %r, expected a booklet" % (tag, msg))
                continue
            if runner.cli and runner.lib_path:
                lib_out = out[:-4] + "-lib.pdf"
                ok2, msg2 = runner.create(src, lib_out, "a4", use_lib=True, content=content, extra=extra,
                                          options=True, objects=objects)
                if not ok2:
                    failures.append("outcome%s: the library call refused with %r where the command succeeded"
                                    % (tag, msg2))
                elif open(lib_out, "rb").read() != open(out, "rb").read():
                    failures.append("outcome%s: the library call wrote a different file than the command" % tag)
            # The reference is the document as qpdf decrypts it.
            ref = os.path.join(work, "decrypted.pdf")
            if not os.path.exists(ref):
                pw = [] if row["password"] is None else ["--password=" + row["password"]]
                r = run(["qpdf", "--decrypt"] + pw + [src, ref])
                if r.returncode not in (0, 3):
                    failures.append("corpus: qpdf cannot decrypt the file: %s" % r.stderr.decode(errors="replace"))
                    break
            pages = source_pages(ref)
            if len(pages) != row["pages"]:
                failures.append("corpus: poppler counts %d pages, the manifest %d" % (len(pages), row["pages"]))
            mwork = os.path.join(work, content + "-" + objects)
            os.makedirs(mwork, exist_ok=True)
            failures += ["%s%s" % (f, tag) for f in check_booklet(ref, out, Expectation("a4", pages), mwork)]
            if objects == "packed":
                twin = out[:-4] + "-plain.pdf"
                ok3, msg3 = runner.create(src, twin, "a4", content=content, extra=extra, objects="plain")
                if not ok3:
                    failures.append("outcome%s: the plain twin was refused with %r" % (tag, msg3))
                else:
                    failures += ["%s%s" % (f, tag) for f in check_packed(out, twin, mwork)]
    except Exception as e:
        failures.append("error: %s: %s" % (type(e).__name__, e))
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    return label, failures


def run_options(opts, runner):
    lib_too = opts.lib is not None and opts.cli is not None
    cases = [c + (runner, opts.corpus, opts.work, lib_too) for c in OPTION_CASES]
    failed = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=opts.jobs) as pool:
        for label, failures in pool.map(check_option_case, cases):
            failed += print_result(label, failures, "     ")
            sys.stdout.flush()
    print("%d of %d option cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


# --- the self-test ------------------------------------------------------------------

def self_test(opts, runner):
    """Every check must fail when its expectation is wrong."""
    corpus = opts.corpus
    work = tempfile.mkdtemp(prefix="selftest-", dir=opts.work)
    src = os.path.join(corpus, "rl-9.pdf")
    out = os.path.join(work, "booklet.pdf")
    out_letter = os.path.join(work, "booklet-letter.pdf")
    results = []

    def expect_caught(what, check, failures):
        caught = any(f.startswith(check + ":") for f in failures)
        results.append((what, caught, failures))

    ok, msg = runner.create(src, out, "auto")
    if not ok:
        print("self-test: cannot make the booklet of rl-9.pdf: %s" % msg)
        return 1
    ok, msg = runner.create(src, out_letter, "letter")
    if not ok:
        print("self-test: cannot make the Letter booklet of rl-9.pdf: %s" % msg)
        return 1
    pages = source_pages(src)

    def fresh(sheet="a4"):
        return Expectation(sheet, pages)

    # The true expectation passes: otherwise the cases below prove nothing.
    base = check_booklet(src, out, fresh(), work)
    results.append(("the true expectation passes", not base, base))

    exp = fresh()
    exp.sides = [(r, l) if i == 2 else (l, r) for i, (l, r) in enumerate(exp.sides)]
    f = check_booklet(src, out, exp, work, skip=("qpdf",))
    expect_caught("swapped halves on page 3 (visual)", "visual", f)
    expect_caught("swapped halves on page 3 (text)", "text", f)

    exp = fresh()
    exp.sides = exp.sides[:1] + [exp.sides[3], exp.sides[2], exp.sides[1]] + exp.sides[4:]
    f = check_booklet(src, out, exp, work, skip=("qpdf",))
    expect_caught("pages 2 and 4 in the wrong order (visual)", "visual", f)
    expect_caught("pages 2 and 4 in the wrong order (text)", "text", f)

    f = check_booklet(src, out, fresh("letter"), work, skip=("qpdf", "text"))
    expect_caught("Letter expected, A4 written (structure)", "structure", f)
    expect_caught("Letter expected, A4 written (visual)", "visual", f)
    f = check_booklet(src, out_letter, fresh("a4"), work, skip=("qpdf", "text", "visual"))
    expect_caught("A4 expected, Letter written (structure)", "structure", f)

    exp = fresh()
    exp.shift = (4.0, 0.0)
    expect_caught("placement 4 points off centre sideways", "visual",
                  check_booklet(src, out, exp, work, skip=("qpdf", "text")))
    exp = fresh()
    exp.shift = (0.0, -4.0)
    expect_caught("placement 4 points off centre upwards", "visual",
                  check_booklet(src, out, exp, work, skip=("qpdf", "text")))
    exp = fresh()
    exp.unscaled = True
    expect_caught("page placed unscaled", "visual", check_booklet(src, out, exp, work, skip=("qpdf", "text")))

    exp = fresh()
    exp.sides = [(0, r) if i == 1 else (l, r) for i, (l, r) in enumerate(exp.sides)]
    expect_caught("blank half expected where page 2 is", "visual",
                  check_booklet(src, out, exp, work, skip=("qpdf", "text")))

    exp = fresh()
    exp.sides = [(9, r) if i == 0 else (l, r) for i, (l, r) in enumerate(exp.sides)]
    expect_caught("page 9 expected on the blank left half of page 1", "visual",
                  check_booklet(src, out, exp, work, skip=("qpdf", "text")))

    exp = Expectation("a4", pages[:-1])  # 8 pages: 4 sides instead of 6
    expect_caught("a wrong page count", "structure", check_booklet(src, out, exp, work, skip=("qpdf", "text", "visual")))

    # The printed look: the booklet of a document with annotations matches
    # the source as it prints, not as it shows (where a comment without the
    # print flag is drawn), and a booklet that lost the printable ones fails.
    annotated = os.path.join(corpus, "v-annotations.pdf")
    a_out = os.path.join(work, "annotated.pdf")
    ok, msg = runner.create(annotated, a_out, "auto")
    if ok:
        a_pages = source_pages(annotated)
        f = check_booklet(annotated, a_out, Expectation("a4", a_pages), work, skip=("qpdf", "text"))
        results.append(("the printed look of v-annotations.pdf passes", not f, f))
        expect_caught("the screen look expected for a printed booklet", "visual",
                      check_booklet(annotated, a_out, Expectation("a4", a_pages), work, skip=("qpdf", "text"),
                                    screen=True))
        stripped = os.path.join(work, "stripped.pdf")
        with open(annotated, "rb") as fh:
            data = fh.read()
        with open(stripped, "wb") as fh:
            fh.write(data.replace(b"/Annots", b"/Annotz"))  # same length: the offsets stay right
        s_out = os.path.join(work, "stripped-booklet.pdf")
        ok, msg = runner.create(stripped, s_out, "auto")
        if ok:
            expect_caught("a booklet without the printable annotations", "visual",
                          check_booklet(annotated, s_out, Expectation("a4", a_pages), work, skip=("qpdf", "text")))
        else:
            results.append(("a booklet without the printable annotations", False, [msg]))
        # And one that lost the document's layer settings shows the layer
        # that the source keeps hidden.
        no_layers = os.path.join(work, "no-layers.pdf")
        with open(no_layers, "wb") as fh:
            fh.write(data.replace(b"/OCProperties", b"/OCPropertiez"))
        l_out = os.path.join(work, "no-layers-booklet.pdf")
        ok, msg = runner.create(no_layers, l_out, "auto")
        if ok:
            expect_caught("a booklet that shows the hidden layer", "visual",
                          check_booklet(annotated, l_out, Expectation("a4", a_pages), work, skip=("qpdf", "text")))
        else:
            results.append(("a booklet that shows the hidden layer", False, [msg]))
    else:
        results.append(("the booklet of v-annotations.pdf", False, [msg]))

    # A booklet made with page options, checked against the plan without
    # one of them.
    cover_out = os.path.join(work, "booklet-cover.pdf")
    ok, msg = runner.create(src, cover_out, "a4", extra=[("cover", "on"), ("signature", "2")])
    if not ok:
        print("self-test: cannot make the cover booklet of rl-9.pdf: %s" % msg)
        return 1
    exp = Expectation("a4", pages, option_plan(len(pages), {"signature": "2"}))
    f = check_booklet(src, cover_out, exp, work, skip=("qpdf",))
    expect_caught("a cover booklet expected without its cover (visual)", "visual", f)
    expect_caught("a cover booklet expected without its cover (text)", "text", f)
    exp = Expectation("a4", pages, option_plan(len(pages), {"signature": "2", "cover": "on", "sides": "front"}))
    expect_caught("fronts only expected of a booklet with both sides", "structure",
                  check_booklet(src, cover_out, exp, work, skip=("qpdf", "text", "visual")))

    # A booklet made with placement options, checked against expectations
    # that leave one of them out.
    geo = {"margin": "36", "gutter": "20", "scale": "0.5", "binding": "right", "duplex": "long", "creep": "12"}
    geo_out = os.path.join(work, "booklet-geometry.pdf")
    ok, msg = runner.create(src, geo_out, "a4", extra=sorted(geo.items()))
    if not ok:
        print("self-test: cannot make the placement booklet of rl-9.pdf: %s" % msg)
        return 1
    f = check_booklet(src, geo_out, Expectation("a4", pages, options=geo), work, skip=("qpdf",))
    results.append(("the true expectation of the placement booklet passes", not f, f))
    for left_out in sorted(geo):
        options = {k: v for k, v in geo.items() if k != left_out}
        f = check_booklet(src, geo_out, Expectation("a4", pages, options=options), work, skip=("qpdf",))
        expect_caught("a placement booklet expected without its %s (visual)" % left_out, "visual", f)
        if left_out in ("binding", "duplex"):
            expect_caught("a placement booklet expected without its %s (text)" % left_out, "text", f)

    # Backs moved and scaled: expected without either correction, or with
    # the fronts corrected too.
    corr = {"back-offset": "4mm,-3mm", "back-scale": "0.98", "margin": "10mm"}
    corr_out = os.path.join(work, "booklet-backs.pdf")
    ok, msg = runner.create(src, corr_out, "a4", extra=sorted(corr.items()))
    if not ok:
        print("self-test: cannot make the corrected booklet of rl-9.pdf: %s" % msg)
        return 1
    f = check_booklet(src, corr_out, Expectation("a4", pages, options=corr), work, skip=("qpdf", "text"))
    results.append(("the true expectation of the corrected booklet passes", not f, f))
    for left_out in ("back-offset", "back-scale"):
        options = {k: v for k, v in corr.items() if k != left_out}
        expect_caught("backs expected without their %s" % left_out, "visual",
                      check_booklet(src, corr_out, Expectation("a4", pages, options=options), work,
                                    skip=("qpdf", "text")))
    exp = Expectation("a4", pages, options=corr)
    exp.correct_fronts = True
    expect_caught("fronts expected to move with the backs", "visual",
                  check_booklet(src, corr_out, exp, work, skip=("qpdf", "text")))

    # Pages larger than their half: the clip is what keeps the other half
    # clean, so the same booklet with its clips taken out must fail.
    big = os.path.join(corpus, "cairo-mixed.pdf")
    big_out = os.path.join(work, "booklet-none.pdf")
    ok, msg = runner.create(big, big_out, "a4", extra=[("scale", "none")])
    if not ok:
        print("self-test: cannot make the actual-size booklet of cairo-mixed.pdf: %s" % msg)
        return 1
    big_pages = source_pages(big)
    f = check_booklet(big, big_out, Expectation("a4", big_pages, options={"scale": "none"}), work)
    results.append(("the true expectation of the actual-size booklet passes", not f, f))
    data = open(big_out, "rb").read()
    unclipped_data = re.sub(rb"q [-0-9. ]+ re W n ", lambda m: b"q " + b" " * (len(m.group(0)) - 2), data)
    unclipped = os.path.join(work, "booklet-unclipped.pdf")
    with open(unclipped, "wb") as fh:
        fh.write(unclipped_data)
    f = check_booklet(big, unclipped, Expectation("a4", big_pages, options={"scale": "none"}), work,
                      skip=("qpdf", "text"))
    expect_caught("pages drawn over their half without a clip", "visual", f if unclipped_data != data else [])

    # A packed booklet against the wrong twin (another sheet), and against
    # its twin with one word of one object changed.
    packed = os.path.join(work, "booklet-packed.pdf")
    twin = os.path.join(work, "booklet-plain.pdf")
    ok, msg = runner.create(src, packed, "a4", objects="packed")
    ok2, msg2 = runner.create(src, twin, "a4", objects="plain")
    if not ok or not ok2:
        print("self-test: cannot make the packed and plain booklets of rl-9.pdf: %s" % (msg or msg2))
        return 1
    f = check_packed(packed, twin, os.path.join(work, "packed"))
    results.append(("a packed booklet passes against its plain twin", not f, f))
    letter_plain = os.path.join(work, "booklet-letter-plain.pdf")
    ok, msg = runner.create(src, letter_plain, "letter", objects="plain")
    if not ok:
        print("self-test: cannot make the plain Letter booklet of rl-9.pdf: %s" % msg)
        return 1
    f = check_packed(packed, letter_plain, os.path.join(work, "packed"))
    expect_caught("a packed booklet against another sheet's (objects)", "packed", f)
    for tool in ("pdftoppm", "mutool", "gs"):
        if shutil.which(tool):
            expect_caught("a packed booklet against another sheet's (%s)" % tool, tool, f)
    if PDFJS and os.path.exists(PDFJS) and shutil.which("node"):
        expect_caught("a packed booklet against another sheet's (pdf.js)", "pdf.js", f)
    data = open(twin, "rb").read()
    changed = os.path.join(work, "booklet-plain-changed.pdf")
    with open(changed, "wb") as fh:
        fh.write(data.replace(b"/Type /Catalog", b"/Type /Katalog", 1))
    expect_caught("one object changed by packing", "packed", check_packed(packed, changed, work))

    damaged = os.path.join(work, "damaged.pdf")
    data = open(out, "rb").read()
    x = data.rindex(b"startxref")
    with open(damaged, "wb") as fh:
        fh.write(data[:x] + b"startxref\n%d\n%%%%EOF\n" % (int(data[x + 9:].split()[0]) + 5))
    expect_caught("damaged cross-reference offset", "qpdf", check_qpdf(damaged))

    # Outcome: a good file expected to be refused, an encrypted one expected
    # to succeed, and a refusal with the wrong text.
    rows = {r["name"]: r for r in read_manifest(corpus)}
    for what, row in (("a refusal expected for a good file", dict(rows["rl-9.pdf"], outcome="encrypted PDFs are not supported: %s")),
                      ("a refusal expected with another text", dict(rows["not-a-pdf.pdf"], outcome="not a PDF: %s"))):
        _, f = check_case((row, "auto", runner, corpus, work, False))
        expect_caught(what, "outcome", f)

    # Encrypted files: a wrong password expected to open, the right one
    # expected to be refused, and a booklet judged against another document.
    enc = {(r["name"], r["password"]): r for r in read_encrypted(corpus)}
    user = enc[("e-r6-user.pdf", "user")]
    for what, row in (("a booklet expected with a wrong password", dict(enc[("e-r6-user.pdf", "use")], outcome="ok", pages=4)),
                      ("a refusal expected with the right password", dict(user, outcome=NEED_PW_SELF)),
                      ("a wrong page count of an encrypted file", dict(user, pages=5))):
        _, f = check_encrypted((row, runner, corpus, work))
        expect_caught(what, "outcome" if "page count" not in what else "corpus", f)

    # Files cut short: a booklet expected where the lost fonts refuse it, a
    # wrong count of lost objects, a refusal expected with recover.
    cut = {(r["src"], r["percent"]): r for r in read_cut_short(corpus)}
    lost = cut[("chromium-5.pdf", 60)]
    who = "command" if runner.cli else "library"
    for what, row, check in (("a cut file expected to make a booklet", dict(lost, plain="ok"), "plain " + who),
                             ("a wrong count of lost objects", dict(lost, missing=2), "recover " + who),
                             ("a refusal expected with recover", dict(lost, recover=lost["plain"]), "recover " + who)):
        _, f = check_cut_short((row, runner, corpus, work))
        expect_caught(what, check, f)

    bad = 0
    for what, caught, failures in results:
        print("%s  %s" % ("ok  " if caught else "MISS", what))
        if not caught:
            bad += 1
            for f in failures:
                print("      " + f)
    print("%d of %d wrong expectations caught" % (len(results) - bad, len(results)))
    if not bad:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


@contextlib.contextmanager
def case_work(work, failures):
    """The body of one case: an exception in it (a reader failing on the
    booklet) is one more failure, and the scratch directory work is removed
    when the case passed and kept for a look when it failed."""
    try:
        yield
    except Exception as e:
        failures.append("error: %s: %s" % (type(e).__name__, e))
        if os.environ.get("E2E_TRACE"):
            import traceback
            traceback.print_exc()
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)


def print_result(label, failures, indent="    "):
    """Prints a case's verdict, and its failures under it; 1 when it failed."""
    if failures:
        print("FAIL %s" % label)
        for f in failures:
            print(indent + f)
        return 1
    print("ok   %s" % label)
    return 0


def run_checks(check, jobs, workers):
    """Runs check on every job on workers threads, prints each verdict as
    print_result does and a count of the failed; the exit status, 1 when
    any case failed."""
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for label, failures in pool.map(check, jobs):
            failed += print_result(label, failures)
    print("%d of %d cases failed" % (failed, len(jobs)))
    return 1 if failed else 0


def checker_main(doc, run_cases, self_test):
    """The command line of a feature's checker (check_folds, check_print):
    the corpus, the command and/or the library, a scratch directory, the
    jobs, --self-test and the files to check; runs run_cases(opts, runner)
    or self_test(opts, runner)."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("--corpus", required=True, help="directory with the PDF files")
    ap.add_argument("--cli", help="the saddlix command")
    ap.add_argument("--lib", help="the shared library")
    ap.add_argument("--work", required=True, help="scratch directory (failed cases are kept there)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--self-test", action="store_true", help="prove that wrong expectations fail")
    ap.add_argument("only", nargs="*", help="check only these corpus files")
    opts = ap.parse_args()
    if not opts.cli and not opts.lib:
        ap.error("give --cli or --lib")
    opts.corpus = os.path.abspath(opts.corpus)
    os.makedirs(opts.work, exist_ok=True)
    runner = Runner(opts.cli, opts.lib)
    return self_test(opts, runner) if opts.self_test else run_cases(opts, runner)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corpus", required=True, help="directory with manifest.tsv and the PDF files")
    ap.add_argument("--cli", help="the saddlix command")
    ap.add_argument("--lib", help="the shared library (used when there is no command, and compared with it)")
    ap.add_argument("--work", required=True, help="scratch directory (failed cases are kept there)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--known-faults", help="list of cases that fail because of a known library fault")
    ap.add_argument("--pdfjs", help="pdf.js (pdfjs-dist's legacy/build/pdf.mjs) to read packed booklets with")
    ap.add_argument("--self-test", action="store_true", help="prove that wrong expectations fail")
    ap.add_argument("--options", action="store_true", help="check booklets made with the page options")
    ap.add_argument("only", nargs="*", help="check only these corpus files")
    opts = ap.parse_args()
    global PDFJS
    PDFJS = opts.pdfjs
    if not opts.cli and not opts.lib:
        ap.error("give --cli or --lib")
    for tool in ("qpdf", "pdfinfo", "pdftoppm", "pdftotext", "pdftocairo"):
        if not shutil.which(tool):
            print("%s is not installed (scripts/deps installs it)" % tool)
            return 1
    opts.corpus = os.path.abspath(opts.corpus)
    os.makedirs(opts.work, exist_ok=True)
    runner = Runner(opts.cli, opts.lib)
    if opts.self_test:
        return self_test(opts, runner)
    return run_options(opts, runner) if opts.options else run_corpus(opts, runner)


if __name__ == "__main__":
    sys.exit(main())
