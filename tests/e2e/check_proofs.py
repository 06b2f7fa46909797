#!/usr/bin/python3
"""End-to-end checks of what is printed before the real run, judged by
readers that are not ours (qpdf --check, pdftoppm, pdftotext).

test-sheet  for a table of papers, duplex edges and back corrections, the
            command's duplex test sheet: qpdf finds no fault; it has two
            pages of the paper; pdftoppm's rendering shows every crosshair
            of the front where the sheet's geometry puts it, and every
            crosshair of the back, carried through the paper (turned over
            about the vertical axis for the short edge, the horizontal one
            for the long), at the same place of the paper, moved and scaled
            exactly as the back correction asks and no more; pdftotext
            finds FRONT and BACK, the arrow's "head" at the head of both
            sides as the paper lies, and on the front the back-offset to
            give for the duplex edge.

plan        for every booklet of the options cases of check_booklets.py
            (OPTION_CASES), the command's --plan=json and --plan against
            the booklet the command writes with the same options: the JSON
            is valid under doc/plan.schema.json; it has the booklet's page
            count and sheet; on every output page, the rectangle of every
            form the booklet draws (read with pikepdf: the placing content's
            matrices applied to each form's /BBox and /Matrix) is the box of
            one of the plan's page cells, one for one; the pages of the
            cells are those of check_booklets' own model of the options,
            and their boxes, rotations and clips those of its geometry
            (which e2e_options proves against the rendered booklet); and
            the text form says the same as the JSON, row for row.
            Layouts, up and the print shop's boxes and marks
            (EXTRA_PLAN_CASES) are checked against the booklet alone.

dummy       for the same cases, the command's --dummy against its plan: a
            sound PDF with the plan's pages, and in the rectangle of every
            cell the words pdftotext reads there are the placeholder's (the
            page number or "blank", "front," or "back,", the sheet).

Each mode also judges a few sheets, plans or dummies against the wrong
options and fails unless every one of those is caught.

The crosshairs are found in the rendering (at DPI pixels per inch) as the
darkest row and column of a window around the place where the geometry
expects them, refined to the centroid of the line's pixels; positions must
agree within TOL_PX pixels.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

DPI = 144
TOL_PX = 1.0
MM = 72 / 25.4
UNITS = {"pt": 1.0, "mm": MM, "cm": 10 * MM, "in": 72.0}
SHEETS = {None: (841.89, 595.28), "a4": (841.89, 595.28), "letter": (792.0, 612.0), "a6": (419.53, 297.64),
          "a3": (1190.55, 841.89)}


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def points(text):
    m = re.match(r"^\s*([-+]?)([0-9]*\.?[0-9]*)\s*(pt|mm|cm|in)?\s*$", text)
    v = float(m.group(2)) * UNITS[m.group(3) or "pt"]
    return -v if m.group(1) == "-" else v


class Gray:
    def __init__(self, path):
        data = open(path, "rb").read()
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        self.w, self.h = int(fields[1]), int(fields[2])
        self.px = data[pos + 1:pos + 1 + self.w * self.h]

    def dark(self, x, y):
        return 255 - self.px[y * self.w + x]


def render(pdf, prefix):
    r = run(["pdftoppm", "-gray", "-r", str(DPI), pdf, prefix])
    if r.returncode != 0:
        raise RuntimeError("pdftoppm: " + r.stderr.decode(errors="replace"))
    pages = sorted(f for f in os.listdir(os.path.dirname(prefix)) if f.startswith(os.path.basename(prefix) + "-"))
    return [Gray(os.path.join(os.path.dirname(prefix), f)) for f in pages]


def find_cross(img, x, y, reach):
    """The crosshair's centre (pixels, continuous coordinates) near (x, y):
    the darkest column and row of the window, then the centroid of the
    darkness across each arm where it carries no ruler ticks (between 10.5
    and 11.7 mm from the centre), which would pull a plain centroid toward
    the side they stand on."""
    x0, x1 = max(0, int(x - reach)), min(img.w, int(x + reach))
    y0, y1 = max(0, int(y - reach)), min(img.h, int(y + reach))
    cx = max(range(x0, x1), key=lambda i: sum(img.dark(i, j) for j in range(y0, y1)))
    cy = max(range(y0, y1), key=lambda j: sum(img.dark(i, j) for i in range(x0, x1)))
    s = DPI / 72.0
    bare = [k for k in range(int(10.5 * MM * s), int(11.7 * MM * s))]

    def centroid(profile, base):
        weight = sum(profile)
        return base + sum((i + 0.5) * v for i, v in enumerate(profile)) / weight

    rows = [sum(img.dark(cx + d * k, j) for k in bare for d in (-1, 1)
                if 0 <= cx + d * k < img.w) for j in range(cy - 3, cy + 4)]
    cols = [sum(img.dark(i, cy + d * k) for k in bare for d in (-1, 1)
                if 0 <= cy + d * k < img.h) for i in range(cx - 3, cx + 4)]
    return centroid(cols, cx - 3), centroid(rows, cy - 3)


def crosses(w, h):
    """The test sheet's crosses in front coordinates (points, y up)."""
    m = min(25 * MM, min(w, h) / 4)
    return [(w / 2, h / 2), (m, m), (w - m, m), (w - m, h - m), (m, h - m)]


