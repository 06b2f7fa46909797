"""The wheel builds offline from the distribution's packages, installs into a
fresh virtual environment and works there on its own: the bundled library
makes the booklets, `python -m saddlix` and the `saddlix` script are the
command built from the same sources.

Slower than the other tests (it builds the library once more); CTest runs
it as a case of its own.
"""

from __future__ import annotations

import os
import re
import shutil
import stat
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import COMMAND_LINES, ROOT, SAMPLE, run_in

PACKAGE = ROOT / "python"


def clean_env(**extra: str) -> Dict[str, str]:
    env = {k: v for k, v in os.environ.items()
           if k not in ("SADDLIX_LIBRARY", "SADDLIX_COMMAND", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env.update(extra)
    return env


@pytest.fixture(scope="module")
def venv(tmp_path_factory: pytest.TempPathFactory) -> Path:
    work = tmp_path_factory.mktemp("wheel")
    # A copy of the package directory, so the build leaves the source tree
    # as it was; the C sources are found through SADDLIX_SOURCE_DIR.
    shutil.copytree(PACKAGE, work / "pkg",
                    ignore=shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__", ".pytest_cache"))
    env = clean_env(SADDLIX_SOURCE_DIR=str(ROOT), CMAKE_BUILD_PARALLEL_LEVEL="4")
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(work / "dist"),
                    str(work / "pkg")], check=True, env=env, stdout=subprocess.DEVNULL)
    wheels = list((work / "dist").glob("*.whl"))
    assert len(wheels) == 1
    check_wheel(wheels[0])
    subprocess.run([sys.executable, "-m", "venv", str(work / "venv")], check=True, env=clean_env())
    subprocess.run([str(work / "venv" / "bin" / "python"), "-m", "pip", "install", "--no-index", "--no-deps",
                    "--disable-pip-version-check", "-q", str(wheels[0])], check=True, env=clean_env())
    return work / "venv"


def project_version() -> str:
    m = re.search(r"project\(\s*saddlix\s+VERSION\s+([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    assert m
    return m.group(1)


def check_wheel(wheel: Path) -> None:
    # Not pure (it carries native code) but not tied to one Python either.
    assert re.fullmatch(rf"saddlix-{re.escape(project_version())}-py3-none-linux_\w+\.whl", wheel.name), wheel.name
    with zipfile.ZipFile(wheel) as z:
        modes = {i.filename: i.external_attr >> 16 for i in z.infolist()}
    for name in ("__init__.py", "__main__.py", "py.typed", "_native/libsaddlix.so", "_native/saddlix"):
        assert f"saddlix/{name}" in modes, name
    assert modes["saddlix/_native/saddlix"] & stat.S_IXUSR


def python_in(venv: Path, code: str, cwd: Path, **extra: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(venv / "bin" / "python"), "-c", code], cwd=cwd, env=clean_env(**extra),
                          capture_output=True, text=True)


def test_one_line_booklet(venv: Path, tmp_path: Path, command: Path) -> None:
    shutil.copyfile(SAMPLE, tmp_path / "in.pdf")
    p = python_in(venv, "import saddlix; saddlix.create('in.pdf', 'out.pdf', sheet='a5')", tmp_path)
    assert p.returncode == 0, p.stderr
    subprocess.run([str(command), "-q", "-s", "a5", "in.pdf", "cli.pdf"], cwd=tmp_path, check=True)
    assert (tmp_path / "out.pdf").read_bytes() == (tmp_path / "cli.pdf").read_bytes()


def test_it_loads_its_own_library(venv: Path, tmp_path: Path) -> None:
    code = "import saddlix, saddlix._native as n; print(n.library_path()); print(n.command_path()); print(saddlix.__version__)"
    p = python_in(venv, code, tmp_path)
    assert p.returncode == 0, p.stderr
    lib, cmd, version = p.stdout.splitlines()
    assert Path(lib).resolve().is_relative_to(venv.resolve()) and lib.endswith("/saddlix/_native/libsaddlix.so")
    assert Path(cmd).resolve().is_relative_to(venv.resolve())
    assert version == project_version()


def test_saddlix_library_names_another_build(venv: Path, tmp_path: Path) -> None:
    other = os.environ["SADDLIX_LIBRARY"]
    shutil.copyfile(SAMPLE, tmp_path / "in.pdf")
    code = "import saddlix, saddlix._native as n; print(n.library_path()); print(saddlix.create('in.pdf', 'o.pdf').sheets)"
    p = python_in(venv, code, tmp_path, SADDLIX_LIBRARY=other)
    assert (p.returncode, p.stdout) == (0, f"{other}\n3\n"), p.stderr
    p = python_in(venv, "import saddlix", tmp_path, SADDLIX_LIBRARY=str(tmp_path / "nothing.so"))
    assert p.returncode == 1
    assert f"ImportError: saddlix: cannot load the saddlix library (SADDLIX_LIBRARY={tmp_path / 'nothing.so'})" in p.stderr


@pytest.mark.parametrize("argv", COMMAND_LINES, ids=[" ".join(a) or "(none)" for a in COMMAND_LINES])
def test_module_is_the_command(venv: Path, tmp_path: Path, command: Path, argv: List[str]) -> None:
    direct = run_in(tmp_path / "command", [str(command), *argv])
    module = run_in(tmp_path / "module", [str(venv / "bin" / "python"), "-m", "saddlix", *argv], env=clean_env())
    assert module == direct


def test_script_is_the_command(venv: Path, tmp_path: Path, command: Path) -> None:
    argv = ["--sheet", "a5", "--binding", "right", "in.pdf", "out.pdf"]
    direct = run_in(tmp_path / "command", [str(command), *argv])
    script = run_in(tmp_path / "script", [str(venv / "bin" / "saddlix"), *argv], env=clean_env())
    assert script == direct and direct.rc == 0
