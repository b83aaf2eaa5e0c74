#!/usr/bin/env bash
# orva-doctor.exe under Wine: a fresh prefix with the simulated reader on
# COM1 (the machine's real UART moves to COM2), the program beside the two
# DLLs and the control, as the installer puts them.
#   1. the control not registered: COM1 answers as the reader, COM2 does
#      not; both views say "not registered", which is the one problem
#      (exit status 1);
#   2. the control registered with regsvr32 and orva-bridge.exe running
#      with the machine's settings: the 64-bit view names the module and
#      its version, the 32-bit view is missing (a warning), the bridge
#      listens and has created the control (exit status 0); the text
#      report says the same;
#   3. the same setup on Linux (orva-doctor of the Linux build, the reader
#      on ORVA_COM1, the control in a scratch registry, the Linux bridge):
#      the two --json reports have the same keys, apart from what only
#      Linux has (tests/windows/doctor/compare_keys.py).
#   usage: scripts/wine-doctor.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "${1:-$root/build}" && pwd)"
windows_build="$(cd "${2:-$root/build-windows}" && pwd)"
. "$root/scripts/lib/wine_sim.sh"

for f in orva-doctor.exe orva-bridge.exe ORVA_ReaderKit.dll WQKT_API.dll QXB_KRDS_ORVA.ocx; do
  [ -f "$windows_build/bin/$f" ] || { echo "no $windows_build/bin/$f" >&2; exit 1; }
done
progid="$(identity ORVA_PROGID_QXB_KRDS_ORVA)"
clsid="{$(identity ORVA_CLSID_QXB_KRDS_ORVA_TEXT)}"
version="$(identity ORVA_MODULE_VERSION_TEXT)"
device_info="ORVA T10 READER SIM V1.00 SN00000001"


