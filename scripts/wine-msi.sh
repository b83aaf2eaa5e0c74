#!/usr/bin/env bash
# The installer packages (scripts/build-msi.sh):
#   1. the x86 package's tables equal the x64 one's but for architecture,
#      paths and registry view, and the modules each carries are of its
#      architecture (PE machine type);
# then the x64 package under Wine, in a fresh prefix with a simulated reader
# on COM1:
#   2. msiexec /i /qn installs the files into Program Files\ORVA Reader and
#      the bridge's settings example into %ProgramData%\orva, starts the
#      bridge at logon (the machine's Run value, the command line the
#      documentation gives), writes no browser policy, and the registry's
#      classes gain exactly the keys and values regsvr32 gives the same
#      module at the same path (in a copy of the fresh prefix);
#   3. a JScript run by cscript creates the control by its ProgID and reads
#      the card: the answer orva-ctl gives with the Linux build;
#   4. a later version (built here with the next patch number) upgrades it in
#      place: one product left, registry as before, the settings file a user
#      made in %ProgramData%\orva kept;
#   5. the browser policy feature: refused without the teller application's
#      origin, then added to the installed product with it (the Chrome and
#      Edge values, nothing else);
#   6. msiexec /x removes it: against the fresh prefix, nothing is left but
#      the two "safe" categories (as with regsvr32 /u) and the user's
#      settings file;
#   7. a truncated package is refused with an error and changes nothing.
# Wine's boot (wineboot) runs the Run values, as a logon does: a bridge it
# starts in the test prefix is stopped before each state is taken (so the
# server can stop and write the registry), and its log is then expected.
#   usage: scripts/wine-msi.sh [LINUX_BUILD_DIR] [MSI_DIR] [WINDOWS_BUILD_DIR]
# Needs: orva-sim and orva-ctl of the Linux build, orva-reader-<version>-x64
# and -x86.msi in MSI_DIR, the x86-64 Windows build (for the later version),
# wine, msitools.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "${1:-$root/build}" && pwd)"
msi_dir="$(cd "${2:-$root/build-msi}" && pwd)"
windows_build="$(cd "${3:-$root/build-windows}" && pwd)"
. "$root/scripts/lib/wine_sim.sh"
# States are compared line by line in byte order (sort, comm).
export LC_COLLATE=C
# Both prefixes' servers stop (and write their files) before the scratch
# directory goes; the second prefix is the copy regsvr32 registers the
# control in.
finish() {
  local prefix
  for prefix in "$work/regsvr32" "$work/prefix"; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" timeout -k 5 30 wineserver -w >/dev/null 2>&1 || true
  done
  cleanup
}
trap finish EXIT

version="$(identity ORVA_PRODUCT_VERSION_TEXT)"
next_version="${version%.*}.$(( ${version##*.} + 1 ))"
x64_msi="$msi_dir/orva-reader-$version-x64.msi"
x86_msi="$msi_dir/orva-reader-$version-x86.msi"
for f in "$x64_msi" "$x86_msi"; do [ -f "$f" ] || { echo "$f is not built" >&2; exit 1; }; done
installed_files="ORVA_ReaderKit.dll QXB_KRDS_ORVA.ocx WQKT_API.dll licence.txt orva-bridge.exe orva-control.js orva-doctor.exe readme.txt"
# The command line that starts the bridge at logon, as the README gives it
# for a manual setup (reg add ... /d "\"C:\...\orva-bridge.exe\""), in the
# form of a value of Wine's registry file.
run_command="$(sed -n 's|^ *reg add HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v orva-bridge /t REG_SZ /d "\(.*\)" /f$|\1|p' "$root/README.md")"
[ -n "$run_command" ] || { echo "README.md: no Run command line for the bridge" >&2; exit 1; }
run_value="\"$(printf '%s' "$run_command" | sed 's/\\"/"/g; s/\\/\\\\/g; s/"/\\"/g')\""
run_key='HKLM\software\microsoft\windows\currentversion\run'
# The browser policies' keys (and the folder of policies Wine lacks).
policy_keys='^\(KEY\|VALUE\)|HKLM\\software\\policies\(\\google\|\\microsoft\|$\|\\$\)'

