#!/bin/sh
# Builds one Windows Installer package of Quorvel.dll with wixl.
# Usage: make-msi.sh STAGE BITS VERSION OUT.msi [HARVEST_DLL]
# STAGE holds Quorvel.dll, README.txt, LICENSE.txt and licenses/ (as the zip does). The
# registry table is what regsvr32 of that library writes, read back in a Wine prefix of its
# own (build-win64/wineprefix-harvest, or QUORVEL_HARVEST_PREFIX): registry-wxs.py turns it into the package's
# RegistryValue rows. Where Wine cannot run the 32-bit library, HARVEST_DLL (the 64-bit
# build of the same source) is registered instead and its type library key "win64" becomes
# "win32", the only difference between the two.
set -eu
stage=$1 bits=$2 version=$3 out=$4 harvest_dll=${5:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/packaging/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

WINEPREFIX=${QUORVEL_HARVEST_PREFIX:-$root/build-win64/wineprefix-harvest}
export WINEPREFIX
wine=$root/scripts/wine-run.sh
mkdir -p "$WINEPREFIX"

# harvest ARCH DLL: the exports before and after registering DLL in a folder without and
# one with a blank (unregistered between), into $work.
harvest() {
  QUORVEL_WINE_ARCH=$1
  export QUORVEL_WINE_ARCH
  "$wine" wineboot -i >/dev/null 2>&1 || return $?
  plain=$WINEPREFIX/drive_c/QuorvelHarvest
  blank="$WINEPREFIX/drive_c/Quorvel Harvest"
  rm -rf "$plain" "$blank"
  mkdir -p "$plain" "$blank"
  cp "$2" "$plain/Quorvel.dll"
  cp "$2" "$blank/Quorvel.dll"
  "$wine" regsvr32 /u /s 'C:\QuorvelHarvest\Quorvel.dll' >/dev/null 2>&1 || true
  "$wine" regsvr32 /u /s 'C:\Quorvel Harvest\Quorvel.dll' >/dev/null 2>&1 || true
  "$wine" regedit /E 'C:\before.reg'
  "$wine" regsvr32 /s 'C:\QuorvelHarvest\Quorvel.dll'
  "$wine" regedit /E 'C:\plain.reg'
  "$wine" regsvr32 /u /s 'C:\QuorvelHarvest\Quorvel.dll'
  "$wine" regsvr32 /s 'C:\Quorvel Harvest\Quorvel.dll'
  "$wine" regedit /E 'C:\blank.reg'
  "$wine" regsvr32 /u /s 'C:\Quorvel Harvest\Quorvel.dll'
  mv "$WINEPREFIX/drive_c/before.reg" "$WINEPREFIX/drive_c/plain.reg" "$WINEPREFIX/drive_c/blank.reg" "$work/"
  rm -rf "$plain" "$blank"
  "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
  python3 "$here/registry-wxs.py" "$work/before.reg" "$work/plain.reg" "$work/blank.reg" \
    'C:\QuorvelHarvest\Quorvel.dll' 'C:\Quorvel Harvest\Quorvel.dll' "$bits" >"$work/registry.wxi"
}

if [ "$bits" = 64 ]; then
  harvest x86_64 "$stage/Quorvel.dll"
else
  status=0
  harvest i686 "$stage/Quorvel.dll" 2>"$work/harvest.err" || status=$?
  if [ "$status" = 77 ]; then
    [ -n "$harvest_dll" ] || { echo "make-msi.sh: Wine cannot run the 32-bit library and no 64-bit one was given" >&2; exit 1; }
    echo "The 32-bit registry table comes from the 64-bit library (Wine cannot run 32-bit programs here)"
    harvest x86_64 "$harvest_dll"
    sed 's/\\win64"/\\win32"/' "$work/registry.wxi" >"$work/registry32.wxi"
    mv "$work/registry32.wxi" "$work/registry.wxi"
  elif [ "$status" != 0 ]; then
    cat "$work/harvest.err" >&2
    exit "$status"
  fi
fi

# The icon of the installed programs list, from the toolbar button's face.
bmptopnm "$root/src/addin/res/kavri-sms-16.bmp" 2>/dev/null | pamtowinicon 2>/dev/null >"$work/Quorvel.ico"

case $bits in
  64) arch=x64 win64=yes pf=ProgramFiles64Folder ;;
  *) arch=x86 win64=no pf=ProgramFilesFolder ;;
esac
# wixl takes its sources by paths relative to the folder it runs in.
cp -R "$stage" "$work/stage"
cp "$here/Quorvel.wxs" "$work/"
case $out in /*) ;; *) out=$PWD/$out ;; esac
(cd "$work" && wixl -a "$arch" -o "$out" -D Version="$version" -D Arch="$arch" -D Win64="$win64" \
  -D ProgramFiles="$pf" -D Dll=stage/Quorvel.dll -D Readme=stage/README.txt -D Licence=stage/LICENSE.txt \
  -D LicensesDir=stage/licenses -D Icon=Quorvel.ico -D Registry=registry.wxi Quorvel.wxs)
[ -z "${QUORVEL_KEEP_WXI:-}" ] || cp "$work/registry.wxi" "$QUORVEL_KEEP_WXI"
# The library writes its server path in the short form when the folder has a blank:
# the component of each form is installed in its case (wixl writes no component conditions).
if grep -q 'Id="ServerPathShort"' "$work/registry.wxi"; then
  msibuild "$out" -q "UPDATE Component SET Condition = 'INSTALLDIR >< \" \"' WHERE Component = 'ServerPathShort'"
  msibuild "$out" -q "UPDATE Component SET Condition = 'NOT (INSTALLDIR >< \" \")' WHERE Component = 'ServerPathLong'"
fi
# HKMU is the root -1 (HKEY_CURRENT_USER per user, HKEY_LOCAL_MACHINE per machine); wixl
# writes 4, which Windows Installer does not know.
msibuild "$out" -q "UPDATE Registry SET Root = -1 WHERE Root = 4"
