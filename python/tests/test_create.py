"""saddlix.create and saddlix.page_count: options reach the library as the
command passes them, the written file shows them, and paths of every kind
work."""

from __future__ import annotations

import ctypes
import dataclasses
import math
import os
import re
import subprocess
from pathlib import Path
from typing import Dict, List, NamedTuple, Tuple

import pikepdf
import pytest

import saddlix
from saddlix import _native
from saddlix._options import option_name, option_text

from conftest import CORPUS, ROOT, SAMPLE


def command_booklet(command: Path, out: Path, flags: List[str], src: Path = SAMPLE) -> bytes:
    subprocess.run([str(command), "-q", *flags, str(src), str(out)], check=True)
    return out.read_bytes()


def boxes(path: Path) -> List[List[float]]:
    with pikepdf.open(path) as pdf:
        return [[float(v) for v in page.mediabox] for page in pdf.pages]


# Keywords and the command's flags that say the same thing.
PASS_THROUGH = [
    (dict(sheet="a5"), ["--sheet", "a5"]),
    (dict(sheet="210x297mm"), ["--sheet", "210x297mm"]),
    (dict(margin="5mm"), ["--margin", "5mm"]),
    (dict(margin=5), ["--margin", "5"]),
    (dict(gutter=12.5), ["--gutter", "12.5"]),
    (dict(scale=0.9), ["--scale", "0.9"]),
    (dict(scale="shrink"), ["--scale", "shrink"]),
    (dict(scale="none"), ["--scale", "none"]),
    (dict(binding="right"), ["--binding", "right"]),
    (dict(duplex="long"), ["--duplex", "long"]),
    (dict(creep="1mm"), ["--creep", "1mm"]),
    (dict(back_offset="1mm,-2mm"), ["--back-offset", "1mm,-2mm"]),
    (dict(back_offset=("1mm", -2.5)), ["--back-offset", "1mm,-2.5"]),
    (dict(back_scale=0.99), ["--back-scale", "0.99"]),
    (dict(range="1-4,blank,10-5"), ["--range", "1-4,blank,10-5"]),
    (dict(signature=1), ["--signature", "1"]),
    (dict(layout="quarto"), ["--layout", "quarto"]),
    (dict(layout="octavo", signature=2), ["--layout", "octavo", "--signature", "2"]),
    (dict(up=2), ["--up", "2"]),
    (dict(up=3, stack="repeat", layout="quarto"), ["--up", "3", "--stack", "repeat", "--layout", "quarto"]),
    (dict(cover=True), ["--cover", "on"]),
    (dict(cover=False), ["--cover", "off"]),
    (dict(sides="front"), ["--sides", "front"]),
    (dict(sides="back"), ["--sides", "back"]),
    (dict(sheets="2-3"), ["--sheets", "2-3"]),
    (dict(sheets=2), ["--sheets", "2"]),
    (dict(content="decoded"), ["--content", "decoded"]),
    (dict(content="kept"), ["--content", "kept"]),
    (dict(objects="packed"), ["--objects", "packed"]),
    (dict(objects="plain"), ["--objects", "plain"]),
    (dict(objects="auto"), ["--objects", "auto"]),
    (dict(recover=True), ["--recover"]),
    (dict(dummy=True), ["--dummy"]),
    (dict(max_decode="64M"), ["--max-decode", "64M"]),
    (dict(password="secret"), ["--password", "secret"]),
    (dict(threads=1), ["--threads", "1"]),
    (dict(threads="auto"), ["--threads", "auto"]),
    (dict(box="trim"), ["--box", "trim"]),
    (dict(box="media", scale="none"), ["--box", "media", "--scale", "none"]),
    (
        dict(sheet="a5", binding="right", duplex="long", signature=2, margin="3mm", cover="on"),
        ["--sheet", "a5", "--binding", "right", "--duplex", "long", "--signature", "2",
         "--margin", "3mm", "--cover", "on"],
    ),
]


