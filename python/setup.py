"""Build steps of the saddlix wheel that pyproject.toml cannot state.

The package's native part (the shared library and the command) is built
with CMake from the repository's sources (the parent directory, or
SADDLIX_SOURCE_DIR) and copied into ``saddlix/_native/``. The wheel is
tagged py3-none-<platform>: it holds no Python extension module, so any
Python 3 of the platform can load it, but it is not pure.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Command, setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1 has it in the wheel package
    from wheel.bdist_wheel import bdist_wheel  # type: ignore[no-redef]

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("SADDLIX_SOURCE_DIR") or HERE.parent).resolve()
NATIVE_FILES = ("libsaddlix.so", "saddlix")


def project_version() -> str:
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"project\(\s*saddlix\s+VERSION\s+([0-9][0-9.]*)", text)
    if not m:
        raise RuntimeError(f"no project version in {SOURCE_DIR / 'CMakeLists.txt'}")
    return m.group(1)


class build_native(Command):
    """Builds the library and the command with CMake into the build tree."""

    description = "build libsaddlix.so and the saddlix command with CMake"
    user_options = [("build-temp=", "t", "directory of the CMake build")]

    def initialize_options(self) -> None:
        self.build_temp = None

    def finalize_options(self) -> None:
        self.set_undefined_options("build", ("build_temp", "build_temp"))

    def run(self) -> None:
        build = Path(self.build_temp).resolve() / "native"
        configure = [
            "cmake", "-S", str(HERE), "-B", str(build),
            f"-DSADDLIX_SOURCE_DIR={SOURCE_DIR}", "-DCMAKE_BUILD_TYPE=Release",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 4))
        subprocess.run(
            ["cmake", "--build", str(build), "--parallel", jobs,
             "--target", "saddlix_python", "saddlix_python_cli"],
            check=True,
        )
        self.outputs = [build / "package" / name for name in NATIVE_FILES]


class build_py_with_native(build_py):
    """build_py that also puts the native files into the package."""

    def run(self) -> None:
        super().run()
        native = self.get_finalized_command("build_native")
        self.run_command("build_native")
        target = Path(self.build_lib) / "saddlix" / "_native"
        target.mkdir(parents=True, exist_ok=True)
        for path in native.outputs:
            shutil.copy2(path, target / path.name)  # keeps the command executable


class binary_distribution(Distribution):
    def has_ext_modules(self) -> bool:
        return True


class bdist_wheel_any_python(bdist_wheel):
    def get_tag(self):  # type: ignore[no-untyped-def]
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(
    version=project_version(),
    distclass=binary_distribution,
    cmdclass={
        "build_native": build_native,
        "build_py": build_py_with_native,
        "bdist_wheel": bdist_wheel_any_python,
    },
)
