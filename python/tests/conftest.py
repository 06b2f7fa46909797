"""Shared fixtures of the Python package's tests.

The tests import the package from ../src and load the library named by
SADDLIX_LIBRARY; SADDLIX_COMMAND names the saddlix command built from the
same sources, the reference that the package must agree with. CTest sets
both (tests/python/tests.cmake).
"""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional, Sequence

import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.pdf"
CORPUS = ROOT / "tests" / "corpus"


def command_path() -> Path:
    path = os.environ.get("SADDLIX_COMMAND")
    if not path:
        pytest.fail("SADDLIX_COMMAND must name the built saddlix command (ctest sets it)")
    return Path(path)


@dataclass(frozen=True)
class Run:
    """One run of a command line: its status, its streams and the files it left."""

    rc: int
    stdout: bytes
    stderr: bytes
    files: Dict[str, bytes]


def files_in(directory: Path) -> Dict[str, bytes]:
    return {p.name: p.read_bytes() for p in sorted(directory.iterdir()) if p.is_file()}


def run_in(directory: Path, argv: Sequence[str], env: Optional[Dict[str, str]] = None) -> Run:
    """Runs argv in directory, which holds a copy of the sample as in.pdf."""
    directory.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(SAMPLE, directory / "in.pdf")
    p = subprocess.run(list(argv), cwd=directory, capture_output=True, env=env, timeout=300)
    return Run(p.returncode, p.stdout, p.stderr, files_in(directory))


#: Command lines that `python -m saddlix` must run exactly as the command:
#: information, booklets with options, usage errors and failures.
COMMAND_LINES: List[List[str]] = [
    [],
    ["--help"],
    ["-h"],
    ["--version"],
    ["in.pdf", "out.pdf"],
    ["-q", "in.pdf", "out.pdf"],
    ["-s", "a5", "in.pdf", "out.pdf"],
    ["--sheet=210x297mm", "--margin", "5mm", "--binding", "right", "in.pdf", "out.pdf"],
    ["--signature", "1", "--cover", "on", "--sides", "front", "in.pdf", "out.pdf"],
    ["--range", "1-3,blank", "--content", "decoded", "in.pdf", "out.pdf"],
    ["--pages", "in.pdf"],
    ["-qp", "in.pdf"],
    ["--", "in.pdf", "out.pdf"],
    ["in.pdf", "in.pdf"],
    ["--no-overwrite-input", "in.pdf", "in.pdf"],
    ["--bogus", "in.pdf", "out.pdf"],
    ["-x", "in.pdf", "out.pdf"],
    ["--margin", "5xx", "in.pdf", "out.pdf"],
    ["in.pdf", "out.pdf", "--sheet"],
    ["in.pdf"],
    ["--output-dir", "no/such/dir", "in.pdf"],
    ["missing.pdf", "out.pdf"],
    ["--pages", "missing.pdf"],
    ["in.pdf", "no/such/dir/out.pdf"],
]


@pytest.fixture(scope="session")
def command() -> Path:
    return command_path()


@pytest.fixture(scope="session")
def one_page(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A one-page Letter document."""
    import pikepdf

    path = tmp_path_factory.mktemp("one") / "one.pdf"
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    pdf.save(path, static_id=True)
    return path
