#!/usr/bin/python3
"""End-to-end check of booklets folded more than once and of several booklet
sheets cut from one press sheet (the layout, up and stack options), judged
by readers that are not ours.

Each booklet is checked with qpdf --check and pdfinfo (page count, every
page's box the press sheet, upright or lying as its cells stand), and every
cell of every side is rendered with pdftoppm and compared with the source
page that this checker's own folding puts there: the sheet folded as paper
folds (the half that moves is mirrored and laid under, its layers
reversed), the leaves read off the folded stack, the sheets nested into
gatherings, the booklet sheets cut from press sheets in rows. A page that
the folding turns upside down must show turned by 180 degrees in its cell;
a back that the printer turns (it flips an upright sheet on its short edge,
a lying one on its long edge) is turned back before it is judged; a blank
cell must be white. Every case runs in both content modes, through the
command and (given --lib) through the library.
"""

import math
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_booklets as cb  # noqa: E402

# The layouts: grid and fold sequence ("L": left half under the right,
# "T": top half under the bottom), as a bookbinder describes them.
LAYOUTS = {"saddle": (2, 1, "L"), "quarto": (2, 2, "TL"), "octavo": (4, 2, "LTL")}
# Cells are a quarter or an eighth of the sheet: rendered finer than halves
# are, so that glyphs keep the pixels they are judged by.
DPI = 72
PAPER = {"a4": (595.28, 841.89), "letter": (612.0, 792.0), "a3": (841.89, 1190.55)}


def px(v):
    return cb.px(v, DPI)


def fold(layout, mirror):
    """Where each page of one folded sheet lies: a list, page j at index j,
    of (back, col, row from the top, turned)."""
    cols, rows, folds = LAYOUTS[layout]
    # A packet is a list of layers from the top; a layer a grid of
    # [cell, front up, head up].
    packet = [[[[c + cols * r, True, True] for c in range(cols)] for r in range(rows)]]
    for f in folds:
        stays, moves = [], []
        for layer in packet:
            if f == "L":
                half = len(layer[0]) // 2
                stays.append([row[half:] for row in layer])
                moves.append([[[p[0], not p[1], p[2]] for p in reversed(row[:half])] for row in layer])
            else:
                half = len(layer) // 2
                stays.append(layer[half:])
                moves.append([[[p[0], not p[1], not p[2]] for p in row] for row in reversed(layer[:half])])
        packet = stays + moves[::-1]
    faces = []
    for layer in packet:
        cell, front_up, head_up = layer[0][0]
        c, r = cell % cols, cell // cols
        if mirror:
            c = cols - 1 - c
        front, back = (False, c, r, not head_up), (True, cols - 1 - c, r, not head_up)
        faces += [front, back] if front_up else [back, front]
    return faces


