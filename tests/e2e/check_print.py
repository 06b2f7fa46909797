#!/usr/bin/python3
"""End-to-end check of booklets made for the print shop: the page box
placed in each cell (box), the bleed, the output boxes and the marks,
judged by readers that are not ours.

  box      a booklet made with --box trim (or media, art) of a document
           with trim and bleed boxes passes every check of check_booklets.py
           against the source whose crop box is set to the chosen box (so
           that poppler shows what the booklet must place): qpdf --check,
           the sheet, every half rendered against its page, the words
  bleed    with --box trim --bleed B --margin M (and with every mark):
           qpdf --check; every side's /MediaBox, /TrimBox and /BleedBox,
           read back by qpdf (its JSON) and by pikepdf, are where the
           placement puts the trimmed pages (blank halves as the first
           page); every half, rendered by pdftoppm, shows its page's trim
           and up to B (or what the source has) beyond it at head, foot and
           fore-edge, and nothing of it across the spine (the neighbour's
           half shows its own page there); outside the bleed a booklet
           without marks is white; Ghostscript with -dUseTrimBox and
           pdftoppm cropped to the /TrimBox show the trimmed spread
  marks    the booklet with marks draws exactly what the one without them
           draws (the same content up to the marks, the same forms, the
           same boxes: same cells, same matrices), and its crop marks, fold
           marks, collation block and slug line are dark where they belong
           against the /TrimBox, in registration colour

The chosen box of a source page is found as the booklet's reader must find
it: the page's own key, else that of the nearest /Pages ancestor (given by
reference too), clipped to the media box; trim, bleed and art fall back to
the crop box. Every case runs in both content modes, through the command and
(given --lib) through the library. Needs pikepdf.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_booklets as cb  # noqa: E402

import pikepdf  # noqa: E402


# --- the source's boxes -------------------------------------------------------

def inherited(page, key):
    """The value of key on the page or its nearest ancestor, or None."""
    node, hops = page, 0
    while node is not None and hops < 64:
        if key in node:
            return [float(v) for v in node[key]]
        node = node.get("/Parent")
        hops += 1
    return None


def clip(box, media):
    b = [max(box[0], media[0]), max(box[1], media[1]), min(box[2], media[2]), min(box[3], media[3])]
    return b if b[2] > b[0] and b[3] > b[1] else None


def normal(box):
    return [min(box[0], box[2]), min(box[1], box[3]), max(box[0], box[2]), max(box[1], box[3])]


def page_boxes(page):
    """{'media': .., 'crop': .., 'trim': .., 'bleed': .., 'art': ..} of a
    pikepdf page object, as the booklet reads them."""
    media = normal(inherited(page, "/MediaBox") or [0, 0, 595, 842])
    crop = inherited(page, "/CropBox")
    crop = clip(normal(crop), media) if crop else None
    crop = crop or media
    boxes = {"media": media, "crop": crop}
    for name in ("trim", "bleed", "art"):
        own = inherited(page, "/" + name.capitalize() + "Box")
        boxes[name] = (clip(normal(own), media) if own else None) or crop
    return boxes


def boxed_copy(src, out, box):
    """A copy of src whose pages' crop boxes are their box (named as the
    option names it): what poppler shows of it is what the booklet places.
    Returns the list of each page's boxes."""
    all_boxes = []
    with pikepdf.open(src) as pdf:
        for page in pdf.pages:
            boxes = page_boxes(page.obj)
            all_boxes.append(boxes)
            page.obj.MediaBox = pikepdf.Array(boxes["media"])
            page.obj.CropBox = pikepdf.Array(boxes[box])
        pdf.save(out, static_id=True)
    return all_boxes


# --- bleed, boxes and marks ------------------------------------------------------

MM = 72 / 25.4
MARK_OFFSET, MARK_LENGTH = 3 * MM, 5 * MM


def qpdf_page_boxes(pdf):
    """Per page: {'/MediaBox': [...], '/TrimBox': ..., '/BleedBox': ...} as
    qpdf reads them (its JSON)."""
    import json
    r = cb.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", pdf])
    if r.returncode != 0:
        raise RuntimeError("qpdf --json failed on %s" % pdf)
    data = json.loads(r.stdout)
    objects = data["qpdf"][1]
    boxes = []
    for page in data["pages"]:
        d = objects["obj:" + page["object"]]["value"]
        boxes.append({k: [float(v) for v in d[k]] for k in ("/MediaBox", "/TrimBox", "/BleedBox") if k in d})
    return boxes