def behind(case, w, h, x, y):
    """Where the back's mark for the front point (x, y) lies on the paper,
    in front coordinates: drawn at (w - x, y) in the back's frame, turned
    for the long edge, corrected (scale f about the centre, then moved),
    and carried through the paper."""
    f = float(case.get("back-scale", "1"))
    bx, _, by = case.get("back-offset", "0,0").partition(",")
    ox, oy = points(bx), points(by)
    long_edge = case.get("duplex") == "long"
    u, v = w - x, y
    if long_edge:
        u, v = w - u, h - v
    u, v = f * u + (1 - f) * w / 2 + ox, f * v + (1 - f) * h / 2 + oy
    return (u, h - v) if long_edge else (w - u, v)


def words(pdf, out_html):
    r = run(["pdftotext", "-bbox", pdf, out_html])
    if r.returncode != 0:
        raise RuntimeError("pdftotext: " + r.stderr.decode(errors="replace"))
    pages = []
    for chunk in open(out_html, encoding="utf-8").read().split("<page ")[1:]:
        pages.append([(float(m.group(2)), m.group(3)) for m in re.finditer(
            r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="[-\d.]+">(.*?)</word>', chunk)])
    return pages


# (sheet, options): the command's choices; sheet None is the default.
TEST_SHEET_CASES = [
    (None, {}),
    ("a4", {"duplex": "long"}),
    ("letter", {"back-offset": "2mm,-1.5mm"}),
    ("letter", {"back-offset": "2mm,-1.5mm", "duplex": "long"}),
    ("a6", {"back-scale": "0.99", "back-offset": "-1mm,3mm"}),
    ("a3", {"back-scale": "1.015", "duplex": "long"}),
]


# Sheets made with the first options and judged with the second: every one
# must fail (the checks see a correction of a third of a millimetre, the
# wrong duplex edge, a scale of 0.995).
WRONG_EXPECTATIONS = [
    ("letter", {"back-offset": "2mm,-1.5mm"}, {}),
    ("a4", {"back-offset": "0.3mm,0"}, {}),
    ("a4", {"back-offset": "0,-0.3mm"}, {}),
    ("a4", {"duplex": "long"}, {}),
    ("a4", {"back-scale": "0.995"}, {}),
    ("a4", {"back-offset": "1mm,1mm", "duplex": "long"}, {"back-offset": "1mm,1mm"}),
]


def check_test_sheet(cli, work, sheet, made, case=None):
    """The checks of the sheet made with the options made, judged against
    the options case (by default the same)."""
    case = made if case is None else case
    failures = []
    out = os.path.join(work, "sheet.pdf")
    cmd = [cli, "-q", "--test-sheet"] + (["--sheet", sheet] if sheet else [])
    for k, v in sorted(made.items()):
        cmd += ["--" + k, v]
    r = run(cmd + [out])
    if r.returncode != 0:
        return ["outcome: %s" % r.stderr.decode(errors="replace").strip()]
    r = run(["qpdf", "--check", out])
    if r.returncode != 0 or b"No syntax or stream encoding errors" not in r.stdout:
        failures.append("qpdf: " + (r.stdout + r.stderr).decode(errors="replace").strip().splitlines()[-1])
    w, h = SHEETS[sheet]
    imgs = render(out, os.path.join(work, "page"))
    if len(imgs) != 2:
        return failures + ["structure: %d pages, expected 2" % len(imgs)]
    s = DPI / 72.0
    for img in imgs:
        if abs(img.w - w * s) > 1.5 or abs(img.h - h * s) > 1.5:
            failures.append("structure: a page of %d x %d pixels, expected %.0f x %.0f" % (img.w, img.h, w * s, h * s))
    front, back = imgs
    reach = 15 * MM * s
    for i, (x, y) in enumerate(crosses(w, h)):
        fx, fy = find_cross(front, x * s, (h - y) * s, reach)
        if abs(fx - x * s) > TOL_PX or abs(fy - (h - y) * s) > TOL_PX:
            failures.append("visual: front cross %d at (%.1f, %.1f) px, expected (%.1f, %.1f)"
                            % (i, fx, fy, x * s, (h - y) * s))
        # The back's cross as the back page shows it, then carried through
        # the paper to the front's coordinates.
        px_, py_ = behind(case, w, h, x, y)
        long_edge = case.get("duplex") == "long"
        on_back = (px_, h - py_) if long_edge else (w - px_, py_)
        bx, by = find_cross(back, on_back[0] * s, (h - on_back[1]) * s, reach)
        seen = (bx / s, h - by / s)
        through = (seen[0], h - seen[1]) if long_edge else (w - seen[0], seen[1])
        if abs(through[0] - px_) * s > TOL_PX or abs(through[1] - py_) * s > TOL_PX:
            failures.append("visual: back cross %d lies at (%.2f, %.2f) pt of the front, expected (%.2f, %.2f)"
                            % (i, through[0], through[1], px_, py_))
        if not case and (abs(through[0] - x) * s > TOL_PX or abs(through[1] - y) * s > TOL_PX):
            failures.append("visual: back cross %d is not behind the front's" % i)
    text = words(out, os.path.join(work, "words.html"))
    for page, want in ((0, "FRONT"), (1, "BACK")):
        got = [t for _, t in text[page]] if page < len(text) else []
        if want not in got:
            failures.append("text: page %d lacks %s" % (page + 1, want))
        heads = [y for y, t in text[page] if t == "head"] if page < len(text) else []
        # The head is at the top of the page, except on a long-edge back,
        # which the printer prints turned.
        at_top = not (page == 1 and case.get("duplex") == "long")
        if len(heads) != 1 or (heads[0] < h / 2) != at_top:
            failures.append("text: page %d's arrow label 'head' at %s, expected in the %s half"
                            % (page + 1, heads, "upper" if at_top else "lower"))
    formula = "-Rmm,Umm" if case.get("duplex") == "long" else "Rmm,-Umm"
    if text and not any(t.startswith(formula) for _, t in text[0]):
        failures.append("text: the front does not give back-offset %s" % formula)
    return failures


# --- the plan -----------------------------------------------------------------

PLAN_TOL = 0.01  # points: the JSON keeps four decimals, the text two
MODEL_TOL = 0.1  # points: the model computes exactly, the booklet writes its scale with four decimals


def matmul(a, b):
    """a then b, for PDF matrices [a b c d e f]."""
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def drawn_forms(booklet):
    """Per output page, the rectangles [x, y, w, h] of the forms it draws,
    and its MediaBox as [x, y, w, h], from the booklet's own objects as
    pikepdf (qpdf) reads them."""
    import pikepdf
    pages, media = [], []
    with pikepdf.open(booklet) as pdf:
        for page in pdf.pages:
            box = [float(v) for v in page.MediaBox]
            media.append([box[0], box[1], box[2] - box[0], box[3] - box[1]])
            rects = []
            xobjects = page.Resources.get("/XObject", {})
            ctm, stack = [1, 0, 0, 1, 0, 0], []
            for operands, op in pikepdf.parse_content_stream(page):
                op = str(op)
                if op == "q":
                    stack.append(ctm)
                elif op == "Q":
                    ctm = stack.pop()
                elif op == "cm":
                    ctm = matmul([float(v) for v in operands], ctm)
                elif op == "Do":
                    form = xobjects[str(operands[0])]
                    bbox = [float(v) for v in form.BBox]
                    m = [float(v) for v in form.get("/Matrix", [1, 0, 0, 1, 0, 0])]
                    full = matmul(m, ctm)
                    xs, ys = [], []
                    for x in (bbox[0], bbox[2]):
                        for y in (bbox[1], bbox[3]):
                            xs.append(full[0] * x + full[2] * y + full[4])
                            ys.append(full[1] * x + full[3] * y + full[5])
                    rects.append([min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)])
            pages.append(rects)
    return pages, media


def text_rows(text):
    """The cell rows of the text form: (output page, col, row, page or None,
    rotation, clipped, [x, y, w, h])."""
    rows = []
    for line in text.splitlines():
        f = line.split()
        if len(f) != 15 or not f[0].isdigit():
            continue
        rows.append((int(f[2]), int(f[3]), int(f[4]), None if f[5] == "blank" else int(f[5]), int(f[9]),
                     f[10] == "yes", [float(v) for v in f[11:15]]))
    return rows


def near(a, b, tol=PLAN_TOL):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


# Booklets beyond check_booklets' model (the print shop's, other layouts):
# the plan against the booklet alone (boxes, MediaBox grown for the marks,
# text).
EXTRA_PLAN_CASES = [
    ("rl-9.pdf", "a4", {"layout": "quarto"}, ""),
    ("rl-9.pdf", "a4", {"layout": "quarto", "duplex": "long", "signature": "2", "cover": "on"}, ""),
    ("cairo-16.pdf", "a3", {"layout": "octavo", "binding": "right"}, ""),
    ("rl-9.pdf", "a4", {"up": "2", "margin": "3mm"}, ""),
    ("v-rotate-pages.pdf", "a4", {"up": "2", "stack": "repeat", "duplex": "long"}, ""),
    ("rl-bleed-8.pdf", "a4", {"box": "trim", "margin": "10mm", "marks": "all"}, ""),
    ("rl-bleed-8.pdf", "auto", {"box": "trim", "marks": "crop,fold"}, ""),
    ("v-bleed-6.pdf", "a3", {"box": "trim", "marks": "crop,fold", "duplex": "long", "back-offset": "1mm,2mm",
                             "margin": "10mm"}, ""),
]


def check_plan_case(cli, corpus, work, case, schema, booklet_options=None, model=True):
    """The checks of one options case; booklet_options (for the proof that
    the checks bite) makes the booklet with other options than the plan;
    without model, check_booklets' model is left out (options it lacks)."""
    import jsonschema
    import check_booklets as cb
    name, sheet, options, _ = case

    def flags_of(o):
        f = ["--sheet", sheet]
        for k, v in sorted(o.items()):
            f += ["--" + k, v]
        return f

    src = os.path.join(corpus, name)
    flags = flags_of(options)
    out = os.path.join(work, "booklet.pdf")
    r = run([cli, "-q"] + flags_of(options if booklet_options is None else booklet_options) + [src, out])
    if r.returncode != 0:
        return ["outcome: the booklet: %s" % r.stderr.decode(errors="replace").strip()]
    r = run([cli, "--plan=json"] + flags + [src])
    if r.returncode != 0:
        return ["outcome: --plan=json: %s" % r.stderr.decode(errors="replace").strip()]
    plan = json.loads(r.stdout)
    failures = []
    try:
        jsonschema.validate(plan, schema)
    except jsonschema.ValidationError as e:
        failures.append("schema: %s" % e.message)
    sides = [side for s in plan["sheets"] for side in s["sides"]]
    forms, media = drawn_forms(out)
    if any(not near(m, plan["media_box"]) for m in media):
        failures.append("structure: the plan's media box %s, the booklet's %s" % (plan["media_box"], media[0]))
    if plan["output_pages"] != len(forms) or len(sides) != len(forms):
        return failures + ["structure: the plan has %d output pages (%d sides), the booklet %d"
                           % (plan["output_pages"], len(sides), len(forms))]
    W, H = cb.SHEETS.get(sheet, (plan["sheet"]["width"], plan["sheet"]["height"]))
    if not model:
        # Other layouts turn the paper so that their cells stand upright.
        W, H = (W, H) if plan["sheet"]["width"] >= plan["sheet"]["height"] else (H, W)
    if not near([plan["sheet"]["width"], plan["sheet"]["height"]], [W, H]):
        failures.append("structure: the plan's sheet is %s" % plan["sheet"])

    # The booklet: every drawn form is the box of one page cell.
    for k, (side, rects) in enumerate(zip(sides, forms)):
        if side["output_page"] != k + 1:
            failures.append("structure: side %d is output page %d" % (k + 1, side["output_page"]))
        boxes = [c["box"] for c in side["cells"] if c["page"]]
        left = list(rects)
        for b in boxes:
            match = [r for r in left if near(r, b)]
            if not match:
                failures.append("booklet: output page %d draws no form at the plan's box %s (it draws %s)"
                                % (k + 1, b, [[round(v, 2) for v in r] for r in rects]))
            else:
                left.remove(match[0])
        if left:
            failures.append("booklet: output page %d draws forms the plan lacks: %s" % (k + 1, left))

    # check_booklets' own model of the options: pages, boxes, turns, clips.
    if model:
        pages = cb.source_pages(src)
        layout = cb.option_layout(len(pages), options)
        exp = cb.Expectation(sheet, pages, [s[:2] for s in layout], options, [s[2:] for s in layout])
    for k, side in enumerate(sides if model else []):
        cells = sorted(side["cells"], key=lambda c: (c["row"], c["column"]))
        want = [p or None for p in exp.halves(k)]
        got = [c["page"] for c in cells]
        if got != want:
            failures.append("model: output page %d has pages %s, the options make %s" % (k + 1, got, want))
            continue
        turned = exp.turned(k)
        if side["turned"] != turned:
            failures.append("model: output page %d turned %s" % (k + 1, side["turned"]))
        for half, c in enumerate(cells):
            if not c["page"]:
                continue
            page = exp.pages[c["page"] - 1]
            x, y, w, h = exp.placement(half, page, k)
            box = [W - x - w, y, w, h] if turned else [x, H - y - h, w, h]
            if not near(c["box"], box, MODEL_TOL):
                failures.append("model: output page %d column %d box %s, the geometry gives %s"
                                % (k + 1, c["column"], c["box"], [round(v, 4) for v in box]))
            if c["rotation"] != (180 if turned else 0):
                failures.append("model: output page %d column %d rotation %d" % (k + 1, c["column"], c["rotation"]))
            if c["clipped"] != (exp.visible(half, page, k) is not None):
                failures.append("model: output page %d column %d clipped %s" % (k + 1, c["column"], c["clipped"]))
        if len(failures) > 8:
            break

    # The text form, row for row.
    r = run([cli, "--plan"] + flags + [src])
    rows = text_rows(r.stdout.decode())
    cells = [(side["output_page"], c) for side in sides for c in side["cells"]]
    if r.returncode != 0 or len(rows) != len(cells):
        failures.append("text: %d rows for %d cells" % (len(rows), len(cells)))
    else:
        for row, (out_page, c) in zip(rows, cells):
            want = (out_page, c["column"], c["row"], c["page"], c["rotation"], c["clipped"])
            if row[:6] != want or not near(row[6], c["box"], 0.006):
                failures.append("text: row %s, the JSON says %s %s" % (row, want, c["box"]))
                break
    return failures


def check_dummy_case(cli, corpus, work, case, plan_options=None):
    """The dummy of one options case against its plan: a sound PDF of the
    plan's pages and MediaBox, and in every cell of every side the words of
    its placeholder as pdftotext reads them (the page number or blank, the
    side, the sheet). plan_options (for the proof that the checks bite)
    judges it against the plan of other options."""
    name, sheet, options, _ = case

    def flags_of(o):
        f = ["--sheet", sheet]
        for k, v in sorted(o.items()):
            f += ["--" + k, v]
        return f

    src = os.path.join(corpus, name)
    out = os.path.join(work, "dummy.pdf")
    r = run([cli, "-q", "--dummy"] + flags_of(options) + [src, out])
    if r.returncode != 0:
        return ["outcome: %s" % r.stderr.decode(errors="replace").strip()]
    plan = json.loads(run([cli, "--plan=json"] + flags_of(options if plan_options is None else plan_options)
                          + [src]).stdout)
    failures = []
    r = run(["qpdf", "--check", out])
    if r.returncode != 0:
        failures.append("qpdf: " + (r.stdout + r.stderr).decode(errors="replace").strip().splitlines()[-1])
    sides = [(sh["press_sheet"], side) for sh in plan["sheets"] for side in sh["sides"]]
    mx, my, mw, mh = plan["media_box"]
    text = run(["pdftotext", "-bbox", out, os.path.join(work, "words.html")])
    pages = []
    for chunk in open(os.path.join(work, "words.html"), encoding="utf-8").read().split("<page ")[1:]:
        pages.append([((float(m.group(1)) + float(m.group(3))) / 2, (float(m.group(2)) + float(m.group(4))) / 2,
                       m.group(5)) for m in re.finditer(
            r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>', chunk)])
    if len(pages) != len(sides):
        return failures + ["structure: the dummy has %d pages, the plan %d sides" % (len(pages), len(sides))]
    for k, ((_, side), words) in enumerate(zip(sides, pages)):
        for c in side["cells"]:
            if c["sheet"] is None:
                continue
            x, y, w, h = c["box"]
            # pdftotext's coordinates: from the MediaBox's top left corner.
            x0, y0 = x - mx, (my + mh) - (y + h)
            inside = [t for cx, cy, t in words if x0 < cx < x0 + w and y0 < cy < y0 + h]
            want = [str(c["page"]) if c["page"] else "blank", side["side"] + ",", "sheet", str(c["sheet"])]
            missing = [t for t in want if t not in inside]
            if missing:
                failures.append("text: output page %d, cell %d,%d: %s not found (the cell reads %s)"
                                % (k + 1, c["column"], c["row"], missing, inside))
        if len(failures) > 8:
            break
    return failures


def run_dummies(opts):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import check_booklets as cb
    failed = 0
    cases = cb.OPTION_CASES + EXTRA_PLAN_CASES
    for case in cases:
        label = "dummy of %s [%s, %s]" % (case[0], case[1], ", ".join("%s %s" % kv for kv in sorted(case[2].items())))
        work = tempfile.mkdtemp(prefix="dummy-", dir=opts.work)
        try:
            failures = check_dummy_case(opts.cli, opts.corpus, work, case)
        except Exception as e:
            failures = ["error: %s: %s" % (type(e).__name__, e)]
        if failures:
            failed += 1
            print("FAIL %s" % label)
            for f in failures[:10]:
                print("     " + f)
        else:
            print("ok   %s" % label)
            shutil.rmtree(work, ignore_errors=True)
    wrong = [
        (("rl-9.pdf", "a4", {"binding": "right"}, ""), {}),
        (("rl-9.pdf", "a4", {"duplex": "long"}, ""), {}),
        (("rl-9.pdf", "a4", {"layout": "quarto"}, ""), {"layout": "quarto", "binding": "right"}),
        (("rl-9.pdf", "a4", {"range": "2-z,1"}, ""), {}),
    ]
    missed = 0
    for case, plan_options in wrong:
        work = tempfile.mkdtemp(prefix="dummy-wrong-", dir=opts.work)
        failures = check_dummy_case(opts.cli, opts.corpus, work, case, plan_options)
        shutil.rmtree(work, ignore_errors=True)
        print("%s  the dummy of %s judged against the plan of %s" % ("ok  " if failures else "MISS", case[2],
                                                                     plan_options))
        missed += 0 if failures else 1
    print("%d of %d dummies read as their plans, %d of %d wrong ones caught"
          % (len(cases) - failed, len(cases), len(wrong) - missed, len(wrong)))
    return 1 if failed or missed else 0


def run_plans(opts):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import check_booklets as cb
    schema = json.load(open(opts.schema))
    failed = 0
    cases = [(c, True) for c in cb.OPTION_CASES] + [(c, False) for c in EXTRA_PLAN_CASES]
    for case, model in cases:
        label = "plan of %s [%s, %s]" % (case[0], case[1], ", ".join("%s %s" % kv for kv in sorted(case[2].items())))
        work = tempfile.mkdtemp(prefix="plan-", dir=opts.work)
        try:
            failures = check_plan_case(opts.cli, opts.corpus, work, case, schema, model=model)
        except Exception as e:
            failures = ["error: %s: %s" % (type(e).__name__, e)]
        if failures:
            failed += 1
            print("FAIL %s" % label)
            for f in failures[:10]:
                print("     " + f)
        else:
            print("ok   %s" % label)
            shutil.rmtree(work, ignore_errors=True)
    # Plans judged against booklets made with other options: each must fail.
    wrong = [
        (("rl-9.pdf", "a4", {}, ""), {"margin": "10mm"}),
        (("rl-9.pdf", "a4", {}, ""), {"back-offset": "1mm,0"}),
        (("rl-9.pdf", "a4", {}, ""), {"duplex": "long"}),
        (("rl-9.pdf", "a4", {"binding": "right"}, ""), {}),
        (("rl-9.pdf", "a4", {}, ""), {"signature": "1"}),
    ]
    missed = 0
    for case, booklet_options in wrong:
        work = tempfile.mkdtemp(prefix="plan-wrong-", dir=opts.work)
        failures = check_plan_case(opts.cli, opts.corpus, work, case, schema, booklet_options)
        shutil.rmtree(work, ignore_errors=True)
        print("%s  the plan of %s judged against the booklet of %s" % ("ok  " if failures else "MISS", case[2],
                                                                       booklet_options))
        missed += 0 if failures else 1
    print("%d of %d plans agree with their booklets, %d of %d wrong ones caught"
          % (len(cases) - failed, len(cases), len(wrong) - missed, len(wrong)))
    return 1 if failed or missed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--corpus", help="the corpus directory (plan)")
    ap.add_argument("--schema", help="doc/plan.schema.json (plan)")
    ap.add_argument("what", choices=["test-sheet", "plan", "dummy"])
    opts = ap.parse_args()
    for tool in ("qpdf", "pdftoppm", "pdftotext"):
        if not shutil.which(tool):
            print("%s is not installed (scripts/deps installs it)" % tool)
            return 1
    os.makedirs(opts.work, exist_ok=True)
    if opts.what == "plan":
        return run_plans(opts)
    if opts.what == "dummy":
        return run_dummies(opts)
    failed = 0
    for sheet, case in TEST_SHEET_CASES:
        label = "test sheet [%s]" % ", ".join(["sheet %s" % (sheet or "default")] +
                                             ["%s %s" % kv for kv in sorted(case.items())])
        work = tempfile.mkdtemp(prefix="test-sheet-", dir=opts.work)
        try:
            failures = check_test_sheet(opts.cli, work, sheet, case)
        except Exception as e:
            failures = ["error: %s: %s" % (type(e).__name__, e)]
        if failures:
            failed += 1
            print("FAIL %s" % label)
            for f in failures:
                print("     " + f)
        else:
            print("ok   %s" % label)
            shutil.rmtree(work, ignore_errors=True)
    missed = 0
    for sheet, made, judged in WRONG_EXPECTATIONS:
        label = "a sheet made with %s judged as one with %s" % (made, judged)
        work = tempfile.mkdtemp(prefix="test-sheet-wrong-", dir=opts.work)
        failures = check_test_sheet(opts.cli, work, sheet, made, judged)
        shutil.rmtree(work, ignore_errors=True)
        print("%s  %s" % ("ok  " if failures else "MISS", label))
        missed += 0 if failures else 1
    print("%d of %d cases passed, %d of %d wrong expectations caught"
          % (len(TEST_SHEET_CASES) - failed, len(TEST_SHEET_CASES), len(WRONG_EXPECTATIONS) - missed,
             len(WRONG_EXPECTATIONS)))
    return 1 if failed or missed else 0


if __name__ == "__main__":
    sys.exit(main())
