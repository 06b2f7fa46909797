"""The package's type hints are complete (mypy --strict) and say what a
caller may pass: paths of every kind and option values, but not a number
for a path."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

from conftest import ROOT

PACKAGE = ROOT / "python" / "src" / "saddlix"

GOOD_CALLER = """
import os
from pathlib import Path
import saddlix

report: saddlix.Report = saddlix.create(Path("a.pdf"), b"b.pdf", sheet="a5", signature=4,
                                        scale=0.9, cover=True, margin=None)
width: float = report.sheet_size[0]
pages: int = saddlix.page_count(os.fsencode("a.pdf")) + report.output_pages
try:
    saddlix.create("a.pdf", "b.pdf")
except saddlix.OptionError as e:
    text: str = e.message
except saddlix.FileError as e:
    code: int = e.errno
"""

BAD_CALLER = """
import saddlix
saddlix.create(1, "b.pdf")
saddlix.create("a.pdf", "b.pdf", sheet=["a5"])
n: str = saddlix.page_count("a.pdf")
"""


def mypy(tmp_path: Path, *targets: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
         *targets],
        capture_output=True, text=True, cwd=tmp_path,
        env={"MYPYPATH": str(PACKAGE.parent), "PATH": "/usr/bin:/bin"})


def test_package_is_fully_typed(tmp_path: Path) -> None:
    p = mypy(tmp_path, str(PACKAGE))
    assert p.returncode == 0, p.stdout + p.stderr


def test_hints_serve_callers(tmp_path: Path) -> None:
    (tmp_path / "good.py").write_text(GOOD_CALLER)
    (tmp_path / "bad.py").write_text(BAD_CALLER)
    good = mypy(tmp_path, "good.py")
    assert good.returncode == 0, good.stdout + good.stderr
    bad = mypy(tmp_path, "bad.py")
    lines = sorted(int(line.split(":")[1]) for line in bad.stdout.splitlines() if ": error:" in line)
    assert lines == [3, 4, 5], bad.stdout
