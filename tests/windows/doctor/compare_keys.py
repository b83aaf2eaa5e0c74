#!/usr/bin/env python3
"""Compares the keys of two orva-doctor --json reports, one from Linux and
one from Windows, taken in the same setup.

    compare_keys.py LINUX.json WINDOWS.json

Every key the Windows report has must be a key of the Linux report at the
same place (array elements are compared as the union of their keys), and
every key only Linux has must be one of the Linux-only findings listed
below. Prints each difference and fails when there is one.
"""

import json
import sys

# What only Linux has: services that grab serial adapters, the port map
# files, pcscd, and the device nodes' owners, groups and modes.
LINUX_ONLY = {
    "services", "port_map", "pcsc",
    "ports[].resolved", "ports[].character_device", "ports[].mode", "ports[].owner_uid",
    "ports[].group", "ports[].user_in_group", "ports[].may_open", "ports[].modemmanager_ignores",
    "ports[].error",
    "hid.readers[].mode", "hid.readers[].owner_uid", "hid.readers[].group",
    "hid.readers[].user_in_group", "hid.readers[].may_open",
}


def paths(value, prefix=""):
    """Every key path of a JSON value: "a.b", "a[].c" for arrays."""
    found = set()
    if isinstance(value, dict):
        for key, inner in value.items():
            path = f"{prefix}.{key}" if prefix else key
            found.add(path)
            # The versions and the HID overrides are keyed by name: their
            # names are data, their entries' keys are compared.
            found |= paths(inner, path)
    elif isinstance(value, list):
        for inner in value:
            if isinstance(inner, (dict, list)):
                found |= paths(inner, prefix + "[]")
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        linux = paths(json.load(f))
    with open(sys.argv[2], encoding="utf-8-sig") as f:
        windows = paths(json.load(f))
    faults = []
    for path in sorted(windows - linux):
        faults.append(f"only on Windows: {path}")
    for path in sorted(linux - windows):
        if not any(path == k or path.startswith(k + ".") or path.startswith(k + "[]") for k in LINUX_ONLY):
            faults.append(f"only on Linux: {path}")
    for fault in faults:
        print(fault)
    print(f"{len(windows & linux)} keys in both, {len(faults)} difference(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
