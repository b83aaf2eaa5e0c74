#!/usr/bin/env python3
"""Holds the table of result codes to the sources and to docs/result-codes.md.

    check_result_codes.py --ctl ORVA_CTL --root DIR [--doc FILE] [--expect FILE]

Every code the sources of a deliverable return (a `return -N;`, an
assignment `= -N;`, or a constant `constexpr int kName = N;` with a negative
value) must have an entry of that deliverable in the table that
`orva-ctl explain --list` prints. Each missing one is printed as
    <file>:<line>: <code> returned by <deliverable> has no entry in common/result_codes.cpp
--doc     also compare `orva-ctl explain --markdown` with FILE (the checked-in
          docs/result-codes.md) and show the difference
--expect  the exact lines expected (paths relative to the root): passes when
          the findings are exactly those. Proves that the check finds a code.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys

# Folder -> deliverable whose entries explain the codes found there.
FOLDERS = {"control": "QXB_KRDS_ORVA", "readerkit": "ORVA_ReaderKit", "wqkt": "WQKT_API"}
SUFFIXES = (".h", ".cpp")
RETURNED = re.compile(r"(?:\breturn\s+|[^=!<>]=\s*)(-\d+)\s*;")
CONSTANT = re.compile(r"\bconstexpr\s+(?:int|std::int32_t|int32_t)\s+k\w+\s*=\s*(-\d+)\s*;")
# Not results: the link handle's closed value and the automation's "unknown
# dispatch id" and about-box id are compared or named, never returned as codes.
IGNORED_LINE = re.compile(r"m_hCom|kDisp|DISPID")


def table(ctl):
    out = subprocess.run([ctl, "explain", "--list"], check=True, capture_output=True, text=True).stdout
    known = set()
    for line in out.splitlines():
        code, deliverable, _member = line.split(" ", 2)
        known.add((deliverable, code))
    return known


def findings(root, known):
    found = []
    for folder, deliverable in FOLDERS.items():
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        code_part = line.split("//", 1)[0]
                        if IGNORED_LINE.search(code_part):
                            continue
                        for match in list(RETURNED.finditer(code_part)) + list(CONSTANT.finditer(code_part)):
                            code = str(int(match.group(1)))
                            if (deliverable, code) not in known:
                                rel = os.path.relpath(path, root)
                                found.append(f"{rel}:{number}: {code} returned by {deliverable} has no entry "
                                             "in common/result_codes.cpp")
    return sorted(set(found))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctl", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--doc")
    parser.add_argument("--expect")
    args = parser.parse_args()

    found = findings(args.root, table(args.ctl))
    if args.expect:
        with open(args.expect, encoding="utf-8") as f:
            expected = [line.rstrip("\n") for line in f if line.strip()]
        if found != expected:
            print("expected:\n  " + "\n  ".join(expected) + "\nfound:\n  " + "\n  ".join(found))
            return 1
        return 0
    for line in found:
        print(line)
    failed = bool(found)
    if args.doc:
        generated = subprocess.run([args.ctl, "explain", "--markdown"], check=True, capture_output=True,
                                   text=True).stdout
        with open(args.doc, encoding="utf-8") as f:
            checked_in = f.read()
        if generated != checked_in:
            sys.stdout.writelines(difflib.unified_diff(checked_in.splitlines(True), generated.splitlines(True),
                                                       args.doc, "generated"))
            print(f"{args.doc} is out of date: copy the build's docs/result-codes.md over it")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
