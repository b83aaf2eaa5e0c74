#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# --windows adds the mingw-w64 cross compiler and Wine for the Windows build
# and its conformance run under Wine, and msitools with wixl for its
# installer packages; --browser adds Debian's Chromium (and
# Node.js with npm where no node is installed) for the bridge's browser tests.
# libboost-dev: Boost.Beast, the bridge's HTTP and WebSocket.
# doxygen: the install test checks that the installed headers document every
# function and parameter.
# libpcsclite-dev: the PC/SC driver's headers; pcscd, pcsc-tools, opensc and
# python3-pyscard: the programs its tests drive it with.
# prometheus (for promtool) and prometheus-node-exporter: the bridge's metrics
# file is checked by promtool and served by a node exporter the test starts
# on loopback (neither service is used otherwise).
set -euo pipefail

# Installs those of the packages named after "--" that are not installed yet;
# the words before "--" are options for apt-get install.
install_missing() {
  local options=() missing=() p
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

# ccache: the presets and CI compile through it when it is there.
# debhelper, lintian: the Debian packages (scripts/build-debs.sh) and their check.
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libhidapi-dev libssl-dev clang libclang-rt-14-dev binutils ccache
          libboost-dev curl doxygen debhelper lintian
          libpcsclite-dev pcscd pcsc-tools opensc python3-pyscard)
install_missing -- "${packages[@]}"
install_missing --no-install-recommends -- prometheus prometheus-node-exporter
if [ "${1:-}" = "--windows" ]; then
  # Recommends left out: they would pull in Wine's 32-bit and desktop parts.
  # mingw-w64-tools brings widl (the control's type library); Wine brings
  # stdole2.tlb, which that type library imports, and regsvr32, reg and
  # cscript for the control's tests. wixl builds the installer packages,
  # msitools (msiinfo, msibuild, msiextract) completes and checks them.
  windows=(mingw-w64 mingw-w64-tools wine wine64 wixl msitools)
  install_missing --no-install-recommends -- "${windows[@]}"
fi
if [ "${1:-}" = "--browser" ]; then
  browser=(chromium)
  # Node.js from Debian only where none is installed (another packaging of
  # it, with its own npm, may be there already).
  command -v node >/dev/null || browser+=(nodejs npm)
  install_missing --no-install-recommends -- "${browser[@]}"
fi
