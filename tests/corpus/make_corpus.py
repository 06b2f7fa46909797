#!/usr/bin/python3
"""Regenerates the end-to-end corpus: small documents from real producers
(reportlab, Ghostscript, groff, cairo, headless Chromium, LibreOffice Writer
and Impress, pdfTeX, LuaTeX, XeTeX) and structural variants of them made
with qpdf, pikepdf and a small hand-written PDF writer, and copies cut short
for the recover option. The manifest records each file's producer.

Usage: make_corpus.py OUTDIR

Writes OUTDIR/*.pdf and OUTDIR/manifest.tsv. Everything is deterministic (no
dates, no random IDs; the producers that stamp them get fixed ones in
place), so a rerun reproduces the committed files (qpdf's AES salts aside).

Every generated page carries marks that make a misplaced page obvious at a
low rendering resolution: a frame along its box, a large page number whose
position depends on the number, a solid triangle in its upper left corner
(shows a wrong rotation or a mirror) and a few words unique to the page.
"""

import base64
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import pikepdf
from pikepdf import Array, Dictionary, Name

OUT = None
MANIFEST = []  # (file, pages, auto_sheet, sheet_choices, outcome, options, producer, description)
ENCRYPTED = []  # (file, pages, password, outcome, description)

NUMBER_WORDS = ("zero one two three four five six seven eight nine ten eleven twelve "
                "thirteen fourteen fifteen sixteen seventeen eighteen nineteen").split()
TENS = "zero ten twenty thirty forty fifty sixty seventy eighty ninety".split()
VOCAB = ("harbour lantern meadow copper violet granite orchard falcon timber "
         "saffron quarry beacon thistle marble pepper willow cobalt juniper "
         "tundra walnut ember glacier hazel mosaic nectar oyster pebble quartz "
         "raven sorrel tulip umber velvet wicker yarrow zephyr anchor bramble "
         "cinder dagger fennel garnet heron indigo jasper kestrel lichen").split()

A4 = (595.276, 841.89)
LETTER = (612.0, 792.0)


def num_word(n):
    if n < 20:
        return NUMBER_WORDS[n]
    if n < 100:
        return TENS[n // 10] + ("" if n % 10 == 0 else NUMBER_WORDS[n % 10])
    return num_word(n // 100) + "hundred" + ("" if n % 100 == 0 else num_word(n % 100))


def page_words(label, n, count=6):
    """A few words that identify page n of the document label."""
    seed = (n * 7919 + sum(map(ord, label)) * 104729) & 0xFFFFFFFF
    words = []
    for _ in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        words.append(VOCAB[seed % len(VOCAB)])
    return ["page" + str(n), num_word(n)] + words


PRODUCERS = (("cairo-", "cairo"), ("groff-", "groff"), ("gs-", "Ghostscript"), ("rl-", "reportlab"),
             ("q-", "qpdf"), ("v-", "pikepdf and the hand-written writer"), ("chromium-", "Chromium (Skia/PDF)"),
             ("lo-writer-", "LibreOffice Writer"), ("lo-impress-", "LibreOffice Impress"),
             ("lo-draw-", "LibreOffice Draw"), ("pdftex-", "pdfTeX"),
             ("luatex-", "LuaTeX"), ("xetex-", "XeTeX (xdvipdfmx)"), ("not-a-pdf", "none"))


def producer_of(name):
    for prefix, producer in PRODUCERS:
        if name.startswith(prefix):
            return producer
    raise ValueError("no producer known for " + name)


def record(name, pages, auto, choices, outcome, description, options="-", producer=None):
    producer = producer or producer_of(name)
    if outcome == "ok" and options == "recover":
        MANIFEST.append((name, str(pages), auto, ",".join(choices), outcome, options, producer, description))
        return
    if outcome == "ok":
        with pikepdf.open(out(name)) as pdf:
            page = pdf.pages[0].obj
            box = None
            node = page
            for key in ("/CropBox", "/MediaBox"):
                node = page
                while node is not None and box is None:
                    if key in node:
                        box = [float(v) for v in node[key]]
                    node = node.get("/Parent")
                if box:
                    break
            width, height = abs(box[2] - box[0]), abs(box[3] - box[1])
            found = "letter" if width >= height else "a4"
            assert found == auto, (name, found, auto)
            assert len(pdf.pages) == pages, (name, len(pdf.pages), pages)
    MANIFEST.append((name, str(pages), auto, ",".join(choices), outcome, options, producer, description))


def record_encrypted(name, pages, password, outcome, description):
    ENCRYPTED.append((name, str(pages), "-" if password is None else password, outcome, description))


def out(name):
    return os.path.join(OUT, name)


def run(*cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def auto_sheet(box):
    llx, lly, urx, ury = box
    return "letter" if urx - llx >= ury - lly else "a4"


# --- content of a synthetic page ------------------------------------------

def fmt(v):
    s = "%.3f" % v
    return s.rstrip("0").rstrip(".") if "." in s else s


def box4(box):
    """A page size (w, h) as the box 0 0 w h; a box as it is."""
    return (0.0, 0.0) + tuple(box) if len(box) == 2 else tuple(box)


def box_text(box):
    return " ".join(map(fmt, box4(box)))


def mark_ops(box, label, n, font_big="/F2", font_small="/F1"):
    """Content operators that draw the page marks inside box."""
    llx, lly, urx, ury = box4(box)
    w, h = urx - llx, ury - lly
    m = min(w, h)
    ops = []
    ops.append("q 2 w 0 G %s %s %s %s re S Q" % (fmt(llx + 6), fmt(lly + 6), fmt(w - 12), fmt(h - 12)))
    t = m * 0.18
    ops.append("q 0 g %s %s m %s %s l %s %s l h f Q" % (
        fmt(llx + 12), fmt(ury - 12), fmt(llx + 12 + t), fmt(ury - 12), fmt(llx + 12), fmt(ury - 12 - t)))
    # A grey bar whose place depends on the page number.
    bx = llx + w * (0.1 + 0.2 * (n % 4))
    ops.append("q 0.6 g %s %s %s %s re f Q" % (fmt(bx), fmt(lly + h * 0.08), fmt(w * 0.12), fmt(h * 0.1)))
    size = m * 0.28
    px = llx + w * (0.15 + 0.22 * (n % 3))
    py = lly + h * (0.3 + 0.1 * (n % 4))
    ops.append("BT %s %s Tf %s %s Td (%d) Tj ET" % (font_big, fmt(size), fmt(px), fmt(py), n))
    fs = max(6.0, min(11.0, w / 40))
    words = page_words(label, n)
    y = ury - 12 - t - fs * 2
    for i in range(0, len(words), 4):
        ops.append("BT %s %s Tf %s %s Td (%s) Tj ET" % (
            font_small, fmt(fs), fmt(llx + w * 0.12), fmt(y), " ".join(words[i:i + 4])))
        y -= fs * 1.6
    return "\n".join(ops) + "\n"


# --- a small PDF writer for hand-made structures ---------------------------

class RawPdf:
    """Objects are bodies (bytes); streams get their /Length filled in.
    eol is the line end written between the parts of the file."""

    def __init__(self, eol=b"\n"):
        self.objs = {}
        self.gens = {}
        self.next = 1
        self.eol = eol

    def reserve(self):
        n = self.next
        self.next += 1
        return n

    def set(self, num, body, stream=None):
        if isinstance(body, str):
            body = body.encode("latin-1")
        if stream is not None:
            assert body.endswith(b">>")
            e = self.eol
            body = body[:-2] + b" /Length %d >>" % len(stream) + e + b"stream" + e + stream + e + b"endstream"
        self.objs[num] = body

    def add(self, body, stream=None):
        n = self.reserve()
        self.set(n, body, stream)
        return n

    def bytes(self, root, extra_trailer="", prefix=b""):
        e = self.eol
        o = io.BytesIO()
        o.write(prefix + b"%PDF-1.4" + e + b"%\xe2\xe3\xcf\xd3" + e)
        offs = {}
        for num in sorted(self.objs):
            offs[num] = o.tell() - len(prefix)
            o.write(b"%d %d obj" % (num, self.gens.get(num, 0)) + e + self.objs[num] + e + b"endobj" + e)
        xref = o.tell() - len(prefix)
        size = max(self.objs) + 1
        # Table lines are 20 bytes whatever the file's line end.
        o.write(b"xref" + e + b"0 %d" % size + e + b"0000000000 65535 f\r\n")
        for num in range(1, size):
            if num in offs:
                o.write(b"%010d %05d n\r\n" % (offs[num], self.gens.get(num, 0)))
            else:
                o.write(b"0000000000 00000 f\r\n")
        o.write(b"trailer" + e + (b"<< /Size %d /Root %d 0 R%s >>" % (size, root, extra_trailer.encode())) + e
                + b"startxref" + e + b"%d" % xref + e + b"%%EOF" + e)
        return o.getvalue()


def incremental(base, direct, packed=None, root=None, size=None, eol=b"\n"):
    """Appends an update to the file bytes base: the objects of direct
    ({number: body}) written directly, those of packed in one object stream,
    indexed by a cross-reference stream when packed is given (else by a
    classic table). Returns the new file bytes."""
    prev = int(base[base.rindex(b"startxref") + 9:].split()[0])
    upd = io.BytesIO()
    upd.write(eol)
    offs = {}
    for num in sorted(direct):
        offs[num] = len(base) + upd.tell()
        upd.write(b"%d 0 obj" % num + eol + direct[num] + eol + b"endobj" + eol)
    if not packed:
        xref = len(base) + upd.tell()
        upd.write(b"xref" + eol)
        for num in sorted(offs):
            upd.write(b"%d 1" % num + eol + b"%010d 00000 n\r\n" % offs[num])
        upd.write(b"trailer" + eol + b"<< /Size %d /Root %d 0 R /Prev %d >>" % (size, root, prev) + eol
                  + b"startxref" + eol + b"%d" % xref + eol + b"%%EOF" + eol)
        return base + upd.getvalue()
    stm = size
    xnum = size + 1
    nums = sorted(packed)
    bodies = b""
    head = []
    for num in nums:
        head.append(b"%d %d" % (num, len(bodies)))
        bodies += packed[num] + b"\n"
    head = b" ".join(head) + b"\n"
    data = zlib.compress(head + bodies)
    offs[stm] = len(base) + upd.tell()
    upd.write(b"%d 0 obj" % stm + eol + b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>"
              % (len(nums), len(head), len(data)) + eol + b"stream" + eol + data + eol + b"endstream" + eol
              + b"endobj" + eol)
    offs[xnum] = len(base) + upd.tell()
    rows = {n: struct.pack(">BIH", 1, offs[n], 0) for n in offs}
    rows.update({n: struct.pack(">BIH", 2, stm, i) for i, n in enumerate(nums)})
    index = b" ".join(b"%d 1" % n for n in sorted(rows))
    data = zlib.compress(b"".join(rows[n] for n in sorted(rows)))
    upd.write(b"%d 0 obj" % xnum + eol + b"<< /Type /XRef /W [1 4 2] /Index [%s] /Size %d /Root %d 0 R /Prev %d"
              b" /Filter /FlateDecode /Length %d >>" % (index, xnum + 1, root, prev, len(data))
              + eol + b"stream" + eol + data + eol + b"endstream" + eol + b"endobj" + eol)
    upd.write(b"startxref" + eol + b"%d" % offs[xnum] + eol + b"%%EOF" + eol)
    return base + upd.getvalue()


def shared_content_doc(name):
    """Every page draws one Flate content stream: four with the same fonts
    (one form in a kept booklet), one with other fonts under the same names
    (Courier and dingbats, which look nothing alike) and one turned
    (neither may share that form)."""
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>")
    f2 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
    other = "<< /Font << /F1 %d 0 R /F2 %d 0 R >> >>" % (f1, f2)
    c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(A4, name[:-4], 1).encode(), 9))
    kl = []
    for i in range(6):
        extra = " /Rotate 90" if i == 5 else ""
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R%s >>"
                          % (root, box_text(A4), other if i == 4 else res, c, extra)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw(name, pdf, cat)


def std_fonts(pdf):
    f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    f2 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    return "<< /Font << /F1 %d 0 R /F2 %d 0 R >> >>" % (f1, f2)


def simple_doc(boxes, label, rotates=None, flate=True):
    """A RawPdf with one flat /Pages node; returns (pdf, root number)."""
    pdf = RawPdf()
    cat = pdf.reserve()
    pages = pdf.reserve()
    res = std_fonts(pdf)
    kids = []
    for i, box in enumerate(boxes):
        data = mark_ops(box, label, i + 1).encode()
        if flate:
            c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(data, 9))
        else:
            c = pdf.add("<< >>", data)
        rot = "" if not rotates or rotates[i] is None else " /Rotate %d" % rotates[i]
        kids.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R%s >>"
                            % (pages, box_text(box), res, c, rot)))
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % pages)
    return pdf, cat


def refs(nums):
    return " ".join("%d 0 R" % k for k in nums)


def write_raw(name, pdf, root, extra_trailer=""):
    with open(out(name), "wb") as f:
        f.write(pdf.bytes(root, extra_trailer))


# --- producers ---------------------------------------------------------------

def fixed_dates_and_ids(path):
    """Producers that stamp the time or the place (Chromium, LibreOffice,
    LuaTeX): every date
    string becomes one fixed date of the same length, every /ID one of
    zeros, byte for byte in place, so the file keeps its own structure and
    a rerun gives the same bytes."""
    with open(path, "rb") as f:
        data = f.read()
    data = re.sub(rb"D:\d{14}", b"D:20000101000000", data)
    data = re.sub(rb"(<x(?:mp|ap):(?:Create|Modify|Metadata)Date>)[^<]*(</)",
                  lambda m: m.group(1) + b"2000-01-01T00:00:00Z"[:len(m.group(0)) - len(m.group(1)) - 2]
                  .ljust(len(m.group(0)) - len(m.group(1)) - 2, b"0") + m.group(2), data)
    data = re.sub(rb"/ID\s*\[\s*<([0-9A-Fa-f]*)>\s*<([0-9A-Fa-f]*)>",
                  lambda m: m.group(0).replace(m.group(1), b"0" * len(m.group(1)))
                  .replace(m.group(2), b"0" * len(m.group(2))), data)
    data = re.sub(rb"/DocChecksum\s*/([0-9A-Fa-f]+)", lambda m: m.group(0).replace(m.group(1), b"0" * len(m.group(1))),
                  data)
    data = re.sub(rb"(<xmpMM:(?:Document|Instance)ID>)[^<]*(</)",
                  lambda m: m.group(1) + b"0" * (len(m.group(0)) - len(m.group(1)) - 2) + m.group(2), data)
    with open(path, "wb") as f:
        f.write(data)