# A prefix's state (tests/windows/msi/prefix_state.py) without what Wine
# itself rewrites at every start: its display adapters' and network cards'
# records.
state() {
  python3 "$root/tests/windows/msi/prefix_state.py" "$@" |
    grep -vi '^\(KEY\|VALUE\)|HKLM\\system\\currentcontrolset\\control\\class\\\|^\(KEY\|VALUE\)|HKLM\\software\\microsoft\\windows nt\\currentversion\\networkcards' || true
}

# --- 1. The x86 package against the x64 one ------------------------------------
python3 "$root/tests/windows/msi/compare_msi_tables.py" "$x64_msi" "$x86_msi" || fail "package tables"
# The PE machine type: the 2 bytes after "PE\0\0", at the offset in bytes 60-63.
pe_machine() {
  local offset
  offset="$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')"
  od -An -tx2 -j$((offset + 4)) -N2 "$1" | tr -d ' '
}
for arch in x64:8664 x86:014c; do
  msiextract -C "$work/extract-${arch%%:*}" "$msi_dir/orva-reader-$version-${arch%%:*}.msi" >/dev/null
  for f in ORVA_ReaderKit.dll WQKT_API.dll QXB_KRDS_ORVA.ocx orva-bridge.exe orva-doctor.exe; do
    got="$(find "$work/extract-${arch%%:*}" -name "$f" -print -quit)"
    if [ -z "$got" ]; then fail "${arch%%:*} package: no $f"; continue; fi
    machine="$(pe_machine "$got")"
    [ "$machine" = "${arch#*:}" ] || fail "${arch%%:*} package: $f has machine type $machine, not ${arch#*:}"
  done
done
echo "packages: x86 tables as x64's, modules of their architecture (8664 / 014c)"

# Bridges that Wine's boot started from the Run value in this prefix.
bridges_started=0
stop_started_bridges() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/cmdline"; } 2>/dev/null | grep -qi 'orva-bridge\.exe' || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    echo "a bridge was started by the prefix's boot (process ${p#/proc/}): stopped"
    kill "${p#/proc/}" 2>/dev/null || true
    bridges_started=$((bridges_started + 1))
  done
}
# Waits for the prefix's server to stop: then the registry files are written.
settle() {
  stop_started_bridges
  timeout -k 5 60 wineserver -w >/dev/null 2>&1 || true
}
# What differs under the registry's classes between two states (added or
# changed lines), without the installer's own records of its packages.
classes_added() {
  comm -13 "$1" "$2" | grep -i '^\(KEY\|VALUE\)|HKLM\\software\\classes\\' |
    grep -vi '^\(KEY\|VALUE\)|HKLM\\software\\classes\\installer\(\\\||\|$\)' || true
}

# --- 2. Install into a fresh prefix ---------------------------------------------
start_sim "$work/online.record" --profile pboc_online
wine_prefix_with_ports "$sim_pty"
cp "$root/tests/windows/msi/read_card.js" "$work/windows/"
# The script host registers its own type library at its first start: start
# it once before the prefix's state is taken.
echo 'WScript.Quit(0);' >"$work/windows/nothing.js"
wine_run "$work/nothing.out" 60 cscript //nologo nothing.js || fail "cscript: exit code $? ($(cat "$work/nothing.out"))"
settle
state "$WINEPREFIX" >"$work/fresh.state"
cp -a "$WINEPREFIX" "$work/regsvr32"
start=$(date +%s)
wine_run "$work/install.log" 180 msiexec /i "$(winepath -w "$x64_msi")" /qn ||
  fail "msiexec /i: exit code $? ($(cat "$work/install.log"))"
settle
echo "install: $(( $(date +%s) - start )) s"
state "$WINEPREFIX" >"$work/installed.state"
program_dir="$WINEPREFIX/drive_c/Program Files/ORVA Reader"
got_files="$(ls "$program_dir" 2>/dev/null | sort | tr '\n' ' ')"
[ "$got_files" = "$installed_files " ] || fail "installed files: '$got_files', expected '$installed_files '"
for f in $installed_files; do
  cmp -s "$program_dir/$f" "$(find "$work/extract-x64" -name "$f" -print -quit)" || fail "$f differs from the package's"
