"""saddlix: turn a PDF document into a saddle-stitch booklet.

    >>> import saddlix
    >>> saddlix.create("thesis.pdf", "booklet.pdf", sheet="a5")
    Report(input_pages=10, ..., sheet_width=595.28, sheet_height=419.53)

A booklet's pages are the sides of landscape sheets, two source pages per
side, in the order that a stack of sheets printed on both sides, folded
once and stapled reads in the source's page order.

The package is a thin layer over the C library (loaded with ctypes; the
wheel carries its own copy, and the ``SADDLIX_LIBRARY`` environment
variable names another build to use). The keywords of :func:`create` are
the options of the library and of the ``saddlix`` command, whose defaults
:func:`create` shares: ``saddlix.create(a, b)`` writes the same bytes as
``saddlix a b``. ``python -m saddlix`` runs that command.

Calls release the GIL while the library works, and any number of threads
may make booklets at once; each one's errors are its own.
"""

from __future__ import annotations

import ctypes
import json
import os
from dataclasses import dataclass
from types import MappingProxyType
from typing import Any, Dict, Mapping, Tuple

from ._errors import (
    Error,
    FileAccessError,
    FileError,
    FileIsDirectoryError,
    FileMissingError,
    FileNotDirectoryError,
    OptionError,
    PathArg,
    library_error,
)
from ._native import CReport, lib
from ._options import OptionValue, option_pairs

__all__ = [
    "Error",
    "FileAccessError",
    "FileError",
    "FileIsDirectoryError",
    "FileMissingError",
    "FileNotDirectoryError",
    "OptionError",
    "OptionValue",
    "PathArg",
    "Report",
    "create",
    "page_count",
    "plan",
    "test_sheet",
    "__version__",
]

try:
    from importlib.metadata import PackageNotFoundError, version as _dist_version

    try:
        __version__: str = _dist_version("saddlix")
    except PackageNotFoundError:  # imported from a source checkout
        __version__ = "0+unknown"
except ImportError:  # pragma: no cover
    __version__ = "0+unknown"

#: The options that :func:`create` sets unless told otherwise: the command's
#: defaults where they differ from the library's.
COMMAND_DEFAULTS: Mapping[str, str] = MappingProxyType({"content": "kept", "threads": "auto", "objects": "auto"})


@dataclass(frozen=True)
class Report:
    """What :func:`create` made."""

    #: Pages of the source document.
    input_pages: int
    #: Pages imposed, the blanks of a ``range`` included.
    selected_pages: int
    #: Pages found by the ``recover`` scan of a damaged file, 0 otherwise.
    recovered_pages: int
    #: Signatures (1 for a single booklet).
    signatures: int
    #: Sheets of the whole booklet.
    sheets: int
    #: Pages of the written file.
    output_pages: int
    #: Width of the sheet in points (the longer side: sheets are landscape).
    sheet_width: float
    #: Height of the sheet in points.
    sheet_height: float
    #: Sheets of each signature (the last one may have fewer).
    signature_sheets: int
    #: Objects the pages use that a file cut short has lost (a booklet made
    #: with ``recover=True``; without it such a file is refused): their text,
    #: pictures or content do not print. 0 for a whole file.
    missing_objects: int = 0
    #: What the lost objects were, as far as known: some of ``"fonts"``
    #: (text does not print), ``"images"`` (images and forms) and
    #: ``"page content"`` (a page prints blank).
    missing_kinds: Tuple[str, ...] = ()
    #: How the sheets are folded: ``"saddle"``, ``"quarto"`` or ``"octavo"``.
    layout: str = "saddle"
    #: How to fold and cut one sheet, such as
    #: ``"fold head then spine; cut the head open"``.
    finish: str = ""
    #: Pages a side of a press sheet carries.
    cells_per_side: int = 2
    #: Booklet sheets (rows) cut from each press sheet.
    up: int = 1
    #: True when every row carries the same sheet (``stack="repeat"``).
    stack_repeat: bool = False
    #: Press sheets printed (``sheets`` when ``up`` is 1).
    press_sheets: int = 0
    #: True when the press sheet is written upright (height above width).
    portrait: bool = False
    #: Placed pages that reach out of their cell and are clipped to it
    #: (``scale="none"`` or a factor, ``creep``, margins that leave less room
    #: than a page), and how far the most clipped one reaches out, in points.
    clipped_pages: int = 0
    clipped_most: float = 0.0

    @property
    def sheet_size(self) -> Tuple[float, float]:
        """(width, height) of the sheet in points."""
        return (self.sheet_width, self.sheet_height)


