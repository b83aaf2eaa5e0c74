#!/usr/bin/env bash
# The control QXB_KRDS_ORVA.ocx under Wine, as a page or an application uses
# it, in a fresh Wine prefix with four simulated readers (COM1: a card for
# the online transaction, COM2: a reader where nothing is presented, COM3: a
# card with a Chinese holder name, COM4: another card for the online
# transaction):
#   1. regsvr32 registers it; reg query shows the class, ProgIDs, type
#      library and the two "safe" categories;
#   2. a JScript run by cscript creates it by its ProgID, reads and writes the
#      properties and runs card information, both halves of an online
#      transaction, balance, card number and a stripe read: the same answers
#      as orva-ctl gives with the Linux build (only the terminal's random
#      unpredictable number, tag 9F37, is masked); under the Chinese code
#      page a Chinese holder name comes out as the same GBK bytes, and an
#      answer with the status byte 0x90 before a '|' keeps its fields;
#   3. a container program checks the type library against the method table,
#      the abort from a window timer during a wait, the PIN wiped from the
#      strings the control frees, drawing, persistence, property page and
#      about box (tests/windows/control);
#   4. the log has the module's load and unload lines with the version read
#      from the file;
#   5. regsvr32 /u unregisters it: classes and type library gone, categories
#      still defined.
#   usage: scripts/wine-control.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_build="$(cd "${1:-$root/build}" && pwd)"
windows_build="$(cd "${2:-$root/build-windows}" && pwd)"
. "$root/scripts/lib/wine_sim.sh"

control_clsid="{$(identity ORVA_CLSID_QXB_KRDS_ORVA_TEXT)}"
page_clsid="{$(identity ORVA_CLSID_QXB_KRDS_ORVAPropPage_TEXT)}"
libid="{$(identity ORVA_LIBID_QXB_KRDS_ORVALib_TEXT)}"
control_progid="$(identity ORVA_PROGID_QXB_KRDS_ORVA)"
page_progid="$(identity ORVA_PROGID_QXB_KRDS_ORVAPropPage)"
safe_scripting="{$(identity ORVA_CATID_SafeForScripting_TEXT)}"
safe_initializing="{$(identity ORVA_CATID_SafeForInitializing_TEXT)}"
for v in control_clsid page_clsid libid control_progid page_progid safe_scripting safe_initializing; do
  case "${!v}" in ""|"{}") echo "$v not found in orva_identities.h" >&2; exit 1 ;; esac
done


# Writes the registry tree under KEY as lines KEY|NAME|VALUE (NAME empty for
# a key's own line, "(Default)" for its default value) into $work/KEYFILE.
# Fails when the key is not there.
dump_key() {
  local key="$1" file="$2"
  wine_run "$work/reg.raw" 30 reg query "$key" /s || return 1
  tr -d '\r' <"$work/reg.raw" | awk '
    /^HKEY_/ { key = $0; print key "|"; next }
    /^    / { line = substr($0, 5); n = index(line, "    "); name = substr(line, 1, n - 1);
              rest = substr(line, n + 4); m = index(rest, "    ");
              value = m > 0 ? substr(rest, m + 4) : "";
              print key "|" name "|" value }' >"$file"
}

# Every expected line (KEY|NAME|VALUE) must be in the dump; key names compare
# without regard to case, as the registry does.
expect_lines() {
  local file="$1" what="$2"
  shift 2
  local line
  for line in "$@"; do
    grep -qixF -- "$line" "$file" || fail "$what: no '$line' in: $(cat "$file")"
  done
}

# --- A fresh prefix with the readers on COM1, COM2 and COM3 --------------------
start_sim "$work/online.record" --profile pboc_online
com1_pty="$sim_pty"
start_sim "$work/idle.record" --present none
com2_pty="$sim_pty"
start_sim "$work/chinese.record" --profile card_info_chinese_name
com3_pty="$sim_pty"
start_sim "$work/separators.record" --profile pboc_online
com4_pty="$sim_pty"
wine_prefix_with_ports "$com1_pty" "$com2_pty" "$com3_pty" "$com4_pty"
cp "$windows_build"/bin/QXB_KRDS_ORVA.ocx "$windows_build"/bin/control_container.exe \
   "$root"/tests/windows/control/control_script.js "$root"/tests/windows/control/chinese_name.js \
   "$root"/tests/windows/control/separators.js "$work/windows/"
module="$(winepath -w "$work/windows/QXB_KRDS_ORVA.ocx")"

# --- 1. Registration ------------------------------------------------------------
start=$(date +%s)
if wine_run "$work/regsvr32.log" 60 regsvr32 /s QXB_KRDS_ORVA.ocx; then
  k="HKEY_CLASSES_ROOT\\CLSID\\$control_clsid"
  if dump_key "$k" "$work/control.reg"; then
    # The control class's key holds exactly this.
    sort -f >"$work/control.expected" <<EOF2