def booklet(n, o):
    """The sides of the booklet of n pages under the options o (a dict):
    a list of (back, [page or 0 for every cell, rows from the top], [turned])
    with the grid (cols, rows)."""
    layout = o.get("layout", "saddle")
    cols, lrows, _ = LAYOUTS[layout]
    leaves = cols * lrows
    per_sheet = 2 * leaves
    sel = cb.selection(n, o.get("range"))
    sig = int(o.get("signature", "0")) or (0 if layout == "saddle" else 1)
    per = len(sel)
    if sig and sig < (len(sel) + per_sheet - 1) // per_sheet:
        per = sig * per_sheet
    cover = o.get("cover", "off") == "on"
    sheets = []  # every booklet sheet: its pages, by page of the folded sheet
    for at in range(0, len(sel), per):
        run = sel[at:at + per]
        last = run[-1]
        if cover:
            run = run[:-1]
        while (len(run) + (1 if cover else 0)) % per_sheet:
            run.append(0)
        if cover:
            run.append(last)
        count = len(run) // per_sheet
        order = []  # the nested packet: (sheet, leaf) from the top
        for k in reversed(range(count)):
            order = [(k, i) for i in range(leaves // 2)] + order + [(k, i) for i in range(leaves // 2, leaves)]
        mine = [[0] * per_sheet for _ in range(count)]
        for t, (k, i) in enumerate(order):
            mine[k][2 * i], mine[k][2 * i + 1] = run[2 * t], run[2 * t + 1]
        sheets += mine
    up = int(o.get("up", "1"))
    repeat = o.get("stack", "nest") == "repeat"
    press = len(sheets) if repeat else (len(sheets) + up - 1) // up
    faces = fold(layout, o.get("binding", "left") == "right")
    rows = lrows * up
    sides = []
    for p in range(press):
        for back in (False, True):
            pages, turned = [0] * (cols * rows), [False] * (cols * rows)
            for band in range(up):
                g = p if repeat else band * press + p
                if g >= len(sheets):
                    continue
                for j, (fb, c, r, t) in enumerate(faces):
                    if fb == back:
                        at = c + cols * (band * lrows + r)
                        pages[at], turned[at] = sheets[g][j], t
            sides.append((back, pages, turned))
    a, _, b = o.get("sheets", "1-%d" % press).partition("-")
    which = o.get("sides", "both")
    keep = [(p, back) for p in range(int(a) - 1, int(b or a)) for back in (False, True)
            if which == "both" or (which == "back") == back]
    return [sides[2 * p + back] for p, back in keep], (cols, rows)


def press_sheet(sheet, grid):
    """The press sheet as written: the paper turned so that its cells come
    closest to an upright page of 1 : the square root of 2."""
    a, b = PAPER[sheet]
    cols, rows = grid

    def distance(w, h):
        r = (w / cols) / (h / rows) / math.sqrt(0.5)
        return r if r >= 1 else 1 / r
    return (b, a) if distance(b, a) <= distance(a, b) else (a, b)


def check_cells(out_pdf, src_pdf, o, sheet, work):
    failures = cb.check_qpdf(out_pdf)
    pages = cb.source_pages(src_pdf)
    sides, grid = booklet(len(pages), o)
    W, H = press_sheet(sheet, grid)
    count, info = cb.page_info(out_pdf)
    if count != len(sides):
        return failures + ["structure: %s pages, expected %d" % (count, len(sides))]
    for i, p in enumerate(info, 1):
        if not cb.close(p.get("MediaBox", []), [0.0, 0.0, W, H]):
            return failures + ["structure: page %d /MediaBox %s, expected %s" % (i, p.get("MediaBox"), [0, 0, W, H])]
    cols, rows = grid
    cw, ch = W / cols, H / rows
    long_edge = o.get("duplex", "short") == "long"
    out_imgs = cb.render(out_pdf, os.path.join(work, "out"), dpi=DPI)
    src_cache = {}
    for side_no, (back, cell_pages, cell_turned) in enumerate(sides, 1):
        if side_no not in out_imgs:
            failures.append("visual: booklet page %d was not rendered" % side_no)
            continue
        img = out_imgs[side_no]
        if back and (long_edge == (W >= H)):
            img = img.turned()
        for i, page_no in enumerate(cell_pages):
            c, r = i % cols, i // cols
            name = "page %d cell %d (column %d, row %d)" % (side_no, i + 1, c + 1, r + 1)
            x0, y0 = c * cw, r * ch
            if page_no == 0:
                inner = img.crop(int(math.ceil(px(x0))) + cb.EDGE_PX, int(math.ceil(px(y0))) + cb.EDGE_PX,
                                 int(px(x0 + cw)) - cb.EDGE_PX, int(px(y0 + ch)) - cb.EDGE_PX)
                d = min(inner.px) if inner.px else 255
                if d < cb.WHITE_MIN:
                    failures.append("visual: %s should be blank, darkest pixel %d" % (name, d))
                continue
            w, h = pages[page_no - 1].shown
            s = min(cw / w, ch / h)
            x, y = x0 + (cw - w * s) / 2, y0 + (ch - h * s) / 2
            size = (max(1, int(round(px(w * s)))), max(1, int(round(px(h * s)))))
            key = (page_no, size)
            if key not in src_cache:
                # pdftoppm scales before it turns the page by its /Rotate.
                turn = pages[page_no - 1].rotate in (90, 270)
                src_cache[key] = cb.render(src_pdf, os.path.join(work, "src-%d" % page_no), page_no, page_no,
                                           size=size[::-1] if turn else size)[page_no]
            ox, oy = int(round(px(x))), int(round(px(y)))
            src = src_cache[key]
            if cell_turned[i]:
                # A turned page meets the pixel grid at its far corner.
                src = src.turned()
                ox, oy = int(round(px(x + w * s))) - src.w, int(round(px(y + h * s))) - src.h
            mean, share = cb.compare_region(img, src, ox, oy)
            if os.environ.get("E2E_STATS"):
                print("stats %s: mean %.2f share %.4f" % (name, mean, share), file=sys.stderr)
            if mean > cb.MEAN_TOL or share > cb.OUTLIER_SHARE:
                failures.append("visual: %s does not show source page %d%s: mean block difference %.1f, "
                                "%.1f%% of blocks off by more than %d"
                                % (name, page_no, " turned" if cell_turned[i] else "", mean, share * 100,
                                   cb.OUTLIER_TOL))
        if len(failures) > 8:
            failures.append("visual: further pages not reported")
            break
    return failures


# (corpus file, sheet, options)
CASES = [
    ("cairo-16.pdf", "a4", {"layout": "quarto"}),
    ("cairo-16.pdf", "a3", {"layout": "octavo"}),
    ("cairo-16.pdf", "a4", {"layout": "quarto", "signature": "2", "duplex": "long"}),
    ("cairo-16.pdf", "letter", {"layout": "quarto", "binding": "right", "range": "1-9,blank,10-z", "cover": "on"}),
    ("cairo-16.pdf", "letter", {"layout": "octavo", "duplex": "long", "sides": "back"}),
    ("cairo-16.pdf", "a4", {"up": "2"}),
    ("cairo-16.pdf", "letter", {"up": "3", "duplex": "long"}),
    ("cairo-16.pdf", "a4", {"up": "2", "stack": "repeat"}),
    ("cairo-16.pdf", "a3", {"layout": "quarto", "up": "2", "range": "1-z,1-z", "sheets": "2"}),
    ("v-rotate-pages.pdf", "a4", {"layout": "quarto"}),
    ("v-rotate-pages.pdf", "a4", {"up": "2", "layout": "saddle"}),
    ("gs-17.pdf", "a3", {"layout": "octavo", "signature": "2"}),
    ("cairo-mixed.pdf", "letter", {"layout": "quarto"}),
]


def check_case(args):
    name, sheet, o, runner, corpus, work_root, lib_too = args
    label = "%s [%s]" % (name, " ".join("%s %s" % kv for kv in sorted(o.items())))
    src = os.path.join(corpus, name)
    work = tempfile.mkdtemp(prefix=name[:-4] + "-", dir=work_root)
    failures = []
    with cb.case_work(work, failures):
        runs = [("kept", False), ("decoded", False)] + ([("decoded", True), ("kept", True)] if lib_too else [])
        for content, use_lib in runs:
            tag = " (%s, %s)" % (content, "library" if use_lib else "command")
            out = os.path.join(work, "booklet-%s-%d.pdf" % (content, use_lib))
            ok, msg = runner.create(src, out, sheet, use_lib=use_lib, content=content, extra=sorted(o.items()))
            if not ok:
                failures.append("outcome%s: refused with %r, expected a booklet" % (tag, msg))
                continue
            failures += [f + tag for f in check_cells(out, src, o, sheet, work)]
    return label, failures


def self_test(opts, runner):
    """Wrong expectations must fail: a quarto judged with its top row
    upright, an up 2 booklet judged as if its backs were not turned for
    the short edge of its upright press sheet, and one judged as if its
    rows did not nest."""
    src = os.path.join(opts.corpus, "cairo-16.pdf")
    bad = 0
    for made, judged in (({"layout": "quarto"}, None), ({"up": "2"}, {"up": "2", "duplex": "long"}),
                         ({"up": "2", "stack": "repeat", "range": "1-8"}, {"up": "2", "range": "1-8,1-8"})):
        work = tempfile.mkdtemp(prefix="self-test-", dir=opts.work)
        out = os.path.join(work, "booklet.pdf")
        ok, msg = runner.create(src, out, "a4", extra=sorted(made.items()))
        if not ok:
            print("self-test: cannot make the booklet: %s" % msg)
            return 1
        global fold
        real_fold = fold
        if judged is None:
            # The folding without its turns.
            fold = lambda layout, mirror: [(b, c, r, False) for b, c, r, _ in real_fold(layout, mirror)]  # noqa: E731
        try:
            f = check_cells(out, src, judged or made, "a4", work)
        finally:
            fold = real_fold
        caught = any(x.startswith("visual:") for x in f)
        print("%s %s judged as %s" % ("caught" if caught else "MISSED", made, judged or "unturned"))
        bad += 0 if caught else 1
        if caught:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


def run_cases(opts, runner):
    lib_too = bool(opts.cli and opts.lib)
    jobs = [(name, sheet, o, runner, opts.corpus, opts.work, lib_too) for name, sheet, o in CASES
            if not opts.only or name in opts.only]
    return cb.run_checks(check_case, jobs, opts.jobs)


def main():
    return cb.checker_main(__doc__, run_cases, self_test)

if __name__ == "__main__":
    sys.exit(main())
