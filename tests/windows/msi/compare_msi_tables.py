#!/usr/bin/env python3
"""Compares the tables of the x86 installer package with the x64 one's
(msiinfo export, msitools): they must hold the same rows except where the
architecture decides:
  - architecture: the summary's platform (x64 / Intel), the 64-bit bit (256)
    of every x64 component and of no x86 one, the upgrade code (one product
    line per architecture, so both can be on one machine), the generated
    product and component codes, and the modules' sizes and hashes (other
    binaries of the same files);
  - paths: ProgramFiles64Folder / ProgramFilesFolder;
  - the 32-bit registry view: the type library's win64 / win32 key (an x86
    component writes into the 32-bit view by itself), the 64-bit bit (16)
    of every registry search of the x64 package and of none of the x86 one
    (each reads the view its package writes), and the x64 package's
    component Interfaces32View, which writes the control's interface keys
    into the 32-bit view as a 64-bit type library's registration does: it
    must hold exactly the Interface rows of the x64 control's component.
Everything else (every file, folder, registry row, sequence step, property,
feature and upgrade row) must be the same; each difference is printed.

usage: compare_msi_tables.py X64.msi X86.msi
"""
import collections
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def tables(msi):
    names = [t for t in run("msiinfo", "tables", msi).split() if t != "_SummaryInformation"]
    result = {}
    for name in names:
        lines = run("msiinfo", "export", msi, name).rstrip("\n").split("\n")
        columns = lines[0].rstrip("\r").split("\t")
        rows = [dict(zip(columns, line.rstrip("\r").split("\t"))) for line in lines[3:] if line]
        result[name] = (columns, rows)
    return result


def summary(msi):
    fields = {}
    for line in run("msiinfo", "suminfo", msi).splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    return fields


# Columns that differ by nature between two builds or two architectures.
DROPPED = {
    "Registry": {"Registry"},  # generated from the key, which holds win64/win32
    "Component": {"ComponentId"},
    "File": {"FileSize"},
    "MsiFileHash": {"HashPart1", "HashPart2", "HashPart3", "HashPart4"},
}


def normal(table, row, arch, upgrade_code, problems):
    row = dict(row)
    for column in DROPPED.get(table, ()):
        row.pop(column, None)
    if table == "Component":
        attributes = int(row["Attributes"])
        if arch == "x64" and not attributes & 256:
            problems.append(f"x64 component {row['Component']} is not 64-bit")
        if arch == "x86" and attributes & 256:
            problems.append(f"x86 component {row['Component']} is 64-bit")
        row["Attributes"] = str(attributes & ~256)
    if table == "RegLocator":
        kind = int(row["Type"])
        if arch == "x64" and not kind & 16:
            problems.append(f"x64 registry search {row['Signature_']} does not read the 64-bit view")
        if arch == "x86" and kind & 16:
            problems.append(f"x86 registry search {row['Signature_']} reads the 64-bit view")
        row["Type"] = str(kind & ~16)
    if table == "Property" and row["Property"] == "ProductCode":
        row["Value"] = "(generated)"
    if table == "Registry" and arch == "x86":
        key = row["Key"]
        if key.lower().endswith("\\win32"):
            row["Key"] = key[: -len("win32")] + "win64"
    for column, value in row.items():
        value = value.replace(upgrade_code, "(upgrade code)")
        if arch == "x86":
            value = value.replace("ProgramFilesFolder", "ProgramFiles64Folder")
        row[column] = value
    return tuple(sorted(row.items()))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    x64, x86 = sys.argv[1:]
    problems = []
    s64, s86 = summary(x64), summary(x86)
    if not s64.get("Template", "").startswith("x64;"):
        problems.append(f"x64 package's platform: {s64.get('Template')}")
    if not s86.get("Template", "").startswith("Intel;"):
        problems.append(f"x86 package's platform: {s86.get('Template')}")
    for field in ("Title", "Subject", "Author", "Keywords", "Comments", "Version", "Source", "Security"):
        if s64.get(field) != s86.get(field):
            problems.append(f"summary {field}: {s64.get(field)!r} / {s86.get(field)!r}")

    t64, t86 = tables(x64), tables(x86)
    if set(t64) != set(t86):
        problems.append(f"tables only in x64: {sorted(set(t64) - set(t86))}, only in x86: {sorted(set(t86) - set(t64))}")
    codes = {}
    for arch, t in (("x64", t64), ("x86", t86)):
        codes[arch] = next((r["Value"] for r in t.get("Property", ([], []))[1] if r["Property"] == "UpgradeCode"), None)
        if not codes[arch]:
            problems.append(f"{arch} package: no UpgradeCode")
    if codes["x64"] == codes["x86"]:
        problems.append(f"both packages have the upgrade code {codes['x64']}: one would remove the other")
    # The x64 package's copy of the interface keys for the 32-bit view.
    view32 = "Interfaces32View"
    registry64 = t64.get("Registry", ([], []))[1]
    copy = sorted((r["Key"], r["Name"], r["Value"]) for r in registry64 if r["Component_"] == view32)
    original = sorted((r["Key"], r["Name"], r["Value"]) for r in registry64
                      if r["Component_"] == "Control" and r["Key"].startswith("Interface\\"))
    if not copy or copy != original:
        problems.append(f"x64 {view32}: {copy}, the control's interface rows: {original}")
    for name, (columns, rows) in t64.items():
        kept = [r for r in rows if view32 not in (r.get("Component"), r.get("Component_"))]
        if name == "Component" and len(kept) == len(rows):
            problems.append(f"x64 package: no component {view32}")
        t64[name] = (columns, kept)
    count = 0
    for name in sorted(set(t64) & set(t86)):
        if t64[name][0] != t86[name][0]:
            problems.append(f"{name}: columns {t64[name][0]} / {t86[name][0]}")
            continue
        a = collections.Counter(normal(name, r, "x64", codes["x64"] or "?", problems) for r in t64[name][1])
        b = collections.Counter(normal(name, r, "x86", codes["x86"] or "?", problems) for r in t86[name][1])
        for row in sorted((a - b).elements()):
            problems.append(f"{name}: only in x64: {dict(row)}")
        for row in sorted((b - a).elements()):
            problems.append(f"{name}: only in x86: {dict(row)}")
        count += sum(a.values())
    if problems:
        sys.exit("the x86 package differs from the x64 one beyond architecture, paths and registry view:\n  "
                 + "\n  ".join(problems))
    print(f"x86 and x64 packages: {len(t64)} tables, {count} rows, the same but for architecture, paths and registry view")


if __name__ == "__main__":
    main()
