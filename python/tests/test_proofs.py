"""What is printed before the real run: saddlix.test_sheet writes the
command's test sheet, and refuses what the command refuses."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Dict, List

import pytest

import saddlix

from conftest import SAMPLE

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


PLAN_CASES = [
    (dict(), []),
    (dict(sheet="a5", binding="right", duplex="long", range="1-5,blank,6-z", back_offset=("1mm", -1)),
     ["--sheet", "a5", "--binding", "right", "--duplex", "long", "--range", "1-5,blank,6-z",
      "--back-offset", "1mm,-1"]),
    (dict(signature=1, sides="back", margin="5mm"), ["--signature", "1", "--sides", "back", "--margin", "5mm"]),
]


@pytest.mark.parametrize("keywords,flags", PLAN_CASES, ids=[" ".join(f) or "defaults" for _, f in PLAN_CASES])
def test_plan_is_the_commands(command: Path, keywords: Dict, flags: List[str]) -> None:
    import json

    got = saddlix.plan(SAMPLE, **keywords)
    p = subprocess.run([str(command), "--plan=json", *flags, str(SAMPLE)], check=True, stdout=subprocess.PIPE)
    assert got == json.loads(p.stdout)
    assert got["format"] == "saddlix-plan" and got["version"] == 1
    pages = [c["page"] for sheet in got["sheets"] for side in sheet["sides"] for c in side["cells"]]
    assert sorted(p for p in pages if p) == sorted(set(p for p in pages if p))  # each page once


def test_plan_matches_the_booklet_report(tmp_path: Path) -> None:
    report = saddlix.create(SAMPLE, tmp_path / "b.pdf", signature=2)
    got = saddlix.plan(SAMPLE, signature=2)
    assert (got["output_pages"], got["signatures"], got["booklet_sheets"]) == (
        report.output_pages, report.signatures, report.sheets)
    assert (got["sheet"]["width"], got["sheet"]["height"]) == pytest.approx(report.sheet_size)


def test_plan_refusals(tmp_path: Path) -> None:
    with pytest.raises(saddlix.Error, match="^range names page 11, but the document has 10 pages$"):
        saddlix.plan(SAMPLE, range="11")
    with pytest.raises(saddlix.FileMissingError):
        saddlix.plan(tmp_path / "none.pdf")
    with pytest.raises(saddlix.OptionError):
        saddlix.plan(SAMPLE, back_scale=3)
