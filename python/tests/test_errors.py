"""Failures raise the exception a Python caller expects, with the library's
message: the same text the command prints after "saddlix: "."""

from __future__ import annotations

import errno
import os
import subprocess
from pathlib import Path
from typing import Callable, Dict, NamedTuple, Optional, Tuple, Type

import pytest

import saddlix

from conftest import CORPUS, SAMPLE


class Case(NamedTuple):
    name: str
    # Makes the situation in a scratch directory: (src, dst, keywords).
    setup: Callable[[Path], Tuple[str, str, Dict]]
    kind: Type[saddlix.Error]
    builtins: Tuple[type, ...]
    code: Optional[int]  # errno, for a FileError
    culprit: Optional[str]  # "src" or "dst": the filename a FileError carries
    message: Optional[str] = None  # when not the command's message


def sample_in(d: Path) -> str:
    (d / "in.pdf").write_bytes(SAMPLE.read_bytes())
    return str(d / "in.pdf")


def below_input(d: Path) -> str:
    return str(Path(sample_in(d)) / "x.pdf")


def subdir_of_file(d: Path) -> str:
    (d / "plain").write_text("not a directory")
    return str(d / "plain" / "out.pdf")


CASES = [
    # The command names its flag (--colour), the library the option.
    Case("unknown option", lambda d: (sample_in(d), str(d / "o.pdf"), dict(colour="red")),
         saddlix.OptionError, (ValueError,), None, None, "unknown option 'colour'"),
    Case("bad length", lambda d: (sample_in(d), str(d / "o.pdf"), dict(margin="5xx")),
         saddlix.OptionError, (ValueError,), None, None),
    Case("bad number", lambda d: (sample_in(d), str(d / "o.pdf"), dict(signature=-1)),
         saddlix.OptionError, (ValueError,), None, None),
    Case("bad switch", lambda d: (sample_in(d), str(d / "o.pdf"), dict(cover="maybe")),
         saddlix.OptionError, (ValueError,), None, None),
    Case("missing input", lambda d: (str(d / "missing.pdf"), str(d / "o.pdf"), {}),
         saddlix.FileMissingError, (FileNotFoundError, OSError), errno.ENOENT, "src"),
    Case("input below a file", lambda d: (below_input(d), str(d / "o.pdf"), {}),
         saddlix.FileNotDirectoryError, (NotADirectoryError, OSError), errno.ENOTDIR, "src"),
    Case("input is a directory", lambda d: (str(d), str(d / "o.pdf"), {}),
         saddlix.FileIsDirectoryError, (IsADirectoryError, OSError), errno.EISDIR, "src"),
    Case("output directory missing", lambda d: (sample_in(d), str(d / "no" / "o.pdf"), {}),
         saddlix.FileMissingError, (FileNotFoundError, OSError), errno.ENOENT, "dst"),
    Case("output is a directory", lambda d: (sample_in(d), str(d), {}),
         saddlix.FileIsDirectoryError, (IsADirectoryError, OSError), errno.EISDIR, "dst"),
    Case("output below a file", lambda d: (sample_in(d), subdir_of_file(d), {}),
         saddlix.FileNotDirectoryError, (NotADirectoryError, OSError), errno.ENOTDIR, "dst"),
    Case("not a PDF", lambda d: (str(CORPUS / "not-a-pdf.pdf"), str(d / "o.pdf"), {}),
         saddlix.Error, (), None, None),
    Case("encrypted", lambda d: (str(CORPUS / "e-r3-rc4-128-user.pdf"), str(d / "o.pdf"), {}),
         saddlix.Error, (), None, None),
]

if os.geteuid() != 0:  # root may read and write anything: no permission to deny
    def unreadable(d: Path) -> str:
        src = sample_in(d)
        os.chmod(src, 0)
        return src

    def read_only_dir(d: Path) -> str:
        (d / "ro").mkdir()
        os.chmod(d / "ro", 0o555)
        return str(d / "ro" / "o.pdf")

    CASES += [
        Case("input unreadable", lambda d: (unreadable(d), str(d / "o.pdf"), {}),
             saddlix.FileAccessError, (PermissionError, OSError), errno.EACCES, "src"),
        Case("output directory read-only", lambda d: (sample_in(d), read_only_dir(d), {}),
             saddlix.FileAccessError, (PermissionError, OSError), errno.EACCES, "dst"),
    ]


