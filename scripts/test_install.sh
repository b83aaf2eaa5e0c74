#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and builds an integrator's
# program against it twice, with pkg-config and with find_package, and runs
# them; then unpacks the Debian packages (built by scripts/build-debs.sh)
# into a scratch root, checks which package holds what, builds the same
# programs against liborva-dev there and runs the installed programs.
#   scripts/test_install.sh [BUILD_DIR] [DEB_DIR]   (default: build build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
debs="$(realpath -m "${2:-build-deb}")"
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

# Builds the consumers against the installation under PREFIX (libraries in
# LIBDIR) with pkg-config and with find_package, into OUT, and runs them.
build_consumers() {
  local prefix="$1" libdir="$2" out="$3" pair src pc program
  mkdir -p "$out/pc"
  for pair in readerkit:orva-readerkit wqkt:orva-wqkt automation:orva-automation; do
    src="${pair%%:*}" pc="${pair#*:}"
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$out/pc/$src" "$consumer/$src.c" \
      $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs "$pc")
    LD_LIBRARY_PATH="$libdir" "$out/pc/$src"
  done
  cmake -S "$consumer" -B "$out/cm" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/cm" >/dev/null
  for program in use_readerkit use_wqkt use_automation; do
    LD_LIBRARY_PATH="$libdir" "$out/cm/$program"
  done
}
build_consumers "$prefix" "$libdir" "$scratch/consumers-prefix"

