#!/usr/bin/env python3
"""The option table of the web page, made from this tree's sources as its
build makes it, against this tree's command: the table has every option that
the command's help lists, and the command takes every value that the table
offers (each documented word, the example and the default).

Usage: check_vocabulary.py SOURCE_DIR COMMAND WORK_DIR
"""
import json
import os
import re
import subprocess
import sys

src, command, work = sys.argv[1:4]
out = os.path.join(work, "vocabulary.json")
subprocess.run([sys.executable, os.path.join(src, "web/tools/vocabulary.py"),
                os.path.join(src, "src/api/options.cpp"), os.path.join(src, "tools/saddlix.c"), out], check=True)
table = json.load(open(out, encoding="utf-8"))
names = {o["name"] for o in table["options"]}
sample = os.path.join(src, "examples/sample.pdf")
failures = []

help_text = subprocess.run([command, "--help"], capture_output=True, text=True, check=True).stdout
for name in re.findall(r"^\s+(?:-\w, )?--([a-z0-9-]+) [A-Z]", help_text, re.M):
    # The command's own file options have no place on the page.
    if name not in names and name not in ("password-file", "output-dir"):
        failures.append(f"--{name} is in the command's help but not in the page's table")

runs = 0
for o in table["options"]:
    if not o["form"]:
        continue
    if not o["help"] or (not o["arg"] and o["command"] == "value"):
        failures.append(f"{o['name']}: no help text found for it")
    for v in sorted({*o["values"], o["example"], o["default"]} - {""}):
        if o["command"] == "flag":
            args = [f"--{o['name']}"] if v == "on" else []
        else:
            args = [f"--{o['name']}={v}"]
        r = subprocess.run([command, *args, "--pages", sample], capture_output=True, text=True)
        runs += 1
        if r.returncode != 0:
            failures.append(f"{' '.join(args)}: {r.stderr.strip()}")

if runs < 10:
    failures.append(f"only {runs} values tried: the table looks empty")
for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