def pikepdf_page_boxes(pdf):
    with pikepdf.open(pdf) as doc:
        return [{k: [float(v) for v in p.obj[k]] for k in ("/MediaBox", "/TrimBox", "/BleedBox") if k in p.obj}
                for p in doc.pages]


def rect_close(a, b, tol=0.02):
    return len(a) == len(b) and all(abs(x - y) <= tol for x, y in zip(a, b))


class BleedCase:
    """What a saddle booklet with box trim and bleed must show: the trim
    source's pages placed by the geometry of check_booklets.py, each grown
    by the bleed at head, foot and fore-edge (as far as the source's bleed
    box reaches)."""

    def __init__(self, src, work, options):
        self.options = dict(options)
        self.bleed = cb.points(options.get("bleed", "0"))
        self.trim_src = os.path.join(work, "source-trim.pdf")
        self.boxes = boxed_copy(src, self.trim_src, "trim")
        self.pages = cb.source_pages(self.trim_src)
        w, h = self.pages[0].shown
        self.sheet = options.get("sheet", "letter" if w >= h else "a4")
        self.exp = cb.Expectation(self.sheet, self.pages, sides=cb.option_plan(len(self.pages), self.options),
                                  options=self.options)
        self.W, self.H = self.exp.W, self.exp.H

    def trim(self, half, page_no, side):
        """(x0, y0, x1, y1) of the trimmed page in PDF points (y up); a blank
        half as the first page."""
        page = self.exp.pages[(page_no or 1) - 1]
        x, y, w, h = self.exp.placement(half, page, side)
        return x, self.H - y - h, x + w, self.H - y

    def on_page(self, r, side):
        """A rectangle of the side as it reads on the page as written (a
        back that the long-edge duplex turns is turned)."""
        if not self.exp.turned(side):
            return r
        return self.W - r[2], self.H - r[3], self.W - r[0], self.H - r[1]

    def side_trim(self, side):
        """The side's /TrimBox: around every half's trim, on the page."""
        rs = [self.trim(half, p, side) for half, p in enumerate(self.exp.halves(side))]
        return list(self.on_page((min(r[0] for r in rs), min(r[1] for r in rs), max(r[2] for r in rs),
                                  max(r[3] for r in rs)), side))

    def reach(self, half, page_no, side):
        """The part of the sheet that the page may print on: its trim grown
        by the bleed on the outer edges, as far as its source has."""
        x0, y0, x1, y1 = self.trim(half, page_no, side)
        b = self.boxes[page_no - 1]
        t, bl = b["trim"], b["bleed"]
        s = (x1 - x0) / (t[2] - t[0])
        have = [(t[0] - bl[0]) * s, (t[1] - bl[1]) * s, (bl[2] - t[2]) * s, (bl[3] - t[3]) * s]
        grow = [min(self.bleed, v) for v in have]
        if half == 0:
            grow[2] = 0  # the spine
        else:
            grow[0] = 0
        return x0 - grow[0], y0 - grow[1], x1 + grow[2], y1 + grow[3]


def reach_copy(case, work, side, half, page_no):
    """The source page cropped to what the half may show of it; returns the
    file (one page)."""
    out = os.path.join(work, "reach-%d-%d.pdf" % (side, half))
    x0, y0, x1, y1 = case.trim(half, page_no, side)
    r = case.reach(half, page_no, side)
    t = case.boxes[page_no - 1]["trim"]
    s = (x1 - x0) / (t[2] - t[0])
    crop = [t[0] - (x0 - r[0]) / s, t[1] - (y0 - r[1]) / s, t[2] + (r[2] - x1) / s, t[3] + (r[3] - y1) / s]
    with pikepdf.open(case.trim_src) as pdf:
        keep = pikepdf.new()
        keep.pages.append(pdf.pages[page_no - 1])
        keep.pages[0].obj.CropBox = pikepdf.Array(crop)
        keep.save(out, static_id=True)
    return out