def chromium_doc(name, label, pages):
    """Headless Chromium's print to PDF (Skia): an HTML page per source
    page, with a half-transparent box and CSS page size A4."""
    parts = ["<!doctype html><html><head><meta charset='utf-8'><style>",
             "@page { size: A4; margin: 0 } body { margin: 0; font-family: 'DejaVu Sans', sans-serif }",
             ".pg { position: relative; width: 210mm; height: 297mm; page-break-after: always; overflow: hidden }",
             ".frame { position: absolute; left: 2mm; top: 2mm; right: 2mm; bottom: 2mm; border: 2px solid #000 }",
             ".tri { position: absolute; left: 4mm; top: 4mm; width: 0; height: 0;"
             " border-top: 40mm solid #000; border-right: 40mm solid transparent }",
             ".num { position: absolute; font-size: 60mm; font-weight: bold }",
             ".veil { position: absolute; width: 60mm; height: 40mm; background: #36c; opacity: 0.5 }",
             ".words { position: absolute; left: 25mm; top: 60mm; font-size: 14pt }",
             "</style></head><body>"]
    for n in range(1, pages + 1):
        parts.append("<div class='pg'><div class='frame'></div><div class='tri'></div>"
                     "<div class='num' style='left:%dmm;top:%dmm'>%d</div>"
                     "<div class='veil' style='left:%dmm;top:200mm'></div>"
                     "<div class='words'>%s</div></div>"
                     % (40 + 30 * (n % 3), 90 + 20 * (n % 4), n, 20 + 40 * (n % 3), " ".join(page_words(label, n))))
    parts.append("</body></html>")
    src = out(name[:-4] + ".html")
    with open(src, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))
    profile = out("chromium-profile")
    run("chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
        "--user-data-dir=" + profile, "--print-to-pdf=" + out(name), "file://" + os.path.abspath(src),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(profile, ignore_errors=True)
    os.unlink(src)
    fixed_dates_and_ids(out(name))


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:dc="http://purl.org/dc/elements/1.1/" '
          'xmlns:officeooo="http://openoffice.org/2009/office" office:version="1.2"')


def libreoffice_pdf(name, src_text, ext, filt):
    """A flat ODF document converted by LibreOffice with its comments
    exported as annotations (which do not print)."""
    src = out(name[:-4] + ext)
    with open(src, "w", encoding="utf-8") as f:
        f.write(src_text)
    opts = '{"ExportNotes":{"type":"boolean","value":"true"},"ExportFormFields":{"type":"boolean","value":"true"}}'
    home = os.path.abspath(out("lo-home"))  # LibreOffice wants a file URL
    run("soffice", "-env:UserInstallation=file://" + home, "--headless", "--convert-to",
        "pdf:%s:%s" % (filt, opts), "--outdir", OUT, src, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(home, ignore_errors=True)
    os.unlink(src)
    fixed_dates_and_ids(out(name))


def writer_doc(name, label, pages):
    body = []
    for n in range(1, pages + 1):
        brk = ' text:style-name="Brk"' if n > 1 else ""
        note = ("<office:annotation><dc:creator>Reviewer</dc:creator><text:p>a comment on page %d</text:p>"
                "</office:annotation>" % n) if n % 2 == 1 else ""
        body.append('<text:p%s/><text:p text:style-name="Big">%d</text:p><text:p>%s%s</text:p>'
                    % (brk, n, " ".join(page_words(label, n)), note))
    doc = ('<?xml version="1.0" encoding="UTF-8"?><office:document %s '
           'office:mimetype="application/vnd.oasis.opendocument.text">'
           '<office:styles><style:default-style style:family="paragraph"><style:text-properties '
           'style:font-name="DejaVu Sans" fo:font-size="14pt"/></style:default-style></office:styles>'
           '<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties '
           'fo:page-width="210mm" fo:page-height="297mm" fo:margin-top="20mm" fo:margin-bottom="20mm" '
           'fo:margin-left="20mm" fo:margin-right="20mm" fo:border="0.5mm solid #000000"/></style:page-layout>'
           '<style:style style:name="Brk" style:family="paragraph"><style:paragraph-properties '
           'fo:break-before="page"/></style:style><style:style style:name="Big" style:family="paragraph">'
           '<style:paragraph-properties fo:margin-left="%dmm"/><style:text-properties fo:font-size="96pt" '
           'fo:font-weight="bold"/></style:style></office:automatic-styles><office:master-styles>'
           '<style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>'
           '<office:body><office:text>%s</office:text></office:body></office:document>'
           % (ODF_NS, 30, "".join(body)))
    libreoffice_pdf(name, doc, ".fodt", "writer_pdf_Export")


def writer_form_doc(name, label, pages):
    """LibreOffice Writer's form fields: an HTML form that Writer imports as
    form controls, a filled text field and a checked box on each page,
    exported as widgets that print."""
    body = []
    for n in range(1, pages + 1):
        brk = ' style="page-break-before: always"' if n > 1 else ""
        body.append('<h1%s style="font-size: 72pt; margin-left: %dmm">%d</h1><p>%s</p><form><p>Name: '
                    '<input type="text" name="name%d" value="filled value %d" size="30"></p><p>'
                    '<input type="checkbox" name="agree%d" checked> agree</p></form>'
                    % (brk, 10 + 20 * (n % 3), n, " ".join(page_words(label, n)), n, n, n))
    libreoffice_pdf(name, "<html><body>%s</body></html>" % "".join(body), ".html", "writer_web_pdf_Export")


def impress_doc(name, label, slides):
    pages = []
    for n in range(1, slides + 1):
        note = ('<officeooo:annotation svg:x="20cm" svg:y="1cm"><dc:creator>Reviewer</dc:creator>'
                '<text:p>a comment on slide %d</text:p></officeooo:annotation>' % n) if n == 1 else ""
        pages.append('<draw:page draw:name="s%d" draw:master-page-name="Default">'
                     '<draw:frame svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box>'
                     '<text:p>%s</text:p></draw:text-box></draw:frame>'
                     '<draw:frame svg:x="%dcm" svg:y="5cm" svg:width="6cm" svg:height="6cm"><draw:text-box>'
                     '<text:p text:style-name="P1">%d</text:p></draw:text-box></draw:frame>'
                     '<draw:custom-shape draw:style-name="gr1" svg:x="%dcm" svg:y="8cm" svg:width="8cm" '
                     'svg:height="5cm"><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>%s'
                     '</draw:page>' % (n, " ".join(page_words(label, n)), 2 + 6 * (n % 3), n, 12 + 3 * (n % 2), note))
    doc = ('<?xml version="1.0" encoding="UTF-8"?><office:document %s '
           'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
           'office:mimetype="application/vnd.oasis.opendocument.presentation">'
           '<office:styles><style:default-style style:family="graphic"><style:text-properties fo:font-size="24pt" '
           'style:font-name="DejaVu Sans"/></style:default-style></office:styles><office:automatic-styles>'
           '<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" '
           'fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>'
           '<style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="solid" '
           'draw:fill-color="#3366cc" draw:opacity="60%%"/></style:style>'
           '<style:style style:name="P1" style:family="paragraph"><style:text-properties fo:font-size="120pt" '
           'fo:font-weight="bold"/></style:style></office:automatic-styles>'
           '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>'
           '</office:master-styles><office:body><office:presentation>%s</office:presentation></office:body>'
           '</office:document>' % (ODF_NS, "".join(pages)))
    libreoffice_pdf(name, doc, ".fodp", "impress_pdf_Export")


TEX_SOURCE = r"""\documentclass[a4paper]{article}
\usepackage{graphicx}
\pagestyle{plain}
\begin{document}
%s
\end{document}
"""


def tex_doc(name, engine, label, pages):
    """A LaTeX article made by pdfTeX, LuaTeX or XeTeX (through
    xdvipdfmx); the dates come from SOURCE_DATE_EPOCH."""
    body = []
    for n in range(1, pages + 1):
        body.append("\\noindent\\rule{%dmm}{8mm}\\par\\vspace*{%dmm}\\hspace*{%dmm}{\\fontsize{90}{100}\\selectfont "
                    "\\textbf{%d}}\\par\\vspace{1cm}%s\\newpage" % (20 + 10 * (n % 4), 10 + 15 * (n % 3),
                                                                   10 + 30 * (n % 3), n,
                                                                   " ".join(page_words(label, n))))
    work = out("tex-" + engine)
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "doc.tex"), "w") as f:
        f.write(TEX_SOURCE % "\n".join(body))
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", FORCE_SOURCE_DATE="1")
    run(engine, "-interaction=batchmode", "doc.tex", cwd=work, env=env, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(work, "doc.pdf"), out(name))
    shutil.rmtree(work)
    # LuaTeX's /ID hashes the path it ran in.
    fixed_dates_and_ids(out(name))


def annotations_doc(name):
    """What a printed page shows beyond its content, written with pikepdf on
    reportlab pages: a filled text field, a checked box whose /AS picks its
    state, a stamp with its own /Matrix, a comment and a link that do not
    print, a hidden annotation, a layer that is off, a rotated page with
    annotations and a transparency group on the pages."""
    base = out("tmp/annot-base.pdf")
    reportlab_doc("tmp/annot-base.pdf", [A4, A4, LETTER], "v-annotations")
    pdf = pikepdf.open(base)

    def form(data, bbox, matrix=None, res=None, subtype=True):
        st = pikepdf.Stream(pdf, data.encode())
        if subtype:
            st.Type = Name.XObject
            st.Subtype = Name.Form
        st.BBox = Array(bbox)
        if matrix:
            st.Matrix = Array(matrix)
        if res is not None:
            st.Resources = res
        return pdf.make_indirect(st)

    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    filled = form("0.9 g 0 0 200 30 re f 0 g BT /Helv 16 Tf 4 8 Td (filled field value) Tj ET", [0, 0, 200, 30],
                  res=Dictionary(Font=Dictionary(Helv=helv)))
    yes = form("0 g 2 w 2 2 m 18 18 l 2 18 m 18 2 l S 0 0 20 20 re S", [0, 0, 20, 20])
    off = form("0 g 0 0 20 20 re S", [0, 0, 20, 20])
    stamp = form("0.8 0 0 rg 0 0 120 40 re f 1 g BT /Helv 20 Tf 8 12 Td (APPROVED) Tj ET", [0, 0, 120, 40],
                 matrix=[0, 1, -1, 0, 0, 0], res=Dictionary(Font=Dictionary(Helv=helv)))
    bare = form("0 0.5 0 rg 0 0 40 40 re f", [0, 0, 40, 40], subtype=False)
    upright = form("0.5 g 0 0 120 20 re f 0 g 0 0 20 20 re f", [0, 0, 120, 20])
    # Large, so that a booklet showing it cannot pass for the printed look.
    screen_only = form("0 0 1 rg 0 0 160 160 re f", [0, 0, 160, 160])
    ocg = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=pikepdf.String("draft layer")))
    pdf.Root.OCProperties = Dictionary(OCGs=Array([ocg]), D=Dictionary(ON=Array([]), OFF=Array([ocg]),
                                                                        Order=Array([ocg])))

    def annot(**kw):
        return pdf.make_indirect(Dictionary(Type=Name.Annot, **kw))

    for i, page in enumerate(pdf.pages):
        p = page.obj
        p.Group = Dictionary(Type=Name.Group, S=Name.Transparency, CS=Name.DeviceRGB, I=True)
        # Content in the layer that is off: a solid bar across the page.
        res = p.Resources
        res.Properties = Dictionary(Draft=ocg)
        page.contents_add(pikepdf.Stream(pdf, b"/OC /Draft BDC 0 0 0 rg 0 300 612 60 re f EMC"), prepend=False)
        p.Annots = Array([
            annot(Subtype=Name.Widget, FT=Name.Tx, T=pikepdf.String("name%d" % i), V=pikepdf.String("filled"),
                  Rect=[60, 600, 260, 630], F=4, AP=Dictionary(N=filled)),
            annot(Subtype=Name.Widget, FT=Name.Btn, T=pikepdf.String("agree%d" % i), V=Name.Yes, AS=Name.Yes,
                  Rect=[60, 550, 80, 570], F=4, AP=Dictionary(N=Dictionary(Yes=yes, Off=off))),
            annot(Subtype=Name.Stamp, Rect=[400, 500, 440, 620], F=4, AP=Dictionary(N=stamp)),
            annot(Subtype=Name.Square, Rect=[300, 150, 380, 190], F=4, AP=Dictionary(N=bare)),
            annot(Subtype=Name.Text, Rect=[380, 640, 540, 800], F=0, Contents=pikepdf.String("screen only"),
                  AP=Dictionary(N=screen_only)),
            annot(Subtype=Name.Square, Rect=[500, 100, 530, 130], F=6, AP=Dictionary(N=screen_only)),
            # Printable and NoRotate: upright on the turned page too.
            annot(Subtype=Name.FreeText, Rect=[100, 700, 220, 720], F=4 + 16, AP=Dictionary(N=upright)),
            annot(Subtype=Name.Link, Rect=[60, 60, 200, 90], F=4, Border=Array([0, 0, 0]),
                  A=Dictionary(S=Name.URI, URI=pikepdf.String("https://example.org/"))),
        ])
        if i == 1:
            p.Rotate = 90
    pdf.save(out(name), static_id=True, compress_streams=True)
    pdf.close()


