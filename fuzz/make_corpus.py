#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into corpus/<harness>/.

The seeds are the shapes the tests build (a plain document, object streams,
filter chains, shared resources, inherited attributes, damage), plus the
small real files of tests/corpus and the Flate streams found in them. Run
it from anywhere; it replaces the generated seeds and leaves others alone.
Needs only the Python standard library.
"""
import hashlib
import os
import re
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
REAL = os.path.join(REPO, "tests", "corpus")
MAX_REAL = 8192  # real files above this size make slow seeds


def put(harness, name, data):
    d = os.path.join(HERE, "corpus", harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def pdf(objects, root=1, xref=True, header=b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"):
    """objects: list of (num, body bytes); bodies may hold a stream."""
    out = bytearray(header)
    offs = {}
    for num, body in objects:
        offs[num] = len(out)
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    if xref:
        top = max(offs) if offs else 0
        x = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (top + 1)
        for n in range(1, top + 1):
            out += b"%010d 00000 n \n" % offs[n] if n in offs else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (top + 1, root, x)
    return bytes(out)


def stream(dict_text, data):
    return b"<< " + dict_text + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def a85(data):
    import base64
    return base64.a85encode(data) + b"~>"


CONTENT = b"BT /F1 24 Tf 72 700 Td (Hello) Tj ET\n0 0 1 rg 72 72 200 100 re f\n"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def simple(pages=1):
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>")]
    kids = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages))
    objs.append((2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages)))
    objs.append((3, FONT))
    for i in range(pages):
        objs.append((4 + 2 * i, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                     b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i)))
        objs.append((5 + 2 * i, stream(b"", CONTENT)))
    return objs


def booklet_seeds():
    put("booklet", "simple-1", pdf(simple(1)))
    put("booklet", "simple-5", pdf(simple(5)))
    put("booklet", "no-xref", pdf(simple(2), xref=False, header=b""))
    # Every content filter the library decodes, chained, and one it carries.
    objs = simple(4)
    objs[4] = (5, stream(b"/Filter /FlateDecode", zlib.compress(CONTENT)))
    objs[6] = (7, stream(b"/Filter [/ASCII85Decode /FlateDecode]", a85(zlib.compress(CONTENT))))
    objs[8] = (9, stream(b"/Filter [/AHx /RL]", (bytes([len(CONTENT) - 1]) + CONTENT).hex().encode() + b">"))
    objs[10] = (11, stream(b"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", b"\x80\x0b\x60\x50"))
    put("booklet", "filters", pdf(objs))
    # PNG predictor rows under Flate.
    rows = b"".join(b"\x02" + CONTENT[i:i + 8].ljust(8) for i in range(0, len(CONTENT), 8))
    objs = simple(1)
    objs[4] = (5, stream(b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>", zlib.compress(rows)))
    put("booklet", "predictor", pdf(objs))
    # Object stream holding the page tree, with a cross-reference stream.
    members = [(2, b"<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"), (3, FONT),
               (4, b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>"),
               (6, b"<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 5 0 R >>")]
    hdr = b""
    texts = b""
    for num, t in members:
        hdr += b"%d %d " % (num, len(texts))
        texts += t + b"\n"
    data = hdr + b"\n" + texts
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"), (5, stream(b"", CONTENT)),
            (7, stream(b"/Type /ObjStm /N 4 /First %d /Filter /FlateDecode" % (len(hdr) + 1), zlib.compress(data))),
            (8, stream(b"/Type /XRef /Root 1 0 R /Size 9 /W [1 2 1]", b"\x00" * 8))]
    body = pdf(objs, xref=False)
    body += b"startxref\n%d\n%%%%EOF\n" % body.index(b"8 0 obj")
    put("booklet", "objstm", body)
    # Shared resources inherited from the tree, a nested /Pages node with a
    # rotation, a cycle through /Parent in the resources.
    objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"),
            (2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /Resources << /Font << /F1 6 0 R >> "
                b"/XObject << /X1 7 0 R >> >> /MediaBox [0 0 595 842] >>"),
            (3, b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"),
            (4, b"<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 /Rotate 90 >>"),
            (5, stream(b"", b"q /X1 Do Q " + CONTENT)), (6, FONT),
            (7, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 6 0 R >> "
                       b"/Parent 2 0 R >>", b"0 0 m 10 10 l S")),
            (8, b"<< /Type /Page /Parent 4 0 R /Contents [5 0 R 5 0 R] /CropBox [10 10 300 400] >>"),
            (9, b"<< /Type /Page /Parent 4 0 R /Contents 5 0 R /Rotate -90 >>")]
    put("booklet", "shared-resources", pdf(objs))
    # Damage: a wrong /Length, a missing endobj, a stream without endstream.
    objs = simple(2)
    objs[4] = (5, b"<< /Length 999 >>\nstream\n" + CONTENT + b"\nendstream")
    put("booklet", "damaged", pdf(objs) + b"9 0 obj << /Length 5 >>\nstream\nabc")
    # Incremental update whose last trailer names a new root.
    first = pdf(simple(1))
    upd = b"10 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    x = len(first) + len(upd)
    put("booklet", "incremental", first + upd + b"xref\n10 1\n%010d 00000 n \ntrailer\n<< /Root 10 0 R /Prev 0 >>\n"
        b"startxref\n%d\n%%%%EOF\n" % (len(first), x))
    # What prints beside the content: a printable annotation, a form field
    # whose /AS picks a state, a link and a hidden one that print nothing;
    # a page group; optional-content properties in the catalog.
    objs = simple(2)
    objs[0] = (1, b"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>")
    objs[3] = (4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [10 0 R 11 0 R 12 0 R 13 0 R] "
                  b"/Group << /S /Transparency /CS /DeviceRGB >> /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>")
    objs += [(10, b"<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 14 0 R >> >>"),
             (11, b"<< /Subtype /Widget /Rect [40 100 80 140] /F 4 /AS /Yes /AP << /N << /Yes 15 0 R /Off 14 0 R >> >> >>"),
             (12, b"<< /Subtype /Link /Rect [0 0 10 10] /F 4 /AP << /N 14 0 R >> >>"),
             (13, b"<< /Subtype /Text /Rect [0 0 10 10] /F 6 /AP << /N 14 0 R >> >>"),
             (14, stream(b"/Subtype /Form /BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", b"1 0 0 rg 0 0 100 50 re f")),
             (15, stream(b"/BBox [0 0 20 20]", b"0 0 m 20 20 l S")),
             (20, b"<< /Type /OCG /Name (hidden) >>")]
    put("booklet", "annotations", pdf(objs))
    # A filled text field whose appearance is left to the reader, with a
    # parent field holding its type and value.
    objs = simple(1)
    objs[0] = (1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /NeedAppearances true "
                  b"/DA (0 g /F1 0 Tf) /DR << /Font << /F1 3 0 R >> >> >> >>")
    objs[3] = (4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R] "
                  b"/Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>")
    objs += [(10, b"<< /FT /Tx /V <FEFF00660069006C006C00650064> /Kids [11 0 R] >>"),
             (11, b"<< /Subtype /Widget /Parent 10 0 R /Rect [100 600 300 620] /F 4 /DA (0 g /F1 10 Tf) >>")]
    put("booklet", "text-field", pdf(objs))
    # Cut short before the catalog and the tree (the recover option's case),
    # and an encrypted file cut before its trailer.
    body = pdf([o for o in simple(3) if o[0] not in (1, 2)], xref=False)
    put("booklet", "cut-tree", body)
    put("booklet", "cut-encrypted", pdf(simple(1), xref=False) +
        b"9 0 obj\n<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>\nendobj\n")
    # Cut short after the tree, the font lost: refused, made with recover.
    put("booklet", "cut-font-lost", pdf([o for o in simple(2) if o[0] != 3], xref=False))
    for f in sorted(os.listdir(REAL)):
        p = os.path.join(REAL, f)
        if f.endswith(".pdf") and os.path.getsize(p) <= MAX_REAL:
            with open(p, "rb") as fh:
                put("booklet", "real-" + f[:-4], fh.read())


def inflate_seeds():
    text = CONTENT * 20
    pattern = bytes(range(256)) * 8
    for name, data in (("text", text), ("bytes", pattern), ("empty", b""), ("one", b"x"),
                       ("zeros", b"\0" * 5000)):
        for level in (0, 1, 9):
            put("inflate", "%s-%d" % (name, level), zlib.compress(data, level))
        for strat, sname in ((zlib.Z_FIXED, "fixed"), (zlib.Z_HUFFMAN_ONLY, "huff"), (zlib.Z_RLE, "rle")):
            c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, strat)
            put("inflate", "%s-%s" % (name, sname), c.compress(data) + c.flush())
    # Several blocks: a full flush between parts makes stored and coded
    # blocks follow each other.
    c = zlib.compressobj(6)
    out = c.compress(text) + c.flush(zlib.Z_FULL_FLUSH)
    c2 = c.compress(pattern) + c.flush()
    put("inflate", "multi-block", out + c2)
    put("inflate", "no-adler", zlib.compress(text)[:-4])
    put("inflate", "cut", zlib.compress(pattern)[:40])
    seen = set()
    for f in sorted(os.listdir(REAL)):
        p = os.path.join(REAL, f)
        if not f.endswith(".pdf") or os.path.getsize(p) > 4 * MAX_REAL:
            continue
        with open(p, "rb") as fh:
            raw = fh.read()
        if b"/Encrypt" in raw:  # encrypted stream data are no DEFLATE
            continue
        for m in re.finditer(rb"/FlateDecode[^>]*?/Length (\d+)[^>]*>>\s*stream\r?\n", raw):
            n = int(m.group(1))
            s = raw[m.end():m.end() + n]
            if 8 < len(s) <= 4096:
                h = hashlib.sha1(s).hexdigest()[:12]
                if h not in seen:
                    seen.add(h)
                    put("inflate", "real-" + h, s)


def deflate_seeds():
    # One level byte, then the data to compress: the contents of the
    # decoder's seeds and a few shapes of their own.
    d = os.path.join(HERE, "corpus", "inflate")
    for f in sorted(os.listdir(d)):
        try:
            data = zlib.decompress(open(os.path.join(d, f), "rb").read())
        except zlib.error:
            continue
        if len(data) <= 8192:
            put("deflate", f, bytes([len(data) % 10]) + data)
    put("deflate", "objects", b"\x06" + b"".join(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>\n" % (3 + 10 * k)
                                                 for k in range(100)))
    put("deflate", "run", b"\x01" + b"a" * 600 + b"b" * 3)


def content_seeds():
    def seed(name, dict_text, data):
        put("content", name, b"<< " + dict_text + b" >>\nstream\n" + data)
    seed("none", b"/Length 3", b"abc")
    seed("flate", b"/Filter /FlateDecode", zlib.compress(CONTENT))
    seed("fl-array", b"/Filter [ /Fl ]", zlib.compress(CONTENT))
    seed("ahx", b"/Filter /ASCIIHexDecode", CONTENT.hex().encode() + b">")
    seed("ahx-odd", b"/Filter /AHx", b"414")
    seed("a85", b"/Filter /ASCII85Decode", a85(CONTENT))
    seed("a85-z", b"/Filter /A85", b"z~>")
    seed("rl", b"/Filter /RunLengthDecode", b"\x02abc\xfex\x80")
    seed("chain", b"/Filter [/ASCII85Decode /FlateDecode]", a85(zlib.compress(CONTENT)))
    seed("chain3", b"/Filter [/AHx /A85 /Fl]", a85(zlib.compress(CONTENT)).hex().encode())
    rows = b"".join(b"\x01" + CONTENT[i:i + 4].ljust(4) for i in range(0, len(CONTENT), 4))
    seed("predictor", b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", zlib.compress(rows))
    seed("predictor-dp", b"/Filter /Fl /DP << /Predictor 15 /Columns 4 >>", zlib.compress(rows))
    seed("carried", b"/Filter /DCTDecode /DecodeParms << /QFactor 0.5 >>", b"\xff\xd8\xff\xe0")
    seed("carried-after-flate", b"/Filter [/FlateDecode /LZWDecode]", zlib.compress(b"\x80\x0b"))
    seed("ref", b"/Filter 7 0 R", b"q Q")
    seed("bad-flate", b"/Filter /FlateDecode", b"\x78\x9c\xff\xff\xff")


def page_tree_seeds():
    # The harness reads decisions byte by byte: node count, flags, then one
    # kind byte per node with its kids. A few shapes to start from.
    put("page_tree", "one-page", bytes([0, 0, 4]))
    put("page_tree", "flat", bytes([3, 0, 0, 3, 1, 2, 3, 4, 4, 4]))
    put("page_tree", "nested", bytes([5, 0, 0, 2, 1, 2, 1, 2, 3, 4, 0xa4, 7, 0, 4, 0x24, 1]))
    put("page_tree", "objstm", bytes([4, 2, 0x40, 3, 1, 2, 3, 0x44, 0x44, 0x44]))
    put("page_tree", "deep-chain", bytes([2, 1, 0, 2, 1, 3, 4, 50]))
    put("page_tree", "cycle", bytes([2, 0, 0, 1, 1, 0, 1, 0]))


def plan_seeds():
    # Two bytes of page count (little-endian, taken modulo 300, plus one),
    # then name=value lines for the options parser.
    def opts(pages, text):
        return bytes([(pages - 1) & 0xff, (pages - 1) >> 8]) + text.encode()
    put("plan", "default", opts(10, ""))
    put("plan", "range", opts(6, "range=1,blank,5-3,z\n"))
    put("plan", "signatures", opts(20, "signature=2\ncover=on\n"))
    put("plan", "sides", opts(12, "sides=back\nsheets=2-3\n"))
    put("plan", "all", opts(40, "range=z-1,blank,1-\nsignature=3\ncover=on\nsides=front\nsheets=2-5\n"))
    put("plan", "past-the-end", opts(3, "range=2-7\n"))
    put("plan", "sheet-past-the-end", opts(3, "sheets=2\n"))
    put("plan", "quarto", opts(21, "layout=quarto\nsignature=2\ncover=on\n"))
    put("plan", "octavo", opts(40, "layout=octavo\nbinding=right\nrange=1-z,blank\n"))
    put("plan", "up", opts(30, "up=3\nsheets=2-3\nduplex=long\n"))
    put("plan", "up-repeat", opts(9, "up=2\nstack=repeat\nlayout=quarto\nsides=back\n"))
    put("plan", "stack-alone", opts(5, "stack=nest\n"))


def placement_seeds():
    # A box (llx, lly in quarter points, signed; width and height in eighths
    # less one; the rotation in quarter turns), then name=value lines.
    import struct

    def box(llx, lly, w, h, quarter_turns, text=""):
        return struct.pack("<hhHHB", int(llx * 4), int(lly * 4), int(w * 8) - 1, int(h * 8) - 1,
                           quarter_turns) + text.encode()
    put("placement", "default", box(0, 0, 595, 842, 0))
    put("placement", "margins", box(0, 0, 612, 792, 1, "margin=10mm\ngutter=8mm\n"))
    put("placement", "shrink", box(10, 20, 300, 400, 2, "scale=shrink\nmargin=20\n"))
    put("placement", "none-clipped", box(-100, 50, 842, 1190, 3, "scale=none\nsheet=a5\n"))
    put("placement", "factor", box(0, 0, 200, 100, 0, "scale=2.5\ngutter=1in\nsheet=letter\n"))
    put("placement", "creep", box(0, 0, 420, 595, 0, "creep=3mm\nbinding=right\nduplex=long\n"))
    put("placement", "no-room", box(0, 0, 595, 842, 0, "margin=400\n"))
    put("placement", "creep-past-the-fold", box(0, 0, 595, 842, 0, "sheet=600x400\ncreep=300\n"))


def generated_seeds():
    # Decisions for the document generator; any bytes make a document, so
    # a few fixed pseudo-random strings of different lengths will do.
    for n in (8, 40, 120, 400, 1200):
        data = b""
        k = 0
        while len(data) < n:
            data += hashlib.sha256(b"%d-%d" % (n, k)).digest()
            k += 1
        put("generated", "random-%d" % n, data[:n])
    put("generated", "zeros", bytes(64))


def main():
    booklet_seeds()
    generated_seeds()
    inflate_seeds()
    deflate_seeds()
    content_seeds()
    page_tree_seeds()
    plan_seeds()
    placement_seeds()


if __name__ == "__main__":
    main()
