#!/usr/bin/env bash
# Builds the Debian packages (debian/, debhelper) and checks them with lintian.
#   scripts/build-debs.sh [OUT_DIR]        (default: build-deb)
# dpkg-buildpackage writes its results into the folder above the source tree,
# so the tree (the files git knows or would add) is copied to
# OUT_DIR/orva-reader first and built there; the .deb, .ddeb, .changes and
# .buildinfo files land in OUT_DIR. Compiles through ccache (hardened flags
# from dpkg-buildflags, warnings as errors, no tests).
# The runtime libraries and tools packages must weigh under 5 MB together;
# lintian (Debian's) then checks the .changes: any error or warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build-deb}")"
rm -rf "$out"
mkdir -p "$out/orva-reader"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar -c --null -T - | tar -x -C "$out/orva-reader"
export CCACHE_BASEDIR="$out/orva-reader" CCACHE_NOHASHDIR=true
# debhelper gives the build a HOME of its own, in which ccache would find
# neither its cache nor its settings: name them.
if command -v ccache >/dev/null; then
  CCACHE_DIR="$(ccache -k cache_dir)" CCACHE_MAXSIZE="$(ccache -k max_size)"
  export CCACHE_DIR CCACHE_MAXSIZE
fi
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
(cd "$out/orva-reader" && dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
  { tail -50 "$out/build.log"; echo "dpkg-buildpackage failed (log: $out/build.log)"; exit 1; }
# What a counter workstation installs: the runtime libraries and the tools
# together stay under 5 MB (debugging information is in the -dbgsym packages).
total=0
for p in liborva-readerkit1 libwqkt-api1 libqxb-krds-orva1 orva-reader-tools; do
  size="$(stat -c %s "$out/${p}"_*.deb)"
  echo "$p: $size bytes, installed $(dpkg-deb -f "$out/${p}"_*.deb Installed-Size) KiB"
  total=$((total + size))
done
echo "runtime libraries and tools: $total bytes"
[ "$total" -lt 5000000 ] || { echo "the runtime libraries and tools packages weigh 5 MB or more"; exit 1; }
changes="$(ls "$out"/*.changes)"
# --fail-on warning: errors and warnings fail; --pedantic/--info tags are
# shown but do not.
lintian --fail-on error,warning --display-info "$changes" | tee "$out/lintian.log"
echo "lintian: no error, no warning ($changes)"
