#!/usr/bin/env bash
# The PC/SC driver under Debian's pcscd, driven by smart-card programs that
# no one here wrote: pcsc_scan and scriptor (pcsc-tools), opensc-tool
# (OpenSC) and a pyscard card walk. pcscd runs in the foreground with a
# private reader configuration: three serial readers on orva-sim PTYs (one
# whose card comes and goes by a presentation script) and the HID model on
# orva-sim's HID socket.
#   scripts/pcsc-tests.sh [BUILD_DIR]     (default: build)
# pcscd always listens on /run/pcscd/pcscd.comm: the script refuses to run
# while another pcscd does.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
driver="$build/lib/libifd-orva.so"
sim="$build/bin/orva-sim"
profile="$PWD/sim/profiles/pboc_debit.json"
for f in "$driver" "$sim"; do
  [ -e "$f" ] || { echo "pcsc-tests: $f is not built" >&2; exit 1; }
done
if pids="$(pgrep -x pcscd)"; then
  echo "pcsc-tests: another pcscd is running (pid $(echo $pids)); stop it first:" \
       "every pcscd listens on /run/pcscd/pcscd.comm" >&2
  exit 1
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "pcsc-tests: FAILED: $*" >&2
  echo "--- pcscd's log (last lines)" >&2
  tail -n 40 "$scratch/pcscd.log" >&2 || true
  exit 1
}

# start_sim VAR ARGS...: starts orva-sim, sets VAR to its PTY path (no
# command substitution: the simulator's pid must reach cleanup).
start_sim() {
  local var="$1" out="$scratch/sim${#pids[@]}.out" i
  shift
  "$sim" "$@" >"$out" 2>&1 &
  pids+=($!)
  for i in $(seq 100); do
    if [ -s "$out" ]; then
      printf -v "$var" '%s' "$(head -n 1 "$out")"
      return
    fi
    sleep 0.05
  done
  fail "orva-sim $* did not start: $(cat "$out")"
}

start_sim serial_pty --profile "$profile"
start_sim hid_pty --profile "$profile" --hid "$scratch/hid.sock"
# The card goes into the contact slot 4 s after the reader's first command
# and comes out 3 s later.
start_sim present_pty --profile "$profile" --present insert@4000+3000
: "$hid_pty"

mkdir "$scratch/conf"
# pcscd numbers the readers in the order it reads these files: the names
# are looked up once it runs.
cat >"$scratch/conf/1-serial" <<CONF
FRIENDLYNAME "ORVA Serial"
DEVICENAME $serial_pty:9600
LIBPATH $driver
CONF
cat >"$scratch/conf/2-hid" <<CONF
FRIENDLYNAME "ORVA HID"
DEVICENAME usb:0471/0124
LIBPATH $driver
CONF
# A reader whose device does not exist: pcscd's log must say which and why.
cat >"$scratch/conf/4-missing" <<CONF
FRIENDLYNAME "ORVA Missing"
DEVICENAME $scratch/no-such-device:9600
LIBPATH $driver
CONF
cat >"$scratch/conf/3-present" <<CONF
FRIENDLYNAME "ORVA Present"
DEVICENAME $present_pty
LIBPATH $driver
CONF

ORVA_HID_0471_0124="$scratch/hid.sock" pcscd --foreground --info --config "$scratch/conf" \
  >"$scratch/pcscd.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do
  pcsc_scan -r >"$scratch/readers" 2>&1 || true
  [ "$(grep -c ': ORVA ' "$scratch/readers")" -eq 6 ] && break
  sleep 0.1
done
# pcsc_scan: every reader (both slots of each), the card's ATR in each, and
# the card of the presentation script going in and out.
reader() {  # FRIENDLYNAME SLOT: the reader's full name
  sed -n "s/^[0-9]*: \($1 [0-9A-F][0-9A-F] 0$2\)\$/\1/p" "$scratch/readers"
}
serial0="$(reader "ORVA Serial" 0)" serial1="$(reader "ORVA Serial" 1)"
hid0="$(reader "ORVA HID" 0)" hid1="$(reader "ORVA HID" 1)"
present0="$(reader "ORVA Present" 0)"
for r in "$serial0" "$serial1" "$hid0" "$hid1" "$present0"; do
  [ -n "$r" ] || fail "pcsc_scan -r does not list every reader: $(cat "$scratch/readers")"
