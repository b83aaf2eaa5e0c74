#!/usr/bin/env python3
"""Checks that a Windows module imports only the system's own DLLs.

The system's DLLs are the names Wine ships as its Windows modules (the *.dll
files of WINE_WINDOWS_DIR, e.g. /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
of Debian's libwine), less those that exist only in Wine (wine*.dll, and the
libraries it bundles such as zlib1.dll) and, for a 32-bit module, those only a
64-bit system has (wow64*.dll). Wine builds the same modules for i386 and
x86-64, so the 64-bit directory's names are the i386 list as well. A C++ or
thread runtime (libstdc++-6.dll, libgcc_s_*.dll, libwinpthread-1.dll) or any
DLL of our own is not among them, except for a module given as
MODULE=DLL[,DLL...]: it may also import those DLLs, which ship in its folder
(orva-doctor.exe asks the reader through ORVA_ReaderKit.dll).

usage: check_pe_imports.py OBJDUMP WINE_WINDOWS_DIR MODULE[=DLL,...]...
"""
import os
import re
import subprocess
import sys

NOT_WINDOWS = re.compile(r"^(wine.*|zlib1)\.dll$", re.I)
ONLY_64_BIT = re.compile(r"^wow64.*\.dll$", re.I)


def system_dlls(directory, bits):
    names = set()
    for name in os.listdir(directory):
        if not name.lower().endswith(".dll") or NOT_WINDOWS.match(name):
            continue
        if bits == 32 and ONLY_64_BIT.match(name):
            continue
        names.add(name.lower())
    return names


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    objdump, directory = sys.argv[1:3]
    problems = []
    for argument in sys.argv[3:]:
        module, _, beside = argument.partition("=")
        ours = {name.lower() for name in beside.split(",") if name}
        text = subprocess.run([objdump, "-p", module], check=True, capture_output=True, text=True).stdout
        bits = 32 if re.search(r"^Magic\s+010b", text, re.M) else 64
        system = system_dlls(directory, bits)
        if len(system) < 100:
            sys.exit(f"{directory}: only {len(system)} DLL names; is Wine installed?")
        allowed = system | ours
        imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
        if not imports:
            problems.append(f"{os.path.basename(module)}: no import table")
        for name in imports:
            if name.lower() not in allowed:
                problems.append(f"{os.path.basename(module)} ({bits}-bit) imports {name}, not a system DLL")
        print(f"{os.path.basename(module)} ({bits}-bit): imports {' '.join(sorted(set(i.lower() for i in imports)))}")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
