#!/usr/bin/python3
"""Writes an image-heavy PDF: N pages, each showing one RGB image of its own
(320 x 288 pixels of noise, Flate-compressed, so about 276 KB that no filter
can shrink) under a short caption.

Usage: make_images.py OUT.pdf [PAGES]

A plain PDF writer of its own, needing only the Python standard library.
The noise comes from a fixed seed, so the same arguments give the same bytes.
"""
import random
import sys
import zlib

IMG_W, IMG_H = 320, 288
PAGE_W, PAGE_H = 595.28, 841.89


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_images.py OUT.pdf [PAGES]")
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(200)

    # Objects: 1 catalog, 2 page tree, 3 font, then per page: page, content,
    # image.
    first = 4
    page_num = lambda i: first + 3 * i
    chunks = [b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"]
    offsets = {}
    pos = len(chunks[0])

    def emit(num, body, stream=None):
        nonlocal pos
        offsets[num] = pos
        data = b"%d 0 obj\n" % num + body
        if stream is not None:
            data += b"\nstream\n" + stream + b"\nendstream"
        data += b"\nendobj\n"
        chunks.append(data)
        pos += len(data)

    emit(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = b" ".join(b"%d 0 R" % page_num(i) for i in range(pages))
    emit(2, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, kids))
    emit(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(pages):
        p = page_num(i)
        emit(p, (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] "
                 b"/Resources << /Font << /F1 3 0 R >> /XObject << /Im0 %d 0 R >> >> "
                 b"/Contents %d 0 R >>") % (PAGE_W, PAGE_H, p + 2, p + 1))
        content = zlib.compress(
            (b"q 480 0 0 432 57.64 300 cm /Im0 Do Q\n"
             b"BT /F1 12 Tf 57.64 270 Td (Plate %d) Tj ET\n") % (i + 1), 6)
        emit(p + 1, b"<< /Length %d /Filter /FlateDecode >>" % len(content), content)
        pixels = zlib.compress(rng.randbytes(IMG_W * IMG_H * 3), 1)
        emit(p + 2, (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d "
                     b"/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     b"/Filter /FlateDecode /Length %d >>") % (IMG_W, IMG_H, len(pixels)),
             pixels)

    count = page_num(pages)
    xref = [b"xref\n0 %d\n" % count, b"0000000000 65535 f \n"]
    xref += [b"%010d 00000 n \n" % offsets[n] for n in range(1, count)]
    chunks += xref
    chunks.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, pos))
    with open(out, "wb") as f:
        f.write(b"".join(chunks))


if __name__ == "__main__":
    main()