done
settings_dir="$WINEPREFIX/drive_c/ProgramData/orva"
got_files="$(ls "$settings_dir" 2>/dev/null | tr '\n' ' ')"
[ "$got_files" = "bridge.conf.example " ] || fail "files in ProgramData\\orva: '$got_files', expected the example only"
cmp -s "$settings_dir/bridge.conf.example" "$(find "$work/extract-x64" -name bridge.conf.example -print -quit)" ||
  fail "bridge.conf.example differs from the package's"
grep -q $'^#allow-origin = https://teller.example.bank\r$' "$settings_dir/bridge.conf.example" ||
  fail "bridge.conf.example: no allow-origin example with Windows line ends"
grep -qi '/etc/orva\|systemctl' "$settings_dir/bridge.conf.example" && fail "bridge.conf.example speaks of Linux places"
runs="$(grep -iF "VALUE|$run_key|" "$work/installed.state" || true)"
if [ "$runs" != "VALUE|$run_key|orva-bridge|$run_value" ]; then
  fail "the Run values after the install: '$runs', expected orva-bridge = $run_value"
else
  echo "install: the bridge starts at logon (Run value orva-bridge = ${run_command//\\\"/\"}), its settings example in ProgramData\\orva"
fi
policies="$(comm -13 "$work/fresh.state" "$work/installed.state" | grep -i "$policy_keys" || true)"
[ -z "$policies" ] || fail "a browser policy without asking: $policies"

# The same module registered by regsvr32 at the same path, in the copy.
mkdir -p "$work/regsvr32/drive_c/Program Files/ORVA Reader"
cp "$program_dir/QXB_KRDS_ORVA.ocx" "$work/regsvr32/drive_c/Program Files/ORVA Reader/"
WINEPREFIX="$work/regsvr32" wine_run "$work/regsvr32.log" 60 \
  regsvr32 /s 'C:\Program Files\ORVA Reader\QXB_KRDS_ORVA.ocx' ||
  fail "regsvr32: exit code $? ($(cat "$work/regsvr32.log"))"
WINEPREFIX="$work/regsvr32" settle
state "$work/regsvr32" --registry-only >"$work/regsvr32.state"
# What regsvr32 wrote outside the classes would be missing from the package.
outside="$(comm -13 <(grep -v '^FILE|' "$work/fresh.state") "$work/regsvr32.state" |
           grep -vi '^\(KEY\|VALUE\)|HKLM\\software\\classes\\' || true)"
[ -z "$outside" ] || fail "regsvr32 wrote outside the classes: $outside"
classes_added "$work/fresh.state" "$work/regsvr32.state" >"$work/regsvr32.classes"
classes_added "$work/fresh.state" "$work/installed.state" >"$work/msi.classes"
if ! diff "$work/msi.classes" "$work/regsvr32.classes" >"$work/classes.diff"; then
  fail "the package's registry differs from regsvr32's (package <, regsvr32 >): $(cat "$work/classes.diff")"
else
  echo "registry: the package wrote the $(wc -l <"$work/msi.classes") keys and values regsvr32 writes"
fi

# --- 3. The control by its ProgID -----------------------------------------------
wine_run "$work/script.out" 120 cscript //nologo read_card.js 1 ||
  fail "cscript read_card.js: exit code $? ($(cat "$work/script.out"))"
tr -d '\r' <"$work/script.out" >"$work/windows.txt"
export ORVA_REGISTRY_DIR="$work/linux-registry"
"$linux_build/bin/orva-ctl" --module "$linux_build/lib/libQXB_KRDS_ORVA.so" register >"$work/linux-register.log" 2>&1 ||
  fail "orva-ctl register: $(cat "$work/linux-register.log")"
start_sim "$work/linux.record" --profile pboc_online
echo 'NTgetICCardInfo 1 AIJ "" 1 9600 ""' |
  (cd "$work/linux" && ORVA_COM1="$sim_pty" ORVA_DRIVE_C="$work/linux" timeout -k 5 60 \
     "$linux_build/bin/orva-ctl" - >"$work/linux.txt" 2>"$work/linux.err") ||
  fail "orva-ctl: $(cat "$work/linux.err")"
if ! grep -q '^0|' "$work/windows.txt" || ! cmp -s "$work/windows.txt" "$work/linux.txt"; then
  fail "card information through the installed control: '$(cat "$work/windows.txt")', orva-ctl: '$(cat "$work/linux.txt")'"
