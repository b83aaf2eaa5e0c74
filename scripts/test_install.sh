#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and builds an integrator's
# program against it twice, with pkg-config and with find_package, and runs
# them; then builds the Debian package, unpacks it into a scratch root and
# runs the installed programs from there.
#   scripts/test_install.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
consumer="$PWD/tests/install/consumer"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(ls -d "$prefix"/lib* | head -1)"
for lib in ORVA_ReaderKit WQKT_API QXB_KRDS_ORVA; do
  # The linker name points at the soname, the soname at the file.
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.1" ] || { echo "lib$lib.so: no soname link"; exit 1; }
  soname="$(objdump -p "$libdir/lib$lib.so" | awk '$1 == "SONAME" { print $2 }')"
  [ "$soname" = "lib$lib.so.1" ] || { echo "lib$lib.so: soname '$soname'"; exit 1; }
done

# The installed headers document every function, parameter and result.
scripts/check_header_docs.sh "$prefix"/include/orva/*.h

# The consumers open port 9; it maps to a device that does not exist, and
# the control's log goes to the scratch directory.
export ORVA_COM9="$scratch/no-such-device" ORVA_DRIVE_C="$scratch"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
mkdir "$scratch/pc"
for pair in readerkit:orva-readerkit wqkt:orva-wqkt automation:orva-automation; do
  src="${pair%%:*}" pc="${pair#*:}"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$scratch/pc/$src" "$consumer/$src.c" \
    $(pkg-config --cflags --libs "$pc")
  LD_LIBRARY_PATH="$libdir" "$scratch/pc/$src"
done

cmake -S "$consumer" -B "$scratch/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cm" >/dev/null
for program in use_readerkit use_wqkt use_automation; do
  "$scratch/cm/$program"
done

# The Debian package, unpacked into a scratch root.
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/orva-reader_*.deb | head -1)"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
dpkg -x "$deb" "$scratch/root"
root="$scratch/root"
# Installing registers the control system-wide, removing unregisters it.
dpkg-deb -e "$deb" "$scratch/control"
grep -q 'orva-ctl register' "$scratch/control/postinst" || { echo "postinst does not register"; exit 1; }
grep -q 'orva-ctl unregister' "$scratch/control/prerm" || { echo "prerm does not unregister"; exit 1; }
[ -x "$scratch/control/postinst" ] && [ -x "$scratch/control/prerm" ] || { echo "maintainer scripts not executable"; exit 1; }
for f in usr/bin/orva-ctl usr/bin/orva-sim usr/bin/orva-demo usr/bin/orva-host usr/bin/orva-doctor \
         usr/bin/orva-bridge usr/lib/systemd/user/orva-bridge.service usr/share/orva/orva-control.js \
         usr/share/orva/bridge.conf.example usr/share/man/man1/orva-bridge.1 \
         usr/include/orva/ORVA_ReaderKit.h usr/lib/udev/rules.d/60-orva-reader.rules \
         usr/share/man/man1/orva-ctl.1 usr/share/man/man1/orva-doctor.1; do
  [ -e "$root/$f" ] || { echo "package lacks /$f"; exit 1; }
done
# orva-ctl registers the control module in the lib/ beside its bin/ (into a
# scratch registry) and creates the control by its ProgID from there.
export ORVA_REGISTRY_DIR="$scratch/registry"
LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/orva-ctl" register
grep -qx "module=$root/usr/lib/libQXB_KRDS_ORVA.so" "$ORVA_REGISTRY_DIR"/classes/'{0932F99A-652E-41A2-938F-70323AFB21DB}' ||
  { echo "the registration names another module"; exit 1; }
members="$(LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/orva-ctl" --list)"
echo "$members" | grep -q . || { echo "orva-ctl --list printed nothing"; exit 1; }
echo "installed orva-ctl --list: $(echo "$members" | wc -l) members"
# The bridge's user unit starts the installed program.
grep -qx "ExecStart=/usr/bin/orva-bridge" "$root/usr/lib/systemd/user/orva-bridge.service" ||
  { echo "the bridge's unit starts another program"; exit 1; }
grep -qx "LimitNOFILE=1024" "$root/usr/lib/systemd/user/orva-bridge.service" ||
  { echo "the bridge's unit leaves its descriptor limit to the session"; exit 1; }
# orva-bridge from the package creates the control through the registry and
# answers /health for a listed origin.
LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/orva-bridge" --port 0 \
  --allow-origin https://teller.example.bank --metrics-dir off >"$scratch/bridge.out" 2>"$scratch/bridge.err" &
bridge_pid=$!
for _ in $(seq 100); do [ -s "$scratch/bridge.out" ] && break; sleep 0.05; done
bridge_port="$(grep -o '127\.0\.0\.1:[0-9]*' "$scratch/bridge.out" | head -1 | cut -d: -f2)"
health="$(curl -s -H 'Origin: https://teller.example.bank' "http://127.0.0.1:$bridge_port/health" || true)"
kill "$bridge_pid"; wait "$bridge_pid" || true
echo "$health" | grep -q '"created":true' || { cat "$scratch/bridge.err"; echo "installed orva-bridge: $health"; exit 1; }
echo "installed orva-bridge: control created, /health answered"
# orva-sim from the package loads a shipped profile by name from the
# package's share/orva/profiles (a profile that exists only there shows that
# it does not fall back to the source tree) and prints its PTY first.
[ -f "$root/usr/share/orva/profiles/memory_cards.json" ] || { echo "package lacks the card profiles"; exit 1; }
cp "$root/usr/share/orva/profiles/memory_cards.json" "$root/usr/share/orva/profiles/only_in_package.json"
for profile in memory_cards only_in_package; do
  LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/orva-sim" --profile "$profile" \
    >"$scratch/sim.out" 2>"$scratch/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$scratch/sim.out" ] || ! kill -0 "$sim_pid" 2>/dev/null && break; sleep 0.05; done
  pty="$(head -1 "$scratch/sim.out")"
  started=no
  [[ "$pty" == /dev/* ]] && [ -c "$pty" ] && started=yes
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" || true
  [ "$started" = yes ] || { cat "$scratch/sim.err"; echo "installed orva-sim --profile $profile: no PTY ('$pty')"; exit 1; }
done
echo "installed orva-sim: shipped profiles found beside it"
# orva-doctor from the package: no port in use here (a warning only), the
# log in the scratch folder, and the three libraries found beside it.
unset ORVA_COM9
report="$(LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/orva-doctor" --json)" || {
  echo "$report"; echo "installed orva-doctor found a problem"; exit 1; }
[ "$(echo "$report" | grep -c '"version": "1.0.0"')" = 3 ] || { echo "$report"; echo "versions not found"; exit 1; }
echo "installed orva-doctor: in order"
echo "install test passed"