#: The bits of the C report's missing_kinds, in the order they are named.
_MISSING_KINDS = ((1, "fonts"), (2, "images"), (4, "page content"))


def _path_bytes(path: PathArg) -> bytes:
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


def _last_error() -> str:
    return os.fsdecode(lib.saddlix_last_error() or b"")


def _new_options(pairs: "list[Tuple[bytes, bytes]]") -> int:
    """A library options object holding pairs; the caller frees it."""
    opts = lib.saddlix_options_new()
    if not opts:
        raise Error(_last_error())
    for name, value in pairs:
        if not lib.saddlix_options_set(opts, name, value):
            message = _last_error()
            lib.saddlix_options_free(opts)
            raise OptionError(message)
    return int(opts)


def _report(report: CReport) -> Report:
    return Report(
        input_pages=report.input_pages,
        selected_pages=report.selected_pages,
        recovered_pages=report.recovered_pages,
        signatures=report.signatures,
        sheets=report.sheets,
        output_pages=report.output_pages,
        sheet_width=report.sheet_width,
        sheet_height=report.sheet_height,
        signature_sheets=report.signature_sheets,
        missing_objects=report.missing_objects,
        missing_kinds=tuple(name for bit, name in _MISSING_KINDS if report.missing_kinds & bit),
        layout=(report.layout or b"saddle").decode("ascii"),
        finish=(report.finish or b"").decode("ascii"),
        cells_per_side=report.cells_per_side,
        up=report.up,
        stack_repeat=bool(report.stack_repeat),
        press_sheets=report.press_sheets,
        portrait=bool(report.portrait),
        clipped_pages=report.clipped_pages,
        clipped_most=report.clipped_most,
    )


def create(src: PathArg, dst: PathArg, **options: OptionValue) -> Report:
    """Reads the PDF at ``src`` and writes its booklet to ``dst``.

    ``src`` and ``dst`` are ``str``, ``bytes`` or path-like objects; ``dst``
    may be ``src`` (the input is read whole first). ``dst`` is replaced only
    by a complete file: after a failure an existing ``dst`` is as it was.

    Each keyword is an option of the library and of the ``saddlix`` command
    (``--NAME VALUE``), with underscores for hyphens: ``sheet="a5"``,
    ``margin="5mm"`` (a number is points: ``margin=5``), ``gutter="3mm"``,
    ``scale="fit"|"shrink"|"none"`` or a factor (``scale=0.9``),
    ``binding="left"|"right"``, ``duplex="short"|"long"``, ``creep="0.5mm"``,
    ``back_offset=("0.5mm", "-1mm")`` (or ``"0.5mm,-1mm"``: every back moved
    right and up as it shows), ``back_scale=0.998``,
    ``layout="saddle"|"quarto"|"octavo"``, ``up=2`` (booklet sheets cut from
    each press sheet), ``stack="nest"|"repeat"``,
    ``box="crop"|"media"|"trim"|"bleed"|"art"``, ``bleed="3mm"`` (with
    ``box="trim"``), ``marks="crop,fold,collation,slug"`` (or ``"all"``),
    ``range="1-10,blank,11-z"``, ``signature=4``, ``cover=True``,
    ``sides="both"|"front"|"back"``, ``sheets="2-3"``,
    ``content="kept"|"decoded"``, ``objects="auto"|"packed"|"plain"``,
    ``recover=True`` (also makes the booklet
    of a file cut short whose pages use objects it has lost, which is
    refused otherwise; :attr:`Report.missing_objects` counts them),
    ``dummy=True`` (every page a numbered placeholder, to fold before the
    real run), ``max_decode="512M"``,
    ``password="..."``, ``threads=4`` (or ``"auto"``). ``True``/``False`` are ``on``/``off``; ``None``
    leaves an option at its default.

    The defaults are the command's: in particular ``content="kept"`` (content
    streams keep their encoding, so the booklet stays the size of its
    source), where the C library alone decodes them, ``threads="auto"``
    (the work shared out on a few threads; the booklet is the same) and
    ``objects="auto"`` (objects packed into compressed object streams, PDF
    1.5, when the source has object streams or a plain booklet would be
    larger than it; the C library writes them one each, PDF 1.4, unless
    asked).

    Returns a :class:`Report`. Raises :class:`OptionError` (a ``ValueError``)
    for an unknown option or a bad value, :class:`FileError` (an ``OSError``,
    such as :class:`FileMissingError`, a ``FileNotFoundError``) when a file
    cannot be opened or written, and :class:`Error` for every other failure;
    each carries the library's message.
    """
    src_raw, dst_raw = _path_bytes(src), _path_bytes(dst)
    chosen = dict(options)
    for option, default in COMMAND_DEFAULTS.items():
        if chosen.get(option) is None:
            chosen[option] = default
    opts = _new_options(option_pairs(chosen))
    try:
        report = CReport()
        report.size = ctypes.sizeof(CReport)
        ctypes.set_errno(0)
        if not lib.saddlix_create_report(src_raw, dst_raw, opts, ctypes.byref(report)):
            c_errno = ctypes.get_errno()
            raise library_error(_last_error(), src, dst, c_errno)
    finally:
        lib.saddlix_options_free(opts)
    return _report(report)


