"""`python -m saddlix` is the saddlix command: same output streams, exit
status and files for every command line."""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import List

import pytest

from conftest import COMMAND_LINES, ROOT, run_in

SRC = str(ROOT / "python" / "src")


def module_env(**extra: str) -> dict:
    env = dict(os.environ, PYTHONPATH=SRC, **extra)
    return env


@pytest.mark.parametrize("argv", COMMAND_LINES, ids=[" ".join(a) or "(none)" for a in COMMAND_LINES])
def test_module_runs_the_command(tmp_path: Path, command: Path, argv: List[str]) -> None:
    direct = run_in(tmp_path / "command", [str(command), *argv])
    module = run_in(tmp_path / "module", [sys.executable, "-m", "saddlix", *argv], env=module_env())
    assert module == direct


def test_without_a_command_it_says_so(tmp_path: Path) -> None:
    env = module_env()
    env.pop("SADDLIX_COMMAND", None)
    got = run_in(tmp_path, [sys.executable, "-m", "saddlix", "in.pdf", "out.pdf"], env=env)
    assert got.rc == 1
    assert got.stderr.startswith(b"saddlix: this installation has no saddlix command")
    assert sorted(got.files) == ["in.pdf"]
