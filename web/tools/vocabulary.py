#!/usr/bin/env python3
"""Writes the option table of the web page (vocabulary.json) from the
library's and the command's own sources, so that the page offers exactly the
options that the command takes, with their values, defaults and help.

Usage: vocabulary.py OPTIONS_CPP COMMAND_C OUT.json

- src/api/options.cpp: the names the options interface accepts, and what
  each expects (the text its refusal message quotes).
- tools/saddlix.c: the command's value options with its defaults, its
  flags, and its help text (the sections and each option's short
  explanation). The page runs the command itself, so its other choices and
  its messages need no copy here.

Any table it cannot find is an error: a page without options must not be
built silently.
"""
import json
import re
import sys

STRING = r'"(?:[^"\\]|\\.)*"'
WORD = re.compile(r"^[a-z0-9][a-z0-9-]*$")

# Options the page does not show as fields of the form, and why.
NOT_IN_FORM = {
    "password": "asked for in a field of its own when the document needs one",
    "threads": "the WebAssembly build decodes on one thread; the booklet is the same whatever the number",
}


def fail(msg):
    sys.exit(f"vocabulary.py: {msg}")


def c_string(literals):
    """The text of adjacent C string literals."""
    out = []
    for lit in re.findall(STRING, literals):
        body = lit[1:-1]
        out.append(re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body))
    return "".join(out)


def table(source, start, what):
    m = re.search(start + r"\s*=\s*\{(.*?)\n\};", source, re.S)
    if not m:
        fail(f"cannot find {what}")
    return m.group(1)


def library_options(source):
    body = table(source, r"constexpr option_info kOptions\[\]", "the option table (kOptions) in options.cpp")
    rows = re.findall(r'\{\s*"([a-z0-9-]+)"\s*,\s*((?:' + STRING + r"\s*)+)\}", body)
    if not rows:
        fail("the option table in options.cpp has no rows")
    return [(name, c_string(expects)) for name, expects in rows]


def command_value_options(source):
    body = table(source, r"static const struct value_option kValueOptions\[\]", "kValueOptions in saddlix.c")
    rows = re.findall(r'\{\s*"([a-z0-9-]+)"\s*,\s*(NULL|' + STRING + r")\s*\}", body)
    if not rows:
        fail("kValueOptions in saddlix.c has no rows")
    return {name: (None if v == "NULL" else c_string(v)) for name, v in rows}


def command_help(source):
    m = re.search(r"static void print_help\(FILE \*to\) \{\s*fprintf\(to,(.*?)\);\s*\}", source, re.S)
    if not m:
        fail("cannot find the help text (print_help) in saddlix.c")
    text = c_string(m.group(1))
    sections, current, last = [], None, None
    for line in text.splitlines():
        opt = re.match(r"^\s+(?:-\w, )?--([a-z0-9-]+)(?: (\S+))?(?:\s{2,}(.*))?$", line)
        if opt:
            last = {"name": opt.group(1), "arg": opt.group(2) or "", "help": (opt.group(3) or "").strip()}
            if current is not None:
                current["options"].append(last)
            continue
        if line.startswith(" " * 20) and last is not None:
            last["help"] = (last["help"] + " " + line.strip()).strip()
            continue
        head = re.match(r"^([A-Z][^:(]*?)\s*(?:\((.*)\))?:$", line)
        if head:
            current = {"title": head.group(1), "note": head.group(2) or "", "options": []}
            sections.append(current)
            last = None
            continue
        last = None
    if not sections:
        fail("the help text has no sections")
    return sections


def command_flags(source):
    """Long options that take no value (--recover), from the parser."""
    return set(re.findall(r'strcmp\(arg \+ 2, "([a-z0-9-]+)"\) == 0', source))


def values_of(expects):
    """The words an option takes, and whether they are all it takes.

    'left or right' is a closed list; 'fit, shrink, none or a factor ...'
    offers three words and something else; 'a length such as 5mm, ...' is
    free text with an example."""
    parts = [p.strip() for p in re.split(r",\s*|\s+or\s+", expects) if p.strip()]
    words = []
    for p in parts:
        if not WORD.match(p):
            break
        words.append(p)
    example = re.search(r"such as (\S+)", expects)
    return words, len(words) == len(parts), example.group(1).rstrip(",)") if example else ""


def main():
    if len(sys.argv) != 4:
        fail("usage: vocabulary.py OPTIONS_CPP COMMAND_C OUT.json")
    options_cpp = open(sys.argv[1], encoding="utf-8").read()
    command_c = open(sys.argv[2], encoding="utf-8").read()

    lib = library_options(options_cpp)
    fallbacks = command_value_options(command_c)
    flags = command_flags(command_c)
    sections = command_help(command_c)
    help_of = {o["name"]: (s, o) for s in sections for o in s["options"]}

    groups, by_title = [], {}
    options = []
    for name, expects in lib:
        words, closed, example = values_of(expects)
        if name in fallbacks:
            command = "value"
        elif name in flags and closed and sorted(words) == ["off", "on"]:
            command = "flag"
        else:
            command = None  # the command has no way to pass it
        section, h = help_of.get(name, (None, None))
        default = fallbacks.get(name)
        if default is None and h is not None:
            # "auto (default)", "fit (default)": the help marks the default.
            d = re.search(r"\b([a-z0-9-]+) \(default", h["help"])
            default = d.group(1) if d else None
        if command == "flag":
            default = "off"
        entry = {
            "name": name,
            "expects": expects,
            "values": words,
            "closed": closed,
            "example": example,
            "default": default if default is not None else "",
            "arg": h["arg"] if h else "",
            "help": h["help"] if h else expects,
            "command": command,
        }
        if name in NOT_IN_FORM:
            entry["form"] = False
            entry["why"] = NOT_IN_FORM[name]
        else:
            entry["form"] = command is not None
        title = section["title"] if section else "Other options"
        if title not in by_title:
            by_title[title] = {"title": title, "note": section["note"] if section else "", "options": []}
            groups.append(by_title[title])
        if entry["form"]:
            by_title[title]["options"].append(name)
        options.append(entry)

    out = {
        "options": options,
        "groups": [g for g in groups if g["options"]],
    }
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
