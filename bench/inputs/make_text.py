#!/usr/bin/python3
"""Writes a text-only PDF of N pages with reportlab (Flate-compressed
content streams, the standard Helvetica font, no images).

Usage: make_text.py OUT.pdf [PAGES]

The text is pseudo-random words from a fixed seed and reportlab runs in its
invariant mode, so the same arguments always give the same bytes.
"""
import random
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

WORDS = ("booklet sheet fold staple page side left right front back paper "
         "print duplex stack signature margin gutter spread recto verso "
         "quire leaf binding spine cover title index chapter section figure "
         "table note reference column line word letter glyph font size "
         "weight serif sans italic bold roman numeral measure leading").split()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_text.py OUT.pdf [PAGES]")
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rng = random.Random(1000)
    width, height = A4
    c = canvas.Canvas(out, pagesize=A4, pageCompression=1, invariant=1)
    c.setTitle("text benchmark input")
    for n in range(1, pages + 1):
        c.setFont("Helvetica-Bold", 14)
        c.drawString(72, height - 72, "Chapter %d" % n)
        c.setFont("Helvetica", 10)
        text = c.beginText(72, height - 100)
        for _ in range(54):
            text.textLine(" ".join(rng.choice(WORDS) for _ in range(13)))
        c.drawText(text)
        c.setFont("Helvetica", 9)
        c.drawCentredString(width / 2, 36, str(n))
        c.showPage()
    c.save()


if __name__ == "__main__":
    main()
