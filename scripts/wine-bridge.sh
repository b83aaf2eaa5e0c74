#!/usr/bin/env bash
# orva-bridge.exe under Wine, reached by a real browser: a fresh Wine prefix
# with four simulated readers on COM1 to COM4 (the readers of the browser
# tests), the control registered with regsvr32, the bridge started with its
# own page's origin allowed under the Chinese code page; then the browser
# tests (tests/browser/bridge.test.mjs, the same file the Linux bridge
# passes) run in headless Chromium against it, then against the Linux bridge
# (orva-bridge of the Linux build, same reader profiles) and the answers the
# pages got are compared; the bridge's log is checked: the settings it read,
# no card number, the refusals.
#   usage: scripts/wine-bridge.sh [--bench] [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
# --bench: afterwards, the round trip of a property read through the bridge
# under Wine and through the Linux bridge (bench_bridge of the Linux build).
# The Linux build gives orva-sim, orva-host, orva-ctl and orva-bridge; Chromium and playwright-core
# are those of scripts/browser-tests.sh (installed when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench=0
if [ "${1:-}" = "--bench" ]; then bench=1; shift; fi
linux_build="$(cd "${1:-$root/build}" && pwd)"
windows_build="$(cd "${2:-$root/build-windows}" && pwd)"
. "$root/scripts/lib/wine_sim.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ -x "$windows_build/bin/orva-bridge.exe" ] || { echo "no $windows_build/bin/orva-bridge.exe" >&2; exit 1; }
"$root/scripts/install-deps.sh" --browser
(cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)

# --- The readers, the prefix and the control ------------------------------------
start_sim "$work/reader1.record" --profile pboc_debit
com1="$sim_pty"
start_sim "$work/reader2.record" --profile card_number --present none
com2="$sim_pty"
start_sim "$work/reader3.record" --profile pboc_online_keys
com3="$sim_pty"
start_sim "$work/reader4.record" --profile card_logs
com4="$sim_pty"
wine_prefix_with_ports "$com1" "$com2" "$com3" "$com4"
cp "$windows_build/bin/QXB_KRDS_ORVA.ocx" "$windows_build/bin/orva-bridge.exe" "$work/windows/"
(cd "$work/windows" && timeout -k 5 60 wine regsvr32 /s QXB_KRDS_ORVA.ocx >"$work/regsvr32.log" 2>&1) ||
  { echo "regsvr32 QXB_KRDS_ORVA.ocx: exit code $? ($(cat "$work/regsvr32.log"))" >&2; exit 1; }

# --- The bridge -------------------------------------------------------------------
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
own="http://127.0.0.1:$port"
# The machine's settings file: the command line's origin replaces its list,
# its port is replaced too; max-connections stays the file's.
programdata="$(winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')"
mkdir -p "$programdata/orva"
printf '# written by wine-bridge.sh\nallow-origin = https://teller.example.bank\nmax-connections = 4\n' \
  >"$programdata/orva/bridge.conf"
# Code page 936, as a Chinese teller's machine: the control's texts reach the
# bridge as GBK bytes, as on Linux.
(cd "$work/windows" && LC_ALL=zh_CN.UTF-8 setsid timeout -k 5 1200 wine orva-bridge.exe --port "$port" \
   --allow-origin "$own" >"$work/bridge.out" 2>"$work/bridge.err" </dev/null &)
for _ in $(seq 1 300); do
  if grep -q "listening on" "$work/bridge.out" 2>/dev/null; then break; fi
  sleep 0.1
done
line="$(tr -d '\r' <"$work/bridge.out" | head -1)"
case "$line" in
  "orva-bridge listening on http://127.0.0.1:$port"*) echo "bridge: $line" ;;
  *) echo "orva-bridge.exe did not start: '$line' $(cat "$work/bridge.err")" >&2; exit 1 ;;
esac
log="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/orva/orva-bridge.log' | head -1)"
[ -n "$log" ] || { echo "no orva-bridge.log under %LOCALAPPDATA%\\orva" >&2; exit 1; }

# --- The browser tests against it ---------------------------------------------
start=$(date +%s)
ORVA_BUILD_DIR="$linux_build" ORVA_BRIDGE_URL="$own" ORVA_BRIDGE_LOG="$log" \
  ORVA_ANSWERS_FILE="$work/answers-windows.json" \
  node --test --test-concurrency=1 "$root/tests/browser/bridge.test.mjs" >"$work/browser.out" 2>&1 ||
  fail "the browser tests against orva-bridge.exe: $(cat "$work/browser.out")"
grep -E '^# (tests|pass|fail)' "$work/browser.out" || true
echo "browser tests: $(( $(date +%s) - start )) s"

# The same tests against the Linux bridge with the same reader profiles: the
# answers the pages got must be the same.
start=$(date +%s)
ORVA_BUILD_DIR="$linux_build" ORVA_ANSWERS_FILE="$work/answers-linux.json" \
  node --test --test-concurrency=1 "$root/tests/browser/bridge.test.mjs" >"$work/browser-linux.out" 2>&1 ||
  fail "the browser tests against the Linux bridge: $(cat "$work/browser-linux.out")"
if [ ! -s "$work/answers-windows.json" ] || [ ! -s "$work/answers-linux.json" ]; then
  fail "no answers written"
elif ! diff "$work/answers-windows.json" "$work/answers-linux.json" >"$work/answers.diff"; then
  fail "the pages' answers differ (Windows <, Linux >): $(cat "$work/answers.diff")"
else
  echo "the pages' answers equal the Linux bridge's ($(grep -c '^ "' "$work/answers-linux.json") answers; $(( $(date +%s) - start )) s)"
fi

# --- The log ---------------------------------------------------------------------
tr -d '\r' <"$log" >"$work/bridge.log"
grep -qF "settings from C:\\ProgramData\\orva\\bridge.conf" "$work/bridge.log" ||
  fail "the log does not name the machine's settings file: $(cat "$work/bridge.log")"
progid="$(identity ORVA_PROGID_QXB_KRDS_ORVA)"
grep -qxF "orva-bridge: control $progid created" "$work/bridge.log" ||
  fail "the log does not say the control $progid was created"
if grep -q "6228480123456789012" "$work/bridge.log"; then fail "the log holds a card number"; fi

if [ "$bench" -eq 1 ]; then
  "$linux_build/bin/bench_bridge" --at "$port" "$own" 2000 || fail "bench_bridge through the Wine bridge"
  "$linux_build/bin/bench_bridge" 2000 20 || fail "bench_bridge through the Linux bridge"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- bridge log"; cat "$work/bridge.log"
  echo "wine-bridge.sh: $failures failure(s)" >&2
  exit 1
fi
echo "wine-bridge.sh: orva-bridge.exe passed the browser tests under Wine"