def check_bleed_render(out_pdf, case, work, media, white=True):
    """Every half shows its page's reach (and a blank half nothing); outside
    the reaches the side is white (when white)."""
    failures = []
    images = cb.render(out_pdf, os.path.join(work, "out"))
    mx0, my1 = media[0], media[3]

    def px_rect(r):
        return (int(round(cb.px(r[0] - mx0))), int(round(cb.px(my1 - r[3]))),
                int(round(cb.px(r[2] - mx0))), int(round(cb.px(my1 - r[1]))))

    for side in range(len(case.exp.sides)):
        img = images.get(side + 1)
        if img is None:
            failures.append("bleed: page %d was not rendered" % (side + 1))
            continue
        reaches = []
        for half, page_no in enumerate(case.exp.halves(side)):
            if page_no == 0:
                continue
            r = case.on_page(case.reach(half, page_no, side), side)
            x0, y0, x1, y1 = px_rect(r)
            src = cb.render(reach_copy(case, work, side, half, page_no), os.path.join(work, "reach"),
                            size=(max(1, x1 - x0), max(1, y1 - y0)))[1]
            if case.exp.turned(side):
                src = src.turned()
            mean, share = cb.compare_region(img, src, x0, y0)
            if mean > cb.MEAN_TOL or share > cb.OUTLIER_SHARE:
                failures.append("bleed: page %d %s half does not show page %d with its bleed: mean %.1f, %.1f%% off"
                                % (side + 1, ("left", "right")[half], page_no, mean, share * 100))
            reaches.append((x0, y0, x1, y1))
        if white:
            darkest = 255
            for y in range(img.h):
                row = img.row(y, 0, img.w)
                spans = [(0, img.w)]
                for x0, y0, x1, y1 in reaches:
                    if y0 - cb.EDGE_PX <= y < y1 + cb.EDGE_PX:
                        spans = [piece for a, b in spans
                                 for piece in ((a, min(b, x0 - cb.EDGE_PX)), (max(a, x1 + cb.EDGE_PX), b)) if piece[1] > piece[0]]
                for a, b in spans:
                    darkest = min(darkest, min(row[a:b]))
            if darkest < cb.WHITE_MIN:
                failures.append("bleed: page %d prints outside its pages' bleed (darkest pixel %d)" % (side + 1, darkest))
        if len(failures) > 6:
            break
    return failures


def check_boxes(out_pdf, case, grown):
    """The boxes every reader sees: /TrimBox and /BleedBox where the
    trimmed pages are; the /MediaBox the sheet (grown holds the marks)."""
    failures = []
    for reader, boxes in (("qpdf", qpdf_page_boxes(out_pdf)), ("pikepdf", pikepdf_page_boxes(out_pdf))):
        if len(boxes) != len(case.exp.sides):
            failures.append("boxes: %s reads %d pages, expected %d" % (reader, len(boxes), len(case.exp.sides)))
            continue
        for side, b in enumerate(boxes):
            trim = case.side_trim(side)
            bleed = [trim[0] - case.bleed, trim[1] - case.bleed, trim[2] + case.bleed, trim[3] + case.bleed]
            media = b.get("/MediaBox", [])
            if not grown and not rect_close(media, [0, 0, case.W, case.H]):
                failures.append("boxes: %s: page %d /MediaBox %s, expected the sheet" % (reader, side + 1, media))
            if grown:
                room = max(MARK_OFFSET, case.bleed) + MARK_LENGTH
                if not (media[0] <= trim[0] - room + 0.02 and media[1] <= trim[1] - room + 0.02 and
                        media[2] >= trim[2] + room - 0.02 and media[3] >= trim[3] + room - 0.02):
                    failures.append("boxes: %s: page %d /MediaBox %s leaves no room for the marks" % (reader, side + 1, media))
            for key, want in (("/TrimBox", trim), ("/BleedBox", bleed)):
                if not rect_close(b.get(key, []), want):
                    failures.append("boxes: %s: page %d %s %s, expected %s" % (reader, side + 1, key, b.get(key),
                                                                             [round(v, 2) for v in want]))
            if len(failures) > 6:
                return failures
    return failures


