#!/usr/bin/env python3
"""Checks the calling convention of every export of a 32-bit Windows DLL.

A 32-bit caller pushes the parameters and the __stdcall callee removes them
with "ret N". For each export of TABLE (the module's export table, "ordinal
name" lines) three numbers must be the same:
  - the parameter bytes the public header declares: a probe source that
    includes the header is compiled with the i686 compiler; for every export
    it defines a constant that holds the byte count and whether the
    declaration is __stdcall (the compiler works both out from the
    declaration's type), and it takes the export's address, so that the
    compiler's output also names the export as a caller links to it
    (_Name@N); the probe is compiled to assembly and read from there;
  - the N of the decorated name Name@N in the import library;
  - the N of every "ret N" in the export's code in the DLL (objdump -d from
    the export's address to the next symbol; a body that ends in a jump
    instead of a return is followed to its target).
A declaration that is not __stdcall fails, as does any difference.

usage: check_stdcall.py --cxx CXX --nm NM --objdump OBJDUMP --root SOURCE_DIR
                        --include HEADER [--include HEADER ...]
                        --exports TABLE --dll DLL --import-library LIB
HEADER is an include line's argument: "readerkit/ORVA_ReaderKit.h" or <olectl.h>.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

STDCALL_FLAG = 0x400

PROBE_PRELUDE = r"""
#include <type_traits>
namespace orva_probe {
// Bytes a 32-bit caller pushes for one parameter: a reference is passed as a
// pointer; every slot is rounded up to 4.
template <class A>
constexpr unsigned slot() {
  if constexpr (std::is_reference_v<A>) return sizeof(void*);
  else return (sizeof(A) + 3u) / 4u * 4u;
}
// The bytes of all parameters, plus STDCALL_FLAG when the function's type is
// __stdcall.
template <class R, class... A>
constexpr unsigned code(R(__stdcall*)(A...)) { return %d + (slot<A>() + ... + 0u); }
template <class R, class... A>
constexpr unsigned code(R(__cdecl*)(A...)) { return (slot<A>() + ... + 0u); }
}  // namespace orva_probe
#define ORVA_PROBE(f)                                                \
  extern "C" const unsigned orva_probe_##f;                          \
  const unsigned orva_probe_##f = orva_probe::code(&f);              \
  extern "C" decltype(&f) const orva_address_##f;                    \
  decltype(&f) const orva_address_##f = &f;
""" % STDCALL_FLAG


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def read_table(path):
    names = []
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if line:
            names.append(line[1])
    return names


def header_view(args, names):
    """name -> (bytes, stdcall?, decorated reference) from the probe."""
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "probe.cpp")
        assembly = os.path.join(scratch, "probe.s")
        with open(source, "w", encoding="utf-8") as f:
            for header in args.include:
                f.write(f"#include {header}\n" if header.startswith("<") else f'#include "{header}"\n')
            f.write(PROBE_PRELUDE)
            for name in names:
                f.write(f"ORVA_PROBE({name})\n")
        run([args.cxx, "-std=c++20", "-S", "-O0", "-I", args.root, source, "-o", assembly])
        text = open(assembly, encoding="utf-8").read()
    # _orva_probe_Name:\n\t.long 1032   and   _orva_address_Name:\n\t.long _Name@8
    sizes = {m.group(1): int(m.group(2))
             for m in re.finditer(r"^_orva_probe_(\w+):\s*\n\s*\.long\s+(\d+)$", text, re.M)}
    references = {m.group(1): m.group(2)
                  for m in re.finditer(r"^_orva_address_(\w+):\s*\n\s*\.long\s+_(\S+)$", text, re.M)}
    view = {}
    for name in names:
        code = sizes.get(name, 0)
        view[name] = (code & ~STDCALL_FLAG, bool(code & STDCALL_FLAG), references.get(name))
    return view


def import_library_view(nm, library):
    """name -> N of the import library's Name@N (None when undecorated)."""
    view = {}
    for line in run([nm, library]).splitlines():
        m = re.match(r"^[0-9a-f]+ T _(\w+?)(?:@(\d+))?$", line)
        if m:
            view[m.group(1)] = int(m.group(2)) if m.group(2) is not None else None
    return view


