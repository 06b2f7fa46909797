"""Python keywords and values to the library's option vocabulary.

A keyword is an option name with hyphens written as underscores
(``max_decode`` is ``max-decode``). Values are the library's strings, or
Python values with an obvious text: ``True``/``False`` are ``on``/``off``,
integers and floats their plain decimal text (``margin=5`` is 5 points,
``scale=0.9``), a tuple its items' texts joined by commas
(``back_offset=(1, -2)``), and ``None`` leaves the option at its default.
"""

from __future__ import annotations

import decimal
from typing import List, Mapping, Optional, Tuple, Union

from ._errors import OptionError

OptionScalar = Union[str, bytes, bool, int, float]
OptionValue = Union[OptionScalar, Tuple[OptionScalar, ...], None]


def option_name(keyword: str) -> str:
    """The library's name for a Python keyword."""
    return keyword.replace("_", "-")


def _number_text(value: float) -> str:
    text = repr(value)
    if "e" in text or "E" in text:
        # The library reads plain decimals only; 1e-05 is 0.00001 to it.
        text = format(decimal.Decimal(text), "f")
    return text


def option_text(name: str, value: OptionValue) -> Optional[bytes]:
    """The value as the library's option text, or None when it is None. A
    tuple is its items' texts joined by commas: ``back_offset=("1mm", -2)``
    is ``1mm,-2``."""
    if value is None:
        return None
    if isinstance(value, tuple):
        parts: List[bytes] = []
        for item in value:
            if item is None or isinstance(item, tuple):
                raise OptionError(f"bad value for option '{name}': {value!r} (expected plain items)")
            part = option_text(name, item)
            parts.append(part if part is not None else b"")
        return b",".join(parts)
    if isinstance(value, bool):
        text = "on" if value else "off"
    elif isinstance(value, int):
        text = str(value)
    elif isinstance(value, float):
        text = _number_text(value)
    elif isinstance(value, str):
        text = value
    elif isinstance(value, (bytes, bytearray)):
        raw = bytes(value)
        if b"\0" in raw:
            raise OptionError(f"bad value for option '{name}': {value!r} (expected no NUL byte)")
        return raw
    else:
        raise OptionError(
            f"bad value for option '{name}': {value!r} (expected a string, a number or a boolean)"
        )
    if "\0" in text:
        raise OptionError(f"bad value for option '{name}': {text!r} (expected no NUL character)")
    return text.encode("utf-8", "surrogateescape")


def option_pairs(options: Mapping[str, OptionValue]) -> List[Tuple[bytes, bytes]]:
    """The (name, value) byte pairs to set, in keyword order, None values left out."""
    pairs = []
    for keyword, value in options.items():
        name = option_name(keyword)
        if "\0" in name:
            raise OptionError(f"unknown option {name!r}")
        text = option_text(name, value)
        if text is not None:
            pairs.append((name.encode("utf-8", "surrogateescape"), text))
    return pairs
