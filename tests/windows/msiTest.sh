#!/bin/sh
# Installs the Windows Installer package of Quorvel.dll in the build's Wine prefix, where Office's
# keys were laid out first: per user by default, the keys equal those regsvr32 writes for the
# library in the same folder (HKEY_CURRENT_USER instead of HKEY_LOCAL_MACHINE for the classes), COM
# finds the installed library; a newer package replaces it, leaving one product; removing it
# leaves the registry and the files as they were. Then the same per machine (ALLUSERS=1), in
# Program Files, where the server path is the short one, as regsvr32 writes it there.
# Usage: msiTest.sh QUORVEL_DLL REGCHECK_EXE DESIGNER_TLB BITS (environment from
# quorvel_add_wine_test).
set -eu
dll=$1
regcheck=$2
designer=$3
bits=$4
wine=$QUORVEL_SOURCE_DIR/scripts/wine-run.sh
failures=0
clsid='{BC2445F7-9514-49B2-90E6-C22FA2A94F1C}'
libid='{200F7626-ECEC-4B36-9A67-7F1257096C01}'
iid='{F17749CF-B593-4888-B844-125ED0235391}'
progid='VaskAddin.VaskAddin_'
addin='Software\Microsoft\Office\Outlook\AddIns\VaskAddin.VaskAddin_'
[ "$bits" = 64 ] && name='Quorvel (64-bit Office)' || name='Quorvel (32-bit Office)'