$k|
$k|(Default)|QXB_KRDS_ORVA Control
$k\\Control|
$k\\Implemented Categories|
$k\\Implemented Categories\\$safe_scripting|
$k\\Implemented Categories\\$safe_initializing|
$k\\InprocServer32|
$k\\InprocServer32|(Default)|$module
$k\\InprocServer32|ThreadingModel|Apartment
$k\\MiscStatus|
$k\\MiscStatus|(Default)|0
$k\\MiscStatus\\1|
$k\\MiscStatus\\1|(Default)|131473
$k\\ProgID|
$k\\ProgID|(Default)|$control_progid
$k\\ToolboxBitmap32|
$k\\ToolboxBitmap32|(Default)|$module, 1
$k\\TypeLib|
$k\\TypeLib|(Default)|$libid
$k\\Version|
$k\\Version|(Default)|1.0
EOF2
    if ! diff <(sort -f "$work/control.reg" | tr 'a-z' 'A-Z') <(tr 'a-z' 'A-Z' <"$work/control.expected") >"$work/control.diff"; then
      fail "the control class's registration (got <, expected >): $(cat "$work/control.diff")"
    fi
  else
    fail "no key $k after registration"
  fi
  k="HKEY_CLASSES_ROOT\\$control_progid"
  dump_key "$k" "$work/progid.reg" || fail "no key $k"
  expect_lines "$work/progid.reg" "the control's ProgID" "$k|(Default)|QXB_KRDS_ORVA Control" "$k\\CLSID|(Default)|$control_clsid"
  k="HKEY_CLASSES_ROOT\\CLSID\\$page_clsid"
  dump_key "$k" "$work/page.reg" || fail "no key $k"
  expect_lines "$work/page.reg" "the property page class" "$k|(Default)|QXB_KRDS_ORVA Property Page" \
    "$k\\InprocServer32|(Default)|$module" "$k\\InprocServer32|ThreadingModel|Apartment" \
    "$k\\ProgID|(Default)|$page_progid"
  k="HKEY_CLASSES_ROOT\\$page_progid"
  dump_key "$k" "$work/pageprogid.reg" || fail "no key $k"
  expect_lines "$work/pageprogid.reg" "the property page's ProgID" "$k\\CLSID|(Default)|$page_clsid"
  k="HKEY_CLASSES_ROOT\\TypeLib\\$libid"
  dump_key "$k" "$work/typelib.reg" || fail "no key $k"
  expect_lines "$work/typelib.reg" "the type library" "$k\\1.0|(Default)|QXB_KRDS_ORVA ActiveX Control module" \
    "$k\\1.0\\409\\win64|(Default)|$module"
  for cat in "$safe_scripting|Controls safely scriptable!" "$safe_initializing|Controls safely initializable from persistent data!"; do
    k="HKEY_CLASSES_ROOT\\Component Categories\\${cat%%|*}"
    dump_key "$k" "$work/category.reg" || fail "no key $k"
    expect_lines "$work/category.reg" "category ${cat%%|*}" "$k|409|${cat#*|}"
  done
else
  fail "regsvr32 QXB_KRDS_ORVA.ocx: exit code $? ($(cat "$work/regsvr32.log"))"
fi
echo "registration checked: $(( $(date +%s) - start )) s"

# --- 2. A page's script through cscript, against the Linux build ----------------
start=$(date +%s)
wine_run "$work/script.out" 120 cscript //nologo control_script.js 1 ||
  fail "cscript control_script.js: exit code $? ($(cat "$work/script.out"))"
tr -d '\r' <"$work/script.out" >"$work/windows.txt"
echo "cscript: $(( $(date +%s) - start )) s"
pic_data="$(sed -n 6p "$work/windows.txt" | cut -d'|' -f3)"
# orva-ctl creates the control by its ProgID through a registry of its own.
export ORVA_REGISTRY_DIR="$work/linux-registry"
"$linux_build/bin/orva-ctl" --module "$linux_build/lib/libQXB_KRDS_ORVA.so" register >"$work/linux-register.log" 2>&1 ||
  fail "orva-ctl register: $(cat "$work/linux-register.log")"
start_sim "$work/linux.record" --profile pboc_online
sed "s/PICDATA/$pic_data/" "$root/tests/windows/control/control_calls.txt" |
  (cd "$work/linux" && ORVA_COM1="$sim_pty" ORVA_DRIVE_C="$work/linux" timeout -k 5 120 \
     "$linux_build/bin/orva-ctl" - >"$work/linux.txt" 2>"$work/linux.err") ||
  fail "orva-ctl: $(cat "$work/linux.err")"
mask() { sed -E 's/9F3704[0-9A-F]{8}/9F3704xxxxxxxx/g' "$1"; }
if ! diff <(mask "$work/windows.txt") <(mask "$work/linux.txt") >"$work/answers.diff"; then
  fail "the script's answers differ from the Linux build's (Windows <, Linux >): $(cat "$work/answers.diff")"