def check_trimmed_views(out_pdf, case, work):
    """Ghostscript with -dUseTrimBox, and pdftoppm cropped to the /TrimBox,
    show each page's trim where the trimmed spread has it."""
    failures = []
    boxes = pikepdf_page_boxes(out_pdf)
    gs_prefix = os.path.join(work, "gs")
    r = cb.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r%d" % cb.DPI, "-dUseTrimBox",
                "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                "-sOutputFile=" + gs_prefix + "-%d.pgm", out_pdf])
    if r.returncode != 0:
        return ["views: gs -dUseTrimBox failed: %s" % r.stderr.decode(errors="replace").strip()]
    for side in range(len(case.exp.sides)):
        trim = boxes[side]["/TrimBox"]
        media = boxes[side]["/MediaBox"]
        gs_img = cb.read_pgm(gs_prefix + "-%d.pgm" % (side + 1))
        os.unlink(gs_prefix + "-%d.pgm" % (side + 1))
        x = int(round(cb.px(trim[0] - media[0])))
        y = int(round(cb.px(media[3] - trim[3])))
        w, h = int(round(cb.px(trim[2] - trim[0]))), int(round(cb.px(trim[3] - trim[1])))
        pop = cb.run(["pdftoppm", "-gray", "-r", str(cb.DPI), "-f", str(side + 1), "-l", str(side + 1),
                      "-x", str(x), "-y", str(y), "-W", str(w), "-H", str(h), out_pdf, os.path.join(work, "crop")])
        if pop.returncode != 0:
            return ["views: pdftoppm -x -y -W -H failed"]
        crop_file = glob_one(os.path.join(work, "crop"))
        pop_img = cb.read_pgm(crop_file)
        os.unlink(crop_file)
        for name, img in (("gs -dUseTrimBox", gs_img), ("pdftoppm cropped to the /TrimBox", pop_img)):
            for half, page_no in enumerate(case.exp.halves(side)):
                if page_no == 0:
                    continue
                t = case.on_page(case.trim(half, page_no, side), side)
                ox, oy = int(round(cb.px(t[0] - trim[0]))), int(round(cb.px(trim[3] - t[3])))
                size = (max(1, int(round(cb.px(t[2] - t[0])))), max(1, int(round(cb.px(t[3] - t[1])))))
                src = cb.render(case.trim_src, os.path.join(work, "tsrc"), page_no, page_no, size)[page_no]
                if case.exp.turned(side):
                    src = src.turned()
                mean, share = cb.compare_region(img, src, ox, oy)
                # Ghostscript's anti-aliasing is not poppler's (the source is
                # rendered by poppler): its view gets twice the mean.
                tol = cb.MEAN_TOL * (2 if name.startswith("gs") else 1)
                if mean > tol or share > cb.OUTLIER_SHARE:
                    failures.append("views: %s: page %d %s half does not show the trimmed page %d: mean %.1f"
                                    % (name, side + 1, ("left", "right")[half], page_no, mean))
    return failures


def glob_one(prefix):
    import glob
    found = glob.glob(prefix + "-*.pgm")
    if len(found) != 1:
        raise RuntimeError("expected one image for %s, found %d" % (prefix, len(found)))
    return found[0]


def drawn_ops(pdf_path):
    """Per page: its content's operators up to the marks, the forms it draws
    (their /BBox and /Matrix) and its /TrimBox and /BleedBox."""
    pages = []
    with pikepdf.open(pdf_path) as pdf:
        for page in pdf.pages:
            ops = []
            for operands, op in pikepdf.parse_content_stream(page):
                if str(op) == "CS" and operands and str(operands[0]) == "/SxReg":
                    ops.pop()  # the marks' own "q"
                    break
                ops.append((str(op), [repr(x) for x in operands]))
            forms = {}
            for name, xo in page.obj.Resources.get("/XObject", {}).items():
                forms[str(name)] = (repr(xo.get("/BBox")), repr(xo.get("/Matrix")))
            pages.append((ops, forms, repr(page.obj.get("/TrimBox")), repr(page.obj.get("/BleedBox"))))
    return pages


def check_marks(marked, plain, case, work):
    """The marks draw nothing of the pages, and are dark where they
    belong."""
    failures = []
    a, b = drawn_ops(marked), drawn_ops(plain)
    if len(a) != len(b):
        return ["marks: %d pages with marks, %d without" % (len(a), len(b))]
    for i, (x, y) in enumerate(zip(a, b), 1):
        for what, u, v in (("content", x[0], y[0]), ("forms", x[1], y[1]), ("/TrimBox", x[2], y[2]),
                           ("/BleedBox", x[3], y[3])):
            if u != v:
                failures.append("marks: page %d: its %s differ from the booklet without marks" % (i, what))
    with open(marked, "rb") as f:
        data = cb.object_text(f.read())
    if b"[/Separation /All /DeviceGray" not in data:
        failures.append("marks: no registration colour (/Separation /All)")
    boxes = pikepdf_page_boxes(marked)
    dpi = 144
    images = cb.render(marked, os.path.join(work, "marks"), dpi=dpi)
    off, length = max(MARK_OFFSET, case.bleed), MARK_LENGTH

    def dark_near(img, media, x, y, reach=2):
        px = int(round((x - media[0]) * dpi / 72.0))
        py = int(round((media[3] - y) * dpi / 72.0))
        best = 255
        for yy in range(max(0, py - reach), min(img.h, py + reach + 1)):
            row = img.row(yy, max(0, px - reach), min(img.w, px + reach + 1))
            if row:
                best = min(best, min(row))
        return best < 160

    for side in range(len(case.exp.sides)):
        img, b = images[side + 1], boxes[side]
        t, media = b["/TrimBox"], b["/MediaBox"]
        x0, y0, x1, y1 = t
        mid = off + length / 2
        crops = [(x0 - mid, y0), (x0 - mid, y1), (x1 + mid, y0), (x1 + mid, y1),
                 (x0, y0 - mid), (x0, y1 + mid), (x1, y0 - mid), (x1, y1 + mid)]
        for x, y in crops:
            if not dark_near(img, media, x, y):
                failures.append("marks: page %d: no crop mark at (%.1f, %.1f)" % (side + 1, x, y))
        back = case.exp.side_facts(side)[0]
        spine = case.W / 2
        for y in (y1 + off + 0.5 * MM + 1.5, y0 - off - 0.5 * MM - 1.5):  # inside the first dash of each
            if dark_near(img, media, spine, y) == back:
                failures.append("marks: page %d: fold mark at the spine %s" % (side + 1, "on a back" if back else "missing"))
        # The collation block of a signature's outermost front.
        _, k, _ = case.exp.side_facts(side)
        if not back and k == 0:
            if not dark_near(img, media, spine, (y0 + 6) if case.exp.turned(side) else (y1 - 6)):
                failures.append("marks: page %d: no collation block on the spine below the head" % (side + 1))
        # The slug line below the foot (above the page's head on a turned
        # back, read from its right).
        if case.exp.turned(side):
            found = any(dark_near(img, media, x1 - off - dx, y1 + off + 4, 1) for dx in range(2, 60, 2))
        else:
            found = any(dark_near(img, media, x0 + off + dx, y0 - off - 4, 1) for dx in range(2, 60, 2))
        if not found:
            failures.append("marks: page %d: no slug line below the foot" % (side + 1))
        if len(failures) > 6:
            break
    return failures


