#!/usr/bin/env bash
# orva-bridge.exe under Wine, reached by a real browser: a fresh Wine prefix
# with four simulated readers on COM1 to COM4 (the readers of the browser
# tests), the control registered with regsvr32, the bridge started with its
# own page's origin allowed under the Chinese code page; then the browser
# tests (tests/browser/bridge.test.mjs, the same file the Linux bridge
# passes) run in headless Chromium against it, then against the Linux bridge
# (orva-bridge of the Linux build, same reader profiles) and the answers the
# pages got are compared; the bridge's log is checked: the settings it read,
# no card number, the refusals. The bridge writes its metrics every second
# into a textfile directory given as a Windows path, missing when it starts
# (it says so and writes nothing) and made before the browser tests; after
# them the file there is checked with promtool and for the counts of the calls
# and refusals the tests made, no card data, no temporary file beside it.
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
port="$(free_port)"
own="http://127.0.0.1:$port"
# The machine's settings file: the command line's origin replaces its list,
# its port is replaced too; max-connections stays the file's.
programdata="$(winepath -u 'C:\ProgramData' 2>/dev/null | tr -d '\r')"
mkdir -p "$programdata/orva"
printf '# written by wine-bridge.sh\nallow-origin = https://teller.example.bank\nmax-connections = 4\n' \
  >"$programdata/orva/bridge.conf"
# The exporter's textfile directory, as a Windows path with a space in it;
# it does not exist yet.
metrics_windows='C:\orva test\textfile_inputs'
metrics_dir="$WINEPREFIX/drive_c/orva test/textfile_inputs"
# Code page 936, as a Chinese teller's machine: the control's texts reach the
# bridge as GBK bytes, as on Linux.
(cd "$work/windows" && LC_ALL=zh_CN.UTF-8 setsid timeout -k 5 1200 wine orva-bridge.exe --port "$port" \
   --allow-origin "$own" --metrics-dir "$metrics_windows" --metrics-interval 1 \
   >"$work/bridge.out" 2>"$work/bridge.err" </dev/null &)
wait_for_listening "$work/bridge.out" 300 || true
line="$(tr -d '\r' <"$work/bridge.out" | head -1)"
case "$line" in
  "orva-bridge listening on http://127.0.0.1:$port"*) echo "bridge: $line" ;;
  *) echo "orva-bridge.exe did not start: '$line' $(cat "$work/bridge.err")" >&2; exit 1 ;;
esac
log="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/orva/orva-bridge.log' | head -1)"
[ -n "$log" ] || { echo "no orva-bridge.log under %LOCALAPPDATA%\\orva" >&2; exit 1; }

# --- Metrics while their directory is missing: said, nothing written ------------
metrics_line="orva-bridge: metrics every 1 s to $metrics_windows\\orva_bridge.prom (the directory does not exist: nothing is written until it does)"
tr -d '\r' <"$log" | grep -qxF "$metrics_line" ||
  fail "the log does not say '$metrics_line': $(tr -d '\r' <"$log" | grep metrics)"
# The writer has had its first turn (every second) without making anything.
sleep 1.5
if [ -e "$WINEPREFIX/drive_c/orva test" ]; then fail "the bridge made the missing metrics directory"; fi
mkdir -p "$metrics_dir"

# --- The browser tests against it ---------------------------------------------
start=$(date +%s)
ORVA_BUILD_DIR="$linux_build" ORVA_BRIDGE_URL="$own" ORVA_BRIDGE_LOG="$log" \
  ORVA_ANSWERS_FILE="$work/answers-windows.json" \
  node --test --test-concurrency=1 "$root/tests/browser/bridge.test.mjs" >"$work/browser.out" 2>&1 ||
  fail "the browser tests against orva-bridge.exe: $(cat "$work/browser.out")"
touch "$work/windows-tests-done"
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

# --- The metrics file the browser tests left ----------------------------------
prom="$metrics_dir/orva_bridge.prom"
# A write after the tests ended (one a second), and the directory seen between
# two writes: the file alone, no temporary file beside it.
listing=""
for _ in $(seq 1 50); do
  listing="$( (ls -A "$metrics_dir" 2>/dev/null || true) | tr '\n' ' ')"
  if [ "$listing" = "orva_bridge.prom " ] && [ "$prom" -nt "$work/windows-tests-done" ]; then break; fi
  sleep 0.1
done
if [ ! -f "$prom" ]; then
  fail "no orva_bridge.prom in $metrics_windows (the directory holds: '$listing')"