def pages_before_cut(path):
    """The pages of a file cut short that still have their content: page
    objects (not in object streams) whose /Contents stream is complete
    before the cut. Counted here by a plain search, apart from the library."""
    with open(path, "rb") as f:
        data = f.read()
    complete = set(int(m.group(1)) for m in re.finditer(rb"(?<![0-9])(\d+) 0 obj\s*<<(?:(?!endobj).)*?>>\s*stream\r?\n"
                                                        rb"(?:(?!endobj).)*?endstream", data, re.S))
    n = 0
    for m in re.finditer(rb"(?<![0-9])\d+ 0 obj\s*<<((?:(?!endobj).)*?)endobj", data, re.S):
        body = m.group(1)
        if not re.search(rb"/Type\s*/Page(?![a-z])", body):
            continue
        c = re.search(rb"/Contents\s*\[?\s*(\d+) 0 R", body)
        if c and int(c.group(1)) in complete:
            n += 1
    return n


def cut_copy(src, name, percent):
    with open(out(src), "rb") as f:
        data = f.read()
    with open(out(name), "wb") as f:
        f.write(data[:len(data) * percent // 100])



def reportlab_doc(name, sizes, label, image=None):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(out(name), pagesize=sizes[0], invariant=1, pageCompression=1)
    c.setTitle(label)
    for i, (w, h) in enumerate(sizes):
        n = i + 1
        c.setPageSize((w, h))
        m = min(w, h)
        c.setLineWidth(2)
        c.rect(6, 6, w - 12, h - 12)
        t = m * 0.18
        p = c.beginPath()
        p.moveTo(12, h - 12)
        p.lineTo(12 + t, h - 12)
        p.lineTo(12, h - 12 - t)
        p.close()
        c.drawPath(p, fill=1, stroke=0)
        c.setFillGray(0.6)
        c.rect(w * (0.1 + 0.2 * (n % 4)), h * 0.08, w * 0.12, h * 0.1, fill=1, stroke=0)
        c.setFillGray(0)
        c.setFont("Helvetica-Bold", m * 0.28)
        c.drawString(w * (0.15 + 0.22 * (n % 3)), h * (0.3 + 0.1 * (n % 4)), str(n))
        fs = max(6.0, min(11.0, w / 40))
        c.setFont("Times-Roman", fs)
        words = page_words(label, n)
        y = h - 12 - t - fs * 2
        for k in range(0, len(words), 4):
            c.drawString(w * 0.12, y, " ".join(words[k:k + 4]))
            y -= fs * 1.6
        if image and n % 2 == 1:
            c.drawImage(image, w * 0.55, h * 0.62, width=w * 0.3, height=w * 0.2)
        c.showPage()
    c.save()


def make_jpeg(path):
    from PIL import Image, ImageDraw
    im = Image.new("RGB", (96, 64), "white")
    d = ImageDraw.Draw(im)
    for i in range(8):
        d.rectangle([i * 12, 0, i * 12 + 11, 63], fill=(30 * i, 255 - 30 * i, 128))
    d.ellipse([20, 10, 76, 54], fill=(0, 0, 0))
    im.save(path, "JPEG", quality=70)


PS_PROLOG = """%!PS-Adobe-3.0
/box { /h exch def /w exch def } def
/page { % n w h -> draws one page
  /h exch def /w exch def /n exch def
  << /PageSize [w h] >> setpagedevice
  2 setlinewidth 6 6 w 12 sub h 12 sub rectstroke
  /m w h lt { w } { h } ifelse def /t m 0.18 mul def
  newpath 12 h 12 sub moveto 12 t add h 12 sub lineto 12 h 12 sub t sub lineto closepath fill
  0.6 setgray w 0.1 0.2 n 4 mod mul add mul h 0.08 mul w 0.12 mul h 0.1 mul rectfill 0 setgray
  /Helvetica-Bold findfont m 0.28 mul scalefont setfont
  w 0.15 0.22 n 3 mod mul add mul h 0.3 0.1 n 4 mod mul add mul moveto n 10 string cvs show
  /fs w 40 div dup 11 gt { pop 11 } if dup 6 lt { pop 6 } if def
  /Times-Roman findfont fs scalefont setfont
  /y h 12 sub t sub fs 2 mul sub def
} def
/line { w 0.12 mul y moveto show /y y fs 1.6 mul sub def } def
"""


def ghostscript_doc(name, sizes, label, prepress=False, extra=""):
    ps = [PS_PROLOG]
    for i, (w, h) in enumerate(sizes):
        n = i + 1
        ps.append("%d %s %s page" % (n, fmt(w), fmt(h)))
        words = page_words(label, n)
        for k in range(0, len(words), 4):
            ps.append("(%s) line" % " ".join(words[k:k + 4]))
        if extra:
            ps.append(extra)
        ps.append("showpage")
    src = out(name + ".ps")
    with open(src, "w") as f:
        f.write("\n".join(ps) + "\n")
    cmd = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
           "-dOmitInfoDate", "-dOmitID", "-dOmitXMP", "-dAutoRotatePages=/None"]
    if prepress:
        cmd.append("-dPDFSETTINGS=/prepress")
    run(*cmd, "-sOutputFile=" + out(name), src)
    os.unlink(src)


GS_DRAWING = """gsave 0.2 0.4 0.8 setrgbcolor w 0.6 mul h 0.62 mul translate
newpath 0 0 w 0.12 mul 0 360 arc fill
1 0 0 setrgbcolor 4 setlinewidth newpath w -0.1 mul 0 moveto w 0.1 mul 0 lineto stroke grestore"""


def groff_doc(name, label, pages, letter=True):
    lines = [".ds CH", ".nr PS 11", ".nr VS 13"]
    if letter:
        lines += [".pl 11i", ".ll 6.5i"]
    seed = 12345
    for n in range(1, pages + 1):
        if n > 1:
            lines.append(".bp")
        lines.append(".SH")
        lines.append(".ps 40")
        lines.append("Page %d" % n)
        lines.append(".ps 11")
        lines.append(".LP")
        lines.append(" ".join(page_words(label, n)))
        for _ in range(4):
            lines.append(".PP")
            words = []
            for _ in range(60):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                words.append(VOCAB[seed % len(VOCAB)])
            lines.append(" ".join(words) + ".")
    r = subprocess.run(["groff", "-Tpdf", "-ms"], input="\n".join(lines).encode() + b"\n",
                       stdout=subprocess.PIPE, check=True)
    # This groff stamps the time of the run; a fixed date of the same length
    # keeps every offset of the file valid.
    data = re.sub(rb"\(D:\d{14}([^)]*)\)", lambda m: b"(D:20200101000000" + m.group(1) + b")", r.stdout)
    with open(out(name), "wb") as f:
        f.write(data)


def cairo_doc(name, sizes, label, fancy=True):
    import cairo
    w0, h0 = sizes[0]
    surf = cairo.PDFSurface(out(name), w0, h0)
    surf.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2020-01-01T00:00:00Z")
    surf.set_metadata(cairo.PDFMetadata.TITLE, label)
    ctx = cairo.Context(surf)
    for i, (w, h) in enumerate(sizes):
        n = i + 1
        surf.set_size(w, h)
        m = min(w, h)
        ctx.set_source_rgb(0, 0, 0)
        ctx.set_line_width(2)
        ctx.rectangle(6, 6, w - 12, h - 12)
        ctx.stroke()
        t = m * 0.18
        ctx.move_to(12, 12)
        ctx.line_to(12 + t, 12)
        ctx.line_to(12, 12 + t)
        ctx.close_path()
        ctx.fill()
        ctx.set_source_rgb(0.6, 0.6, 0.6)
        ctx.rectangle(w * (0.1 + 0.2 * (n % 4)), h - h * 0.18, w * 0.12, h * 0.1)
        ctx.fill()
        if fancy:
            g = cairo.LinearGradient(w * 0.5, h * 0.2, w * 0.9, h * 0.35)
            g.add_color_stop_rgb(0, 1, 0.2, 0.2)
            g.add_color_stop_rgb(1, 0.2, 0.2, 1)
            ctx.set_source(g)
            ctx.rectangle(w * 0.5, h * 0.2, w * 0.4, h * 0.15)
            ctx.fill()
            ctx.set_source_rgba(0, 0.5, 0, 0.5)
            ctx.arc(w * 0.7, h * 0.45, m * 0.1, 0, 6.2832)
            ctx.fill()
        ctx.set_source_rgb(0, 0, 0)
        ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
        ctx.set_font_size(m * 0.28)
        ctx.move_to(w * (0.15 + 0.22 * (n % 3)), h - h * (0.3 + 0.1 * (n % 4)))
        ctx.show_text(str(n))
        fs = max(6.0, min(11.0, w / 40))
        ctx.select_font_face("DejaVu Serif", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
        ctx.set_font_size(fs)
        words = page_words(label, n)
        y = 12 + t + fs * 2
        for k in range(0, len(words), 4):
            ctx.move_to(w * 0.12, y)
            ctx.show_text(" ".join(words[k:k + 4]))
            y += fs * 1.6
        ctx.move_to(w * 0.12, y)
        ctx.show_text("Grüße café naïve Øresund façade %d" % n)
        ctx.show_page()
    surf.finish()


# --- variants with pikepdf ---------------------------------------------------

def ascii_hex(data):
    h = base64.b16encode(data)
    return b"\n".join(h[i:i + 64] for i in range(0, len(h), 64)) + b">"


def ascii85(data):
    a = base64.a85encode(data, wrapcol=72)
    return a + b"~>"


def run_length(data):
    """RunLengthDecode encoding: literal runs and repeats of up to 128 bytes."""
    o = bytearray()
    i = 0
    n = len(data)
    while i < n:
        j = i
        while j + 1 < n and data[j + 1] == data[i] and j - i < 127:
            j += 1
        if j > i:
            o.append(257 - (j - i + 1))
            o.append(data[i])
            i = j + 1
            continue
        k = i
        while k < n and k - i < 128 and not (k + 1 < n and data[k + 1] == data[k]):
            k += 1
        if k == i:
            k = i + 1
        o.append(k - i - 1)
        o += data[i:k]
        i = k
    o.append(128)
    return bytes(o)


def lzw(data, early=1):
    """LZWDecode encoding, 9 to 12 bit codes; early is the /EarlyChange the
    decoder is told (1, the default, widens the codes one code early)."""
    table = {bytes([i]): i for i in range(256)}
    nxt, width = 258, 9
    bits = 0
    nbits = 0
    o = bytearray()

    def put(code):
        nonlocal bits, nbits
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            o.append((bits >> nbits) & 0xFF)

    put(256)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        put(table[w])
        table[wc] = nxt
        nxt += 1
        if nxt + early > (1 << width) and width < 12:
            width += 1
        if nxt >= 4094:
            put(256)
            table = {bytes([i]): i for i in range(256)}
            nxt, width = 258, 9
        w = bytes([b])
    if w:
        put(table[w])
    put(257)
    if nbits:
        o.append((bits << (8 - nbits)) & 0xFF)
    return bytes(o)


ENCODERS = {
    "ASCIIHexDecode": ascii_hex,
    "ASCII85Decode": ascii85,
    "RunLengthDecode": run_length,
    "FlateDecode": lambda d: zlib.compress(d, 9),
    "LZWDecode": lzw,
}


def encode_chain(data, filters):
    """filters in /Filter order (the first one is undone first)."""
    for f in reversed(filters):
        data = ENCODERS[f](data)
    return data


def page_content(pdf, page):
    """The page's whole content, decoded."""
    c = page.obj.get("/Contents")
    if isinstance(c, pikepdf.Array):
        return b"\n".join(s.read_bytes() for s in c)
    return c.read_bytes()


def filtered_stream(pdf, data, filters):
    s = pikepdf.Stream(pdf, encode_chain(data, filters))
    s.Filter = Array([Name("/" + f) for f in filters]) if len(filters) > 1 else Name("/" + filters[0])
    return pdf.make_indirect(s)


def save(pdf, name, **kw):
    kw.setdefault("static_id", True)
    pdf.save(out(name), **kw)


def split_ops(data, parts):
    """Cuts content at line ends into parts pieces (the cuts fall between
    operators, so the pieces join back into the same content)."""
    lines = data.split(b"\n")
    per = max(1, (len(lines) + parts - 1) // parts)
    return [b"\n".join(lines[i:i + per]) for i in range(0, len(lines), per)]


# --- values given by reference -----------------------------------------------

def indirect_tree_doc(name, label, comments=False, numbers=False):
    """Six pages in a two-level tree in which every value the page tree and
    the content streams allow to be indirect is an indirect object: /Kids,
    /Count, /MediaBox and /CropBox (inherited from a node and own), /Rotate,
    /Resources and its /Font dictionary, /Contents as a reference to an
    array of streams, and each stream's /Length, /Filter and /DecodeParms.
    (Chains of references, which readers refuse, are left to the unit
    tests.) With comments, a comment stands before many of the values; with
    numbers, the numbers of the boxes are indirect objects too."""
    pdf = RawPdf()
    c = (lambda s: " %% %s\n" % s) if comments else (lambda s: " ")
    cat = pdf.reserve()
    root = pdf.reserve()
    f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    f2 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    fonts = pdf.add("<< /F1 %d 0 R /F2 %d 0 R >>" % (f1, f2))
    res = pdf.add("<< /Font%s%d 0 R >>" % (c("fonts"), fonts))
    flate = pdf.add("/FlateDecode")
    ahx = pdf.add("[/ASCIIHexDecode /FlateDecode]")
    parms = pdf.add("[null null]")
    def box_array(box):
        vals = [fmt(v) for v in box4(box)]
        if numbers:
            # The upper corner's numbers given by reference.
            vals[2:] = ["%d 0 R" % pdf.add(v) for v in vals[2:]]
        return "[%s]" % " ".join(vals)

    a4_box = pdf.add(box_array(A4))
    land = (841.89, 595.276)
    land_box = pdf.add(box_array(land))
    crop = (20.0, 30.0, 560.0, 800.0)
    crop_box = pdf.add(box_array(crop))
    rot90 = pdf.add("90")
    rot270 = pdf.add("270")
    zero = pdf.add("0")

    def content(box, n):
        data = mark_ops(box, label, n).encode()
        parts = []
        for k, piece in enumerate(p for p in split_ops(data.rstrip(b"\n"), 3) if p.strip()):
            length = pdf.reserve()
            if k == 0:
                enc = zlib.compress(piece, 9)
                s = pdf.add("<< /Length %d 0 R /Filter%s%d 0 R >>" % (length, c("filter"), flate), enc)
            elif k == 1:
                enc = encode_chain(piece, ["ASCIIHexDecode", "FlateDecode"])
                s = pdf.add("<< /Length %d 0 R /Filter %d 0 R /DecodeParms %d 0 R >>" % (length, ahx, parms), enc)
            else:
                enc = piece
                s = pdf.add("<< /Length %d 0 R >>" % length, enc)
            # The /Length written by RawPdf is direct: give the stream an
            # indirect one instead, and drop the direct entry.
            body = pdf.objs[s]
            body = body.replace(b" /Length %d >>" % len(enc), b" >>", 1)
            pdf.objs[s] = body
            pdf.set(length, "%d" % len(enc))
            parts.append(s)
        return pdf.add("[%s]" % refs(parts))

    # (box shown, /MediaBox text, /CropBox text, /Rotate text)
    pages = [
        (A4, None, None, None),
        (A4, "%d 0 R" % a4_box, None, "%d 0 R" % rot90),
        (land, "%d 0 R" % land_box, None, "%d 0 R" % zero),
        (A4, None, "%d 0 R" % crop_box, "%d 0 R" % rot270),
        (land, "%d 0 R" % land_box, None, None),
        (A4, None, None, "%d 0 R" % rot90),
    ]
    nodes = [pdf.reserve(), pdf.reserve()]
    kids = [[], []]
    for i, (box, mb, cb, rot) in enumerate(pages):
        node = nodes[i // 3]
        shown = crop if cb else box
        keys = "/Type /Page /Parent %d 0 R" % node
        if mb:
            keys += " /MediaBox%s%s" % (c("box"), mb)
        if cb:
            keys += " /CropBox %s" % cb
        if rot:
            keys += " /Rotate%s%s" % (c("turn"), rot)
        keys += " /Resources %d 0 R /Contents%s%d 0 R" % (res, c("drawing"), content(shown, i + 1))
        kids[i // 3].append(pdf.add("<< %s >>" % keys))
    three = pdf.add("3")
    for k, node in enumerate(nodes):
        arr = pdf.add("[%s]" % refs(kids[k]))
        pdf.set(node, "<< /Type /Pages /Parent %d 0 R /Kids%s%d 0 R /Count %d 0 R /MediaBox %d 0 R >>"
                % (root, c("kids"), arr, three, a4_box))
    top = pdf.add("[%s]" % refs(nodes))
    six = pdf.add("6")
    pdf.set(root, "<< /Type /Pages /Kids %d 0 R /Count %d 0 R >>" % (top, six))
    pdf.set(cat, "<< /Type /Catalog /Pages%s%d 0 R >>" % (c("tree"), root))
    write_raw(name, pdf, cat)


def empty_stream_doc(name):
    """Four pages whose /Contents arrays hold an empty stream before or after
    the drawing, packed by qpdf, which writes an empty stream as /Length 0
    with "endstream" right after the line end."""
    pdf, cat = simple_doc([A4] * 4, name[:-4])
    tmp = out(name + ".tmp")
    write_raw(name + ".tmp", pdf, cat)
    with pikepdf.open(tmp) as src:
        for i, page in enumerate(src.pages):
            empty = src.make_indirect(pikepdf.Stream(src, b""))
            c = page.obj.Contents
            page.obj.Contents = Array([empty, c] if i % 2 == 0 else [c, empty])
        src.save(tmp + "2", static_id=True)
    run("qpdf", "--object-streams=generate", "--static-id", tmp + "2", out(name))
    os.remove(tmp)
    os.remove(tmp + "2")


def carried_parms_doc(name):
    """Four pages whose LZW content (never decoded: carried with its filter)
    takes its parameters from an object that names its /EarlyChange of 0 by
    reference, so that the booklet must copy and renumber a reference found
    inside a value it writes in place of another reference. With the default
    early change the data decode to garbage."""
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    early = pdf.add("0")
    parms = pdf.add("<< /EarlyChange %d 0 R >>" % early)
    kl = []
    for i in range(4):
        # Dots along the foot come first, enough codes for the code width to
        # pass 9 bits before the page's marks and text, which a wrong early
        # change then loses.
        dots = "".join("q 0.%d g %d 40 8 8 re f Q\n" % (k % 10, 30 + 9 * k) for k in range(60))
        data = (dots + mark_ops(A4, name[:-4], i + 1)).encode()
        c = pdf.add("<< /Filter /LZWDecode /DecodeParms %d 0 R >>" % parms, lzw(data, early=0))
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(A4), res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw(name, pdf, cat)


def indirect_docs():
    indirect_tree_doc("v-indirect.pdf", "v-indirect")
    record("v-indirect.pdf", 6, "a4", ["auto", "letter"], "ok",
           "every page-tree and stream value indirect: /Kids, /Count, /MediaBox, /CropBox, "
           "/Rotate, /Resources and /Font, /Contents as a reference to an array, /Length, /Filter, /DecodeParms")
    indirect_tree_doc("v-indirect-comments.pdf", "v-indirect-comments", comments=True)
    record("v-indirect-comments.pdf", 6, "a4", ["auto"], "ok",
           "v-indirect with a comment before many of the values")
    indirect_tree_doc("v-indirect-numbers.pdf", "v-indirect-numbers", numbers=True)
    record("v-indirect-numbers.pdf", 6, "a4", ["auto"], "ok",
           "v-indirect whose boxes give their upper corner's numbers by reference ([0 0 5 0 R 6 0 R])")
    # The same objects packed into object streams by qpdf, which keeps the
    # references: the values are then members of object streams.
    run("qpdf", "--object-streams=generate", "--static-id", out("v-indirect.pdf"), out("v-indirect-objstm.pdf"))
    record("v-indirect-objstm.pdf", 6, "a4", ["auto"], "ok",
           "v-indirect with its objects in object streams (qpdf)")
    empty_stream_doc("v-empty-streams.pdf")
    carried_parms_doc("v-carried-parms.pdf")
    record("v-carried-parms.pdf", 4, "a4", ["auto"], "ok",
           "LZW content whose /DecodeParms object names its /EarlyChange 0 by reference")
    record("v-empty-streams.pdf", 4, "a4", ["auto"], "ok",
           "content arrays holding empty streams, written by qpdf as /Length 0 with endstream right behind")


def large_objstm_doc():
    """rl-9 with 400 link annotations a page, their rectangles and URIs drawn
    from a seeded generator, packed into object streams by qpdf: far more
    object-stream data (over 64 KB of Flate) than the pages need, which a
    call that may use threads decodes side by side. Links print nothing, so
    the booklet must look like rl-9's."""
    import random
    rng = random.Random(9)
    tmp = out("v-objstm-large.tmp.pdf")
    with pikepdf.open(out("rl-9.pdf")) as pdf:
        for page in pdf.pages:
            annots = Array()
            for _ in range(400):
                x, y = round(rng.uniform(20, 500), 2), round(rng.uniform(20, 780), 2)
                uri = "https://example.org/%032x" % rng.getrandbits(128)
                annots.append(pdf.make_indirect(Dictionary(
                    Type=Name.Annot, Subtype=Name.Link, Rect=[x, y, x + 20, y + 10], Border=[0, 0, 0],
                    A=Dictionary(S=Name.URI, URI=pikepdf.String(uri)))))
            page.obj.Annots = annots
        pdf.save(tmp, static_id=True)
    run("qpdf", "--object-streams=generate", "--static-id", tmp, out("v-objstm-large.pdf"))
    os.remove(tmp)
    record("v-objstm-large.pdf", 9, "a4", ["auto"], "ok",
           "rl-9 with 400 links a page in object streams (qpdf): over 64 KB of Flate object-stream data, "
           "decoded side by side by a call that may use threads", producer="reportlab, pikepdf and qpdf")


# --- the corpus --------------------------------------------------------------

def build():
    os.makedirs(OUT, exist_ok=True)
    tmp = out("tmp")
    os.makedirs(tmp, exist_ok=True)
    all4 = ["auto", "a4", "letter", "a3"]

    # Producers and page counts.
    cairo_doc("cairo-1.pdf", [A4], "cairo-1")
    record("cairo-1.pdf", 1, "a4", all4, "ok", "cairo, one A4 page, gradient and transparency")
    groff_doc("groff-2.pdf", "groff-2", 2)
    record("groff-2.pdf", 2, "a4", ["auto"], "ok", "groff -ms text, Letter-sized text column")
    ghostscript_doc("gs-3.pdf", [LETTER] * 3, "gs-3", prepress=True, extra=GS_DRAWING)
    record("gs-3.pdf", 3, "a4", ["auto"], "ok", "Ghostscript from PostScript, embedded Type 1C fonts")
    for n in (4, 5, 6, 7, 8):
        reportlab_doc("rl-%d.pdf" % n, [A4] * n, "rl-%d" % n)
        record("rl-%d.pdf" % n, n, "a4", ["auto"], "ok", "reportlab, %d A4 pages" % n)
    reportlab_doc("rl-9.pdf", [A4] * 9, "rl-9")
    record("rl-9.pdf", 9, "a4", all4, "ok", "reportlab, 9 A4 pages")
    cairo_doc("cairo-16.pdf", [LETTER] * 16, "cairo-16", fancy=False)
    record("cairo-16.pdf", 16, "a4", ["auto"], "ok", "cairo, 16 Letter pages")
    ghostscript_doc("gs-17.pdf", [A4] * 17, "gs-17")
    record("gs-17.pdf", 17, "a4", ["auto"], "ok", "Ghostscript, 17 A4 pages, standard fonts")
    reportlab_doc("rl-300.pdf", [(420, 595)] * 300, "rl-300")
    record("rl-300.pdf", 300, "a4", ["auto"], "ok", "reportlab, 300 A5 pages")
    groff_doc("groff-6.pdf", "groff-6", 6, letter=False)
    record("groff-6.pdf", 6, "a4", ["auto", "letter"], "ok", "groff -ms, six pages of running text")

    jpeg = os.path.join(tmp, "img.jpg")
    make_jpeg(jpeg)
    reportlab_doc("rl-dct.pdf", [A4] * 4, "rl-dct", image=jpeg)
    record("rl-dct.pdf", 4, "a4", ["auto"], "ok", "reportlab, JPEG images kept as DCTDecode XObjects")

    reportlab_doc("rl-landscape-first.pdf", [(A4[1], A4[0])] + [A4] * 4, "rl-landscape-first")
    record("rl-landscape-first.pdf", 5, "letter", ["auto", "a4"], "ok",
           "first page landscape A4, the rest portrait: automatic sheet is Letter")
    reportlab_doc("rl-square-first.pdf", [(500, 500), A4, (300, 300)], "rl-square-first")
    record("rl-square-first.pdf", 3, "letter", ["auto"], "ok", "first page square: automatic sheet is Letter")
    mixed = [(420, 595), (792, 612), (200, 100), (300, 900), (612, 1008), A4, (1190.55, 841.89)]
    cairo_doc("cairo-mixed.pdf", mixed, "cairo-mixed")
    record("cairo-mixed.pdf", len(mixed), "a4", all4, "ok",
           "cairo, mixed page sizes: A5, landscape Letter, tiny wide, tall, Legal, A4, A3 landscape")

    # Structural variants made by qpdf.
    run("qpdf", "--object-streams=generate", "--deterministic-id", out("gs-3.pdf"), out("q-objstm.pdf"))
    record("q-objstm.pdf", 3, "a4", ["auto"], "ok", "gs-3 with object streams and a cross-reference stream")
    run("qpdf", "--qdf", "--object-streams=disable", "--deterministic-id", out("cairo-mixed.pdf"), out("q-qdf.pdf"))
    record("q-qdf.pdf", len(mixed), "a4", ["auto"], "ok", "cairo-mixed as uncompressed QDF")
    run("qpdf", "--stream-data=uncompress", "--compress-streams=n", "--object-streams=disable",
        "--deterministic-id", out("rl-dct.pdf"), out("q-uncompressed.pdf"))
    record("q-uncompressed.pdf", 4, "a4", ["auto"], "ok", "rl-dct with every stream but the images uncompressed")
    run("qpdf", "--linearize", "--deterministic-id", out("groff-6.pdf"), out("q-linearized.pdf"))
    record("q-linearized.pdf", 6, "a4", ["auto"], "ok", "groff-6 linearized (hint stream, two cross-reference sections)")
    run("qpdf", "--linearize", "--object-streams=generate", "--deterministic-id", out("rl-7.pdf"),
        out("q-linearized-objstm.pdf"))
    record("q-linearized-objstm.pdf", 7, "a4", ["auto"], "ok", "rl-7 linearized with object streams")
    # Rotations on the pages themselves.
    pdf = pikepdf.open(out("rl-8.pdf"))
    for page, rot in zip(pdf.pages, [0, 90, 180, 270, -90, 450, 90, 0]):
        if rot:
            page.obj.Rotate = rot
    save(pdf, "v-rotate-pages.pdf")
    record("v-rotate-pages.pdf", 8, "a4", ["auto", "letter", "a3"], "ok",
           "rl-8 with /Rotate 0 90 180 270 -90 450 90 0 on its pages")

    # Rotation inherited from /Pages nodes, and landscape boxes turned.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    mid_a = pdf.reserve()
    mid_b = pdf.reserve()
    res = std_fonts(pdf)
    layout = [  # (parent, own rotate, box)
        (root, None, A4), (root, 0, A4),
        (mid_a, None, A4), (mid_a, None, A4), (mid_a, 270, A4),
        (mid_b, None, (A4[1], A4[0])), (mid_b, 180, (A4[1], A4[0])),
        (root, None, A4), (root, None, LETTER)]
    kids = {root: [], mid_a: [], mid_b: []}
    for i, (parent, rot, box) in enumerate(layout):
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-rotate-inherited", i + 1).encode()))
        r = "" if rot is None else " /Rotate %d" % rot
        kids[parent].append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R%s >>"
                                    % (parent, box_text(box), res, c, r)))
    root_kids = kids[root][:2] + [mid_a, mid_b] + kids[root][2:]
    pdf.set(mid_a, "<< /Type /Pages /Parent %d 0 R /Rotate 180 /Kids [%s] /Count 3 >>" % (root, refs(kids[mid_a])))
    pdf.set(mid_b, "<< /Type /Pages /Parent %d 0 R /Rotate -90 /Kids [%s] /Count 2 >>" % (root, refs(kids[mid_b])))
    pdf.set(root, "<< /Type /Pages /Rotate 90 /Kids [%s] /Count 9 >>" % refs(root_kids))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-rotate-inherited.pdf", pdf, cat)
    record("v-rotate-inherited.pdf", 9, "a4", ["auto", "letter"], "ok",
           "/Rotate 90 on the root /Pages, 180 and -90 on inner /Pages nodes, own /Rotate 0, 270 and 180 on some pages")

    # /MediaBox and /Resources only in /Pages nodes (an inner node overrides the box).
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    inner = pdf.reserve()
    res = std_fonts(pdf)
    kids = {root: [], inner: []}
    layout = [(root, A4), (root, A4), (inner, LETTER), (inner, LETTER), (inner, LETTER), (root, A4)]
    for i, (parent, box) in enumerate(layout):
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-inherited", i + 1).encode()))
        kids[parent].append(pdf.add("<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (parent, c)))
    pdf.set(inner, "<< /Type /Pages /Parent %d 0 R /MediaBox [0 0 612 792] /Kids [%s] /Count 3 >>"
            % (root, refs(kids[inner])))
    pdf.set(root, "<< /Type /Pages /MediaBox [0 0 595.276 841.89] /Resources %s /Kids [%s] /Count 6 >>"
            % (res, refs(kids[root][:2] + [inner] + kids[root][2:])))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-inherited-box-res.pdf", pdf, cat)
    record("v-inherited-box-res.pdf", 6, "a4", ["auto"], "ok",
           "/MediaBox and /Resources only in /Pages nodes; an inner node gives Letter")

    # /CropBox off the origin, on the pages and inherited.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    crops = [(40, 60, 500, 700), (100, 100, 700, 600), None, (0, 200, 595.276, 841.89), (250, 20, 590, 300)]
    kl = []
    for i, crop in enumerate(crops):
        box = crop or (30, 30, 400, 500)
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-cropbox", i + 1).encode()))
        mb = "/MediaBox [0 0 842 842]" if i == 1 else ""
        cb = "" if crop is None else "/CropBox [%s]" % " ".join(map(fmt, crop))
        rot = " /Rotate 90" if i == 4 else ""
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R %s %s /Resources %s /Contents %d 0 R%s >>"
                          % (root, mb, cb, res, c, rot)))
    pdf.set(root, "<< /Type /Pages /MediaBox [0 0 595.276 841.89] /CropBox [30 30 400 500] /Kids [%s] /Count %d >>"
            % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-cropbox.pdf", pdf, cat)
    record("v-cropbox.pdf", 5, "a4", ["auto", "letter"], "ok",
           "/CropBox off the origin: on pages, inherited from /Pages, wider than high, with /Rotate 90")
    # The box 100 100 700 600 first: automatic sheet from its width and height.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    kl = []
    for i, (mb, crop) in enumerate([((0, 0, 800, 700), (100, 100, 700, 600)), (A4, None), (A4, (40, 60, 500, 700))]):
        box = crop or mb
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-cropbox-wide", i + 1).encode()))
        cb = "" if crop is None else "/CropBox [%s]" % " ".join(map(fmt, crop))
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] %s /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(mb), cb, res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-cropbox-wide-first.pdf", pdf, cat)
    record("v-cropbox-wide-first.pdf", 3, "letter", ["auto"], "ok",
           "first page /CropBox [100 100 700 600] in a taller /MediaBox: automatic sheet is Letter")

    # Boxes with negative corners.
    boxes = [(-297.638, -420.945, 297.638, 420.945), (-612, -792, 0, 0), (-100, 50, 400, 300), (-306, -396, 306, 396)]
    rots = [None, 90, None, 180]
    pdf, cat = simple_doc(boxes, "v-negative-box", rots)
    write_raw("v-negative-box.pdf", pdf, cat)
    record("v-negative-box.pdf", 4, "a4", ["auto", "letter"], "ok",
           "boxes with negative corners ([-297.638 -420.945 297.638 420.945], [-612 -792 0 0], ...), some rotated")
    # A box written upper corner first.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    kl = []
    for i, (written, box) in enumerate([("612 792 0 0", (0, 0, 612, 792)), ("0 0 612 792", (0, 0, 612, 792))]):
        c = pdf.add("<< >>", mark_ops(box, "v-box-reversed", i + 1).encode())
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, written, res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count 2 >>" % refs(kl))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-box-reversed.pdf", pdf, cat)
    record("v-box-reversed.pdf", 2, "a4", ["auto"], "ok", "/MediaBox [612 792 0 0] (upper corner first), uncompressed")

    # /Contents arrays.
    pdf = pikepdf.open(out("gs-17.pdf"))
    for i, page in enumerate(pdf.pages[:9]):
        data = page_content(pdf, page)
        parts = split_ops(data, 2 + i % 3)
        page.obj.Contents = Array([pdf.make_indirect(pikepdf.Stream(pdf, zlib.compress(p), Filter=Name.FlateDecode))
                                   for p in parts])
    pdf.remove_unreferenced_resources()
    del pdf.pages[9:]
    save(pdf, "v-contents-array.pdf")
    record("v-contents-array.pdf", 9, "a4", ["auto"], "ok", "gs-17 cut to 9 pages, each /Contents an array of 2 to 4 streams")

    # Content filters and chains.
    chains = [["ASCIIHexDecode"], ["ASCII85Decode"], ["RunLengthDecode"], ["ASCII85Decode", "FlateDecode"],
              ["ASCIIHexDecode", "RunLengthDecode"], ["RunLengthDecode", "FlateDecode"],
              ["ASCII85Decode", "RunLengthDecode", "FlateDecode"], ["FlateDecode"]]
    pdf = pikepdf.open(out("cairo-16.pdf"))
    for page, chain in zip(pdf.pages, chains):
        page.obj.Contents = filtered_stream(pdf, page_content(pdf, page), chain)
    del pdf.pages[len(chains):]
    save(pdf, "v-filters.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
    record("v-filters.pdf", len(chains), "a4", ["auto"], "ok",
           "cairo-16 cut to 8 pages, contents in ASCIIHex, ASCII85, RunLength and chains with Flate")
    pdf = pikepdf.open(out("rl-6.pdf"))
    for i, page in enumerate(pdf.pages):
        data = page_content(pdf, page)
        parts = split_ops(data, 2)
        page.obj.Contents = Array([filtered_stream(pdf, p, chains[(i + k) % len(chains)]) for k, p in enumerate(parts)])
    save(pdf, "v-filters-array.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
    record("v-filters-array.pdf", 6, "a4", ["auto"], "ok", "rl-6 with /Contents arrays whose parts use different filter chains")

    # LZW content: carried with its filter when alone, refused inside an array.
    pdf = pikepdf.open(out("rl-4.pdf"))
    for page in pdf.pages:
        page.obj.Contents = filtered_stream(pdf, page_content(pdf, page), ["LZWDecode"])
    save(pdf, "v-lzw.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
    record("v-lzw.pdf", 4, "a4", ["auto"], "ok", "rl-4 with LZW content streams (carried still encoded)")
    pdf = pikepdf.open(out("rl-4.pdf"))
    for i, page in enumerate(pdf.pages):
        parts = split_ops(page_content(pdf, page), 2)
        filters = [["FlateDecode"], ["LZWDecode"] if i == 2 else ["FlateDecode"]]
        page.obj.Contents = Array([filtered_stream(pdf, p, f) for p, f in zip(parts, filters)])
    save(pdf, "v-lzw-array.pdf", compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
    record("v-lzw-array.pdf", 4, "a4", ["auto"], "page 3: array /Contents mixes an unsupported filter",
           "rl-4 with page 3's /Contents an array holding an LZW part")

    # A hand-written incremental update: page 2 gets new content and a tenth
    # page is added; the old definitions stay in the file.
    base = open(out("rl-9.pdf"), "rb").read()
    pdf = pikepdf.open(out("rl-9.pdf"))
    pages_obj = pdf.Root.Pages
    pages_num = pages_obj.objgen[0]
    page2 = pdf.pages[1].obj
    page2_num = page2.objgen[0]
    size = int(pdf.trailer.Size)
    root_num = pdf.Root.objgen[0]
    fonts = pdf.pages[0].obj.Resources
    font_refs = " ".join("%s %d 0 R" % (k, v.objgen[0]) for k, v in fonts.Font.items())
    kids = [p.objgen[0] for p in pages_obj.Kids]
    startxref = int(base[base.rindex(b"startxref") + 9:].split()[0])
    new_content = size
    new_page = size + 1
    new_content2 = size + 2
    box = " ".join(fmt(float(v)) for v in page2.MediaBox)
    upd = io.BytesIO()
    upd.write(b"\n")
    offs = {}

    def put(num, body):
        offs[num] = len(base) + upd.tell()
        upd.write(b"%d 0 obj\n" % num + body + b"\nendobj\n")

    c2 = mark_ops(tuple(float(v) for v in page2.MediaBox), "v-incremental-new", 2, "/F1", "/F1").encode()
    put(new_content, b"<< /Length %d >>\nstream\n" % len(c2) + c2 + b"\nendstream")
    put(page2_num, ("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << %s >> >> /Contents %d 0 R >>"
                    % (pages_num, box, font_refs, new_content)).encode())
    c10 = mark_ops(tuple(float(v) for v in page2.MediaBox), "v-incremental-new", 10, "/F1", "/F1").encode()
    put(new_content2, b"<< /Length %d >>\nstream\n" % len(c10) + c10 + b"\nendstream")
    put(new_page, ("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << %s >> >> /Contents %d 0 R >>"
                   % (pages_num, box, font_refs, new_content2)).encode())
    put(pages_num, ("<< /Type /Pages /Kids [%s] /Count 10 >>" % " ".join("%d 0 R" % k for k in kids + [new_page])).encode())
    xref = len(base) + upd.tell()
    upd.write(b"xref\n")
    for num in sorted(offs):
        upd.write(b"%d 1\n%010d 00000 n \n" % (num, offs[num]))
    upd.write(("trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
               % (size + 3, root_num, startxref, xref)).encode())
    with open(out("v-incremental.pdf"), "wb") as f:
        f.write(base + upd.getvalue())
    record("v-incremental.pdf", 10, "a4", ["auto"], "ok",
           "rl-9 with an incremental update written by hand: page 2 replaced, page 10 added")

    # Damaged but readable: every cross-reference offset wrong, startxref
    # pointing into the middle of an object, and a stray object header.
    data = bytearray(open(out("rl-5.pdf"), "rb").read())
    x = data.rindex(b"\nxref\n") + 1
    t = data.index(b"trailer", x)
    table = data[x:t].split(b"\n")
    table = [l[:2] + b"9" + l[3:] if len(l) >= 18 and l.endswith(b"n ") else l for l in table]
    data[x:t] = b"\n".join(table)
    s = data.rindex(b"startxref")
    data[s:] = b"startxref\n1234\n%%EOF\n"
    data[x:x] = b"% a comment where the table used to start\n"
    with open(out("v-damaged.pdf"), "wb") as f:
        f.write(bytes(data))
    record("v-damaged.pdf", 5, "a4", ["auto"], "ok", "rl-5 with wrong cross-reference offsets and a wrong startxref")
    # Damaged: no cross-reference table and no startxref; the file ends
    # after the trailer dictionary.
    data = open(out("rl-6.pdf"), "rb").read()
    x = data.rindex(b"\nxref\n") + 1
    with open(out("v-no-xref.pdf"), "wb") as f:
        f.write(data[:x] + data[data.index(b"trailer", x):data.rindex(b"startxref")])
    record("v-no-xref.pdf", 6, "a4", ["auto"], "ok", "rl-6 without cross-reference table and startxref")

    # An update whose new objects sit in an object stream, over a file with a
    # classic table: page 2 replaced, page 10 added.
    pdf = pikepdf.open(out("rl-9.pdf"))
    root_num = pdf.Root.objgen[0]
    pages_num = pdf.Root.Pages.objgen[0]
    kids = [p.objgen[0] for p in pdf.Root.Pages.Kids]
    page2_num = pdf.pages[1].obj.objgen[0]
    size = int(pdf.trailer.Size)
    fonts = " ".join("%s %d 0 R" % (k, v.objgen[0]) for k, v in pdf.pages[0].obj.Resources.Font.items())
    box = box_text([float(v) for v in pdf.pages[1].obj.MediaBox])
    pdf.close()
    c2 = mark_ops(A4, "v-incremental-objstm-new", 2, "/F1", "/F1").encode()
    c10 = mark_ops(A4, "v-incremental-objstm-new", 10, "/F1", "/F1").encode()
    page = "<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << %s >> >> /Contents %d 0 R >>"
    direct = {size: b"<< /Length %d >>\nstream\n" % len(c2) + c2 + b"\nendstream",
              size + 1: b"<< /Length %d >>\nstream\n" % len(c10) + c10 + b"\nendstream"}
    packed = {page2_num: (page % (pages_num, box, fonts, size)).encode(),
              size + 2: (page % (pages_num, box, fonts, size + 1)).encode(),
              pages_num: ("<< /Type /Pages /Kids [%s] /Count 10 >>" % refs(kids + [size + 2])).encode()}
    with open(out("v-incremental-objstm.pdf"), "wb") as f:
        f.write(incremental(open(out("rl-9.pdf"), "rb").read(), direct, packed, root_num, size + 3))
    record("v-incremental-objstm.pdf", 10, "a4", ["auto"], "ok",
           "rl-9 with an update in an object stream and a cross-reference stream: page 2 replaced, page 10 added")

    # An uncompressed PDF attachment (its object headers lie inside stream
    # data) early in the file, then an update that replaces page 2's content.
    inner, inner_root = simple_doc([(200, 200)] * 2, "inner", flate=False)
    inner_bytes = inner.bytes(inner_root)
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    emb = pdf.add("<< /Type /EmbeddedFile /Subtype /application#2Fpdf >>", inner_bytes)
    filespec = pdf.add("<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf) /EF << /F %d 0 R >> >>" % emb)
    res = std_fonts(pdf)
    kl = []
    contents = []
    for i in range(4):
        contents.append(pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(A4, "v-attachment", i + 1).encode())))
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(A4), res, contents[-1])))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count 4 >>" % refs(kl))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R /Names << /EmbeddedFiles << /Names [(inner.pdf) %d 0 R] >> >> >>"
            % (root, filespec))
    c2 = mark_ops(A4, "v-attachment-new", 2).encode()
    data = incremental(pdf.bytes(cat), {contents[1]: b"<< /Length %d >>\nstream\n" % len(c2) + c2 + b"\nendstream"},
                       root=cat, size=max(pdf.objs) + 1)
    with open(out("v-attachment-update.pdf"), "wb") as f:
        f.write(data)
    record("v-attachment-update.pdf", 4, "a4", ["auto"], "ok",
           "an uncompressed PDF attachment early in the file, and an update replacing page 2's content")

    # Keys of nested dictionaries that must not be taken for the page's own:
    # an inline annotation with a /Contents text, private data holding
    # /Rotate, /MediaBox, /CropBox, /Resources, /Contents and /Parent, all
    # written before the page's own keys. Page 3 has no /Contents at all.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    other = pdf.reserve()
    res = std_fonts(pdf)
    decoy = pdf.add("<< >>", b"0 0 1 rg 0 0 2000 2000 re f")
    kl = []
    for i in range(3):
        box = (A4, LETTER, A4)[i]
        priv = ("/PieceInfo << /Saddlix << /LastModified (D:20200101000000Z) /Private << /Rotate 90 "
                "/MediaBox [0 0 100 50] /CropBox [0 0 50 50] /Resources << >> /Contents %d 0 R /Parent %d 0 R >> >> >>"
                % (decoy, other))
        annot = ("/Annots [<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (note %d) /Open false "
                 "/Rotate 180 >>]" % (i + 1))
        own = ""
        if i != 2:
            c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-page-keys", i + 1).encode()))
            own = " /Contents %d 0 R" % c
        kl.append(pdf.add("<< /Type /Page %s %s /Parent %d 0 R /MediaBox [%s] /Resources %s%s >>"
                          % (annot, priv, root, box_text(box), res, own)))
    pdf.set(other, "<< /Type /Pages /Kids [] /Count 0 /Rotate 270 /MediaBox [0 0 300 300] >>")
    pdf.set(root, "<< /Type /Pages /PieceInfo << /Saddlix << /Private << /Kids [%d 0 R] /Rotate 90 >> >> >> "
            "/Kids [%s] /Count 3 >>" % (decoy, refs(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-page-keys.pdf", pdf, cat)
    record("v-page-keys.pdf", 3, "a4", ["auto"], "ok",
           "page keys in nested dictionaries (inline annotation, private data) before the page's own; page 3 empty")

    # Ten levels of nested forms, a Type 3 font, an axial shading with a
    # function and a tiling pattern: every resource only reachable through
    # another one.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    sq = pdf.add("<< >>", b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")
    tri = pdf.add("<< >>", b"1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 500 1000 l f")
    t3 = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /sq %d 0 R /tri %d 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq /tri] >> "
                 "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources << >> >>" % (sq, tri))
    fn = pdf.add("<< /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0.2] /C1 [0.2 0.2 1] /N 1 >>")
    sh = pdf.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function %d 0 R /Extend [true true] >>" % fn)
    pat = pdf.add("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                  "/Resources << /Font << /F1 %d 0 R >> >> >>" % f1,
                  b"0 0 0 rg 0 0 10 10 re f BT /F1 8 Tf 10 10 Td (x) Tj ET")
    forms = [pdf.reserve() for _ in range(10)]
    for k, num in enumerate(forms):
        if k + 1 < len(forms):
            body = ("q 0.9 0 0 0.9 20 20 cm 0 G 1 w 0 0 400 400 re S /X%d Do Q" % (k + 1)).encode()
            res = "<< /XObject << /X%d %d 0 R >> >>" % (k + 1, forms[k + 1])
        else:
            body = (b"BT /F1 14 Tf 20 300 Td (deepest form ten) Tj ET BT /T3 30 Tf 20 200 Td (ABAB) Tj ET "
                    b"q 20 20 120 80 re W n 1 0 0 1 20 0 cm /Sh0 sh Q "
                    b"q /Pattern cs /P0 scn 180 20 120 80 re f Q")
            res = ("<< /Font << /F1 %d 0 R /T3 %d 0 R >> /Shading << /Sh0 %d 0 R >> /Pattern << /P0 %d 0 R >> >>"
                   % (f1, t3, sh, pat))
        pdf.set(num, "<< /Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources %s >>" % res, body)
    kl = []
    for i in range(2):
        c = pdf.add("<< >>", mark_ops(A4, "v-nested-forms", i + 1).encode()
                    + (b"q 1 0 0 1 100 150 cm /X0 Do Q\n" if i == 0 else b"q 0.5 0 0 0.5 300 100 cm /X5 Do Q\n"))
        xo = "/X0 %d 0 R" % forms[0] if i == 0 else "/X5 %d 0 R" % forms[5]
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << /F1 %d 0 R /F2 %d 0 R >> "
                          "/XObject << %s >> >> /Contents %d 0 R >>" % (root, box_text(A4), f1, f1, xo, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count 2 >>" % refs(kl))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-nested-forms.pdf", pdf, cat)
    record("v-nested-forms.pdf", 2, "a4", ["auto"], "ok",
           "ten levels of nested forms, a Type 3 font, an axial shading with a function, a tiling pattern")

    # Stream dictionaries written less commonly: /Filter as an indirect
    # object, /DecodeParms with a PNG predictor, as a dictionary and as an
    # array, and an abbreviated filter name.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    flate_name = pdf.add("/FlateDecode")
    kl = []

    def png_up(data, cols):
        rows = [data[i:i + cols].ljust(cols, b" ") for i in range(0, len(data), cols)]
        out_rows = []
        prev = bytes(cols)
        for r in rows:
            out_rows.append(b"\x02" + bytes((a - b) & 0xFF for a, b in zip(r, prev)))
            prev = r
        return b"".join(out_rows)

    for i in range(4):
        data = mark_ops(A4, "v-stream-dicts", i + 1).encode()
        if i == 0:
            c = pdf.add("<< /Filter %d 0 R >>" % flate_name, zlib.compress(data))
        elif i == 1:
            c = pdf.add("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 32 >> >>",
                        zlib.compress(png_up(data, 32)))
        elif i == 2:
            c = pdf.add("<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 32 >>] >>",
                        zlib.compress(png_up(data, 32)))
        else:
            c = pdf.add("<< /Filter [/AHx /Fl] >>", encode_chain(data, ["ASCIIHexDecode", "FlateDecode"]))
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(A4), res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-stream-dicts.pdf", pdf, cat)
    record("v-stream-dicts.pdf", 4, "a4", ["auto"], "ok",
           "content with /Filter 3 0 R, with a PNG predictor (/DecodeParms dictionary and array), with /Filter [/AHx /Fl]")

    shared_content_doc("v-shared-content.pdf")
    record("v-shared-content.pdf", 6, "a4", ["auto"], "ok",
           "six pages drawing one content stream: four alike, one with other fonts under the same names, one turned")

    # CR LF line ends throughout, object syntax shown as text in
    # uncompressed content, and a mail header before the file.
    pdf = RawPdf(eol=b"\r\n")
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    kl = []
    for i in range(3):
        data = mark_ops(A4, "v-crlf", i + 1).replace("\n", "\r\n").encode()
        data += b"BT /F1 9 Tf 60 60 Td (5 0 obj << /Type /Page >> endobj stream endstream trailer) Tj ET\r\n"
        c = pdf.add("<< >>", data)
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(A4), res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    with open(out("v-crlf-junk.pdf"), "wb") as f:
        f.write(pdf.bytes(cat, prefix=b"From: someone\r\nSubject: the report\r\n\r\n"))
    record("v-crlf-junk.pdf", 3, "a4", ["auto"], "ok",
           "CR LF line ends, object syntax shown as text in uncompressed content, a mail header before %PDF")

    # A page content of about a megabyte that deflates more than a
    # hundredfold, an inline image, and a large image.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    gray = bytes((x * 255 // 599) ^ ((y // 40) % 2) * 60 for y in range(400) for x in range(600))
    img = pdf.add("<< /Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8 /Filter /FlateDecode >>", zlib.compress(gray, 9))
    inline = bytes(((x + y) * 16) & 0xFF for y in range(16) for x in range(16))
    kl = []
    for i in range(2):
        data = mark_ops(A4, "v-big-content", i + 1)
        if i == 0:
            data += "q 0.3 g\n" + "300 500 0.5 0.5 re f\n" * 60000 + "Q\n"
            data += "q 120 0 0 80 380 600 cm BI /W 16 /H 16 /CS /G /BPC 8 /F /AHx ID\n%s>\nEI Q\n" % inline.hex()
        else:
            data += "q 300 0 0 200 150 450 cm /Im0 Do Q\n"
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(data.encode(), 9))
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> "
                          "/XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (root, box_text(A4), img, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count 2 >>" % refs(kl))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-big-content.pdf", pdf, cat)
    record("v-big-content.pdf", 2, "a4", ["auto"], "ok",
           "a 1.3 MB page content deflated to a few kB, an inline image, a 600 x 400 image")

    # Objects with generation numbers other than 0, as left by updates that
    # reuse freed numbers, referred to as "n 1 R".
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    f2 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    pdf.gens[f1] = 1
    pdf.gens[f2] = 12
    kl = []
    for i in range(3):
        c = pdf.add("<< >>", mark_ops(A4, "v-generations", i + 1).encode())
        pdf.gens[c] = 2
        p = pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources << /Font << /F1 %d 1 R /F2 %d 12 R >> >> "
                    "/Contents %d 2 R >>" % (root, box_text(A4), f1, f2, c))
        pdf.gens[p] = 1
        kl.append(p)
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count 3 >>" % " ".join("%d 1 R" % k for k in kl))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-generations.pdf", pdf, cat)
    record("v-generations.pdf", 3, "a4", ["auto"], "ok", "objects with generation numbers 1, 2 and 12, referred to as such")

    # Written without optional white space, with comments inside
    # dictionaries and arrays that mention other keys.
    parts = []
    offs = {}
    o = io.BytesIO()
    o.write(b"%PDF-1.4\n")
    c1 = mark_ops(A4, "v-compact", 1).encode()
    c2 = mark_ops(LETTER, "v-compact", 2).encode()
    objs = [
        (1, b"<</Type/Catalog/Pages 2 0 R>>"),
        (2, b"<</Type/Pages/Kids[3 0 R % /Kids [9 0 R]\n4 0 R]/Count 2>>"),
        (3, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.276 841.89]% /Rotate 90 /MediaBox [0 0 10 10]\n"
            b"/Resources<</Font<</F1 5 0 R/F2 6 0 R>>>>/Contents 7 0 R>>"),
        (4, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R/F2 6 0 R>>>>"
            b"% /Contents 7 0 R\n/Contents 8 0 R>>"),
        (5, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"),
        (6, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>"),
        (7, b"<</Length %d>>stream\n" % len(c1) + c1 + b"\nendstream\n"),
        (8, b"<</Length %d>>stream\n" % len(c2) + c2 + b"\nendstream\n"),
    ]
    for num, body in objs:
        offs[num] = o.tell()
        o.write(b"%d 0 obj" % num + body + b"endobj\n")
    xref = o.tell()
    o.write(b"xref\n0 9\n0000000000 65535 f\r\n" + b"".join(b"%010d 00000 n\r\n" % offs[n] for n in range(1, 9)))
    o.write(b"trailer<</Size 9/Root 1 0 R>>startxref\n%d\n%%%%EOF" % xref)
    with open(out("v-compact.pdf"), "wb") as f:
        f.write(o.getvalue())
    record("v-compact.pdf", 2, "a4", ["auto"], "ok",
           "no optional white space (obj<<, >>stream, >>endobj), comments inside dictionaries naming other keys")

    # Damaged stream lengths: too long, too short, zero, and an indirect
    # length pointing at a missing object.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    kl = []
    wrong = ["+25", "-25", "0", "99 0 R"]
    for i, how in enumerate(wrong):
        data = mark_ops(A4, "v-bad-length", i + 1).encode()
        c = pdf.add("<< >>", data)
        body = pdf.objs[c]
        right = b"/Length %d" % len(data)
        if how[0] in "+-":
            bad = b"/Length %d" % (len(data) + int(how))
        else:
            bad = b"/Length " + how.encode()
        pdf.objs[c] = body.replace(right, bad, 1)
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(A4), res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-bad-length.pdf", pdf, cat)
    record("v-bad-length.pdf", 4, "a4", ["auto"], "ok",
           "content streams whose /Length is 25 too long, 25 too short, 0, and a missing object")

    # A /CropBox reaching beyond the /MediaBox (viewers show the part inside
    # both), and a /MediaBox away from the origin.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    kl = []
    for i, (mb, cb) in enumerate([((0, 0, 595.276, 841.89), (-50, -50, 645.276, 891.89)),
                                  ((0, 0, 595.276, 841.89), (300, 400, 900, 1200)),
                                  ((100, 100, 695.276, 941.89), None)]):
        shown = (max(mb[0], cb[0]), max(mb[1], cb[1]), min(mb[2], cb[2]), min(mb[3], cb[3])) if cb else mb
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(shown, "v-cropbox-outside", i + 1).encode()))
        crop = "" if cb is None else " /CropBox [%s]" % box_text(cb)
        kl.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s]%s /Resources %s /Contents %d 0 R >>"
                          % (root, box_text(mb), crop, res, c)))
    pdf.set(root, "<< /Type /Pages /Kids [%s] /Count %d >>" % (refs(kl), len(kl)))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-cropbox-outside.pdf", pdf, cat)
    record("v-cropbox-outside.pdf", 3, "a4", ["auto"], "ok",
           "/CropBox larger than the /MediaBox, one overlapping it, and a /MediaBox [100 100 695.276 941.89]")

    # A balanced page tree three levels deep, as typesetting systems write
    # it, with the /MediaBox on the middle level and the /Resources at the root.
    pdf = RawPdf()
    cat = pdf.reserve()
    root = pdf.reserve()
    res = std_fonts(pdf)
    mids = []
    n = 0
    for a in range(3):
        mid = pdf.reserve()
        leaves = []
        for b in range(4):
            leaf = pdf.reserve()
            kids = []
            for c in range(5):
                n += 1
                box = A4 if a != 1 else LETTER
                cs = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(mark_ops(box, "v-deep-tree", n).encode()))
                kids.append(pdf.add("<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (leaf, cs)))
            pdf.set(leaf, "<< /Type /Pages /Parent %d 0 R /Kids [%s] /Count 5 >>" % (mid, refs(kids)))
            leaves.append(leaf)
        pdf.set(mid, "<< /Type /Pages /Parent %d 0 R /MediaBox [%s] /Kids [%s] /Count 20 >>"
                % (root, box_text(A4 if a != 1 else LETTER), refs(leaves)))
        mids.append(mid)
    pdf.set(root, "<< /Type /Pages /Resources %s /Kids [%s] /Count %d >>" % (res, refs(mids), n))
    pdf.set(cat, "<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_raw("v-deep-tree.pdf", pdf, cat)
    record("v-deep-tree.pdf", n, "a4", ["auto"], "ok",
           "60 pages in a balanced tree three levels deep, /MediaBox on the middle level, /Resources at the root")

    with open(out("not-a-pdf.pdf"), "wb") as f:
        f.write(b"This is a plain text file that happens to end in .pdf\n" * 4)
    record("not-a-pdf.pdf", "-", "a4", ["auto"], "no PDF objects found \u2014 not a PDF: %s", "plain text, no objects")

    indirect_docs()
    large_objstm_doc()

    encrypted_variants(tmp)
    producers_and_damage(tmp)

    shutil.rmtree(tmp)
    write_manifest()

    write_encrypted()


# --- documents for the print shop: trim and bleed boxes ----------------------

MM = 72 / 25.4
A5 = (419.53, 595.28)


def bleed_page_ops(trim, bleed, label, n, font_big="/F2", font_small="/F1"):
    """A page that prints to its edges: a grey ground and a black band that
    run past the trim into the bleed, the usual marks inside the trim, and
    a producer's own corner marks beyond the bleed (which a booklet placed
    by its trim box must not show)."""
    tx0, ty0, tx1, ty1 = trim
    bx0, by0, bx1, by1 = bleed
    ops = ["q 0.85 g %s %s %s %s re f Q" % (fmt(bx0), fmt(by0), fmt(bx1 - bx0), fmt(by1 - by0))]
    # The band leaves the page at its head, on the side of its number.
    band = tx0 + (tx1 - tx0) * (0.15 + 0.1 * (n % 5))
    ops.append("q 0 g %s %s %s %s re f Q" % (fmt(band), fmt(ty1 - 60), fmt(30), fmt(by1 - ty1 + 60)))
    # And at its foot, a darker bar across the whole width.
    ops.append("q 0.4 g %s %s %s %s re f Q" % (fmt(bx0), fmt(by0), fmt(bx1 - bx0), fmt(ty0 - by0 + 18)))
    ops.append(mark_ops(trim, label, n, font_big, font_small))
    # The producer's crop marks, 2 mm outside the bleed.
    gap = 2 * MM
    for x, dx in ((tx0, -1), (tx1, 1)):
        for y, dy in ((ty0, -1), (ty1, 1)):
            ops.append("q 0.5 w 0 G %s %s m %s %s l S %s %s m %s %s l S Q" % (
                fmt(x), fmt(y + dy * (by1 - ty1 + gap)), fmt(x), fmt(y + dy * (by1 - ty1 + gap + 12)),
                fmt(x + dx * (bx1 - tx1 + gap)), fmt(y), fmt(x + dx * (bx1 - tx1 + gap + 12)), fmt(y)))
    return "\n".join(ops) + "\n"


def bleed_doc(name, pages, label, inherited=False):
    """A5 pages with 3 mm bleed on a media box 10 mm larger all round,
    written by the hand-made writer: /TrimBox and /BleedBox on every page,
    or (inherited) on the /Pages node, by reference."""
    pad, bleed = 10 * MM, 3 * MM
    media = [0, 0, A5[0] + 2 * pad, A5[1] + 2 * pad]
    trim = [pad, pad, pad + A5[0], pad + A5[1]]
    bl = [pad - bleed, pad - bleed, pad + A5[0] + bleed, pad + A5[1] + bleed]
    pdf = RawPdf()
    root, tree = pdf.reserve(), pdf.reserve()
    res = std_fonts(pdf)
    box_keys = "/TrimBox [%s] /BleedBox [%s]" % (box_text(trim), box_text(bl))
    if inherited:
        trim_num = pdf.add("[%s]" % box_text(trim))
        # The bleed box's upper corner given by reference, number by number.
        hi_x, hi_y = pdf.add(fmt(bl[2])), pdf.add(fmt(bl[3]))
        bleed_num = pdf.add("[%s %s %d 0 R %d 0 R]" % (fmt(bl[0]), fmt(bl[1]), hi_x, hi_y))
        box_keys = "/TrimBox %d 0 R /BleedBox %d 0 R" % (trim_num, bleed_num)
    kids = []
    for n in range(1, pages + 1):
        c = pdf.add("<< /Filter /FlateDecode >>", zlib.compress(bleed_page_ops(trim, bl, label, n).encode(), 9))
        own = "" if inherited else " " + box_keys
        kids.append(pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [%s]%s /Resources %s /Contents %d 0 R >>"
                            % (tree, box_text(media), own, res, c)))
    node_boxes = " " + box_keys if inherited else ""
    pdf.set(tree, "<< /Type /Pages /Kids [%s] /Count %d%s >>" % (refs(kids), pages, node_boxes))
    pdf.set(root, "<< /Type /Catalog /Pages %d 0 R >>" % tree)
    write_raw(name, pdf, root)


def reportlab_bleed_doc(name, pages, label):
    """reportlab A5 pages printed to the bleed, its /TrimBox and /BleedBox
    set by the canvas, on an A4 media box (the page centred on it)."""
    from reportlab.pdfgen import canvas
    w, h = A4
    bleed = 3 * MM
    x0, y0 = (w - A5[0]) / 2, (h - A5[1]) / 2
    trim = (x0, y0, x0 + A5[0], y0 + A5[1])
    bl = (x0 - bleed, y0 - bleed, x0 + A5[0] + bleed, y0 + A5[1] + bleed)
    c = canvas.Canvas(out(name), pagesize=A4, invariant=1, pageCompression=1)
    c.setTitle(label)
    for n in range(1, pages + 1):
        c.setTrimBox(trim)
        c.setBleedBox(bl)
        c.setFillGray(0.85)
        c.rect(bl[0], bl[1], bl[2] - bl[0], bl[3] - bl[1], fill=1, stroke=0)
        band = x0 + A5[0] * (0.15 + 0.1 * (n % 5))
        c.setFillGray(0)
        c.rect(band, trim[3] - 60, 30, bl[3] - trim[3] + 60, fill=1, stroke=0)
        c.setFillGray(0.4)
        c.rect(bl[0], bl[1], bl[2] - bl[0], trim[1] - bl[1] + 18, fill=1, stroke=0)
        c.setFillGray(0)
        c.setLineWidth(2)
        c.rect(x0 + 6, y0 + 6, A5[0] - 12, A5[1] - 12)
        t = A5[0] * 0.18
        p = c.beginPath()
        p.moveTo(x0 + 12, trim[3] - 12)
        p.lineTo(x0 + 12 + t, trim[3] - 12)
        p.lineTo(x0 + 12, trim[3] - 12 - t)
        p.close()
        c.drawPath(p, fill=1, stroke=0)
        c.setFont("Helvetica-Bold", A5[0] * 0.28)
        c.drawString(x0 + A5[0] * (0.15 + 0.22 * (n % 3)), y0 + A5[1] * (0.3 + 0.1 * (n % 4)), str(n))
        c.setFont("Times-Roman", 10)
        words = page_words(label, n)
        y = trim[3] - 12 - t - 20
        for k in range(0, len(words), 4):
            c.drawString(x0 + A5[0] * 0.12, y, " ".join(words[k:k + 4]))
            y -= 16
        # Its own crop marks beyond the bleed.
        c.setLineWidth(0.5)
        for x, dx in ((trim[0], -1), (trim[2], 1)):
            for yy, dy in ((trim[1], -1), (trim[3], 1)):
                c.line(x, yy + dy * (bleed + 6), x, yy + dy * (bleed + 18))
                c.line(x + dx * (bleed + 6), yy, x + dx * (bleed + 18), yy)
        c.showPage()
    c.save()


TEX_CROP_SOURCE = r"""\documentclass[a5paper]{article}
\usepackage[a4,center,cam,pdftex,noinfo]{crop}
\usepackage[margin=15mm]{geometry}
\usepackage{graphicx}
\pagestyle{empty}
%% crop centres the A5 page on A4 and draws its camera marks; the boxes
%% tell a print shop where the page is cut and how far its bleed reaches.
\pdfpageattr{/TrimBox [87.88 123.31 507.40 718.58] /BleedBox [79.38 114.80 515.91 727.08]}
\begin{document}
%s
\end{document}
"""


def tex_crop_doc(name, label, pages):
    """pdfTeX with the crop package: A5 pages centred on A4 with camera
    marks, a black band running off the page's head into the bleed."""
    body = []
    for n in range(1, pages + 1):
        body.append("\\noindent\\hspace*{%dmm}\\smash{\\raisebox{12mm}{\\rule{10mm}{28mm}}}\\par"
                    "\\vspace*{%dmm}\\hspace*{%dmm}\\scalebox{9}{\\textbf{%d}}\\par"
                    "\\vspace{1cm}%s\\newpage" % (10 + 15 * (n % 5), 10 + 15 * (n % 3), 10 + 20 * (n % 3), n,
                                                  " ".join(page_words(label, n))))
    work = out("tex-crop")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "doc.tex"), "w") as f:
        f.write(TEX_CROP_SOURCE % "\n".join(body))
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", FORCE_SOURCE_DATE="1")
    run("pdflatex", "-interaction=batchmode", "doc.tex", cwd=work, env=env, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(work, "doc.pdf"), out(name))
    shutil.rmtree(work)
    fixed_dates_and_ids(out(name))