BLEED_CASES = [
    ("v-bleed-6.pdf", {"bleed": "3mm", "margin": "5mm"}),
    ("v-bleed-inherited.pdf", {"bleed": "3mm", "margin": "3mm"}),
    ("rl-bleed-8.pdf", {"bleed": "3mm", "margin": "4mm", "signature": "1"}),
    ("pdftex-crop-4.pdf", {"bleed": "3mm", "margin": "5mm"}),
    ("lo-draw-bleed-4.pdf", {"bleed": "3mm", "margin": "5mm"}),
    ("rl-bleed-8.pdf", {"bleed": "5mm", "margin": "6mm", "scale": "none", "sheet": "a3"}),
    ("v-bleed-6.pdf", {"bleed": "2mm", "margin": "4mm", "duplex": "long", "creep": "1mm"}),
]


def check_bleed_case(args):
    name, options, runner, corpus, work_root, lib_too = args
    label = "%s [%s]" % (name, " ".join("%s %s" % kv for kv in sorted(options.items())))
    src = os.path.join(corpus, name)
    work = tempfile.mkdtemp(prefix="%s-bleed-" % name[:-4], dir=work_root)
    failures = []
    with cb.case_work(work, failures):
        case = BleedCase(src, work, options)
        extra = [("box", "trim")] + sorted(kv for kv in options.items() if kv[0] != "sheet")
        for content in ("kept", "decoded"):
            tag = " (%s)" % content
            plain = os.path.join(work, "plain-%s.pdf" % content)
            marked = os.path.join(work, "marked-%s.pdf" % content)
            ok, msg = runner.create(src, plain, options.get("sheet", "auto"), content=content, extra=extra)
            ok2, msg2 = runner.create(src, marked, options.get("sheet", "auto"), content=content,
                                      extra=extra + [("marks", "all")])
            if not ok or not ok2:
                failures.append("outcome%s: refused with %r, expected a booklet" % (tag, msg or msg2))
                continue
            f = cb.check_qpdf(plain) + cb.check_qpdf(marked)
            f += check_boxes(plain, case, grown=False) + check_boxes(marked, case, grown=True)
            f += check_bleed_render(plain, case, work, [0, 0, case.W, case.H])
            f += check_bleed_render(marked, case, work, pikepdf_page_boxes(marked)[0]["/MediaBox"], white=False)
            f += check_trimmed_views(plain, case, work)
            f += check_marks(marked, plain, case, work)
            failures += [x + tag for x in f]
            if lib_too and content == "kept":
                lib_out = os.path.join(work, "lib.pdf")
                ok, msg = runner.create(src, lib_out, options.get("sheet", "auto"), use_lib=True, content=content,
                                        extra=extra + [("marks", "all")])
                with open(lib_out, "rb") as fa, open(marked, "rb") as fb:
                    if not ok or fa.read() != fb.read():
                        failures.append("outcome: the library's booklet differs from the command's (%s)" % msg)
    return label, failures


# --- fold layouts and sheets cut from one press sheet ------------------------------