else
  [ "$listing" = "orva_bridge.prom " ] || fail "the metrics directory holds more than the file: $listing"
  [ "$prom" -nt "$work/windows-tests-done" ] || fail "orva_bridge.prom was not written again after the tests"
  cp "$prom" "$work/metrics.prom"
  if grep -q $'\r' "$work/metrics.prom"; then fail "orva_bridge.prom has CR line ends"; fi
  promtool check metrics <"$work/metrics.prom" >"$work/promtool.out" 2>&1 ||
    fail "promtool check metrics: $(cat "$work/promtool.out")"
  [ ! -s "$work/promtool.out" ] || fail "promtool has remarks: $(cat "$work/promtool.out")"
  # What the browser tests (tests/browser/bridge.test.mjs) make exactly:
  # card information on COM1 by the demo page and by every member; three
  # card-number waits ended by abort (the abort button, the limits test, the
  # page that went away, aborted by the bridge) and the page's own three
  # aborts; the balance before and after the online transaction, by every
  # member and by the second page once the reader was free; AboutBox not
  # allowed; four requests cut short (malformed) and a lone surrogate as a
  # property's value (bad_argument) while the module refuses the oversized
  # ones itself; the foreign page's connection and the module's two /health
  # probes after it (origin); every page gone at the end.
  for expected in \
    'orva_bridge_calls_total{member="NTgetICCardInfo",result="0"} 2' \
    'orva_bridge_call_duration_seconds_count{member="NTgetICCardInfo"} 2' \
    'orva_bridge_calls_total{member="NtGetCardNumber",result="1"} 3' \
    'orva_bridge_calls_total{member="NtAbortReadCard",result="ok"} 3' \
    'orva_bridge_calls_total{member="NtGetBalance",result="0"} 4' \
    'orva_bridge_refusals_total{reason="not_allowed"} 1' \
    'orva_bridge_refusals_total{reason="malformed"} 4' \
    'orva_bridge_refusals_total{reason="bad_argument"} 1' \
    'orva_bridge_refusals_total{reason="too_large"} 0' \
    'orva_bridge_refusals_total{reason="origin"} 3' \
    'orva_bridge_refusals_total{reason="host"} 0' \
    'orva_bridge_pages_connected 0'; do
    grep -qxF "$expected" "$work/metrics.prom" || fail "orva_bridge.prom has no line '$expected'"
  done
  # At least once, more when a page closed before is slow to go: the second
  # page refused as busy, a connection over the limit.
  for reason in busy too_many_connections; do
    grep -qE "^orva_bridge_refusals_total\{reason=\"$reason\"\} [1-9][0-9]*\$" "$work/metrics.prom" ||
      fail "orva_bridge.prom does not count a refusal as $reason"
  done
  # No card data: no card number of the readers' cards (nor any run of
  # digits as long), no argument of a call.
  if grep -qE '[0-9]{12,}|1234=5678' "$work/metrics.prom"; then fail "orva_bridge.prom holds card data"; fi
  echo "metrics: $(grep -c '^orva_bridge' "$work/metrics.prom") samples in $metrics_windows\\orva_bridge.prom, accepted by promtool"
fi

# --- The log ---------------------------------------------------------------------
tr -d '\r' <"$log" >"$work/bridge.log"
grep -qF "settings from C:\\ProgramData\\orva\\bridge.conf" "$work/bridge.log" ||
  fail "the log does not name the machine's settings file: $(cat "$work/bridge.log")"
progid="$(identity ORVA_PROGID_QXB_KRDS_ORVA)"
grep -qxF "orva-bridge: control $progid created" "$work/bridge.log" ||
  fail "the log does not say the control $progid was created"
if grep -q "6228480123456789012" "$work/bridge.log"; then fail "the log holds a card number"; fi
if grep -q "^orva-bridge: metrics: " "$work/bridge.log"; then
  fail "the metrics file was not written: $(grep "^orva-bridge: metrics: " "$work/bridge.log" | sort | uniq -c)"
fi

if [ "$bench" -eq 1 ]; then
  "$linux_build/bin/bench_bridge" --at "$port" "$own" 2000 || fail "bench_bridge through the Wine bridge"
  "$linux_build/bin/bench_bridge" 2000 20 || fail "bench_bridge through the Linux bridge"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- bridge log"; cat "$work/bridge.log"
  if [ -f "$work/metrics.prom" ]; then echo "--- orva_bridge.prom"; grep -v '^#' "$work/metrics.prom"; fi
  echo "wine-bridge.sh: $failures failure(s)" >&2
  exit 1
fi
echo "wine-bridge.sh: orva-bridge.exe passed the browser tests under Wine"
