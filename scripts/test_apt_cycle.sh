#!/usr/bin/env bash
# One real installation cycle of the Debian packages on this machine (as
# root; CI runs it last): apt-get install of the runtime libraries, the tools
# and the bridge from DEB_DIR, the control's registration seen in
# /etc/orva/registry, orva-ctl --list from /usr/bin, then apt-get purge. A
# listing of the system's folders before and after shows that no file of
# ours is left. Before the purge a class of another vendor is registered
# that implements one of the two categories: the purge keeps that category
# and removes the other.
#   scripts/test_apt_cycle.sh [DEB_DIR]      (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
debs="$(realpath -m "${1:-build-deb}")"
[ "$(id -u)" = 0 ] || { echo "test_apt_cycle.sh installs packages: run it as root"; exit 1; }
packages=(liborva-readerkit1 libwqkt-api1 libqxb-krds-orva1 orva-reader-tools orva-bridge)
for p in "${packages[@]}" liborva-dev; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    echo "$p is installed already: purge it first (apt-get purge $p)"; exit 1
  fi
done
scratch="$(mktemp -d)"
registry=/etc/orva/registry
other_class="$registry/classes/{5A3C0E11-7B2D-4F60-9C84-2E1D6B7A9F03}"
cleanup() {
  rm -rf "$scratch"
  rm -f "$other_class"
}
trap cleanup EXIT
# Folders packages write to; the package manager's own state and caches
# change with any installation and are left out.
listing() {
  find /etc /usr /opt /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf -o -path /var/cache \) -prune \
    -o -print | sort
}
listing >"$scratch/before"

debfiles=()
for p in "${packages[@]}"; do debfiles+=("$(ls "$debs/${p}"_*.deb)"); done
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debfiles[@]}" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "apt-get install failed"; exit 1; }
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
control_record="$registry/classes/{0932F99A-652E-41A2-938F-70323AFB21DB}"
grep -qx "module=/usr/lib/$multiarch/libQXB_KRDS_ORVA.so.1" "$control_record" ||
  { cat "$control_record" 2>&1; echo "installing did not register the control in $registry"; exit 1; }
for catid in {7DD95801-9882-11CF-9FA9-00AA006C42C4} {7DD95802-9882-11CF-9FA9-00AA006C42C4}; do
  [ -f "$registry/categories/$catid" ] || { echo "category $catid not registered"; exit 1; }
done
# The system-wide registration serves orva-ctl from /usr/bin (no per-user
# registry in the way).
members="$(env -u ORVA_REGISTRY_DIR -u ORVA_CONTROL_MODULE XDG_DATA_HOME="$scratch/xdg" /usr/bin/orva-ctl --list)"
echo "$members" | grep -q 'NTgetICCardInfo' || { echo "$members"; echo "/usr/bin/orva-ctl --list failed"; exit 1; }
echo "installed: control registered in $registry, /usr/bin/orva-ctl --list: $(echo "$members" | wc -l) members"

# Another vendor's class implementing "safe for scripting" only.
cat >"$other_class" <<'RECORD'
# orva registry record
clsid={5A3C0E11-7B2D-4F60-9C84-2E1D6B7A9F03}
progid=Other.Control.1
module=/opt/other/libother.so
implemented_category={7DD95801-9882-11CF-9FA9-00AA006C42C4}
RECORD
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$scratch/purge.log" 2>&1 ||
  { cat "$scratch/purge.log"; echo "apt-get purge failed"; exit 1; }
[ -f "$registry/categories/{7DD95801-9882-11CF-9FA9-00AA006C42C4}" ] ||
  { echo "purging removed a category another class implements"; exit 1; }
[ ! -e "$registry/categories/{7DD95802-9882-11CF-9FA9-00AA006C42C4}" ] ||
  { echo "purging left the unused category"; exit 1; }
[ ! -e "$control_record" ] || { echo "purging left the control's class"; exit 1; }
# The other vendor's records go again, then nothing may be left.
rm -f "$other_class" "$registry/categories/{7DD95801-9882-11CF-9FA9-00AA006C42C4}"
rmdir "$registry/categories" "$registry/classes" "$registry" /etc/orva 2>/dev/null || true
listing >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >"$scratch/diff"; then
  cat "$scratch/diff"
  echo "the installation cycle changed the file system"; exit 1
fi
echo "purged: the file system listing is as before ($(wc -l <"$scratch/before") paths)"