def mat_mul(a, b):
    """The matrix a then b (PDF's row vectors: p' = p a b)."""
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def page_clips(pdf_path):
    """Per page: the clip rectangle of every form it draws, on the page as
    written (x0, y0, x1, y1), and the page's boxes."""
    out = []
    with pikepdf.open(pdf_path) as pdf:
        for page in pdf.pages:
            ctm, stack, clips, pending = [1, 0, 0, 1, 0, 0], [], [], None
            for operands, op in pikepdf.parse_content_stream(page):
                op = str(op)
                if op == "q":
                    stack.append((ctm, pending))
                elif op == "Q":
                    ctm, pending = stack.pop() if stack else (ctm, None)
                elif op == "cm":
                    ctm = mat_mul([float(v) for v in operands], ctm)
                elif op == "re":
                    x, y, w, h = (float(v) for v in operands)
                    pts = [(x, y), (x + w, y), (x, y + h), (x + w, y + h)]
                    tx = [(px * ctm[0] + py * ctm[2] + ctm[4], px * ctm[1] + py * ctm[3] + ctm[5]) for px, py in pts]
                    pending = (min(p[0] for p in tx), min(p[1] for p in tx), max(p[0] for p in tx), max(p[1] for p in tx))
                elif op == "Do" and str(operands[0]).startswith("/Fm"):
                    clips.append(pending)
                elif op == "CS" and operands and str(operands[0]) == "/SxReg":
                    break
            boxes = {k: [float(v) for v in page.obj[k]] for k in ("/MediaBox", "/TrimBox", "/BleedBox") if k in page.obj}
            out.append((clips, boxes))
    return out