# Checks a --json report with Python expressions over `r` (the report);
# each failing one is reported with the report.
expect_json() {
  local file="$1" what="$2"
  shift 2
  python3 - "$file" "$what" "$@" <<'PY' || fail "$what (report: $(cat "$file"))"
import json, sys
file, what, checks = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(file, encoding="utf-8-sig") as f:
    r = json.load(f)
bad = [c for c in checks if not eval(c, {"r": r})]
for c in bad:
    print(f"{what}: not true: {c}", file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

# Runs orva-doctor.exe with the arguments; its output, without the CRs, goes
# to $work/NAME; the exit status must be STATUS.
doctor() {
  local name="$1" expected="$2" status=0
  shift 2
  wine_run "$work/$name.raw" 60 orva-doctor.exe "$@" || status=$?
  [ "$status" -eq "$expected" ] || fail "orva-doctor.exe $*: exit status $status, expected $expected"
  tr -d '\r' <"$work/$name.raw" >"$work/$name"
}

start_sim "$work/reader.record"
wine_prefix_with_ports "$sim_pty"
cp "$windows_build"/bin/{orva-doctor.exe,orva-bridge.exe,ORVA_ReaderKit.dll,WQKT_API.dll,QXB_KRDS_ORVA.ocx} "$work/windows/"
module="$(winepath -w "$work/windows/QXB_KRDS_ORVA.ocx" | tr -d '\r')"
programdata="$(winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')"
mkdir -p "$programdata/orva" "$WINEPREFIX/drive_c/metrics"
port="$(free_port)"
origin="https://teller.example.bank"
printf 'port = %s\nallow-origin = %s\nmetrics-dir = C:\\metrics\n' "$port" "$origin" >"$programdata/orva/bridge.conf"

# --- 1. Not registered ---------------------------------------------------------
doctor unregistered.json 1 --json
expect_json "$work/unregistered.json" "the control not registered" \
  "[p['port'] for p in r['ports']][:2] == [1, 2]" \
  "r['ports'][0]['device'] == '\\\\\\\\.\\\\COM1' and r['ports'][0]['opened'] is True" \
  "r['ports'][0]['reader'] == {'answered': True, 'baud': 9600, 'device_info': '$device_info', 'device_info_hex': '$(printf '%s' "$device_info" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)00'}" \
  "r['ports'][1]['reader']['answered'] is False" \
  "[(g['view'], g['registered']) for g in r['control']['registrations']] == [('64-bit', False), ('32-bit', False)]" \
  "r['control']['progid'] == '$progid'" \
  "r['problems'] == ['control: $progid is not registered: install the ORVA Reader package (without it, regsvr32 QXB_KRDS_ORVA.ocx)']" \
  "r['versions']['QXB_KRDS_ORVA']['version'] == '$version'" \
  "r['versions']['ORVA_ReaderKit']['found'] is True and r['versions']['WQKT_API']['found'] is True" \
  "r['bridge']['listening'] is False" \
  "r['control_log'] == {'windows_path': 'c:\\\\tvpboc.log', 'path': 'c:\\\\tvpboc.log', 'exists': r['control_log']['exists'], 'writable': True}" \
  "r['ok'] is False"

# --- 2. Registered, the bridge running ----------------------------------------
wine_run "$work/regsvr32.log" 60 regsvr32 /s QXB_KRDS_ORVA.ocx ||
  { echo "regsvr32 QXB_KRDS_ORVA.ocx failed: $(cat "$work/regsvr32.log")" >&2; exit 1; }
(cd "$work/windows" && setsid timeout -k 5 300 wine orva-bridge.exe >"$work/bridge.out" 2>"$work/bridge.err" </dev/null &)
wait_for_listening "$work/bridge.out" 300 || true
grep -q "listening on http://127.0.0.1:$port" "$work/bridge.out" ||
  { echo "orva-bridge.exe did not start on port $port: $(cat "$work/bridge.out" "$work/bridge.err")" >&2; exit 1; }
doctor windows.json 0 --json
expect_json "$work/windows.json" "the control registered, the bridge running" \
  "r['control']['registrations'][0] == {'view': '64-bit', 'registered': True, 'clsid': '$clsid', 'module': r'$module', 'module_exists': True, 'threading_model': 'Apartment', 'version': '$version'}" \
  "r['control']['registrations'][1] == {'view': '32-bit', 'registered': False}" \
  "'control: registered for 64-bit programs only: 32-bit programs cannot create it (install that package too)' in r['warnings']" \
  "r['bridge']['settings'] == r'C:\\ProgramData\\orva\\bridge.conf'" \
  "r['bridge']['port'] == $port and r['bridge']['origins'] == ['$origin']" \
  "r['bridge']['listening'] is True and r['bridge']['status'] == 200 and r['bridge']['control_created'] is True" \
  "r['bridge']['log'].endswith(r'\\AppData\\Local\\orva\\orva-bridge.log') and r['bridge']['log_writable'] is True" \
  "r['bridge_metrics']['directory'] == r'C:\\metrics' and r['bridge_metrics']['directory_exists'] is True" \
  "r['problems'] == [] and r['ok'] is True"
doctor windows.txt 0
for line in "port 1: \\\\.\\COM1 (default (\\\\.\\COM1))" \
            "  reader: answers at 9600 baud: $device_info" \
            "control $progid (64-bit): $clsid -> $module, version $version" \
            "control $progid (32-bit): not registered" \
            "bridge: 127.0.0.1:$port, listening: yes, control created: yes" \
            "everything needed is in order"; do
  grep -qxF -- "$line" "$work/windows.txt" || fail "the text report has no line '$line': $(cat "$work/windows.txt")"
done

# --- 3. The same keys as on Linux ----------------------------------------------
start_sim "$work/linux-reader.record"
mkdir -p "$work/linux/home/.config/orva" "$work/linux/registry" "$work/linux/textfile" "$work/linux/bridge-config"
linux_port="$(free_port)"
printf 'port = %s\nallow-origin = %s\nmetrics-dir = %s\n' "$linux_port" "$origin" "$work/linux/textfile" \
  >"$work/linux/home/.config/orva/bridge.conf"
export ORVA_REGISTRY_DIR="$work/linux/registry" ORVA_COM1="$sim_pty"
"$linux_build/bin/orva-ctl" register >"$work/linux/register.log" 2>&1 ||
  { echo "orva-ctl register: $(cat "$work/linux/register.log")" >&2; exit 1; }
XDG_CONFIG_HOME="$work/linux/bridge-config" "$linux_build/bin/orva-bridge" --port "$linux_port" \
  --allow-origin "$origin" --metrics-dir off >"$work/linux/bridge.out" 2>"$work/linux/bridge.err" &
linux_bridge=$!
sim_pids+=("$linux_bridge")
wait_for_listening "$work/linux/bridge.out" 100 || true
status=0
HOME="$work/linux/home" XDG_CONFIG_HOME= ORVA_SYSTEM_PORTS_CONF="$work/linux/ports.conf" \
  ORVA_DRIVE_C="$work/linux" "$linux_build/bin/orva-doctor" --json 1 >"$work/linux.json" || status=$?
[ "$status" -eq 0 ] || fail "orva-doctor of the Linux build: exit status $status, expected 0"
expect_json "$work/linux.json" "the Linux report of the same setup" \
  "r['ports'][0]['reader']['answered'] is True" "r['bridge']['listening'] is True" \
  "r['control']['registrations'][0]['registered'] is True"
python3 "$root/tests/windows/doctor/compare_keys.py" "$work/linux.json" "$work/windows.json" >"$work/keys.out" ||
  fail "the reports' keys differ: $(cat "$work/keys.out")"
tail -1 "$work/keys.out"

if [ "$failures" -ne 0 ]; then
  echo "wine-doctor.sh: $failures failure(s)" >&2
  exit 1
fi
echo "wine-doctor.sh: orva-doctor.exe found the reader, the control and the bridge under Wine, with the keys of the Linux report"