done
timeout 12 pcsc_scan -n >"$scratch/scan" 2>&1 || true
contact_atr="3B 6C 00 00 4F 52 56 41 20 50 42 4F 43 20 32 30"
contactless_atr="3B 81 80 01 80 80"
grep -q "ATR: $contact_atr" "$scratch/scan" || fail "pcsc_scan shows no contact ATR"
grep -q "ATR: $contactless_atr" "$scratch/scan" || fail "pcsc_scan shows no contactless ATR"
# The reader of the presentation script: empty, then the card, then empty again.
awk -v r="$present0" '
  index($0, "Reader ") && index($0, r) { mine = 1; next }
  /^ *Reader [0-9]+:/ { mine = 0 }
  mine && /Card removed/ { s = s "R" }
  mine && /Card inserted/ { s = s "I" }
  END { print s }' "$scratch/scan" >"$scratch/events"
grep -q "RIR" "$scratch/events" || fail "pcsc_scan did not see the card go in and out of \"$present0\": $(cat "$scratch/events")"
echo "pcsc_scan: all 6 readers, both ATRs, the card in and out of \"$present0\""

# opensc-tool: the ATR and SELECT of the payment system directory, whose FCI
# comes back byte for byte.
select_pse="00:A4:04:00:0E:31:50:41:59:2E:53:59:53:2E:44:44:46:30:31:00"
fci="6F 15 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 03 88 01 01"
opensc-tool --list-readers >"$scratch/opensc-readers" 2>&1
for r in "$serial0" "$serial1" "$hid0" "$hid1"; do
  n="$(awk -v r="$r" 'index($0, r) { print $1 }' "$scratch/opensc-readers")"
  [ -n "$n" ] || fail "opensc-tool does not list \"$r\": $(cat "$scratch/opensc-readers")"
  want_atr="$contact_atr"
  case "$r" in *" 01") want_atr="$contactless_atr" ;; esac
  got="$(opensc-tool --reader $n --atr 2>&1)"
  [ "$got" = "$(echo "$want_atr" | tr ' ' ':' | tr 'A-F' 'a-f')" ] || fail "opensc-tool --reader $n --atr: $got"
  opensc-tool --reader $n --send-apdu "$select_pse" >"$scratch/apdu" 2>&1 || fail "opensc-tool --send-apdu on reader $n: $(cat "$scratch/apdu")"
  grep -q "SW1=0x90, SW2=0x00" "$scratch/apdu" || fail "reader $n: $(cat "$scratch/apdu")"
  got="$(grep -E '^[0-9A-F]{2} ' "$scratch/apdu" | cut -c1-48 | tr -s ' \n' ' ' | sed 's/ *$//')"
  [ "$got" = "$fci" ] || fail "reader $n answered SELECT with $got, the card's FCI is $fci"
done
echo "opensc-tool: ATR and the FCI of the payment system directory on 4 readers"

# pyscard: the card walk on both slots of both readers, against the profile.
/usr/bin/python3 tests/pcsc/pboc_walk.py "$profile" "$serial0" "$serial1" "$hid0" "$hid1" ||
  fail "the pyscard card walk"

# scriptor: a short APDU script on the serial reader's contact slot.
cat >"$scratch/script" <<'SCRIPT'
reset
00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00
00 B2 01 0C 00
00 A4 04 00 08 A0 00 00 03 33 01 01 01
SCRIPT
scriptor -r "$serial0" "$scratch/script" >"$scratch/scriptor" 2>&1 || fail "scriptor: $(cat "$scratch/scriptor")"
# scriptor breaks answers into lines of 16 bytes.
answers="$(tr '\n' ' ' <"$scratch/scriptor" | tr -s ' ')"
case "$answers" in
  *"< 6F 15 84 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 A5 03 88 01 01 90 00 : Normal processing."*) ;;
  *) fail "scriptor's SELECT: $(cat "$scratch/scriptor")" ;;
esac
[ "$(grep -o '90 00 : Normal processing' <<<"$answers" | wc -l)" -eq 3 ] || fail "scriptor: $(cat "$scratch/scriptor")"
echo "scriptor: 3 APDUs answered 90 00"

# The driver's lines in pcscd's log: the readers opened, and the one that
# could not be, with the device and the system's reason.
grep -q "ifd-orva: reader opened at usb:0471/0124" "$scratch/pcscd.log" || fail "no driver line in pcscd's log"
grep -q "ifd-orva: cannot open the reader: $scratch/no-such-device: No such file or directory" "$scratch/pcscd.log" ||
  fail "pcscd's log does not say why the missing device could not be opened"
[ "$(grep -c "ifd-orva: cannot" "$scratch/pcscd.log")" -eq 1 ] || fail "the driver could not open a reader"
grep -q "ORVA Missing" "$scratch/readers" && fail "the reader without a device is listed"
echo "pcscd's log: the missing device named with the system's reason"
echo "pcsc-tests passed"