fail() {
  printf 'FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Runs a Wine program; a skip (77) ends the whole test as skipped.
w() {
  rc=0
  "$wine" "$@" || rc=$?
  [ "$rc" -ne 77 ] || exit 77
  return "$rc"
}
w cmd /c exit 0 >/dev/null 2>&1

dir=$QUORVEL_BINARY_DIR/tests/windows/msi
rm -rf "$dir"
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/stage/licenses"
winpath() { w winepath -w "$1" | tr -d '\r'; }

# Two packages of the same library: the version of the build and a newer one.
cp "$dll" "$dir/stage/Quorvel.dll"
for f in README.txt LICENSE.txt licenses/MinGW-w64.txt licenses/GCC-runtime.txt licenses/GPL-3.txt; do
  echo "$f" >"$dir/stage/$f"
done
export QUORVEL_HARVEST_PREFIX="$QUORVEL_BINARY_DIR/wineprefix-harvest"
sh "$QUORVEL_SOURCE_DIR/packaging/windows/make-msi.sh" "$dir/stage" "$bits" 1.0 "$dir/old.msi" "$dll" \
  >"$dir/make.log" 2>&1 || { cat "$dir/make.log" >&2; exit 1; }
sh "$QUORVEL_SOURCE_DIR/packaging/windows/make-msi.sh" "$dir/stage" "$bits" 1.1 "$dir/new.msi" "$dll" \
  >>"$dir/make.log" 2>&1 || { cat "$dir/make.log" >&2; exit 1; }
old=$(winpath "$dir/old.msi")
new=$(winpath "$dir/new.msi")

w "$regcheck" office-keys "$(winpath "$designer")" || fail "laying out Office's keys"
# Office's add-in folders hold other add-ins, for this user and for every user: they stay.
for root in HKCU HKLM; do
  w reg add "$root\\Software\\Microsoft\\Office\\Outlook\\AddIns\\Other.AddIn" /v LoadBehavior /t REG_DWORD /d 3 /f \
    >/dev/null || fail "another add-in's key"
done
drive=$WINEPREFIX/drive_c
profile=$(w cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')
programs=$(w cmd /c echo '%ProgramFiles%' | tr -d '\r')

# The registry as text (regedit writes UTF-16), without Wine's service and device state, which
# changes whenever programs run, and without the empty keys of Windows Installer's own records,
# which it makes at its first install and keeps (on Windows they are always there).
export_all() {
  w regedit /E "$(winpath "$dir/$1.reg")" || fail "regedit /E"
  tr -d '\000\r' <"$dir/$1.reg" | awk '
    function flush() { if (key != "" && !(empty && key ~ installer)) printf "%s", block }
    BEGIN { installer = "Installer(\\]|\\\\(Features|Products|UpgradeCodes|UserData|Components|S-1-5-[-0-9]*))" }
    /^\[/ { flush(); key = $0; block = ""; empty = 1
             if (key ~ /^\[HKEY_LOCAL_MACHINE\\System\\/) key = "" }
    { block = block $0 "\n"; if ($0 != "" && $0 !~ /^\[/) empty = 0 }
    END { flush() }' >"$dir/$1.txt"
}
# The files of the profile and Program Files, but for the empty folder of Windows Installer's
# cached packages, made at its first install and kept.
files() {
  (cd "$drive" && find users "Program Files" "Program Files (x86)" 2>/dev/null | sort |
    grep -v '^users/[^/]*/AppData/Roaming/Microsoft/Installer$') >"$dir/$1.files"
}

# The keys of the class, its ProgID, type library and interface below CLASSES, and the add-in key
# below ADDIN_ROOT, as one text with those roots named CLASSES and ADDIN.
keys() {
  classes=$1 addin_root=$2
  : >"$dir/keys.txt"
  for key in "$classes\\CLSID\\$clsid" "$classes\\$progid" "$classes\\TypeLib\\$libid" \
      "$classes\\Interface\\$iid" "$addin_root\\$addin"; do
    rm -f "$dir/key.reg"
    w reg export "$key" "$(winpath "$dir/key.reg")" /y >/dev/null 2>&1 || { echo "missing $key"; continue; }
    tr -d '\000\r' <"$dir/key.reg" | sed '1,2d'
  done | sed -e "s/^\[HKEY_LOCAL_MACHINE\\\\Software\\\\Classes/[CLASSES/i" \
    -e "s/^\[HKEY_CURRENT_USER\\\\Software\\\\Classes/[CLASSES/i" \
    -e "s/^\[HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft/[ADDIN/" \
    -e "s/^\[HKEY_CURRENT_USER\\\\Software\\\\Microsoft/[ADDIN/"
}

# What regsvr32 writes for the library in FOLDER (HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE's).
regsvr32_keys() {
  parent=$(dirname "$drive/$2")
  made_parent=0
  [ -d "$parent" ] || made_parent=1
  mkdir -p "$drive/$2"
  cp "$dll" "$drive/$2/Quorvel.dll"
  w regsvr32 /s "$1\\Quorvel.dll" || fail "regsvr32 $1\\Quorvel.dll"
  keys 'HKLM\Software\Classes' HKCU >"$dir/$3"
  w regsvr32 /u /s "$1\\Quorvel.dll" || fail "regsvr32 /u"
  rm -rf "${drive:?}/$2"
  [ "$made_parent" = 0 ] || rmdir "$parent"
}

# The products of this package kind in the installed programs list.
products() {
  awk -v name="\"DisplayName\"=\"$name\"" '/^\[/ { uninstall = ($0 ~ /CurrentVersion\\Uninstall\\/) }
    uninstall && $0 == name { n++ } END { print n + 0 }' "$dir/$1.txt"
}

# round FOLDER ROOT MSIEXEC_ARGS...: one install, upgrade and removal in FOLDER (a Windows path
# ending in Quorvel), the keys under ROOT (HKCU or HKLM).
round() {
  folder=$1 root=$2
  shift 2
  unix=$(w winepath -u "$folder" | tr -d '\r' | sed 's|^.*/dosdevices/c:/||; s|/$||')
  export_all before
  files before
  regsvr32_keys "$folder" "$unix" "regsvr32-$root.txt"
  [ "$(products before)" = 0 ] || fail "$name is installed before the test"

  w msiexec /i "$old" /qn "$@" || fail "msiexec /i $old $*"
  [ -f "$drive/$unix/Quorvel.dll" ] || fail "no Quorvel.dll in $folder"
  keys "$root\\Software\\Classes" "$root" >"$dir/msi-$root.txt"
  if ! cmp -s "$dir/regsvr32-$root.txt" "$dir/msi-$root.txt"; then
    fail "the package's keys under $root differ from regsvr32's:"
    diff "$dir/regsvr32-$root.txt" "$dir/msi-$root.txt" >&2 || true
  fi
  # COM finds the installed library, and its type library (Wine's HKEY_CLASSES_ROOT does not
  # show HKEY_CURRENT_USER's classes: per machine only).
  if [ "$root" = HKLM ]; then
    w "$regcheck" inproc "$folder\\Quorvel.dll" || fail "the server path COM finds"
    w "$regcheck" typelib || fail "the type library of the package"
  fi

  w msiexec /i "$new" /qn "$@" || fail "msiexec /i $new $*"
  export_all upgraded
  [ "$(products upgraded)" = 1 ] || fail "after the upgrade $(products upgraded) products are listed"
  grep -q '^"DisplayVersion"="1.1"' "$dir/upgraded.txt" || fail "the newer version is not listed"
  # The list's publisher and help link (the installed README).
  grep -q '^"Publisher"="The Quorvel developers"' "$dir/upgraded.txt" || fail "no publisher listed"
  grep -q '^"HelpLink"=".*\\\\Quorvel\\\\README.txt"' "$dir/upgraded.txt" || fail "no help link listed"
  keys "$root\\Software\\Classes" "$root" >"$dir/msi-$root-new.txt"
  cmp -s "$dir/regsvr32-$root.txt" "$dir/msi-$root-new.txt" || fail "the upgrade changed the keys"

  w msiexec /x "$new" /qn "$@" || fail "msiexec /x $new $*"
  export_all after
  files after
  if ! cmp -s "$dir/before.txt" "$dir/after.txt"; then
    fail "installing and removing the package changed the registry:"
    diff "$dir/before.txt" "$dir/after.txt" | head -40 >&2 || true
  fi
  if ! cmp -s "$dir/before.files" "$dir/after.files"; then
    fail "installing and removing the package changed the files:"
    diff "$dir/before.files" "$dir/after.files" | head -20 >&2 || true
  fi
}

round "$profile\\Quorvel" HKCU
round "$programs\\Quorvel" HKLM ALLUSERS=1

"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