@pytest.mark.parametrize("keywords,flags", PASS_THROUGH, ids=[" ".join(f) for _, f in PASS_THROUGH])
def test_keywords_make_the_commands_booklet(tmp_path: Path, command: Path, keywords: Dict, flags: List[str]) -> None:
    report = saddlix.create(SAMPLE, tmp_path / "py.pdf", **keywords)
    expected = command_booklet(command, tmp_path / "cli.pdf", flags)
    assert (tmp_path / "py.pdf").read_bytes() == expected
    # The report describes the file that was written.
    pages = boxes(tmp_path / "py.pdf")
    assert report.input_pages == 10
    assert len(pages) == report.output_pages
    # The report gives the longer side first; an upright press sheet is
    # written the other way round.
    w, h = report.sheet_size[::-1] if report.portrait else report.sheet_size
    assert all(box == pytest.approx([0, 0, w, h]) for box in pages)


def test_defaults_are_the_commands(tmp_path: Path, command: Path) -> None:
    saddlix.create(SAMPLE, tmp_path / "py.pdf")
    assert (tmp_path / "py.pdf").read_bytes() == command_booklet(command, tmp_path / "cli.pdf", [])
    # None leaves an option at create()'s default, content included.
    saddlix.create(SAMPLE, tmp_path / "none.pdf", sheet=None, content=None)
    assert (tmp_path / "none.pdf").read_bytes() == (tmp_path / "py.pdf").read_bytes()


def test_library_defaults_are_content_decoded(tmp_path: Path) -> None:
    # The C library alone, given no options at all.
    report = _native.CReport(size=ctypes.sizeof(_native.CReport))
    ok = _native.lib.saddlix_create_report(
        os.fsencode(SAMPLE), os.fsencode(tmp_path / "c.pdf"), None, ctypes.byref(report))
    assert ok == 1
    # Its objects are plain, where Python's auto packs the sample's.
    saddlix.create(SAMPLE, tmp_path / "py.pdf", content="decoded", objects="plain")
    assert (tmp_path / "py.pdf").read_bytes() == (tmp_path / "c.pdf").read_bytes()


SHEETS = [
    ("a5", (595.28, 419.53)),
    ("A4", (841.89, 595.28)),
    ("letter", (792, 612)),
    ("a3", (1190.55, 841.89)),
    ("tabloid", (1224, 792)),
    ("210x297mm", (841.89, 595.28)),
    ("8.5x11in", (792, 612)),
    ("400x600", (600, 400)),
    ("auto", (841.89, 595.28)),  # the sample's first page is portrait
]


@pytest.mark.parametrize("sheet,size", SHEETS, ids=[s for s, _ in SHEETS])
def test_sheet_is_the_media_box_of_every_page(tmp_path: Path, sheet: str, size) -> None:
    report = saddlix.create(SAMPLE, tmp_path / "out.pdf", sheet=sheet)
    assert report.sheet_size == pytest.approx(size, abs=0.01)
    assert boxes(tmp_path / "out.pdf") == [pytest.approx([0, 0, *size], abs=0.01)] * report.output_pages
    assert (report.input_pages, report.sheets, report.output_pages, report.signatures) == (10, 3, 6, 1)


VALUES = [
    # (option, Python value, text given to the library)
    ("cover", True, b"on"),
    ("cover", False, b"off"),
    ("signature", 4, b"4"),
    ("margin", 5, b"5"),
    ("scale", 0.9, b"0.9"),
    ("scale", 2.0, b"2.0"),
    ("scale", 1e-05, b"0.00001"),
    ("gutter", 1e16, b"10000000000000000"),
    ("margin", "5mm", b"5mm"),
    ("password", "p\u00e4ss", "p\u00e4ss".encode()),
    ("password", b"\xffraw", b"\xffraw"),
    ("sheet", None, None),
]


@pytest.mark.parametrize("name,value,text", VALUES, ids=[f"{n}={v!r}" for n, v, _ in VALUES])
def test_value_texts(name: str, value, text) -> None:
    assert option_text(name, value) == text


