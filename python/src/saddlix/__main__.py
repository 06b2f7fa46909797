"""``python -m saddlix``: the ``saddlix`` command, with its flags, messages
and exit statuses.

The wheel carries the command built from the same sources as its library,
and this runs it in place of the Python process, so that the two cannot
differ. ``SADDLIX_COMMAND`` names another build of the command to run.
"""

from __future__ import annotations

import os
import subprocess
import sys
from typing import List, Optional, NoReturn

from ._native import COMMAND_ENV, command_path


def main(argv: Optional[List[str]] = None) -> NoReturn:
    """Runs the saddlix command with ``argv`` (default: this process's
    arguments) and exits with its status."""
    args = sys.argv[1:] if argv is None else list(argv)
    command = command_path()
    if command is None:
        sys.stderr.write(
            f"saddlix: this installation has no saddlix command (install the saddlix wheel, "
            f"or set {COMMAND_ENV} to a built saddlix command)\n"
        )
        sys.exit(1)
    sys.stdout.flush()
    sys.stderr.flush()
    if os.name == "posix":
        try:
            os.execv(command, ["saddlix", *args])
        except OSError as e:
            sys.stderr.write(f"saddlix: cannot run {command}: {e.strerror}\n")
            sys.exit(1)
    sys.exit(subprocess.call([command, *args]))  # no exec that keeps the console elsewhere


if __name__ == "__main__":
    main()
