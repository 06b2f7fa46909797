"""What is printed before the real run: saddlix.test_sheet writes the
command's test sheet, and refuses what the command refuses."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Dict, List

import pytest

import saddlix

CASES = [
    (dict(), []),
    (dict(sheet="letter", duplex="long"), ["--sheet", "letter", "--duplex", "long"]),
    (dict(sheet="a5", back_offset=("1mm", -0.5), back_scale=0.999),
     ["--sheet", "a5", "--back-offset", "1mm,-0.5", "--back-scale", "0.999"]),
]


@pytest.mark.parametrize("keywords,flags", CASES, ids=[" ".join(f) or "defaults" for _, f in CASES])
def test_test_sheet_is_the_commands(tmp_path: Path, command: Path, keywords: Dict, flags: List[str]) -> None:
    report = saddlix.test_sheet(tmp_path / "py.pdf", **keywords)
    subprocess.run([str(command), "-q", "--test-sheet", *flags, str(tmp_path / "cli.pdf")], check=True)
    assert (tmp_path / "py.pdf").read_bytes() == (tmp_path / "cli.pdf").read_bytes()
    assert (report.sheets, report.output_pages, report.input_pages) == (1, 2, 0)
    assert report.sheet_width > report.sheet_height > 0


def test_test_sheet_refusals(tmp_path: Path) -> None:
    with pytest.raises(saddlix.OptionError, match="^bad value for option 'back-scale': '2' "):
        saddlix.test_sheet(tmp_path / "t.pdf", back_scale=2)
    with pytest.raises(saddlix.FileError, match="^cannot write "):
        saddlix.test_sheet(tmp_path / "missing" / "t.pdf")
    assert not (tmp_path / "t.pdf").exists()
