# Sourced by the Wine test scripts: a count of failures, a scratch directory
# removed on exit, simulated readers on pseudo-terminals, a fresh Wine prefix
# whose COM ports are those readers, a runner of Windows programs, the
# control's identities, a free loopback port and the wait for a bridge. The
# caller sets root (the source tree) and linux_build (the Linux build with
# orva-sim) before sourcing.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work="$(mktemp -d)"
sim_pids=()
cleanup() {
  # A simulator writes its record when it stops: wait for that before the
  # directory goes.
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a simulator (arguments: record file, simulator options); sets
# sim_pid and sim_pty.
start_sim() {
  local record="$1"
  shift
  "$linux_build/bin/orva-sim" --record "$record" "$@" >"$record.out" 2>"$record.err" &
  sim_pid=$!
  sim_pids+=("$sim_pid")
  for _ in $(seq 1 100); do
    if [ -s "$record.out" ]; then break; fi
    sleep 0.1
  done
  sim_pty="$(head -1 "$record.out")"
  [ -n "$sim_pty" ] || { echo "orva-sim did not start" >&2; exit 1; }
}

# Stops the simulator of pid $1 and waits until its record is written.
stop_sim() {
  kill -TERM "$1"
  wait "$1" || true
}

# Makes the prefix $work/prefix (exported as WINEPREFIX) with COM1, COM2, …
# mapped to the pseudo-terminals given, in order, and no display driver
# (hidden windows, message queues and timers still work); checks that every
# port points where it should. Also makes $work/windows and $work/linux.
wine_prefix_with_ports() {
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$work/windows" "$work/linux"
  timeout -k 5 60 wineboot -i >"$work/wineboot.log" 2>&1
  local n=1 pty
  for pty in "$@"; do
    timeout -k 5 30 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$pty" /f \
      >>"$work/prefix-setup.log" 2>&1
    n=$((n + 1))
  done
  timeout -k 5 30 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
    >>"$work/prefix-setup.log" 2>&1
  # The ports are mapped when the prefix starts again.
  timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
  timeout -k 5 30 wineserver -w >/dev/null 2>&1 || true
  timeout -k 5 60 wineboot >"$work/wineboot2.log" 2>&1 || true
  n=1
  for pty in "$@"; do
    local got
    got="$(readlink "$WINEPREFIX/dosdevices/com$n" || true)"
    [ "$got" = "$pty" ] || { echo "COM$n is mapped to '$got', not to the simulator's $pty" >&2; exit 1; }
    n=$((n + 1))
  done
}

# Runs a Windows program in $work/windows under Wine with a time limit; its
# output goes to a file, never through a pipe (Wine's server would keep the
# pipe open).
wine_run() {
  local out="$1" limit="$2"
  shift 2
  (cd "$work/windows" && timeout -k 5 "$limit" wine "$@" >"$out" 2>&1)
}

# A text of the identities header every build takes the control's names,
# class ids and versions from.
identity() {
  sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$root/control/include/orva_identities.h"
}

# A loopback TCP port that is free now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to $2 tenths of a second until the file $1 says a bridge listens.
wait_for_listening() {
  local _
  for _ in $(seq 1 "$2"); do
    if grep -q "listening on" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
