"""Finding, loading and declaring the C library behind the package.

The library is the wheel's own copy in ``saddlix/_native/`` unless the
``SADDLIX_LIBRARY`` environment variable names another build, which is then
loaded instead (and only it: a wrong path is an error, not a silent fall
back to the bundled copy). A source checkout without a bundled copy falls
back to a system-wide ``libsaddlix.so.0``.

ctypes releases the GIL around every foreign call of a ``CDLL``, so a booklet
being made on one thread never stops the others; the library keeps its
last-error text per thread, so each thread reads its own message.
"""

from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import Optional

_HERE = Path(__file__).resolve().parent
_BUNDLED_DIR = _HERE / "_native"
_LIBRARY_NAME = "libsaddlix.dylib" if sys.platform == "darwin" else "libsaddlix.so"
_COMMAND_NAME = "saddlix.exe" if os.name == "nt" else "saddlix"

#: Environment variable naming a libsaddlix shared library to load instead of
#: the bundled one.
LIBRARY_ENV = "SADDLIX_LIBRARY"
#: Environment variable naming a saddlix command for ``python -m saddlix`` to
#: run instead of the bundled one.
COMMAND_ENV = "SADDLIX_COMMAND"


class CReport(ctypes.Structure):
    """The C ``saddlix_report`` record, field for field."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("input_pages", ctypes.c_int),
        ("selected_pages", ctypes.c_int),
        ("recovered_pages", ctypes.c_int),
        ("signatures", ctypes.c_int),
        ("sheets", ctypes.c_int),
        ("output_pages", ctypes.c_int),
        ("sheet_width", ctypes.c_double),
        ("sheet_height", ctypes.c_double),
        ("signature_sheets", ctypes.c_int),
        ("missing_objects", ctypes.c_int),
        ("missing_kinds", ctypes.c_int),
        ("layout", ctypes.c_char_p),
        ("finish", ctypes.c_char_p),
        ("cells_per_side", ctypes.c_int),
        ("up", ctypes.c_int),
        ("stack_repeat", ctypes.c_int),
        ("press_sheets", ctypes.c_int),
        ("portrait", ctypes.c_int),
        ("clipped_pages", ctypes.c_int),
        ("clipped_most", ctypes.c_double),
    ]


def library_path() -> str:
    """The path (or, for a system-wide copy, the name) of the library to load."""
    chosen = os.environ.get(LIBRARY_ENV)
    if chosen:
        return chosen
    bundled = _BUNDLED_DIR / _LIBRARY_NAME
    if bundled.is_file():
        return str(bundled)
    return "libsaddlix.dylib" if sys.platform == "darwin" else "libsaddlix.so.0"


def command_path() -> Optional[str]:
    """The saddlix command that ``python -m saddlix`` runs, or None if there is none."""
    chosen = os.environ.get(COMMAND_ENV)
    if chosen:
        return chosen
    bundled = _BUNDLED_DIR / _COMMAND_NAME
    return str(bundled) if bundled.is_file() else None


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    c_char_p, c_int, c_void_p = ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p
    prototypes = {
        "saddlix_last_error": (c_char_p, []),
        "saddlix_page_count": (c_int, [c_char_p]),
        "saddlix_page_count_with": (c_int, [c_char_p, c_void_p]),
        "saddlix_options_new": (c_void_p, []),
        "saddlix_options_free": (None, [c_void_p]),
        "saddlix_options_set": (c_int, [c_void_p, c_char_p, c_char_p]),
        "saddlix_create_report": (c_int, [c_char_p, c_char_p, c_void_p, ctypes.POINTER(CReport)]),
        "saddlix_plan_json": (c_int, [c_char_p, c_void_p, ctypes.POINTER(ctypes.c_void_p)]),
        "saddlix_test_sheet": (c_int, [c_char_p, c_void_p, ctypes.POINTER(CReport)]),
    }
    for name, (restype, argtypes) in prototypes.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def _load() -> ctypes.CDLL:
    path = library_path()
    try:
        # use_errno: after a failed call the C errno is one more clue to why
        # a file could not be opened or written.
        return _declare(ctypes.CDLL(path, use_errno=True))
    except OSError as e:
        where = f"{LIBRARY_ENV}={path}" if os.environ.get(LIBRARY_ENV) else path
        raise ImportError(
            f"saddlix: cannot load the saddlix library ({where}): {e}; "
            f"install the saddlix wheel or set {LIBRARY_ENV} to a built libsaddlix.so"
        ) from e
    except AttributeError as e:
        raise ImportError(f"saddlix: {path} is not a saddlix library with the options interface: {e}") from e


lib: ctypes.CDLL = _load()