def test_python_values_make_the_same_booklet_as_their_text(tmp_path: Path) -> None:
    pairs = [
        (dict(margin=5), dict(margin="5")),
        (dict(scale=0.9), dict(scale="0.9")),
        (dict(cover=True), dict(cover="on")),
        (dict(signature=1), dict(signature="1")),
        (dict(max_decode="64M"), {"max-decode": "64M"}),
    ]
    for typed, text in pairs:
        saddlix.create(SAMPLE, tmp_path / "a.pdf", **typed)
        saddlix.create(SAMPLE, tmp_path / "b.pdf", **text)
        assert (tmp_path / "a.pdf").read_bytes() == (tmp_path / "b.pdf").read_bytes(), typed


def test_keyword_underscores_are_hyphens() -> None:
    assert option_name("max_decode") == "max-decode"
    with pytest.raises(saddlix.OptionError, match=r"^bad value for option 'max-decode': '0' "):
        saddlix.create(SAMPLE, "unused.pdf", max_decode=0)


class StrPath:
    def __init__(self, path: str) -> None:
        self.path = path

    def __fspath__(self) -> str:
        return self.path


class BytesPath:
    def __init__(self, path: bytes) -> None:
        self.path = path

    def __fspath__(self) -> bytes:
        return self.path


PATH_KINDS = {
    "str": str,
    "bytes": os.fsencode,
    "Path": Path,
    "PathLike-str": lambda p: StrPath(str(p)),
    "PathLike-bytes": lambda p: BytesPath(os.fsencode(p)),
}


@pytest.mark.parametrize("kind", PATH_KINDS)
def test_path_kinds(tmp_path: Path, kind: str) -> None:
    make = PATH_KINDS[kind]
    src = tmp_path / "in.pdf"
    src.write_bytes(SAMPLE.read_bytes())
    report = saddlix.create(make(src), make(tmp_path / "out.pdf"))
    assert report.output_pages == 6 and len(boxes(tmp_path / "out.pdf")) == 6
    assert saddlix.page_count(make(src)) == 10


@pytest.mark.parametrize("name", ["b\u00fccher \u00f8.pdf", b"\xff\xfe-raw.pdf"], ids=["unicode", "undecodable"])
def test_names_beyond_ascii(tmp_path: Path, name) -> None:
    base = os.fsencode(tmp_path)
    src = os.path.join(base, os.fsencode(name))
    with open(src, "wb") as f:
        f.write(SAMPLE.read_bytes())
    dst = os.path.join(base, b"out-" + os.fsencode(name))
    saddlix.create(src if isinstance(name, bytes) else os.fsdecode(src), dst)
    assert os.path.getsize(dst) > 0
    missing = os.path.join(base, b"missing-" + os.fsencode(name))
    with pytest.raises(FileNotFoundError) as e:
        saddlix.page_count(missing)
    assert e.value.filename == missing
    assert str(e.value) == "cannot open " + os.fsdecode(missing) + ": No such file or directory"


def test_paths_with_a_nul_byte_are_refused() -> None:
    for src, dst in [("in\0.pdf", "out.pdf"), (str(SAMPLE), "out\0.pdf")]:
        with pytest.raises(ValueError, match="embedded null byte"):
            saddlix.create(src, dst)
    with pytest.raises(ValueError, match="embedded null byte"):
        saddlix.page_count(b"in\0.pdf")


def test_a_path_of_another_type_is_a_type_error() -> None:
    with pytest.raises(TypeError):
        saddlix.create(3, "out.pdf")  # type: ignore[arg-type]


def test_booklet_over_its_input(tmp_path: Path, command: Path) -> None:
    src = tmp_path / "in.pdf"
    src.write_bytes(SAMPLE.read_bytes())
    saddlix.create(src, src, sheet="a5")
    assert src.read_bytes() == command_booklet(command, tmp_path / "cli.pdf", ["--sheet", "a5"])


def test_page_count(one_page: Path) -> None:
    assert saddlix.page_count(SAMPLE) == 10
    assert saddlix.page_count(one_page) == 1


def test_page_count_reads_as_create_does() -> None:
    # An encrypted document is counted with its password, as create() opens it.
    src = CORPUS / "e-r3-rc4-128-user.pdf"
    assert saddlix.page_count(src, password="user") == 7
    with pytest.raises(saddlix.Error, match="a password is needed"):
        saddlix.page_count(src)
    with pytest.raises(saddlix.OptionError, match="'recover'"):
        saddlix.page_count(SAMPLE, recover="maybe")


