#!/usr/bin/env python3
"""Holds the source tree to its layers.

Reads every `#include "..."` of the checked folders and every link of the
control's layer libraries, and compares them with the table below. Each
wrong-way edge is printed as
    <file>:<line>: <layer> may not include <path> (<layer>)
or, for a library,
    <CMakeLists.txt>: <library> may not link <library>
and the run fails.

    check_includes.py [--root DIR] [--expect FILE]

--root    the tree to check (default: the project, one folder up)
--expect  a file with the exact lines expected (one violation a line, in
          output order, paths relative to the root): the run passes when the
          violations are exactly those. Used to prove that the check catches
          wrong-way includes.
"""

import argparse
import os
import re
import sys

# Layers, most specific prefix first. A file belongs to the first layer whose
# folder holds it; an included path is classified the same way.
LAYERS = [
    "control/include",
    "control/shell",
    "control/operations",
    "control/kernel",
    "control/link",
    "control/diag",
    "readerkit/ORVA_ReaderKit.h",
    "readerkit",
    "wqkt/WQKT_API.h",
    "wqkt",
    "pcsc",
    "sim",
    "common",
    "platform",
    "registry",
    "tools",
]

# The control calls strictly downwards: shell -> operations -> kernel -> link
# -> diag -> common -> platform.
CONTROL_ORDER = ["control/shell", "control/operations", "control/kernel", "control/link",
                 "control/diag"]
BELOW_CONTROL = ["common", "platform"]

# What each layer may include besides itself.
ALLOWED = {
    "control/include": [],
    "control/shell": CONTROL_ORDER[1:] + BELOW_CONTROL + ["control/include", "registry"],
    "control/operations": CONTROL_ORDER[2:] + BELOW_CONTROL,
    "control/kernel": CONTROL_ORDER[3:] + BELOW_CONTROL,
    "control/link": CONTROL_ORDER[4:] + BELOW_CONTROL,
    "control/diag": BELOW_CONTROL,
    "readerkit/ORVA_ReaderKit.h": [],
    "readerkit": ["readerkit/ORVA_ReaderKit.h", "common", "platform"],
    "wqkt/WQKT_API.h": [],
    # The HID library is built with the reader kit's command layer.
    "wqkt": ["wqkt/WQKT_API.h", "readerkit", "readerkit/ORVA_ReaderKit.h", "common", "platform"],
    # The PC/SC driver: on the command layer of the reader kit and the HID
    # transport of the HID library; nothing includes it.
    "pcsc": ["readerkit", "wqkt", "common", "platform"],
    # The simulator stands in for the hardware: never a deliverable.
    "sim": ["common", "platform"],
    "common": ["platform"],
    "platform": [],
    # The project's registry on Linux, no layer of the control: the module
    # registers itself there, containers look ProgIDs up there. Its records
    # name class ids of the automation header.
    "registry": ["control/include", "common", "platform"],
    # Programs use a deliverable only through its public header.
    "tools": ["control/include", "registry", "readerkit/ORVA_ReaderKit.h", "wqkt/WQKT_API.h", "sim",
              "common", "platform"],
}

CHECKED_FOLDERS = ["control", "readerkit", "wqkt", "pcsc", "sim", "common", "platform", "registry", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# The control's layer libraries, in the order of CONTROL_ORDER.
LIBRARIES = {
    "orva_control_shell": "control/shell",
    "orva_control_operations": "control/operations",
    "orva_control_kernel": "control/kernel",
    "orva_control_link": "control/link",
    "orva_control_diag": "control/diag",
    "orva_registry": "registry",
}
LINK = re.compile(r"target_link_libraries\s*\(\s*(\w+)([^)]*)\)", re.S)


def layer_of(path):
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def resolve(root, including_dir, name):
    """The included file relative to the root: next to the including file
    when it is there, else from the root (the include path of every target)."""
    beside = os.path.normpath(os.path.join(including_dir, name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside.replace(os.sep, "/")
    return os.path.normpath(name).replace(os.sep, "/")


def source_files(root):
    for folder in CHECKED_FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for filename in sorted(filenames):
                if filename.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, filename)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def include_violations(root):
    found = []
    for path in source_files(root):
        layer = layer_of(path)
        if layer is None:
            # Files of a checked folder outside every layer (for example
            # control/ itself) are held to the strictest rule.
            layer = path.split("/", 1)[0]
        allowed = set(ALLOWED.get(layer, [])) | {layer}
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, os.path.dirname(path), match.group(1))
                target_layer = layer_of(target)
                if target_layer is None and target.split("/", 1)[0] not in CHECKED_FOLDERS:
                    continue  # not ours: a generated or outside header
                if target_layer not in allowed:
                    found.append(f"{path}:{number}: {layer} may not include {target} "
                                 f"({target_layer or target.split('/', 1)[0]})")
    return found


def link_violations(root):
    found = []
    for library, layer in LIBRARIES.items():
        cmake = f"{layer}/CMakeLists.txt"
        full = os.path.join(root, cmake)
        if not os.path.isfile(full):
            continue
        with open(full, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for match in LINK.finditer(text):
            if match.group(1) != library:
                continue
            for linked in match.group(2).split():
                linked_layer = LIBRARIES.get(linked)
                if linked_layer is None:
                    continue
                if linked_layer not in ALLOWED[layer]:
                    found.append(f"{cmake}: {library} may not link {linked}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--expect")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    found = include_violations(root) + link_violations(root)
    for line in found:
        print(line)

    if args.expect:
        with open(args.expect, encoding="utf-8") as f:
            expected = [line.rstrip("\n") for line in f if line.strip()]
        if found != expected:
            print("expected exactly:", *expected, sep="\n  ")
            return 1
        print(f"{len(found)} wrong-way edges found, as expected")
        return 0

    if found:
        print(f"{len(found)} wrong-way edges; the layers are: "
              "shell -> operations -> kernel -> link -> diag -> common -> platform, "
              "readerkit -> common -> platform, sim -> common, platform")
        return 1
    print("every include and link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