def page_count(src: PathArg, **options: OptionValue) -> int:
    """The number of pages of the PDF at ``src`` (at least 1).

    The file is read as :func:`create` reads it, with the same keywords:
    ``password`` opens an encrypted document, ``recover=True`` counts the
    pages found in a damaged one.

    Raises :class:`OptionError` for a bad option, :class:`FileError` when
    the file cannot be opened and :class:`Error` when it is not a document
    that can be read.
    """
    raw = _path_bytes(src)
    opts = _new_options(option_pairs(dict(options)))
    try:
        ctypes.set_errno(0)
        n = lib.saddlix_page_count_with(raw, opts)
        if n < 0:
            c_errno = ctypes.get_errno()
            raise library_error(_last_error(), src, None, c_errno)
    finally:
        lib.saddlix_options_free(opts)
    return int(n)


def test_sheet(dst: PathArg, **options: OptionValue) -> Report:
    """Writes a duplex test sheet to ``dst``: one sheet, front and back, with
    crosshairs and millimetre rulers at the same places of the paper on both
    sides and how to read the printer's offset against light.

    The keywords are those of :func:`create`; ``sheet`` (``auto`` is A4),
    ``duplex``, ``back_offset`` and ``back_scale`` shape the sheet (its back
    is drawn as a booklet's back with them is), the others do not matter.
    The same bytes as ``saddlix --test-sheet``. Returns a :class:`Report`
    (1 sheet, 2 output pages, no input pages); raises as :func:`create`.
    """
    dst_raw = _path_bytes(dst)
    opts = _new_options(option_pairs(dict(options)))
    try:
        report = CReport()
        report.size = ctypes.sizeof(CReport)
        ctypes.set_errno(0)
        if not lib.saddlix_test_sheet(dst_raw, opts, ctypes.byref(report)):
            c_errno = ctypes.get_errno()
            raise library_error(_last_error(), None, dst, c_errno)
    finally:
        lib.saddlix_options_free(opts)
    return _report(report)


def plan(src: PathArg, **options: OptionValue) -> Dict[str, Any]:
    """The plan of the booklet that :func:`create` would make of ``src``
    with the same keywords, without writing it: which page goes into which
    cell of which side of which sheet, where it lands, its rotation, whether
    it is clipped, and how to print, fold, cut and stack.

    Returns plain dicts and lists, as ``json.loads`` reads the output of
    ``saddlix --plan=json`` (the schema is doc/plan.schema.json; its
    ``"version"`` is 1). Raises as :func:`create`.
    """
    raw = _path_bytes(src)
    chosen = dict(options)
    for option, default in COMMAND_DEFAULTS.items():
        if chosen.get(option) is None:
            chosen[option] = default
    opts = _new_options(option_pairs(chosen))
    text = ctypes.c_void_p()
    try:
        ctypes.set_errno(0)
        if not lib.saddlix_plan_json(raw, opts, ctypes.byref(text)):
            c_errno = ctypes.get_errno()
            raise library_error(_last_error(), src, None, c_errno)
    finally:
        lib.saddlix_options_free(opts)
    try:
        data = ctypes.string_at(text.value or 0)
    finally:
        _libc_free(text)
    result: Dict[str, Any] = json.loads(data.decode("utf-8"))
    return result


def _libc_free(block: ctypes.c_void_p) -> None:
    """Releases a text the library handed out (it comes from malloc)."""
    _free(block)


_free = ctypes.CDLL(None).free
_free.argtypes = [ctypes.c_void_p]
_free.restype = None