def draw_bleed_doc(name, label, pages):
    """LibreOffice Draw: A5 pages plus 3 mm bleed all round (the page is the
    bleed box), shapes running off the edges; LibreOffice 7.4 writes no
    trim or bleed box, so pikepdf sets them afterwards."""
    bleed = 3.0
    pw, ph = 148.0 + 2 * bleed, 210.0 + 2 * bleed
    draw_pages = []
    for n in range(1, pages + 1):
        words = " ".join(page_words(label, n))
        band = 20 + 12 * (n % 5)
        draw_pages.append(
            '<draw:page draw:name="p%d" draw:master-page-name="M">'
            '<draw:rect draw:style-name="ground" svg:x="0mm" svg:y="0mm" svg:width="%smm" svg:height="%smm"/>'
            '<draw:rect draw:style-name="band" svg:x="%dmm" svg:y="0mm" svg:width="10mm" svg:height="40mm"/>'
            '<draw:rect draw:style-name="foot" svg:x="0mm" svg:y="%smm" svg:width="%smm" svg:height="10mm"/>'
            '<draw:frame draw:style-name="plain" draw:text-style-name="big" svg:x="20mm" svg:y="60mm" '
            'svg:width="110mm" svg:height="60mm"><draw:text-box><text:p text:style-name="big">'
            '<text:span text:style-name="bigt">%d</text:span></text:p></draw:text-box></draw:frame>'
            '<draw:frame draw:style-name="plain" svg:x="20mm" svg:y="140mm" svg:width="110mm" svg:height="40mm">'
            '<draw:text-box><text:p text:style-name="small">%s</text:p></draw:text-box></draw:frame>'
            '</draw:page>' % (n, pw, ph, band, ph - 10, pw, n, words))
    doc = DRAW_SOURCE % (pw, ph, "".join(draw_pages))
    libreoffice_pdf(name, doc, ".fodg", "draw_pdf_Export")
    b = bleed * MM
    with pikepdf.open(out(name), allow_overwriting_input=True) as pdf:
        for page in pdf.pages:
            x0, y0, x1, y1 = [float(v) for v in page.obj.MediaBox]
            page.obj.TrimBox = Array([x0 + b, y0 + b, x1 - b, y1 - b])
            page.obj.BleedBox = Array([x0, y0, x1, y1])
        pdf.save(out(name), static_id=True)