def test_report_is_frozen(tmp_path: Path) -> None:
    report = saddlix.create(SAMPLE, tmp_path / "out.pdf")
    with pytest.raises(dataclasses.FrozenInstanceError):
        report.sheets = 4  # type: ignore[misc]
    assert report == saddlix.create(SAMPLE, tmp_path / "again.pdf")


def source_contents(path: Path) -> Dict[bytes, int]:
    """Decoded content of each page of path -> its page number."""
    with pikepdf.open(path) as pdf:
        return {page.obj.Contents.read_bytes(): n for n, page in enumerate(pdf.pages, 1)}


Matrix = Tuple[float, float, float, float, float, float]
IDENTITY: Matrix = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def then(m: Matrix, n: Matrix) -> Matrix:
    """The PDF matrix that applies m, then n."""
    a, b, c, d, e, f = m
    A, B, C, D, E, F = n
    return (a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F)


class Placement(NamedTuple):
    page: int  # source page number
    rect: Tuple[float, float, float, float]  # where its box lands on the sheet: x0, y0, x1, y1
    matrix: Matrix  # the whole transformation of the form


def placements(path: Path, src: Path = SAMPLE) -> List[List[Placement]]:
    """The source pages each side of the booklet at path places, and where:
    each placed form is matched to the source page whose content it
    carries, and its /BBox taken through every cm in force at its Do."""
    pages_by_content = source_contents(src)
    sides = []
    with pikepdf.open(path) as pdf:
        for page in pdf.pages:
            forms = page.Resources.get("/XObject", {})
            ctm, stack, placed = IDENTITY, [], []
            for operands, operator in pikepdf.parse_content_stream(page):
                op = str(operator)
                if op == "q":
                    stack.append(ctm)
                elif op == "Q":
                    ctm = stack.pop()
                elif op == "cm":
                    ctm = then(tuple(float(v) for v in operands), ctm)  # type: ignore[arg-type]
                elif op == "Do":
                    form = forms[str(operands[0])]
                    own = tuple(float(v) for v in form.get("/Matrix", IDENTITY))
                    m = then(own, ctm)  # type: ignore[arg-type]
                    x0, y0, x1, y1 = (float(v) for v in form.BBox)
                    xs = [m[0] * x + m[2] * y + m[4] for x, y in ((x0, y0), (x0, y1), (x1, y0), (x1, y1))]
                    ys = [m[1] * x + m[3] * y + m[5] for x, y in ((x0, y0), (x0, y1), (x1, y0), (x1, y1))]
                    placed.append(Placement(pages_by_content[form.read_bytes()],
                                            (min(xs), min(ys), max(xs), max(ys)), m))
            sides.append(placed)
    return sides


def halves(path: Path, src: Path = SAMPLE) -> List[tuple]:
    """(left, right) source page numbers of each side of the booklet at
    path, None for a blank half, as the side looks when printed."""
    sides = []
    with pikepdf.open(path) as pdf:
        widths = [float(page.mediabox[2]) for page in pdf.pages]
    for width, placed in zip(widths, placements(path, src)):
        side = [None, None]
        for p in placed:
            side[0 if (p.rect[0] + p.rect[2]) / 2 < width / 2 else 1] = p.page
        sides.append(tuple(side))
    return sides


# What each choice puts where, for the ten pages of the sample (padded to 12).
IMPOSITIONS = [
    ({}, [(None, 1), (2, None), (10, 3), (4, 9), (8, 5), (6, 7)]),
    (dict(content="decoded"), [(None, 1), (2, None), (10, 3), (4, 9), (8, 5), (6, 7)]),
    (dict(cover=True), [(10, 1), (2, None), (None, 3), (4, 9), (8, 5), (6, 7)]),
    (dict(sides="front"), [(None, 1), (10, 3), (8, 5)]),
    (dict(sides="back"), [(2, None), (4, 9), (6, 7)]),
    (dict(sheets=2), [(10, 3), (4, 9)]),
    (dict(sheets="2-3", sides="back"), [(4, 9), (6, 7)]),
    (dict(range="3-1"), [(None, 3), (2, 1)]),
    (dict(range="1,blank,2-3"), [(3, 1), (None, 2)]),
    (dict(signature=1), [(4, 1), (2, 3), (8, 5), (6, 7), (None, 9), (10, None)]),
    # Right-to-left reading swaps the halves of every side.
    (dict(binding="right"), [(1, None), (None, 2), (3, 10), (9, 4), (5, 8), (7, 6)]),
    # Backs turned for the long edge: as printed, their halves trade places.
    (dict(duplex="long"), [(None, 1), (None, 2), (10, 3), (9, 4), (8, 5), (7, 6)]),
    (dict(binding="right", duplex="long"), [(1, None), (2, None), (3, 10), (4, 9), (5, 8), (6, 7)]),
]