else
  echo "cscript: the installed control read the card as orva-ctl does"
fi

# The installed orva-doctor.exe finds the reader on COM1 and the control the
# package registered, in the program's folder, with the module's version.
module_version="$(identity ORVA_MODULE_VERSION_TEXT)"
(cd "$program_dir" && timeout -k 5 60 wine orva-doctor.exe --json 1 >"$work/doctor.json" 2>&1) ||
  fail "the installed orva-doctor.exe: exit code $? ($(cat "$work/doctor.json"))"
if python3 - "$work/doctor.json" "$module_version" <<'PY'; then
import json, sys
with open(sys.argv[1], encoding="utf-8-sig") as f:
    r = json.loads(f.read().replace("\r", ""))
folder = "C:\\Program Files\\ORVA Reader\\"
g = r["control"]["registrations"][0]
ok = (r["ports"][0]["reader"]["answered"] and g["view"] == "64-bit" and g["registered"]
      and g["module"].lower() == (folder + "QXB_KRDS_ORVA.ocx").lower() and g["version"] == sys.argv[2]
      and all(v["found"] and v["path"].lower().startswith(folder.lower())
              for k, v in r["versions"].items() if k != "orva-doctor"))
sys.exit(0 if ok else 1)
PY
  echo "orva-doctor.exe: the installed control and the reader on COM1 found"
else
  fail "the installed orva-doctor.exe's report: $(cat "$work/doctor.json")"
fi

# --- 4. Upgrade to the next version ---------------------------------------------
failures_before=$failures
mkdir -p "$settings_dir"
{ cat "$root/packaging/bridge.conf.example"; echo "# edited on this machine"; } >"$settings_dir/bridge.conf"
cp "$settings_dir/bridge.conf" "$work/settings.expected"
"$root/scripts/build-msi.sh" --version "$next_version" "$work/next" "x64=$windows_build" >"$work/next.log" 2>&1 ||
  { cat "$work/next.log" >&2; exit 1; }
start=$(date +%s)
wine_run "$work/upgrade.log" 180 msiexec /i "$(winepath -w "$work/next/orva-reader-$next_version-x64.msi")" /qn ||
  fail "msiexec /i (upgrade): exit code $? ($(cat "$work/upgrade.log"))"
settle
echo "upgrade: $(( $(date +%s) - start )) s"
state "$WINEPREFIX" >"$work/upgraded.state"
# The products Windows Installer lists for removal: one, the new version.
products="$(grep -i '^VALUE|HKLM\\software\\microsoft\\windows\\currentversion\\uninstall\\{[^|]*|DisplayName|"ORVA Reader"$' \
            "$work/upgraded.state" | cut -d'|' -f2 || true)"
if [ "$(printf '%s\n' "$products" | grep -c .)" -ne 1 ]; then
  fail "after the upgrade $(printf '%s\n' "$products" | grep -c .) products: $products"
elif ! grep -qixF "VALUE|$products|DisplayVersion|\"$next_version\"" "$work/upgraded.state"; then
  fail "the product left is not version $next_version: $(grep -iF "VALUE|$products|DisplayVersion" "$work/upgraded.state")"
fi
cmp -s "$settings_dir/bridge.conf" "$work/settings.expected" || fail "the upgrade changed the settings file"
got_files="$(ls "$program_dir" 2>/dev/null | sort | tr '\n' ' ')"
[ "$got_files" = "$installed_files " ] || fail "files after the upgrade: '$got_files'"
got_files="$(ls "$settings_dir" 2>/dev/null | tr '\n' ' ')"
[ "$got_files" = "bridge.conf bridge.conf.example " ] || fail "files in ProgramData\\orva after the upgrade: '$got_files'"
[ "$(grep -ciF "VALUE|$run_key|" "$work/upgraded.state")" = 1 ] || fail "Run values after the upgrade: $(grep -iF "VALUE|$run_key|" "$work/upgraded.state")"
classes_added "$work/fresh.state" "$work/upgraded.state" >"$work/upgraded.classes"
diff "$work/upgraded.classes" "$work/regsvr32.classes" >"$work/upgraded.diff" ||
  fail "registry after the upgrade differs from regsvr32's: $(cat "$work/upgraded.diff")"
