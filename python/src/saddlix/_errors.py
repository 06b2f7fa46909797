"""The exceptions the package raises, and the mapping from a library failure
to one of them.

Every exception is a :class:`saddlix.Error` whose ``message`` (and ``str()``)
is the library's own text. Bad options are also :class:`ValueError`; a file
that cannot be opened, read or written is also :class:`OSError` (with
``errno``, ``strerror`` and ``filename``), and, where the cause is known,
the matching built-in subclass such as :class:`FileNotFoundError` or
:class:`PermissionError`.

The library's messages say which file failed and why ("cannot open %s: No
such file or directory", "cannot write %s: ..."); the error number is read
from the state of that path after the failure.
"""

from __future__ import annotations

import errno as errnos
import os
import stat
from typing import Any, Dict, Optional, Tuple, Type, Union

PathArg = Union[str, bytes, os.PathLike]
"""A path: str, bytes or an os.PathLike of either."""


class Error(Exception):
    """A booklet or a page count could not be made.

    ``message`` is the library's message (``str(error)`` is the same text).
    """

    message: str

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message

    def __str__(self) -> str:
        return self.message


class OptionError(Error, ValueError):
    """An unknown option name or a value the option does not take, such as
    "unknown option 'colour'" or "bad value for option 'margin': '5xx'
    (expected ...)".
    """


class FileError(Error, OSError):
    """A file could not be opened, read or written.

    ``errno`` and ``strerror`` tell the operating system's reason,
    ``filename`` is the path as it was given and ``message`` the library's
    message.
    """

    def __init__(self, message: str, code: int, filename: Optional[PathArg]) -> None:
        OSError.__init__(self, code, os.strerror(code), filename)
        self.message = message

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.message, self.errno, self.filename))


class FileMissingError(FileError, FileNotFoundError):
    """The file, or a directory on its path, does not exist (ENOENT)."""


class FileAccessError(FileError, PermissionError):
    """Permission to read the file or to write beside it is denied (EACCES, EPERM)."""


class FileIsDirectoryError(FileError, IsADirectoryError):
    """The path names a directory (EISDIR)."""


class FileNotDirectoryError(FileError, NotADirectoryError):
    """A component of the path is not a directory (ENOTDIR)."""


_BY_ERRNO: Dict[int, Type[FileError]] = {
    errnos.ENOENT: FileMissingError,
    errnos.EACCES: FileAccessError,
    errnos.EPERM: FileAccessError,
    errnos.EISDIR: FileIsDirectoryError,
    errnos.ENOTDIR: FileNotDirectoryError,
}


def file_error(message: str, code: int, filename: Optional[PathArg]) -> FileError:
    """The FileError subclass that matches ``code``."""
    return _BY_ERRNO.get(code, FileError)(message, code, filename)


def _open_errno(path: bytes) -> Optional[int]:
    # Non-blocking, so that probing a pipe does not wait for a writer.
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        return e.errno
    os.close(fd)
    return None


def _read_errno(path: bytes) -> Optional[int]:
    # Opened but not read: a directory opens as a stream on some systems.
    try:
        return errnos.EISDIR if stat.S_ISDIR(os.stat(path).st_mode) else None
    except OSError as e:
        return e.errno


def _writing_errno(path: bytes) -> Optional[int]:
    # The library writes a temporary file beside the final target of any
    # links and renames it over the target: the target must not be a
    # directory, and its directory must be searchable and writable.
    target = os.path.realpath(path)
    try:
        st = os.stat(target)
    except OSError as e:
        if e.errno != errnos.ENOENT:
            return e.errno
    else:
        if stat.S_ISDIR(st.st_mode):
            return errnos.EISDIR
    parent = os.path.dirname(target) or b"."
    try:
        st = os.stat(parent)
    except OSError as e:
        return e.errno
    if not stat.S_ISDIR(st.st_mode):
        return errnos.ENOTDIR
    if not os.access(parent, os.W_OK | os.X_OK):
        return errnos.EACCES
    return None


def library_error(message: str, src: Optional[PathArg], dst: Optional[PathArg], c_errno: int) -> Error:
    """The exception for a failed call whose library message is ``message``.

    ``src`` and ``dst`` are the paths the call was given (dst None for a page
    count) and ``c_errno`` the C errno right after the call, used when the
    path's state does not explain the failure.
    """
    fallback = c_errno or errnos.EIO
    if src is not None and message.startswith(("cannot open ", "cannot read ", "read error on ")):
        probe = _open_errno if message.startswith("cannot open ") else _read_errno
        code = probe(os.fsencode(src))
        return file_error(message, code or fallback, src)
    if dst is not None and message.startswith(("cannot write ", "short write to ", "close error on ")):
        code = _writing_errno(os.fsencode(dst)) if message.startswith("cannot write ") else None
        return file_error(message, code or fallback, dst)
    return Error(message)