def command_message(command: Path, src: str, dst: str, keywords: Dict) -> str:
    flags = []
    for key, value in keywords.items():
        flags += [f"--{key.replace('_', '-')}", str(value)]
    p = subprocess.run([str(command), *flags, src, dst], capture_output=True, text=True)
    assert p.returncode in (1, 2)
    first = p.stderr.splitlines()[0]
    assert first.startswith("saddlix: ")
    return first[len("saddlix: "):]


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_failure_types_and_messages(tmp_path: Path, command: Path, case: Case) -> None:
    src, dst, keywords = case.setup(tmp_path)
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(saddlix.Error) as info:
        saddlix.create(src, dst, **keywords)
    e = info.value
    assert type(e) is case.kind
    for b in case.builtins:
        assert isinstance(e, b)
    if not case.builtins:  # a document that cannot be read is no file error
        assert not isinstance(e, (OSError, ValueError))
    assert str(e) == e.message == (case.message or command_message(command, src, dst, keywords))
    if case.code is not None:
        assert (e.errno, e.strerror) == (case.code, os.strerror(case.code))
        assert e.filename == (src if case.culprit == "src" else dst)
    # Nothing is left behind: no output, no temporary file.
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_page_count_failures(tmp_path: Path, command: Path) -> None:
    with pytest.raises(FileNotFoundError) as e:
        saddlix.page_count(tmp_path / "missing.pdf")
    assert (e.value.errno, e.value.filename) == (errno.ENOENT, tmp_path / "missing.pdf")
    assert isinstance(e.value, saddlix.FileMissingError)
    with pytest.raises(saddlix.Error) as e2:
        saddlix.page_count(CORPUS / "not-a-pdf.pdf")
    p = subprocess.run([str(command), "--pages", str(CORPUS / "not-a-pdf.pdf")], capture_output=True, text=True)
    assert p.stderr == f"saddlix: {e2.value}\n"


def test_a_failure_keeps_an_existing_output(tmp_path: Path) -> None:
    out = tmp_path / "out.pdf"
    out.write_bytes(b"keep")
    for src, keywords in ((SAMPLE, dict(sheet="b9")), (CORPUS / "not-a-pdf.pdf", {})):
        with pytest.raises(saddlix.Error):
            saddlix.create(src, out, **keywords)
    assert out.read_bytes() == b"keep"


def test_values_python_cannot_pass_are_option_errors() -> None:
    for value in ([1], {"a": 1}, object()):
        with pytest.raises(saddlix.OptionError, match=r"^bad value for option 'signature': .* \(expected a string"):
            saddlix.create(SAMPLE, "unused.pdf", signature=value)
    for value in ("a\0b", b"a\0b"):
        with pytest.raises(saddlix.OptionError, match="^bad value for option 'password'"):
            saddlix.create(SAMPLE, "unused.pdf", password=value)


def test_the_message_belongs_to_the_failing_call(tmp_path: Path) -> None:
    # A success after a failure raises nothing and the next failure has its own text.
    with pytest.raises(saddlix.Error, match="^cannot open .*first.pdf: No such file or directory$"):
        saddlix.create(tmp_path / "first.pdf", tmp_path / "o.pdf")
    saddlix.create(SAMPLE, tmp_path / "o.pdf")
    with pytest.raises(saddlix.OptionError, match="^unknown option 'second'$"):
        saddlix.create(SAMPLE, tmp_path / "o.pdf", second=1)


def test_errors_pickle(tmp_path: Path) -> None:
    import pickle

    with pytest.raises(saddlix.FileError) as e:
        saddlix.create(tmp_path / "missing.pdf", tmp_path / "o.pdf")
    back = pickle.loads(pickle.dumps(e.value))
    assert (type(back), str(back), back.errno, back.filename) == (
        type(e.value), str(e.value), e.value.errno, e.value.filename)