[ "$failures" -ne "$failures_before" ] ||
  echo "upgrade to $next_version: one product, settings file kept, registry as regsvr32's"

# --- 5. The browser policy, only when asked ---------------------------------
failures_before=$failures
next_msi="$(winepath -w "$work/next/orva-reader-$next_version-x64.msi")"
if wine_run "$work/policy-refused.log" 180 msiexec /i "$next_msi" ADDLOCAL=BrowserPolicy /qn; then
  fail "the browser policy was added without an origin"
fi
settle
state "$WINEPREFIX" >"$work/policy-refused.state"
changed="$(comm -3 "$work/upgraded.state" "$work/policy-refused.state")"
[ -z "$changed" ] || fail "the refused policy changed the prefix: $changed"
origin=https://teller.example.bank
wine_run "$work/policy.log" 180 msiexec /i "$next_msi" ADDLOCAL=BrowserPolicy "TELLERORIGIN=$origin" /qn ||
  fail "msiexec /i ADDLOCAL=BrowserPolicy: exit code $? ($(cat "$work/policy.log"))"
settle
state "$WINEPREFIX" >"$work/policy.state"
got="$(comm -13 "$work/upgraded.state" "$work/policy.state" | grep -i '^VALUE|HKLM\\software\\policies\\' || true)"
expected="$(sort <<EOF2
VALUE|HKLM\software\policies\google\chrome\localnetworkaccessallowedforurls|1|"$origin"
VALUE|HKLM\software\policies\google\chrome\loopbacknetworkallowedforurls|1|"$origin"
VALUE|HKLM\software\policies\microsoft\edge\localnetworkaccessallowedforurls|1|"$origin"
VALUE|HKLM\software\policies\microsoft\edge\loopbacknetworkallowedforurls|1|"$origin"
EOF2
)"
[ "$got" = "$expected" ] || fail "the browser policy's values: '$got', expected '$expected'"
# Nothing else of the product changed.
changed="$(comm -3 <(grep -vi "$policy_keys" "$work/upgraded.state") <(grep -vi "$policy_keys" "$work/policy.state") | sed 's/^\t//' |
           grep -vi '^\(KEY\|VALUE\)|HKLM\\software\\\(classes\\installer\|microsoft\\windows\\currentversion\\installer\)\\' || true)"
[ -z "$changed" ] || fail "adding the browser policy changed more: $changed"
# A later version writes the same origin again without being told it. (On
# Windows the upgrade keeps the features installed by itself, the
# MigrateFeatureStates step; Wine 8 lacks that step, so the features are
# named here, but not the origin.)
third_version="${next_version%.*}.$(( ${next_version##*.} + 1 ))"
"$root/scripts/build-msi.sh" --version "$third_version" "$work/third" "x64=$windows_build" >"$work/third.log" 2>&1 ||
  { cat "$work/third.log" >&2; exit 1; }
last_msi="$(winepath -w "$work/third/orva-reader-$third_version-x64.msi")"
wine_run "$work/policy-upgrade.log" 180 msiexec /i "$last_msi" ADDLOCAL=Reader,Bridge,BrowserPolicy /qn ||
  fail "msiexec /i (upgrade with the policy): exit code $? ($(cat "$work/policy-upgrade.log"))"
settle
state "$WINEPREFIX" >"$work/policy-upgraded.state"
got="$(grep -i '^VALUE|HKLM\\software\\policies\\' "$work/policy-upgraded.state" || true)"
[ "$got" = "$expected" ] || fail "the browser policy after the upgrade to $third_version: '$got'"
products="$(grep -ci '^VALUE|HKLM\\software\\microsoft\\windows\\currentversion\\uninstall\\{[^|]*|DisplayName|"ORVA Reader"$' \
            "$work/policy-upgraded.state" || true)"
[ "$products" = 1 ] || fail "after the upgrade to $third_version: $products products"
[ "$failures" -ne "$failures_before" ] ||
  echo "browser policy: refused without an origin, then Chrome's and Edge's values for $origin, kept by the upgrade to $third_version"

