#!/usr/bin/python3
"""End-to-end check of booklets made for the print shop: the page box
placed in each cell (box), judged by readers that are not ours.

  box      a booklet made with --box trim (or media, art) of a document
           with trim and bleed boxes passes every check of check_booklets.py
           against the source whose crop box is set to the chosen box (so
           that poppler shows what the booklet must place): qpdf --check,
           the sheet, every half rendered against its page, the words

The chosen box of a source page is found as the booklet's reader must find
it: the page's own key, else that of the nearest /Pages ancestor (given by
reference too), clipped to the media box; trim, bleed and art fall back to
the crop box. Every case runs in both content modes, through the command and
(given --lib) through the library. Needs pikepdf.
"""

import argparse
import concurrent.futures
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
    try:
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
    except Exception as e:  # a reader failing on the booklet is a failure too
        failures.append("error: %s: %s" % (type(e).__name__, e))
        if os.environ.get("E2E_TRACE"):
            import traceback
            traceback.print_exc()
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
    return label, failures


def self_test(opts, runner):
    """Wrong expectations must fail: a booklet placed by its crop box judged
    as one placed by its trim box."""
    work = tempfile.mkdtemp(prefix="self-test-", dir=opts.work)
    src = os.path.join(opts.corpus, "v-bleed-6.pdf")
    shown = os.path.join(work, "source-trim.pdf")
    boxed_copy(src, shown, "trim")
    out = os.path.join(work, "booklet.pdf")
    ok, msg = runner.create(src, out, "auto", extra=[("box", "crop")])
    if not ok:
        print("self-test: cannot make the booklet: %s" % msg)
        return 1
    f = cb.check_booklet(shown, out, cb.Expectation("a4", cb.source_pages(shown)), work, skip=("qpdf", "text"))
    caught = any(x.startswith("visual:") for x in f)
    print("%s the crop box placed where the trim box is expected" % ("caught" if caught else "MISSED"))
    if caught:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if caught else 1


def run_cases(opts, runner):
    lib_too = bool(opts.cli and opts.lib)
    jobs = [(name, box, runner, opts.corpus, opts.work, lib_too) for name, box in BOX_CASES
            if not opts.only or name in opts.only]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        for label, failures in pool.map(check_box_case, jobs):
            if failures:
                failed += 1
                print("FAIL %s" % label)
                for f in failures:
                    print("    " + f)
            else:
                print("ok   %s" % label)
    print("%d of %d cases failed" % (failed, len(jobs)))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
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
    runner = cb.Runner(opts.cli, opts.lib)
    return self_test(opts, runner) if opts.self_test else run_cases(opts, runner)


if __name__ == "__main__":
    sys.exit(main())