@pytest.mark.parametrize("keywords,expected", IMPOSITIONS, ids=[repr(k) for k, _ in IMPOSITIONS])
def test_choices_show_in_the_written_file(tmp_path: Path, keywords: Dict, expected: List[tuple]) -> None:
    report = saddlix.create(SAMPLE, tmp_path / "out.pdf", **keywords)
    assert halves(tmp_path / "out.pdf") == expected
    assert report.output_pages == len(expected)


REPORTS = [
    # (keywords, (selected_pages, signatures, signature_sheets, sheets, output_pages))
    ({}, (10, 1, 3, 3, 6)),
    (dict(range="1-10,blank,3-1"), (14, 1, 4, 4, 8)),
    (dict(signature=1), (10, 3, 1, 3, 6)),
    (dict(signature=2), (10, 2, 2, 3, 6)),
    (dict(signature=5), (10, 1, 3, 3, 6)),
    (dict(sides="front"), (10, 1, 3, 3, 3)),
    (dict(sheets="1-2"), (10, 1, 3, 3, 4)),
]


@pytest.mark.parametrize(
    "keywords,told",
    [
        ({}, ("saddle", 2, 1, False, 3)),
        (dict(layout="quarto"), ("quarto", 4, 1, False, 2)),
        (dict(layout="octavo"), ("octavo", 8, 1, False, 1)),
        (dict(up=2), ("saddle", 4, 2, False, 2)),
        (dict(up=2, stack="repeat"), ("saddle", 4, 2, True, 3)),
    ],
)
def test_report_tells_the_fold(tmp_path: Path, keywords: Dict, told: tuple) -> None:
    r = saddlix.create(SAMPLE, tmp_path / "out.pdf", **keywords)
    assert (r.layout, r.cells_per_side, r.up, r.stack_repeat, r.press_sheets) == told
    assert r.finish and ("head" in r.finish) == (r.layout != "saddle")
    assert len(boxes(tmp_path / "out.pdf")) == r.output_pages == 2 * r.press_sheets


@pytest.mark.parametrize("keywords,counts", REPORTS, ids=[repr(k) for k, _ in REPORTS])
def test_report_counts(tmp_path: Path, keywords: Dict, counts: tuple) -> None:
    r = saddlix.create(SAMPLE, tmp_path / "out.pdf", **keywords)
    assert (r.selected_pages, r.signatures, r.signature_sheets, r.sheets, r.output_pages) == counts
    assert r.input_pages == 10 and r.recovered_pages == 0
    assert len(boxes(tmp_path / "out.pdf")) == r.output_pages


def test_content_modes_show_in_the_forms(tmp_path: Path) -> None:
    # The sample's pages are Flate streams: kept forms carry the filter,
    # decoded ones none (what they draw is compared in the impositions above).
    for content, filtered in (("kept", True), ("decoded", False), (None, True)):
        saddlix.create(SAMPLE, tmp_path / "out.pdf", content=content)
        with pikepdf.open(tmp_path / "out.pdf") as pdf:
            forms = [page.Resources.XObject[k] for page in pdf.pages for k in page.Resources.XObject.keys()]
            assert forms and all(("/Filter" in f) == filtered for f in forms), content


def header_report_fields() -> List[tuple]:
    text = (ROOT / "include" / "saddlix.h").read_text()
    body = re.search(r"typedef struct saddlix_report \{(.*?)\} saddlix_report;", text, re.S)
    assert body
    return re.findall(r"^\s*(size_t|int|double|const char \*)\s*(\w+);", body.group(1), re.M)


