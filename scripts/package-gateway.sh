#!/bin/sh
# Builds the Debian package of the bundled SMS gateway with dpkg-deb and checks it:
#   dist/quorvel-gateway_<version>_<arch>.deb
# The program of the Linux build in build/ (made when missing), a manual page made from its
# --help texts, the hardened systemd unit (systemd-analyze verify), the service's options as a
# conffile in /etc/quorvel-gateway/, the licence; lintian must find no errors. The contents and
# the maintainer scripts are checked in a throw-away folder, never on this machine.
set -eu
cd "$(dirname "$0")/.."
build=${QUORVEL_LINUX_BUILD:-build}
[ -x "$build/gateway/quorvel-gateway" ] || cmake --build "$build" --target quorvel-gateway -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
name=quorvel-gateway_${version}_$arch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
here=packaging/debian

# The tree, with the owners and modes dpkg gives it (root, 0755/0644).
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/etc/quorvel-gateway" \
  "$root/lib/systemd/system" "$root/usr/share/doc/quorvel-gateway"
install -m 0755 -s "$build/gateway/quorvel-gateway" "$root/usr/bin/quorvel-gateway"
install -m 0644 "$here/quorvel-gateway.service" "$root/lib/systemd/system/"
install -m 0644 "$here/quorvel-gateway.conf" "$root/etc/quorvel-gateway/"
install -m 0755 "$here/postinst" "$here/prerm" "$here/postrm" "$root/DEBIAN/"
echo /etc/quorvel-gateway/quorvel-gateway.conf >"$root/DEBIAN/conffiles"
sh "$here/manpage.sh" "$root/usr/bin/quorvel-gateway" "$version" | gzip -9n >"$root/usr/share/man/man1/quorvel-gateway.1.gz"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Quorvel"
  echo
  echo "Files: *"
  echo "Copyright: 2026 The Quorvel developers"
  echo "License: Expat"
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$root/usr/share/doc/quorvel-gateway/copyright"
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
printf 'quorvel-gateway (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- The Quorvel developers <quorvel@example.org>  %s\n' \
  "$version" "$version" "$date" | gzip -9n >"$root/usr/share/doc/quorvel-gateway/changelog.gz"

# The libraries the program needs, as dpkg-shlibdeps reads them.
mkdir -p "$work/src/debian"
printf 'Source: quorvel\n\nPackage: quorvel-gateway\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/bin/quorvel-gateway" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: quorvel-gateway
Version: $version
Architecture: $arch
Maintainer: The Quorvel developers <quorvel@example.org>
Installed-Size: $size
Depends: $depends, adduser
Section: net
Priority: optional
Description: HTTP SMS gateway for the Quorvel add-in
 quorvel-gateway answers the Quorvel composer's requests over HTTP or HTTPS,
 keeps accounts with their credit balances and every accepted message in
 SQLite, and can hand the messages to Kannel for delivery. The package runs
 it as the systemd service quorvel-gateway, in a system user of its own.
EOF
find "$root" -type d -exec chmod 0755 {} +

mkdir -p dist
rm -f "dist/$name.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "dist/$name.deb" >/dev/null
sh "$here/check-deb.sh" "dist/$name.deb"
echo "dist/$name.deb"
