#!/usr/bin/env bash
# Builds the Windows installer packages with wixl (Debian's msitools) from
# packaging/windows/orva-reader.wxs: OUT_DIR/orva-reader-<version>-<arch>.msi
# for each ARCH=WINDOWS_BUILD_DIR given (x64 from the x86-64 build, x86 from
# the i686 build). The version is the product's, from
# control/include/orva_identities.h; --version replaces it (the upgrade test
# builds a later version that way).
#   usage: scripts/build-msi.sh [--version X.Y.Z] OUT_DIR x64=build-windows [x86=build-windows-i686]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
identities="$root/control/include/orva_identities.h"

version=""
if [ "${1:-}" = "--version" ]; then
  version="$2"
  shift 2
fi
[ $# -ge 2 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
out="$1"
shift
mkdir -p "$out"

# A macro's value from the identities header: its text between quotes, or
# the number.
identity() {
  local value
  value="$(sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p; s/^#define $1 \([0-9A-Fa-fxu]*\)\$/\1/p" "$identities")"
  [ -n "$value" ] || { echo "$1 not found in $identities" >&2; exit 1; }
  printf '%s' "$value"
}
[ -n "$version" ] || version="$(identity ORVA_PRODUCT_VERSION_TEXT)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "not a version: $version" >&2; exit 1; }
lcid_hex() { printf '%x' "$(( $(identity "$1") ))"; }
misc_status="$(( $(identity ORVA_CONTROL_MISC_STATUS | tr -d u) ))"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