def overlap(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    return w > 0.02 and h > 0.02


def check_layout_geometry(out_pdf, bleed, full_sides):
    """Every page's bleed clip stays on its cell: no two overlap (nothing
    crosses the spine or a fold into the next cell); together they make the
    /BleedBox, and the /TrimBox is that less the bleed, where every cell
    holds a page; qpdf and pikepdf read the same boxes."""
    failures = []
    if [b for _, b in page_clips(out_pdf)] != [b for b in pikepdf_page_boxes(out_pdf)]:
        failures.append("boxes: pikepdf reads other boxes than the content's reader")
    q = qpdf_page_boxes(out_pdf)
    for i, (clips, boxes) in enumerate(page_clips(out_pdf)):
        if not all(rect_close(boxes.get(k, []), q[i].get(k, [])) for k in ("/MediaBox", "/TrimBox", "/BleedBox")):
            failures.append("boxes: page %d: qpdf reads %s, pikepdf %s" % (i + 1, q[i], boxes))
        if None in clips:
            failures.append("bleed: page %d draws a page without its bleed clip" % (i + 1))
            continue
        for a in range(len(clips)):
            for b in range(a + 1, len(clips)):
                if overlap(clips[a], clips[b]):
                    failures.append("bleed: page %d: the bleed of two cells overlaps (%s, %s)"
                                    % (i + 1, [round(v, 1) for v in clips[a]], [round(v, 1) for v in clips[b]]))
        if i in full_sides and clips:
            union = [min(c[0] for c in clips), min(c[1] for c in clips), max(c[2] for c in clips),
                     max(c[3] for c in clips)]
            if not rect_close(union, boxes.get("/BleedBox", []), 0.05):
                failures.append("boxes: page %d /BleedBox %s, the pages' bleed reaches %s"
                                % (i + 1, boxes.get("/BleedBox"), [round(v, 2) for v in union]))
            t = boxes.get("/TrimBox", [])
            if not rect_close([v + d for v, d in zip(union, (bleed, bleed, -bleed, -bleed))], t, 0.05):
                failures.append("boxes: page %d /TrimBox %s is not the bleed less %.2f" % (i + 1, t, bleed))
        if len(failures) > 6:
            break
    return failures


def check_layout_marks(marked, plain, bleed, folds, work):
    """The marks change nothing of the pages, and the crop marks at the
    trim box's corners and the fold marks where the folds meet the margin
    (on the fronts) are dark."""
    failures = []
    a, b = drawn_ops(marked), drawn_ops(plain)
    for i, (x, y) in enumerate(zip(a, b), 1):
        if x != y:
            failures.append("marks: page %d: the pages are drawn otherwise than without marks" % i)
    dpi = 144
    images = cb.render(marked, os.path.join(work, "lmarks"), dpi=dpi)
    off, mid = max(MARK_OFFSET, bleed), max(MARK_OFFSET, bleed) + MARK_LENGTH / 2
    for side, boxes in enumerate(pikepdf_page_boxes(marked)):
        img, media = images[side + 1], boxes["/MediaBox"]
        x0, y0, x1, y1 = boxes["/TrimBox"]

        def dark(x, y, rx=2, ry=2):
            px = int(round((x - media[0]) * dpi / 72.0))
            py = int(round((media[3] - y) * dpi / 72.0))
            return any(min(img.row(yy, max(0, px - rx), min(img.w, px + rx + 1)) or [255]) < 160
                       for yy in range(max(0, py - ry), min(img.h, py + ry + 1)))

        # The cells of a fold layout need not all trim to the same height
        # (a cell on the sheet's edge keeps the margin, an inner one does
        # not): the marks beside the trim box may stand a few points inside
        # its corner.
        slack = 6 * dpi // 72
        for x, y, rx, ry in ((x0 - mid, y0, 2, slack), (x0 - mid, y1, 2, slack), (x1 + mid, y0, 2, slack),
                             (x1 + mid, y1, 2, slack), (x0, y0 - mid, slack, 2), (x0, y1 + mid, slack, 2),
                             (x1, y0 - mid, slack, 2), (x1, y1 + mid, slack, 2)):
            if not dark(x, y, rx, ry):
                failures.append("marks: page %d: no crop mark at (%.1f, %.1f)" % (side + 1, x, y))
        if side % 2 == 0:  # fronts
            W, H = media[0] + media[2], media[1] + media[3]  # the sheet's, about which the page grew
            first_dash = off + 0.5 * MM + 1.5
            for fx in folds.get("x", ()):
                for y in (y1 + first_dash, y0 - first_dash):
                    if not dark(fx * W, y):
                        failures.append("marks: page %d: no fold mark at x %.1f" % (side + 1, fx * W))
            for fy in folds.get("y", ()):
                for x in (x0 - first_dash, x1 + first_dash):
                    if not dark(x, fy * H):
                        failures.append("marks: page %d: no fold mark at y %.1f" % (side + 1, fy * H))
        if len(failures) > 6:
            break
    return failures


# Layouts from the plan of cells: the options, the sides whose every cell
# holds a page, and the fold lines (as shares of the sheet) where fold
# marks must be.
LAYOUT_CASES = [
    ("rl-bleed-8.pdf", {"layout": "quarto", "bleed": "3mm", "margin": "4mm"}, (0, 1), {"x": (0.5,), "y": (0.5,)}),
    ("rl-bleed-8.pdf", {"layout": "octavo", "bleed": "3mm", "margin": "4mm", "range": "1-8,1-8"}, (0, 1),
     {"x": (0.25, 0.5, 0.75), "y": (0.5,)}),
    ("rl-bleed-8.pdf", {"up": "2", "bleed": "2mm", "margin": "3mm"}, (0, 1), {"x": (0.5,)}),
    ("v-bleed-6.pdf", {"layout": "quarto", "bleed": "3mm", "margin": "5mm", "range": "1-6,1-2", "duplex": "long"},
     (0, 1), {"x": (0.5,), "y": (0.5,)}),
]


def check_layout_case(args):
    name, options, full, folds, runner, corpus, work_root, lib_too = args
    label = "%s [%s]" % (name, " ".join("%s %s" % kv for kv in sorted(options.items())))
    src = os.path.join(corpus, name)
    work = tempfile.mkdtemp(prefix="%s-layout-" % name[:-4], dir=work_root)
    failures = []
    with cb.case_work(work, failures):
        bleed = cb.points(options["bleed"])
        extra = [("box", "trim")] + sorted(options.items())
        for content in ("kept", "decoded"):
            tag = " (%s)" % content
            plain = os.path.join(work, "plain-%s.pdf" % content)
            marked = os.path.join(work, "marked-%s.pdf" % content)
            ok, msg = runner.create(src, plain, "auto", content=content, extra=extra)
            ok2, msg2 = runner.create(src, marked, "auto", content=content, extra=extra + [("marks", "all")])
            if not ok or not ok2:
                failures.append("outcome%s: refused with %r, expected a booklet" % (tag, msg or msg2))
                continue
            f = cb.check_qpdf(plain) + cb.check_qpdf(marked)
            f += check_layout_geometry(plain, bleed, full) + check_layout_geometry(marked, bleed, full)
            f += check_layout_marks(marked, plain, bleed, folds, work)
            failures += [x + tag for x in f]
    return label, failures


# --- the cases ------------------------------------------------------------------

# Corpus files with trim and bleed boxes, and the boxes each is checked with.
BOX_CASES = [
    ("v-bleed-6.pdf", "trim"), ("v-bleed-6.pdf", "media"), ("v-bleed-6.pdf", "art"),
    ("v-bleed-inherited.pdf", "trim"), ("v-bleed-inherited.pdf", "bleed"),
    ("rl-bleed-8.pdf", "trim"), ("pdftex-crop-4.pdf", "trim"), ("lo-draw-bleed-4.pdf", "trim"),
]


def check_box_case(args):
    name, box, runner, corpus, work_root, lib_too = args
    label = "%s [box %s]" % (name, box)
    src = os.path.join(corpus, name)
    work = tempfile.mkdtemp(prefix="%s-%s-" % (name[:-4], box), dir=work_root)
    failures = []
    with cb.case_work(work, failures):
        shown = os.path.join(work, "source-%s.pdf" % box)
        boxed_copy(src, shown, box)
        pages = cb.source_pages(shown)
        w, h = pages[0].shown
        sheet = "letter" if w >= h else "a4"
        for content in ("kept", "decoded"):
            for use_lib in ((False, True) if lib_too else (False,)):
                tag = " (%s, %s)" % (content, "library" if use_lib else "command")
                out = os.path.join(work, "booklet-%s-%d.pdf" % (content, use_lib))
                ok, msg = runner.create(src, out, "auto", use_lib=use_lib, content=content, extra=[("box", box)])
                if not ok:
                    failures.append("outcome%s: refused with %r, expected a booklet" % (tag, msg))
                    continue
                skip = ("text",) if use_lib else ()
                failures += [f + tag for f in cb.check_booklet(shown, out, cb.Expectation(sheet, pages), work,
                                                                skip=skip)]
    return label, failures


def self_test(opts, runner):
    """Wrong expectations must fail: each booklet below differs from what
    its check expects in the one way that check is for."""
    work = tempfile.mkdtemp(prefix="self-test-", dir=opts.work)
    src = os.path.join(opts.corpus, "v-bleed-6.pdf")
    results = []

    def make(name, options):
        out = os.path.join(work, name + ".pdf")
        ok, msg = runner.create(src, out, "auto", extra=options)
        if not ok:
            raise RuntimeError("cannot make the %s booklet: %s" % (name, msg))
        return out

    def expect_caught(what, check, failures):
        results.append((what, any(f.startswith(check + ":") for f in failures)))

    shown = os.path.join(work, "source-trim.pdf")
    boxed_copy(src, shown, "trim")
    crop = make("crop", [("box", "crop")])
    f = cb.check_booklet(shown, crop, cb.Expectation("a4", cb.source_pages(shown)), work, skip=("qpdf", "text"))
    expect_caught("the crop box placed where the trim box is expected", "visual", f)

    options = {"bleed": "3mm", "margin": "5mm"}
    case = BleedCase(src, work, options)
    base = [("box", "trim"), ("margin", "5mm")]
    no_bleed = make("no-bleed", base)
    plain = make("plain", base + [("bleed", "3mm")])
    marked = make("marked", base + [("bleed", "3mm"), ("marks", "all")])
    moved = make("moved", [("box", "trim"), ("margin", "6mm"), ("bleed", "3mm"), ("marks", "all")])
    results.append(("the true expectation passes",
                    not (check_bleed_render(plain, case, work, [0, 0, case.W, case.H]) + check_boxes(plain, case, False)
                         + check_marks(marked, plain, case, work))))
    expect_caught("a booklet without bleed judged as one with it", "bleed",
                  check_bleed_render(no_bleed, case, work, [0, 0, case.W, case.H]))
    expect_caught("a booklet without trim and bleed boxes", "boxes", check_boxes(crop, case, False))
    expect_caught("marks that moved the pages", "marks", check_marks(moved, plain, case, work))
    expect_caught("marks expected on a booklet without them", "marks", check_marks(plain, plain, case, work))
    failed = 0
    for what, caught in results:
        print("%s %s" % ("ok    " if caught else "FAILED", what))
        failed += not caught
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


def run_cases(opts, runner):
    lib_too = bool(opts.cli and opts.lib)
    jobs = [(check_box_case, (name, box, runner, opts.corpus, opts.work, lib_too)) for name, box in BOX_CASES
            if not opts.only or name in opts.only]
    jobs += [(check_bleed_case, (name, o, runner, opts.corpus, opts.work, lib_too)) for name, o in BLEED_CASES
             if not opts.only or name in opts.only]
    jobs += [(check_layout_case, (name, o, full, folds, runner, opts.corpus, opts.work, lib_too))
             for name, o, full, folds in LAYOUT_CASES if not opts.only or name in opts.only]
    return cb.run_checks(lambda j: j[0](j[1]), jobs, opts.jobs)


def main():
    return cb.checker_main(__doc__, run_cases, self_test)

if __name__ == "__main__":
    sys.exit(main())