DRAW_SOURCE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:styles>
<style:style style:name="ground" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#d9d9d9"/></style:style>
<style:style style:name="band" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#000000"/></style:style>
<style:style style:name="foot" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#666666"/></style:style>
<style:style style:name="plain" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/></style:style>
</office:styles>
<office:automatic-styles>
<style:style style:name="big" style:family="paragraph"><style:text-properties fo:font-size="96pt" fo:font-weight="bold"/></style:style>
<style:style style:name="bigt" style:family="text"><style:text-properties fo:font-size="96pt" fo:font-weight="bold"/></style:style>
<style:style style:name="small" style:family="paragraph"><style:text-properties fo:font-size="11pt"/></style:style>
<style:page-layout style:name="PL"><style:page-layout-properties fo:margin-top="0mm" fo:margin-bottom="0mm" fo:margin-left="0mm" fo:margin-right="0mm" fo:page-width="%smm" fo:page-height="%smm" style:print-orientation="portrait"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="M" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:drawing>%s</office:drawing></office:body>
</office:document>
"""


def print_shop_docs():
    """Documents with trim and bleed boxes, from four producers."""
    bleed_doc("v-bleed-6.pdf", 6, "v-bleed-6")
    record("v-bleed-6.pdf", 6, "a4", ["auto"], "ok",
           "A5 trim boxes with 3 mm bleed boxes on a media box 10 mm larger, printed to the bleed")
    bleed_doc("v-bleed-inherited.pdf", 5, "v-bleed-inherited", inherited=True)
    record("v-bleed-inherited.pdf", 5, "a4", ["auto"], "ok",
           "v-bleed-6's boxes given once in the /Pages node, by reference, the bleed box's numbers too")
    reportlab_bleed_doc("rl-bleed-8.pdf", 8, "rl-bleed-8")
    record("rl-bleed-8.pdf", 8, "a4", ["auto"], "ok",
           "reportlab, A5 trim and 3 mm bleed boxes centred on A4 media, printed to the bleed, own crop marks")
    tex_crop_doc("pdftex-crop-4.pdf", "pdftex-crop-4", 4)
    record("pdftex-crop-4.pdf", 4, "a4", ["auto"], "ok",
           "pdfTeX with the crop package (A5 on A4, camera marks), trim and bleed boxes by \\pdfpageattr")
    draw_bleed_doc("lo-draw-bleed-4.pdf", "lo-draw-bleed-4", 4)
    record("lo-draw-bleed-4.pdf", 4, "a4", ["auto"], "ok",
           "LibreOffice Draw, A5 plus 3 mm bleed pages with shapes off the edges, boxes set by pikepdf")


def write_manifest():
    with open(out("manifest.tsv"), "w", encoding="utf-8") as f:
        f.write("# file\tpages\tauto_sheet\tsheet_choices\toutcome\toptions\tproducer\tdescription\n")
        f.write("# pages: the page count, '-' when the file is refused while loading (the count is refused too)\n")
        f.write("# outcome: ok, or the exact refusal message (%s stands for the input path)\n")
        f.write("# options: '-' for none, or 'recover' (the booklet of a damaged file is made with it)\n")
        f.write("# producer: the program that made the file (or the one it was derived from)\n")
        for row in sorted(MANIFEST):
            f.write("\t".join(row) + "\n")


# Documents encrypted by qpdf, one per revision and key length, with and
# without a user password and the print permission. Each row of
# encrypted.tsv is one password tried on one file through the options (the
# original functions refuse them all). qpdf wants a random salt for AES and
# offers no fixed one, so those files change on every run.
NEED_PW = "a password is needed to open %s: the password is missing or wrong"
NO_PRINT = "printing is not allowed by the permissions of %s (the owner password lifts this)"


def encrypted_variants(tmp):
    weak = ["--allow-weak-crypto"]

    def enc(src, name, user, owner, bits, *extra, before=()):
        run("qpdf", *weak, *before, "--encrypt", user, owner, bits, *extra, "--", out(src), out(name))

    enc("rl-4.pdf", "q-encrypted.pdf", "", "owner", "256")
    record_encrypted("q-encrypted.pdf", 4, None, "ok", "rl-4, AES-256 (revision 6), empty user password")
    record_encrypted("q-encrypted.pdf", 4, "owner", "ok", "the owner password opens it too")
    record_encrypted("q-encrypted.pdf", "-", "nope", NEED_PW, "a wrong password is refused even when the empty one would open it")
    run("qpdf", *weak, "--static-id", "--encrypt", "", "", "128", "--use-aes=n", "--", out("rl-5.pdf"),
        out("q-encrypted-rc4.pdf"))
    record_encrypted("q-encrypted-rc4.pdf", 5, None, "ok", "rl-5, RC4 128-bit (revision 3), both passwords empty")
    enc("gs-3.pdf", "q-encrypted-objstm.pdf", "", "owner", "256", before=["--object-streams=generate"])
    record_encrypted("q-encrypted-objstm.pdf", 3, None, "ok",
                     "gs-3 with object streams, AES-256 (/Encrypt in a cross-reference stream)")
    enc("rl-6.pdf", "e-r2-rc4-40.pdf", "", "owner", "40")
    record_encrypted("e-r2-rc4-40.pdf", 6, None, "ok", "rl-6, RC4 40-bit (revision 2)")
    enc("rl-7.pdf", "e-r3-rc4-128-user.pdf", "user", "owner", "128", "--use-aes=n")
    record_encrypted("e-r3-rc4-128-user.pdf", 7, "user", "ok", "rl-7, RC4 128-bit (revision 3), user password 'user'")
    record_encrypted("e-r3-rc4-128-user.pdf", 7, "owner", "ok", "the owner password")
    record_encrypted("e-r3-rc4-128-user.pdf", "-", None, NEED_PW, "no password given")
    record_encrypted("e-r3-rc4-128-user.pdf", "-", "User", NEED_PW, "a wrong password")
    enc("rl-8.pdf", "e-r4-rc4.pdf", "", "owner", "128", "--use-aes=n", "--force-V4")
    record_encrypted("e-r4-rc4.pdf", 8, None, "ok", "rl-8, RC4 128-bit through a /V2 crypt filter (revision 4)")
    enc("rl-9.pdf", "e-r4-aes.pdf", "", "owner", "128", "--use-aes=y")
    record_encrypted("e-r4-aes.pdf", 9, None, "ok", "rl-9, AES-128 crypt filter (revision 4)")
    # Metadata left in clear needs a document with a metadata stream.
    meta = os.path.join(tmp, "with-metadata.pdf")
    with pikepdf.open(out("groff-6.pdf")) as pdf:
        with pdf.open_metadata(set_pikepdf_as_editor=False) as m:
            m["dc:title"] = "groff-6 with metadata"
        pdf.save(meta, static_id=True)
    run("qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--cleartext-metadata", "--", meta,
        out("e-r4-aes-cleartext-metadata.pdf"))
    record_encrypted("e-r4-aes-cleartext-metadata.pdf", 6, None, "ok",
                     "groff-6 with an XMP stream, AES-128 with /EncryptMetadata false (revision 4)")
    enc("cairo-mixed.pdf", "e-r5-aes256.pdf", "", "owner", "256", "--force-R5")
    record_encrypted("e-r5-aes256.pdf", 7, None, "ok", "cairo-mixed, AES-256 of the deprecated revision 5")
    enc("rl-dct.pdf", "e-r6-user.pdf", "user", "owner", "256")
    record_encrypted("e-r6-user.pdf", 4, "user", "ok", "rl-dct, AES-256 (revision 6), user password 'user'")
    record_encrypted("e-r6-user.pdf", 4, "owner", "ok", "the owner password")
    record_encrypted("e-r6-user.pdf", "-", None, NEED_PW, "no password given")
    record_encrypted("e-r6-user.pdf", "-", "use", NEED_PW, "a wrong password")
    enc("rl-4.pdf", "e-r6-no-print.pdf", "", "owner", "256", "--print=none")
    record_encrypted("e-r6-no-print.pdf", "-", None, NO_PRINT, "AES-256, printing forbidden, empty user password")
    record_encrypted("e-r6-no-print.pdf", 4, "owner", "ok", "the owner password lifts the print restriction")
    enc("rl-5.pdf", "e-r3-no-print.pdf", "user", "owner", "128", "--use-aes=n", "--print=none")
    record_encrypted("e-r3-no-print.pdf", "-", "user", NO_PRINT, "RC4 128-bit, printing forbidden, the user password")
    record_encrypted("e-r3-no-print.pdf", 5, "owner", "ok", "the owner password lifts the print restriction")
    record_encrypted("e-r3-no-print.pdf", "-", None, NEED_PW, "no password given")
    # Revisions 2 to 4 take the password in PDFDocEncoding, 6 in UTF-8.
    enc("rl-6.pdf", "e-r3-latin-password.pdf", "p\u00e4ss", "owner", "128", "--use-aes=n")
    record_encrypted("e-r3-latin-password.pdf", 6, "p\u00e4ss", "ok",
                     "RC4 128-bit, user password with a non-ASCII letter, given in UTF-8")
    record_encrypted("e-r3-latin-password.pdf", "-", "pass", NEED_PW, "the letter without its accent")


def producers_and_damage(tmp):
    """The producers most documents come from, and files cut short."""
    chromium_doc("chromium-5.pdf", "chromium-5", 5)
    record("chromium-5.pdf", 5, "a4", ["auto", "letter"], "ok",
           "headless Chromium print to PDF: CSS page size A4, half-transparent boxes, web fonts")
    writer_doc("lo-writer-3.pdf", "lo-writer-3", 3)
    record("lo-writer-3.pdf", 3, "a4", ["auto"], "ok",
           "LibreOffice Writer export with comments (annotations without the print flag)")
    writer_form_doc("lo-writer-form-2.pdf", "lo-writer-form-2", 2)
    record("lo-writer-form-2.pdf", 2, "a4", ["auto"], "ok",
           "LibreOffice Writer export of an HTML form: filled text fields and checked boxes (widgets that print)")
    impress_doc("lo-impress-3.pdf", "lo-impress-3", 3)
    record("lo-impress-3.pdf", 3, "letter", ["auto", "a4"], "ok",
           "LibreOffice Impress export: 16:9 slides, transparent shapes (page groups), a comment")
    for engine, prefix in (("pdflatex", "pdftex"), ("lualatex", "luatex"), ("xelatex", "xetex")):
        tex_doc("%s-5.pdf" % prefix, engine, "%s-5" % prefix, 5)
        record("%s-5.pdf" % prefix, 5, "a4", ["auto"], "ok", "LaTeX article, 5 A4 pages, by %s" % engine)
    annotations_doc("v-annotations.pdf")
    record("v-annotations.pdf", 3, "a4", ["auto", "letter"], "ok",
           "reportlab pages with a filled text field, a checked box (/AS), a turned stamp, an appearance "
           "without /Subtype, a NoRotate note, a comment, a hidden annotation and a link that do not print, a layer that is "
           "off, page groups, a page with /Rotate 90")
    # Files cut short: the recover option makes a booklet of the pages
    # before the cut, as many as a plain search counts; a cut that leaves no
    # page with its content is refused with the tree's message.
    for src, percent in (("cairo-16.pdf", 30), ("cairo-16.pdf", 70), ("gs-17.pdf", 70), ("chromium-5.pdf", 30),
                         ("lo-writer-3.pdf", 95), ("lo-impress-3.pdf", 95), ("rl-9.pdf", 95)):
        name = "v-cut%d-%s" % (percent, src)
        cut_copy(src, name, percent)
        pages = pages_before_cut(out(name))
        auto = "letter" if src.startswith("lo-impress") else "a4"
        record(name, pages, auto, ["auto"], "ok", "%s cut to its first %d%% (made with recover)" % (src, percent),
               options="recover", producer=producer_of(src))
    for src, percent in (("rl-9.pdf", 30), ("pdftex-5.pdf", 70)):
        name = "v-cut%d-%s" % (percent, src)
        cut_copy(src, name, percent)
        record(name, "-", "a4", ["auto"], "catalog (obj 1) has no /Pages reference",
               "%s cut to its first %d%%: no page keeps its content (made with recover)" % (src, percent),
               options="recover", producer=producer_of(src))
    for percent in (30, 70, 95):
        name = "v-cut%d-q-encrypted-rc4.pdf" % percent
        cut_copy("q-encrypted-rc4.pdf", name, percent)
        record(name, "-", "a4", ["auto"], "encrypted PDFs are not supported: %s" if percent != 30 else
               "could not resolve the page tree (obj 3 is not a /Pages or /Page object, or tree is broken)",
               "q-encrypted-rc4 cut to its first %d%%: refused, never imposed (made with recover)" % percent,
               options="recover", producer="qpdf")


def write_encrypted():
    with open(out("encrypted.tsv"), "w", encoding="utf-8") as f:
        f.write("# file\tpages\tpassword\toutcome\tdescription\n")
        f.write("# password: '-' when none is given; pages: '-' when refused\n")
        f.write("# outcome: ok, or the exact refusal message of the options interface (%s stands for the input path);\n")
        f.write("# the original functions refuse every one of these files as encrypted\n")
        for row in ENCRYPTED:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_corpus.py OUTDIR")
    OUT = sys.argv[1]
    if os.environ.get("CORPUS_ONLY") == "indirect":
        # Only the documents of indirect values; their manifest rows go to
        # stdout, to be merged into manifest.tsv.
        indirect_docs()
        for row in sorted(MANIFEST):
            print("\t".join(row))
    elif os.environ.get("CORPUS_ONLY") == "large-objstm":
        # The one document of much object-stream data; its row to stdout.
        large_objstm_doc()
        for row in sorted(MANIFEST):
            print("\t".join(row))
    elif os.environ.get("CORPUS_ONLY") == "producers":
        # Only the producers and the cut copies, beside the committed files;
        # the manifest keeps every other row.
        os.makedirs(out("tmp"), exist_ok=True)
        producers_and_damage(out("tmp"))
        shutil.rmtree(out("tmp"))
        mine = {row[0] for row in MANIFEST}
        with open(out("manifest.tsv"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                cols = line.rstrip("\n").split("\t")
                if cols[0] in mine:
                    continue
                if len(cols) == 6:
                    cols = cols[:5] + ["-", producer_of(cols[0])] + cols[5:]
                MANIFEST.append(tuple(cols))
        write_manifest()
    elif os.environ.get("CORPUS_ONLY") == "print":
        # Only the documents with trim and bleed boxes; their rows to stdout.
        print_shop_docs()
        for row in sorted(MANIFEST):
            print("\t".join(row))
    elif os.environ.get("CORPUS_ONLY") == "encrypted":
        # Only the encrypted variants, from the committed sources.
        tmp = tempfile.mkdtemp()
        encrypted_variants(tmp)
        shutil.rmtree(tmp)
        write_encrypted()
    else:
        build()