for pair in "$@"; do
  arch="${pair%%=*}"
  build="$(cd "${pair#*=}" && pwd)"
  case "$arch" in x64|x86) ;; *) echo "unknown architecture $arch" >&2; exit 2 ;; esac
  # wixl takes the files from the folder of the description: what ships,
  # the texts with Windows line ends,
  # the modules without their debugging information.
  rm -rf "${stage:?}"/*
  case "$arch" in x64) strip=x86_64-w64-mingw32-strip ;; x86) strip=i686-w64-mingw32-strip ;; esac
  for f in ORVA_ReaderKit.dll WQKT_API.dll QXB_KRDS_ORVA.ocx orva-bridge.exe orva-doctor.exe; do
    [ -f "$build/bin/$f" ] || { echo "$build/bin/$f is not built" >&2; exit 1; }
    "$strip" --strip-debug -o "$stage/$f" "$build/bin/$f"
  done
  for f in readme.txt licence.txt; do
    sed 's/\r$//; s/$/\r/' "$root/packaging/windows/$f" >"$stage/$f"
  done
  cp "$root/tools/orva-bridge/web/orva-control.js" "$stage/"
  # The bridge's settings example: the shared one, its opening paragraph
  # (where to copy it on Linux) replaced by the Windows one.
  { cat "$root/packaging/windows/bridge.conf.head"; sed '1,/^$/d' "$root/packaging/bridge.conf.example"; } |
    sed 's/\r$//; s/$/\r/' >"$stage/bridge.conf.example"
  cp "$root/packaging/windows/orva-reader.wxs" "$stage/"
  defines=(
    -D "Arch=$arch" -D "Version=$version"
    -D "OrvaControlClsid=$(identity ORVA_CLSID_QXB_KRDS_ORVA_TEXT)"
    -D "OrvaControlProgId=$(identity ORVA_PROGID_QXB_KRDS_ORVA)"
    -D "OrvaControlName=$(identity ORVA_CONTROL_TYPE_NAME)"
    -D "OrvaPageClsid=$(identity ORVA_CLSID_QXB_KRDS_ORVAPropPage_TEXT)"
    -D "OrvaPageProgId=$(identity ORVA_PROGID_QXB_KRDS_ORVAPropPage)"
    -D "OrvaPageName=$(identity ORVA_PROPPAGE_NAME)"
    -D "OrvaThreadingModel=$(identity ORVA_THREADING_MODEL)"
    -D "OrvaMiscStatus=$misc_status"
    -D "OrvaLibId=$(identity ORVA_LIBID_QXB_KRDS_ORVALib_TEXT)"
    -D "OrvaTypeLibVersion=$(identity ORVA_TYPELIB_VERSION_TEXT)"
    -D "OrvaTypeLibLcid=$(lcid_hex ORVA_TYPELIB_LOCALE)"
    -D "OrvaTypeLibHelp=$(identity ORVA_TYPELIB_HELPSTRING)"
    -D "OrvaDispatchIid=$(identity ORVA_DIID__DQXB_KRDS_ORVA_TEXT)"
    -D "OrvaEventsIid=$(identity ORVA_DIID__DQXB_KRDS_ORVAEvents_TEXT)"
    -D "OrvaSafeForScripting=$(identity ORVA_CATID_SafeForScripting_TEXT)"
    -D "OrvaSafeForScriptingText=$(identity ORVA_CATID_SafeForScripting_DESCRIPTION)"
    -D "OrvaSafeForInitializing=$(identity ORVA_CATID_SafeForInitializing_TEXT)"
    -D "OrvaSafeForInitializingText=$(identity ORVA_CATID_SafeForInitializing_DESCRIPTION)"
    -D "OrvaCategoryLocale=$(lcid_hex ORVA_CATEGORY_LOCALE)"
  )
  if [ -f "$build/bin/orva-ctl.exe" ]; then
    "$strip" --strip-debug -o "$stage/orva-ctl.exe" "$build/bin/orva-ctl.exe"
    defines+=(-D "OrvaCtl=yes")
  fi
  msi="$(cd "$out" && pwd)/orva-reader-$version-$arch.msi"
  rm -f "$msi"
  (cd "$stage" && wixl -a "$arch" "${defines[@]}" -o "$msi" orva-reader.wxs)

  # What wixl cannot author. Keys without values are Registry rows named "*"
  # (created by the install, removed with what is below them by the
  # uninstall); the categories' component is made permanent (16).
  control_key="CLSID\\{$(identity ORVA_CLSID_QXB_KRDS_ORVA_TEXT)}"
  categories="$control_key\\Implemented Categories"
  queries=()
  n=0
  for key in "$control_key\\Control" "$categories" \
             "$categories\\{$(identity ORVA_CATID_SafeForScripting_TEXT)}" \
             "$categories\\{$(identity ORVA_CATID_SafeForInitializing_TEXT)}"; do
    n=$((n + 1))
    queries+=(-q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('OrvaEmptyKey$n', 0, '$key', '*', 'Control')")
  done
  attributes="$(msiinfo export "$msi" Component | awk -F'\t' '$1 == "Categories" { print $4 }')"
  [ -n "$attributes" ] || { echo "$msi: no component Categories" >&2; exit 1; }
  queries+=(-q "UPDATE \`Component\` SET \`Attributes\` = $((attributes | 16)) WHERE \`Component\` = 'Categories'")
  # The browser policy's origin (TELLERORIGIN) is given on the command line
  # once; an upgrade or a repair takes it from the policy already written
  # (AppSearch into TELLERORIGINFOUND, then copied when none was given), so
  # that the new version writes the same origin back. Both properties must
  # reach the installation's elevated part.
  locator_type=2  # the value as it is
  [ "$arch" = x64 ] && locator_type=$((locator_type | 16))  # in the 64-bit view
  queries+=(
    -q "INSERT INTO \`RegLocator\` (\`Signature_\`, \`Root\`, \`Key\`, \`Name\`, \`Type\`) VALUES ('OrvaPolicyOrigin', 2, 'Software\\Policies\\Google\\Chrome\\LoopbackNetworkAllowedForUrls', '1', $locator_type)"
    -q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('TELLERORIGINFOUND', 'OrvaPolicyOrigin')"
    -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('OrvaKeepPolicyOrigin', 51, 'TELLERORIGIN', '[TELLERORIGINFOUND]')"
  )
  for table in InstallExecuteSequence InstallUISequence; do
    queries+=(
      -q "INSERT INTO \`$table\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)"
      -q "INSERT INTO \`$table\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('OrvaKeepPolicyOrigin', 'TELLERORIGINFOUND AND NOT TELLERORIGIN', 51)"
    )
  done
  secure="$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }' | tr -d '\r')"
  if [ -n "$secure" ]; then
    queries+=(-q "UPDATE \`Property\` SET \`Value\` = '$secure;TELLERORIGIN;TELLERORIGINFOUND' WHERE \`Property\` = 'SecureCustomProperties'")
  else
    queries+=(-q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('SecureCustomProperties', 'TELLERORIGIN;TELLERORIGINFOUND')")
  fi
  msibuild "$msi" "${queries[@]}"
  echo "$msi: $(stat -c %s "$msi") bytes"
done