def test_report_record_matches_the_header() -> None:
    # The ctypes record must follow the C one field for field, and the
    # Python report must tell every field but the size.
    c_types = {"size_t": ctypes.c_size_t, "int": ctypes.c_int, "double": ctypes.c_double,
               "const char *": ctypes.c_char_p}
    fields = header_report_fields()
    assert [(name, c_types[kind]) for kind, name in fields] == list(_native.CReport._fields_)
    assert [f.name for f in dataclasses.fields(saddlix.Report)] == [name for _, name in fields][1:]


PASSWORDS = [
    # (password, pages of the booklet's source, or None when refused)
    ("user", 7),
    (b"user", 7),
    ("owner", 7),
    (None, None),
    ("User", None),
]


@pytest.mark.parametrize("password,pages", PASSWORDS, ids=[repr(p) for p, _ in PASSWORDS])
def test_password_opens_an_encrypted_document(tmp_path: Path, command: Path, password, pages) -> None:
    src = CORPUS / "e-r3-rc4-128-user.pdf"
    flags = [] if password is None else ["--password", os.fsdecode(password)]
    p = subprocess.run([str(command), "-q", *flags, str(src), str(tmp_path / "cli.pdf")], capture_output=True, text=True)
    if pages is None:
        with pytest.raises(saddlix.Error) as e:
            saddlix.create(src, tmp_path / "py.pdf", password=password)
        assert not isinstance(e.value, (OSError, ValueError))
        assert p.returncode == 1 and p.stderr == f"saddlix: {e.value}\n"
        assert not (tmp_path / "py.pdf").exists()
        return
    report = saddlix.create(src, tmp_path / "py.pdf", password=password)
    assert report.input_pages == pages and p.returncode == 0
    assert (tmp_path / "py.pdf").read_bytes() == (tmp_path / "cli.pdf").read_bytes()


W, H = 841.89, 595.28  # the sample's automatic sheet, A4
EPS = 0.05  # the booklet writes scales with four decimals


def left_of_fold(p: Placement) -> bool:
    return (p.rect[0] + p.rect[2]) / 2 < W / 2


def within_margin(sides: List[List[Placement]], margin: float) -> bool:
    return all(margin - EPS <= p.rect[0] and p.rect[2] <= W - margin + EPS and
               margin - EPS <= p.rect[1] and p.rect[3] <= H - margin + EPS
               for side in sides for p in side)


def check_margin(sides, default, margin=36.0) -> None:
    assert not within_margin(default, margin)
    assert within_margin(sides, margin)
    # Fit still fills what the margin leaves: some page reaches it.
    assert any(abs(p.rect[1] - margin) < EPS for side in sides for p in side)


def check_gutter(sides, default, gutter=20.0) -> None:
    for side in sides:
        for p in side:
            if left_of_fold(p):
                assert p.rect[2] <= W / 2 - gutter / 2 + EPS
            else:
                assert p.rect[0] >= W / 2 + gutter / 2 - EPS
    assert any(abs(p.rect[2] - (W / 2 - gutter / 2)) < EPS for side in sides for p in side if left_of_fold(p))


def scales(sides) -> List[float]:
    # A page with /Rotate 90 is placed turned: its scale is the length of a row.
    return [math.hypot(p.matrix[0], p.matrix[1]) for side in sides for p in side]


def check_creep(sides, default, creep=10.0, sheets=3) -> None:
    for n, (side, plain) in enumerate(zip(sides, default)):
        k = n // 2  # the sheet of this side, 0 the outermost
        shift = creep * k / (sheets - 1)
        by_page = {p.page: p for p in plain}
        for p in side:
            dx = p.rect[0] - by_page[p.page].rect[0]
            assert dx == pytest.approx(shift if left_of_fold(p) else -shift, abs=EPS), (n, p.page)


def check_scale(factor: float):
    def check(sides, default) -> None:
        assert {round(v, 4) for v in scales(sides)} == {factor}
    return check


def check_shrink(sides, default) -> None:
    # The sample's pages are larger than a half: shrink is fit for them.
    assert max(scales(sides)) <= 1.0 and scales(sides) == scales(default)


