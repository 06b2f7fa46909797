#!/usr/bin/python3
"""The options are one set wherever they are told: the command's --help, the
manual page, the README's option table and the bash completion name the same
long options, every option of the library's vocabulary is among them, and
the keywords that the Python package's create() documents are exactly that
vocabulary. Each set is read from its own source, so an option added to all
of them keeps this passing and one forgotten anywhere fails it, naming where.

Usage: option_sets.py SOURCE_DIR SADDLIX_COMMAND
"""

import os
import re
import subprocess
import sys

LONG = r"--[a-z][a-z0-9-]*"


def help_options(command):
    text = subprocess.run([command, "--help"], capture_output=True, check=True, text=True).stdout
    # Only the option column: a line that starts with the option (after its
    # short form), not a mention inside a description.
    return set(re.findall(r"^\s+(?:-[a-zA-Z], )?(" + LONG + ")", text, re.M))


def man_options(root):
    lines = open(os.path.join(root, "doc", "saddlix.1"), encoding="utf-8").read().split("\n")
    found = set()
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            # The tag line of an option entry; the manual's escaped hyphens.
            tag = lines[i + 1].replace("\\-", "-")
            found.update(re.findall(LONG, tag))
    return found


def readme_options(root):
    text = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    table = re.search(r"^\| Option \| Meaning \|\n\|[-|]+\|\n((?:\|.*\n)+)", text, re.M)
    assert table, "README.md: no option table (| Option | Meaning |)"
    found = set()
    for row in table.group(1).splitlines():
        first = row.split("|")[1]
        found.update(re.findall("`(" + LONG + ")", first))
        found.update(re.findall(", `(" + LONG + ")", first))
    return found


def completion_options(root):
    text = open(os.path.join(root, "tools", "completion", "saddlix.bash"), encoding="utf-8").read()
    words = re.search(r"_saddlix_options='([^']*)'", text)
    assert words, "saddlix.bash: no _saddlix_options list"
    return set(re.findall(LONG, words.group(1)))


def library_options(root):
    text = open(os.path.join(root, "src", "api", "options.cpp"), encoding="utf-8").read()
    table = re.search(r"kOptions\[\] = \{(.*?)\n\};", text, re.S)
    assert table, "options.cpp: no kOptions table"
    return set("--" + n for n in re.findall(r'^\s*\{"([a-z][a-z0-9-]*)",', table.group(1), re.M))


def python_keywords(root):
    text = open(os.path.join(root, "python", "src", "saddlix", "__init__.py"), encoding="utf-8").read()
    create = re.search(r'def create\(.*?"""(.*?)"""', text, re.S)
    assert create, "saddlix/__init__.py: no docstring of create()"
    return set("--" + k.replace("_", "-") for k in re.findall(r"``([a-z][a-z0-9_]*)=", create.group(1)))


def main():
    root, command = sys.argv[1], sys.argv[2]
    command_sets = {
        "saddlix --help": help_options(command),
        "doc/saddlix.1": man_options(root),
        "README.md's option table": readme_options(root),
        "tools/completion/saddlix.bash": completion_options(root),
    }
    every = set().union(*command_sets.values())
    failures = []
    for where, found in command_sets.items():
        if found != every:
            failures.append("%s lacks %s" % (where, ", ".join(sorted(every - found))))
    library = library_options(root)
    if library - every:
        failures.append("the command lacks the library's %s" % ", ".join(sorted(library - every)))
    python = python_keywords(root)
    if python != library:
        if library - python:
            failures.append("create()'s docstring lacks the keywords for %s" % ", ".join(sorted(library - python)))
        if python - library:
            failures.append("create()'s docstring names keywords that are no option: %s"
                            % ", ".join(sorted(python - library)))
    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok   %d command options, %d library options, one set everywhere" % (len(every), len(library)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
