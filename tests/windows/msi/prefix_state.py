#!/usr/bin/env python3
"""Writes the state of a Wine prefix as sorted lines, for comparing two
moments of a prefix (or two prefixes) with diff/comm:

    KEY|<root>\\<key>                     one line a registry key
    VALUE|<root>\\<key>|<name>|<data>     one line a value ("@" is the default)
    FILE|<path below drive_c>             one line a file or folder

<root> is HKLM (system.reg) or HKCU (user.reg); key paths are lower case, as
the registry compares them without regard to case; names and data are as
Wine stores them. Run it when the prefix's server has stopped (wineserver
-w), which is when Wine writes the registry files.

usage: prefix_state.py PREFIX [--registry-only]
"""
import os
import re
import sys

KEY_LINE = re.compile(r"^\[(.*)\](?: \d+)?$")
VALUE_LINE = re.compile(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$')


def registry(path, root):
    lines, key, pending = [], None, ""
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f:
            line = pending + raw.rstrip("\n")
            pending = ""
            if line.endswith("\\") and key is not None and not KEY_LINE.match(line):
                # A long value continues on the next line.
                pending = line[:-1].rstrip() if line.endswith(",\\") else line[:-1]
                continue
            m = KEY_LINE.match(line)
            if m:
                key = f"{root}\\{m.group(1).replace(chr(92) * 2, chr(92)).lower()}"
                lines.append(f"KEY|{key}")
                continue
            if key is None or line.startswith("#") or not line.strip():
                continue
            m = VALUE_LINE.match(line)
            if m:
                name = m.group(1)
                name = "@" if name == "@" else name[1:-1].replace("\\\\", "\\").replace('\\"', '"')
                lines.append(f"VALUE|{key}|{name}|{m.group(2)}")
    return lines


def files(drive_c):
    lines = []
    for directory, folders, names in os.walk(drive_c):
        relative = os.path.relpath(directory, drive_c)
        for name in folders + names:
            lines.append("FILE|" + os.path.normpath(os.path.join(relative, name)))
    return lines


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    prefix = sys.argv[1]
    lines = registry(os.path.join(prefix, "system.reg"), "HKLM")
    lines += registry(os.path.join(prefix, "user.reg"), "HKCU")
    if "--registry-only" not in sys.argv[2:]:
        lines += files(os.path.join(prefix, "drive_c"))
    sys.stdout.write("".join(line + "\n" for line in sorted(set(lines))))


if __name__ == "__main__":
    main()