def check_long_edge(sides, default) -> None:
    # The backs (every second side) turned by 180 degrees, the fronts not:
    # each page's placement is the default one, negated on the backs.
    for n, (side, plain) in enumerate(zip(sides, default)):
        by_page = {p.page: p for p in plain}
        sign = -1 if n % 2 == 1 else 1
        for p in side:
            assert p.matrix[:4] == pytest.approx([sign * v for v in by_page[p.page].matrix[:4]]), (n, p.page)


GEOMETRY = [
    (dict(margin=36), check_margin),
    (dict(margin="0.5in"), check_margin),
    (dict(margin="12.7mm"), check_margin),
    (dict(gutter=20), check_gutter),
    (dict(gutter="2cm"), lambda s, d: check_gutter(s, d, 72 / 2.54 * 2)),
    (dict(scale=0.9), check_scale(0.9)),
    (dict(scale="none"), check_scale(1.0)),
    (dict(scale="shrink"), check_shrink),
    (dict(creep=10), check_creep),
    (dict(creep="10pt", binding="right"), check_creep),
    (dict(duplex="long"), check_long_edge),
]


@pytest.mark.parametrize("keywords,check", GEOMETRY, ids=[repr(k) for k, _ in GEOMETRY])
def test_placement_choices_show_in_the_written_file(tmp_path: Path, keywords: Dict, check) -> None:
    saddlix.create(SAMPLE, tmp_path / "default.pdf", binding=keywords.get("binding"))
    saddlix.create(SAMPLE, tmp_path / "out.pdf", **keywords)
    check(placements(tmp_path / "out.pdf"), placements(tmp_path / "default.pdf"))


def test_recover_imposes_the_pages_of_a_damaged_file(tmp_path: Path, command: Path) -> None:
    # The first 30 % of a 16-page file: its catalog and page tree are lost.
    whole = (CORPUS / "cairo-16.pdf").read_bytes()
    cut = tmp_path / "cut.pdf"
    cut.write_bytes(whole[: len(whole) * 30 // 100])
    for off in (None, False):
        with pytest.raises(saddlix.Error) as e:
            saddlix.create(cut, tmp_path / "py.pdf", recover=off)
        assert type(e.value) is saddlix.Error and "/Pages" in str(e.value)
    report = saddlix.create(cut, tmp_path / "py.pdf", recover=True)
    assert (report.input_pages, report.recovered_pages) == (11, 11)
    assert len(boxes(tmp_path / "py.pdf")) == report.output_pages == 6
    assert (tmp_path / "py.pdf").read_bytes() == command_booklet(command, tmp_path / "cli.pdf", ["--recover"], cut)


def test_a_file_cut_short_is_refused_or_made_with_its_loss_told(tmp_path: Path) -> None:
    # Chromium's file cut after its page tree: a font is lost.
    data = (CORPUS / "chromium-5.pdf").read_bytes()
    cut = tmp_path / "cut.pdf"
    cut.write_bytes(data[: len(data) * 60 // 100])
    out = tmp_path / "out.pdf"
    with pytest.raises(saddlix.Error, match=r"seems cut short: 1 object that its pages use is missing \(fonts\); "
                                            r"--recover makes the booklet anyway$"):
        saddlix.create(cut, out)
    assert not out.exists()
    r = saddlix.create(cut, out, recover=True)
    assert (r.input_pages, r.missing_objects, r.missing_kinds) == (5, 1, ("fonts",))
    # A whole file loses nothing.
    assert saddlix.create(CORPUS / "chromium-5.pdf", out).missing_objects == 0


def test_report_counts_the_clipped_pages(tmp_path: Path) -> None:
    # At actual size the A4 pages overflow their A5-sized halves; the
    # landscape page 5 reaches out the most, (841.89 - 420.945) / 2 points.
    r = saddlix.create(SAMPLE, tmp_path / "out.pdf", scale="none")
    assert r.clipped_pages == 10 and abs(r.clipped_most - 210.47) < 0.05
    assert saddlix.create(SAMPLE, tmp_path / "out.pdf").clipped_pages == 0