# --- 6. Uninstall ---------------------------------------------------------------
start=$(date +%s)
wine_run "$work/uninstall.log" 180 msiexec /x "$last_msi" /qn ||
  fail "msiexec /x: exit code $? ($(cat "$work/uninstall.log"))"
settle
echo "uninstall: $(( $(date +%s) - start )) s"
state "$WINEPREFIX" >"$work/removed.state"
safe_scripting="$(identity ORVA_CATID_SafeForScripting_TEXT | tr 'A-Z' 'a-z')"
safe_initializing="$(identity ORVA_CATID_SafeForInitializing_TEXT | tr 'A-Z' 'a-z')"
# Windows Installer keeps a permanent component's record under its packed
# component code (each group of the code reversed, then each byte's digits
# swapped), with the null product as its client.
categories_code="$(msiinfo export "$work/third/orva-reader-$third_version-x64.msi" Component |
                   awk -F'\t' '$1 == "Categories" { print $2 }' | tr -d '{}-' | tr 'A-Z' 'a-z')"
packed="$(printf '%s' "${categories_code:0:8}" | rev)$(printf '%s' "${categories_code:8:4}" | rev)$(printf '%s' "${categories_code:12:4}" | rev)"
for i in 16 18 20 22 24 26 28 30; do packed+="${categories_code:$((i + 1)):1}${categories_code:$i:1}"; done
installer='HKLM\software\microsoft\windows\currentversion\installer'
# Left on purpose: the categories with the installer's record of their
# permanent component, the user's settings file, the control's log of the
# card read, and the installer's own (now empty) folders of products,
# features and upgrade codes.
expected_left="$(sort <<EOF2
FILE|ProgramData/orva
FILE|ProgramData/orva/bridge.conf
FILE|tvpboc.log
FILE|windows/Installer
KEY|HKLM\software\classes\component categories\{$safe_scripting}
KEY|HKLM\software\classes\component categories\{$safe_initializing}
VALUE|HKLM\software\classes\component categories\{$safe_scripting}|409|"Controls safely scriptable!"
VALUE|HKLM\software\classes\component categories\{$safe_initializing}|409|"Controls safely initializable from persistent data!"
KEY|$installer\userdata\s-1-5-18\components\\$packed
VALUE|$installer\userdata\s-1-5-18\components\\$packed|00000000000000000000000000000000|"00:\\\\Component Categories\\\\{${safe_scripting^^}}\\\\409"
KEY|HKLM\software\classes\installer\features
KEY|HKLM\software\classes\installer\products
KEY|HKLM\software\classes\installer\upgradecodes
KEY|$installer\upgradecodes
KEY|$installer\userdata\s-1-5-18\products
EOF2
)"
comm -13 "$work/fresh.state" "$work/removed.state" >"$work/left"
# A bridge that Wine's boot started wrote its log in the user's folder: the
# user's, not the product's.
if [ "$bridges_started" -gt 0 ]; then
  grep -v '^FILE|users/[^/]*/AppData/Local/orva\(/orva-bridge\.log\)\?$' "$work/left" >"$work/left.product" || true
  mv "$work/left.product" "$work/left"
fi
if ! diff "$work/left" <(printf '%s\n' "$expected_left") >"$work/left.diff"; then
  fail "what the uninstall left, against the fresh prefix (left <, expected >): $(cat "$work/left.diff")"
else
  echo "uninstall: nothing left but the two categories, the user's settings file and the control's log"
fi

# --- 7. A truncated package -----------------------------------------------------
head -c $(( $(stat -c %s "$x64_msi") / 2 )) "$x64_msi" >"$work/truncated.msi"
if wine_run "$work/truncated.log" 120 msiexec /i "$(winepath -w "$work/truncated.msi")" /qn; then
  fail "msiexec installed a truncated package without an error"
else
  echo "truncated package refused (exit code $?)"
fi
settle
state "$WINEPREFIX" >"$work/truncated.state"
changed="$(comm -3 "$work/removed.state" "$work/truncated.state")"
[ -z "$changed" ] || fail "the truncated package changed the prefix: $changed"

if [ "$failures" -ne 0 ]; then
  echo "the installer packages: $failures failures" >&2
  exit 1
fi
echo "the installer packages: tables, install, registry, script, upgrade, uninstall and a truncated package as expected"
