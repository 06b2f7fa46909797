"""For the print shop: box, bleed and marks as keywords make the command's
booklet, and its boxes read back."""

from __future__ import annotations

import subprocess
from pathlib import Path

import pikepdf
import pytest

import saddlix

from conftest import CORPUS

SOURCE = CORPUS / "rl-bleed-8.pdf"


def test_keywords_make_the_commands_booklet(tmp_path: Path, command: Path) -> None:
    saddlix.create(SOURCE, tmp_path / "py.pdf", box="trim", bleed="3mm", margin=9, marks="crop,fold,collation,slug")
    subprocess.run([str(command), "-q", "--box", "trim", "--bleed", "3mm", "--margin", "9", "--marks", "all",
                    str(SOURCE), str(tmp_path / "cli.pdf")], check=True)
    assert (tmp_path / "py.pdf").read_bytes() == (tmp_path / "cli.pdf").read_bytes()
    with pikepdf.open(tmp_path / "py.pdf") as pdf:
        for page in pdf.pages:
            media = [float(v) for v in page.obj.MediaBox]
            trim = [float(v) for v in page.obj.TrimBox]
            bleed = [float(v) for v in page.obj.BleedBox]
            # The sheet grew around the A4 sheet to hold the marks; the
            # trimmed A5 pages and their bleed lie on the sheet.
            assert media[0] < 0 and media[1] < 0 and media[2] > 841.89 and media[3] > 595.28
            assert bleed == pytest.approx([trim[0] - 8.504, trim[1] - 8.504, trim[2] + 8.504, trim[3] + 8.504], abs=0.01)
            assert 0 <= bleed[0] and bleed[2] <= 841.89


@pytest.mark.parametrize("keywords,message", [
    (dict(bleed="3mm", margin="5mm"), "bad value for option 'bleed': 8.5 pt (3 mm) needs box trim (the box is crop)"),
    (dict(box="trim", bleed="3mm"), "needs a margin at least as wide"),
])
def test_refusals(tmp_path: Path, keywords, message) -> None:
    # Known only once the booklet is planned, as a margin too wide is.
    with pytest.raises(saddlix.Error, match=message.replace("(", r"\(").replace(")", r"\)")):
        saddlix.create(SOURCE, tmp_path / "out.pdf", **keywords)
    assert not (tmp_path / "out.pdf").exists()


def test_bad_values_name_the_option() -> None:
    with pytest.raises(saddlix.OptionError, match="option 'marks'"):
        saddlix.create(SOURCE, "/nonexistent/out.pdf", marks="registration")
    with pytest.raises(saddlix.OptionError, match="option 'box'"):
        saddlix.create(SOURCE, "/nonexistent/out.pdf", box="cropbox")
