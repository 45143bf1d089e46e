#!/bin/sh
# Runs the test host's unload check (testhost --unload) against Quorvel.dll in the build's Wine
# prefix, then removes the composer's settings it wrote.
# Usage: unloadTest.sh QUORVEL_DLL TESTHOST_EXE (environment from quorvel_add_wine_test).
set -eu
wine=$QUORVEL_SOURCE_DIR/scripts/wine-run.sh
path=$("$wine" winepath -w "$1" | tr -d '\r') || exit $?
status=0
timeout 240 "$wine" "$2" --unload "$path" || status=$?
"$wine" reg delete 'HKCU\Software\Kavri\Nemora\Outlook' /f >/dev/null 2>&1 || true
exit "$status"
