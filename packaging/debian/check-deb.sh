#!/bin/sh
# Checks the gateway's Debian package without installing it on this machine: lintian
# (no errors), the files it holds, its conffile, the unit (systemd-analyze verify, run on the
# unpacked tree), and its maintainer scripts run against a throw-away folder with the system
# commands they call replaced by recorders. Usage: check-deb.sh PACKAGE.deb
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb.sh: $*" >&2; exit 1; }

# lintian: errors fail; warnings are shown.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
expected="./etc/quorvel-gateway/quorvel-gateway.conf
./lib/systemd/system/quorvel-gateway.service
./usr/bin/quorvel-gateway
./usr/share/doc/quorvel-gateway/changelog.gz
./usr/share/doc/quorvel-gateway/copyright
./usr/share/man/man1/quorvel-gateway.1.gz"
actual=$(cd "$work/root" && find . -type f | sort)
[ "$actual" = "$expected" ] || fail "the package holds:
$actual"
[ "$(cat "$work/control/conffiles")" = /etc/quorvel-gateway/quorvel-gateway.conf ] ||
  fail "the options file is not the package's conffile (kept on upgrade)"
grep -q 'Permission is hereby granted' "$work/root/usr/share/doc/quorvel-gateway/copyright" ||
  fail "no licence in the package"
"$work/root/usr/bin/quorvel-gateway" --help >/dev/null || fail "the packaged program does not run"

# The unit: systemd's own check, on the unpacked tree (the program is found there).
unit=$work/root/lib/systemd/system/quorvel-gateway.service
sed "s|/usr/bin/quorvel-gateway|$work/root/usr/bin/quorvel-gateway|; s|^EnvironmentFile=|EnvironmentFile=-|" \
  "$unit" >"$work/quorvel-gateway.service"
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$work/quorvel-gateway.service" ||
  fail "systemd-analyze verify found problems in the unit"
for option in ProtectSystem=strict NoNewPrivileges=yes User=quorvel-gateway StateDirectory=quorvel-gateway; do
  grep -qx "$option" "$unit" || fail "the unit lacks $option"
done
grep -q '^ExecStart=.* serve --no-default-account ' "$unit" || fail "the service could make the default account"

# The maintainer scripts, with recorders for the commands that would change this machine.
mkdir -p "$work/bin"
for command in adduser deluser systemctl deb-systemd-helper deb-systemd-invoke install; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$work" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done
# getent answers "no such user" first, as on a machine that never had the package.
printf '#!/bin/sh\nexit 2\n' >"$work/bin/getent"
chmod +x "$work/bin/getent"
PATH=$work/bin:$PATH sh "$work/control/postinst" configure
grep -q '^adduser --system --group .* quorvel-gateway$' "$work/calls" || fail "postinst made no system user"
grep -q '^install -d -m 0700 -o quorvel-gateway -g quorvel-gateway /var/lib/quorvel-gateway$' "$work/calls" ||
  fail "postinst did not make the store's private folder"
grep -q 'account\|password' "$work/calls" && fail "postinst touches accounts"
: >"$work/calls"
PATH=$work/bin:$PATH sh "$work/control/postrm" remove
grep -q 'deluser' "$work/calls" && fail "postrm remove deletes the user"
PATH=$work/bin:$PATH sh "$work/control/prerm" remove
echo "The package checks passed: $deb"