# The Debian packages, unpacked into one scratch root.
ls "$debs"/*.deb >/dev/null 2>&1 || { echo "no packages in $debs: run scripts/build-debs.sh first"; exit 1; }
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
root="$scratch/root"
for name in liborva-readerkit1 libwqkt-api1 libqxb-krds-orva1 liborva-dev orva-reader-tools orva-bridge libifd-orva; do
  deb="$(ls "$debs/${name}"_*.deb)"
  dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
  dpkg -x "$deb" "$root"
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/$name.files"
done
# Which package holds what: each path below is in that package and in no
# other (the runtime libraries carry no development files).
holds() {
  local name="$1" path="$2" other
  grep -qx "$path" "$scratch/$name.files" || { echo "$name lacks $path"; exit 1; }
  for other in "$scratch"/*.files; do
    [ "$other" = "$scratch/$name.files" ] && continue
    ! grep -qx "$path" "$other" || { echo "$path is in $(basename "$other" .files) too"; exit 1; }
  done
}
lib="/usr/lib/$multiarch"
while read -r name path; do
  holds "$name" "${path//@LIB@/$lib}"
done <<'TABLE'
liborva-readerkit1 @LIB@/libORVA_ReaderKit.so.1
liborva-readerkit1 @LIB@/libORVA_ReaderKit.so.1.0.0
libwqkt-api1 @LIB@/libWQKT_API.so.1
libwqkt-api1 @LIB@/libWQKT_API.so.1.0.0
libqxb-krds-orva1 @LIB@/libQXB_KRDS_ORVA.so.1
libqxb-krds-orva1 @LIB@/libQXB_KRDS_ORVA.so.1.0.0
libqxb-krds-orva1 @LIB@/libqxb-krds-orva1/orva-regsvr
liborva-dev @LIB@/libORVA_ReaderKit.so
liborva-dev @LIB@/libWQKT_API.so
liborva-dev @LIB@/libQXB_KRDS_ORVA.so
liborva-dev /usr/include/orva/ORVA_ReaderKit.h
liborva-dev /usr/include/orva/WQKT_API.h
liborva-dev /usr/include/orva/orva_automation.h
liborva-dev /usr/include/orva/orva_identities.h
liborva-dev @LIB@/pkgconfig/orva-readerkit.pc
liborva-dev @LIB@/pkgconfig/orva-wqkt.pc
liborva-dev @LIB@/pkgconfig/orva-automation.pc
liborva-dev @LIB@/cmake/OrvaReader/OrvaReaderConfig.cmake
orva-reader-tools /usr/bin/orva-ctl
orva-reader-tools /usr/bin/orva-doctor
orva-reader-tools /usr/bin/orva-sim
orva-reader-tools /usr/bin/orva-host
orva-reader-tools /usr/bin/orva-demo
orva-reader-tools /usr/share/man/man1/orva-ctl.1.gz
orva-reader-tools /usr/share/man/man1/orva-doctor.1.gz
orva-reader-tools /usr/share/orva/profiles/memory_cards.json
orva-reader-tools /usr/lib/udev/rules.d/60-orva-reader.rules
orva-bridge /usr/bin/orva-bridge
orva-bridge /usr/lib/systemd/user/orva-bridge.service
orva-bridge /usr/share/orva/orva-control.js
orva-bridge /usr/share/orva/bridge.conf.example
orva-bridge /usr/share/man/man1/orva-bridge.1.gz
libifd-orva /usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Info.plist
libifd-orva /usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Linux/libifd-orva.so
libifd-orva /usr/share/orva/orva-reader.conf.example
TABLE
# The PC/SC driver in pcsc-lite's driver folder: the bundle names the HID
# model, the reader file example names the installed driver and stays
# commented out (the port may be the control's).
grep -q "<string>0x0124</string>" "$root/usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Info.plist" ||
  { echo "the driver's bundle does not name 0471:0124"; exit 1; }
example="$root/usr/share/orva/orva-reader.conf.example"
grep -qx "#LIBPATH      /usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Linux/libifd-orva.so" "$example" ||
  { echo "the reader file example names another driver"; exit 1; }
if grep -q "^[A-Z]" "$example"; then echo "the reader file example is active"; exit 1; fi
nm -D --defined-only "$root/usr/lib/pcsc/drivers/ifd-orva.bundle/Contents/Linux/libifd-orva.so" |
  grep -q " T IFDHCreateChannelByName$" || { echo "the driver lacks its entry points"; exit 1; }
echo "packaged PC/SC driver: bundle, reader file example, entry points"
# Programs and libraries carry no run path: the libraries are in the
# system's own folder.
for f in "$root"/usr/bin/* "$root$lib"/*.so.1 "$root$lib"/libqxb-krds-orva1/orva-regsvr; do
  ! readelf -d "$f" | grep -qE '\((RPATH|RUNPATH)\)' || { echo "$f has a run path"; exit 1; }
done
# Installing the control's package registers the control, removing it
# unregisters it, purging it removes the registry records.
dpkg-deb -e "$(ls "$debs"/libqxb-krds-orva1_*.deb)" "$scratch/control"
for s in postinst prerm postrm; do
  [ -x "$scratch/control/$s" ] || { echo "$s not executable"; exit 1; }
  grep -qx "module=$lib/libQXB_KRDS_ORVA.so.1" "$scratch/control/$s" ||
    { echo "$s names another module"; exit 1; }
done
for s in postinst prerm; do
  grep -qx "regsvr=$lib/libqxb-krds-orva1/orva-regsvr" "$scratch/control/$s" ||
    { echo "$s runs another registration tool"; exit 1; }
done
grep -q '"$regsvr" register "$module"' "$scratch/control/postinst" || { echo "postinst does not register"; exit 1; }
grep -q '"$regsvr" unregister "$module"' "$scratch/control/prerm" || { echo "prerm does not unregister"; exit 1; }
grep -q '"$1" = purge' "$scratch/control/postrm" || { echo "postrm does not purge"; exit 1; }

# An integrator's programs against liborva-dev, both ways.
build_consumers "$root/usr" "$root$lib" "$scratch/consumers-deb"
echo "consumers built against liborva-dev (pkg-config, find_package) and run"

# The control's own registration tool registers the module beside it (into
# a scratch registry); orva-ctl from the package finds the module in the
# multiarch folder by itself and creates the control by its ProgID.
export ORVA_REGISTRY_DIR="$scratch/registry"
control_record="$ORVA_REGISTRY_DIR/classes/{0932F99A-652E-41A2-938F-70323AFB21DB}"
"$root$lib/libqxb-krds-orva1/orva-regsvr" register "$root$lib/libQXB_KRDS_ORVA.so.1" >/dev/null
grep -qx "module=$root$lib/libQXB_KRDS_ORVA.so.1" "$control_record" ||
  { echo "orva-regsvr registered another module"; exit 1; }
"$root$lib/libqxb-krds-orva1/orva-regsvr" unregister "$root$lib/libQXB_KRDS_ORVA.so.1" >/dev/null
[ ! -e "$control_record" ] || { echo "orva-regsvr unregister left the class"; exit 1; }
LD_LIBRARY_PATH="$root$lib" "$root/usr/bin/orva-ctl" register
grep -qx "module=$root$lib/libQXB_KRDS_ORVA.so.1" "$control_record" ||
  { echo "the registration names another module"; exit 1; }
members="$(LD_LIBRARY_PATH="$root$lib" "$root/usr/bin/orva-ctl" --list)"
echo "$members" | grep -q . || { echo "orva-ctl --list printed nothing"; exit 1; }
echo "installed orva-ctl --list: $(echo "$members" | wc -l) members"
# The bridge's user unit starts the installed program.
grep -qx "ExecStart=/usr/bin/orva-bridge" "$root/usr/lib/systemd/user/orva-bridge.service" ||
  { echo "the bridge's unit starts another program"; exit 1; }
grep -qx "LimitNOFILE=1024" "$root/usr/lib/systemd/user/orva-bridge.service" ||
  { echo "the bridge's unit leaves its descriptor limit to the session"; exit 1; }
# orva-bridge from the package creates the control through the registry and
# answers /health for a listed origin.
LD_LIBRARY_PATH="$root$lib" "$root/usr/bin/orva-bridge" --port 0 \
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
  LD_LIBRARY_PATH="$root$lib" "$root/usr/bin/orva-sim" --profile "$profile" \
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
report="$(LD_LIBRARY_PATH="$root$lib" "$root/usr/bin/orva-doctor" --json)" || {
  echo "$report"; echo "installed orva-doctor found a problem"; exit 1; }
echo "$report" | python3 -c '
import json, sys
r = json.load(sys.stdin)
ok = all(r["versions"][k]["version"] == "1.0.0" for k in ("ORVA_ReaderKit", "WQKT_API", "QXB_KRDS_ORVA"))
sys.exit(0 if ok else 1)' || { echo "$report"; echo "versions not found"; exit 1; }
echo "installed orva-doctor: in order"
echo "install test passed"