def export_addresses(objdump, dll):
    text = run([objdump, "-p", dll])
    image_base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", text, re.M).group(1), 16)
    base = int(re.search(r"^Export Address Table -- Ordinal Base (\d+)", text, re.M).group(1))
    rvas = {}
    for index, rva in re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-fA-F]+) Export RVA", text, re.M):
        rvas[int(index) + base] = int(rva, 16)
    names = {}
    section = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    for line in section.splitlines()[1:]:
        m = re.match(r"^\s*\[\s*(\d+)\] (\S+)\s*$", line) or re.match(r"^\s*\[\s*\d+\] \+base\[\s*(\d+)\]\s+\S+ (\S+)\s*$", line)
        if not m:
            if line.strip():
                break
            continue
        ordinal = int(m.group(1)) + (0 if "+base" in line else base)
        names[m.group(2)] = image_base + rvas[ordinal]
    return names


def code_view(objdump, dll, addresses):
    """name -> set of the N of the rets of the export's code (None: no code there)."""
    text = run([objdump, "-d", "--no-show-raw-insn", dll])
    bodies, labels, by_name, current = {}, {}, {}, None
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            current = int(m.group(1), 16)
            bodies[current] = []
            labels[current] = m.group(2)
            by_name[m.group(2)] = current
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m and current is not None:
            bodies[current].append((m.group(2), m.group(3)))

    def rets(address, depth=0):
        if address not in bodies:
            return None
        found = set()
        # The compiler moves unlikely paths into Name.cold, elsewhere.
        cold = by_name.get(labels[address] + ".cold")
        for mnemonic, operands in bodies[address] + (bodies[cold] if cold is not None else []):
            if mnemonic in ("ret", "retl"):
                found.add(int(operands.split()[0].lstrip("$"), 16) if operands.startswith("$") else 0)
        if not found and depth < 4 and bodies[address]:
            mnemonic, operands = bodies[address][-1]
            m = re.match(r"^([0-9a-f]+) <", operands)
            if mnemonic == "jmp" and m:
                return rets(int(m.group(1), 16), depth + 1)
        return found

    return {name: rets(address) for name, address in addresses.items()}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cxx", "--nm", "--objdump", "--root", "--exports", "--dll", "--import-library"):
        parser.add_argument(option, required=True)
    parser.add_argument("--include", action="append", required=True)
    args = parser.parse_args()

    names = read_table(args.exports)
    header = header_view(args, names)
    library = import_library_view(args.nm, args.import_library)
    code = code_view(args.objdump, args.dll, export_addresses(args.objdump, args.dll))
    problems = []
    for name in names:
        declared, stdcall, reference = header[name]
        if not stdcall:
            problems.append(f"{name}: the header declares it __cdecl, not __stdcall")
        if reference != f"{name}@{declared}":
            problems.append(f"{name}: a caller links to {reference!r}, not {name}@{declared}")
        if name not in library:
            problems.append(f"{name}: not in the import library")
        elif library[name] != declared:
            problems.append(f"{name}: the import library has {name}@{library[name]}, the header {declared} bytes")
        rets = code.get(name)
        if rets is None:
            problems.append(f"{name}: no code at its export address")
        elif rets != {declared}:
            problems.append(f"{name}: its code returns with {sorted(rets)}, the header declares {declared} bytes")
    dll = os.path.basename(args.dll)
    if problems:
        sys.exit(f"{dll}:\n  " + "\n  ".join(problems))
    print(f"{dll}: {len(names)} exports __stdcall; ret, header and import library agree:")
    print("  " + " ".join(f"{name}@{header[name][0]}" for name in names))


if __name__ == "__main__":
    main()