elif [ "$(grep -c '^0|' "$work/windows.txt")" -ne 4 ]; then
  fail "the card methods did not all succeed: $(cat "$work/windows.txt")"
else
  echo "cscript: $(wc -l <"$work/windows.txt") answers, the same as the Linux build's"
fi

# The holder name's GBK bytes: the Chinese system code page is the one Wine
# takes from the locale named in the environment.
(cd "$work/windows" && LC_ALL=zh_CN.UTF-8 timeout -k 5 60 wine cscript //nologo chinese_name.js 3 \
   >"$work/chinese.out" 2>&1) || fail "cscript chinese_name.js: exit code $?"
tr -d '\r' <"$work/chinese.out" >"$work/windows-chinese.txt"
start_sim "$work/linux-chinese.record" --profile card_info_chinese_name
echo 'NTgetICCardInfo 1 AB "" 1 9600 ""' |
  (cd "$work/linux" && ORVA_COM1="$sim_pty" ORVA_DRIVE_C="$work/linux" timeout -k 5 60 \
     "$linux_build/bin/orva-ctl" - >"$work/linux-chinese.txt" 2>>"$work/linux.err") ||
  fail "orva-ctl: $(cat "$work/linux.err")"
name_gbk="$(printf 'B002\xd5\xc5\xc8\xfd')"  # B, two characters, 张三 in GBK
if ! cmp -s "$work/windows-chinese.txt" "$work/linux-chinese.txt"; then
  fail "the Chinese holder name differs from the Linux build's: $(od -c "$work/windows-chinese.txt") / $(od -c "$work/linux-chinese.txt")"
elif ! grep -qF "$name_gbk" "$work/linux-chinese.txt"; then
  fail "no GBK holder name in: $(od -c "$work/linux-chinese.txt")"
else
  echo "cscript under code page 936: the holder name's GBK bytes as on Linux"
fi

# Under the same code page an answer whose status byte 0x90 stands before a
# '|' keeps all six fields of NBNTARPCICScript.
(cd "$work/windows" && LC_ALL=zh_CN.UTF-8 timeout -k 5 60 wine cscript //nologo separators.js 4 \
   >"$work/separators.out" 2>&1) || fail "cscript separators.js: exit code $?"
tr -d '\r' <"$work/separators.out" >"$work/separators.txt"
expected_separators="fields 6
result 0, script result DF31052000000000, fourth field 0, sixth field []"
if [ "$(cat "$work/separators.txt")" != "$expected_separators" ]; then
  fail "NBNTARPCICScript under code page 936 (expected: $expected_separators): $(cat "$work/separators.txt")"
else
  echo "cscript under code page 936: NBNTARPCICScript keeps its six fields after the status byte 0x90"
fi

# --- 3. The container ---------------------------------------------------------------
# OLE's string cache off, so that the strings the control frees reach the
# allocator, where the container looks for a PIN in them.
OANOCACHE=1 wine_run "$work/container.out" 120 control_container.exe 2 || fail "control_container: exit code $?"
tr -d '\r' <"$work/container.out"

# --- 4. The log -----------------------------------------------------------------------
log="$WINEPREFIX/drive_c/tvpboc.log"
banner='**********************1.0.0.2***************************'
grep -qF "INFO : $banner" "$log" || fail "no version banner 1.0.0.2 in the log"
for text in '加载QXB_KRDS_ORVA_OCX成功' '卸载QXB_KRDS_ORVA_OCX[0]'; do
  gbk="$(printf '%s' "$text" | iconv -f UTF-8 -t GBK)"
  grep -qF "INFO : $gbk" "$log" || fail "no line '$text' (GBK) in the log"
done

# --- 5. Unregistration ------------------------------------------------------------
if wine_run "$work/regsvr32u.log" 60 regsvr32 /u /s QXB_KRDS_ORVA.ocx; then
  for k in "CLSID\\$control_clsid" "$control_progid" "CLSID\\$page_clsid" "$page_progid" "TypeLib\\$libid"; do
    if dump_key "HKEY_CLASSES_ROOT\\$k" "$work/left.reg"; then fail "$k is still registered"; fi
  done
  for cat in "$safe_scripting|Controls safely scriptable!" "$safe_initializing|Controls safely initializable from persistent data!"; do
    k="HKEY_CLASSES_ROOT\\Component Categories\\${cat%%|*}"
    dump_key "$k" "$work/category.reg" || fail "category ${cat%%|*} went with the control"
    expect_lines "$work/category.reg" "category ${cat%%|*} after unregistration" "$k|409|${cat#*|}"
  done
else
  fail "regsvr32 /u QXB_KRDS_ORVA.ocx: exit code $? ($(cat "$work/regsvr32u.log"))"
fi

if [ "$failures" -ne 0 ]; then
  echo "the control under Wine: $failures failures" >&2
  exit 1
fi
echo "the control under Wine: registration, script, container, log and unregistration as expected"
