#!/usr/bin/env bash
# Makes the Debian package build/package/larkspan_<version>_amd64.deb from `cmake --install`.
# Builds the program first when needed (in $LARKSPAN_BUILD_DIR, default build/). The package's
# dependencies are computed from the binary by dpkg-shlibdeps, so they hold only the runtime
# libraries it links. Needs the build packages of scripts/install-deps.sh (dpkg-dev comes with
# build-essential). The interface's menu and notices use emoji, hence the emoji font is recommended;
# the SMTP password is kept only through a Secret Service provider, hence one is recommended too, in
# the alternatives Debian's own Secret Service clients list (GNOME Keyring, KWallet, KeePassXC).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LARKSPAN_BUILD_DIR:-$root/build}"
out="$build/package"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DLARKSPAN_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target larkspan

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
deb="$out/larkspan_${version}_${arch}.deb"
# Laid out as a source tree would be, so that dpkg-shlibdeps finds the package it reads.
work="$out/work"
stage="$work/debian/larkspan"
rm -rf "$work"
mkdir -p "$stage"

cmake --install "$build" --prefix "$stage/usr" --strip >/dev/null

doc="$stage/usr/share/doc/larkspan"
mkdir -p "$doc"
cat >"$doc/copyright" <<'COPYRIGHT'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Larkspan

Files: *
Copyright: 2026 Larkspan
License: LicenseRef-proprietary
 All rights reserved. No licence is granted.
COPYRIGHT
# A native package's change log; dates are fixed so that the same tree makes the same package.
gzip -9n >"$doc/changelog.gz" <<CHANGELOG
larkspan ($version) stable; urgency=medium

  * First packaged release.

 -- Larkspan <crew@larkspan.com>  Thu, 17 Dec 2026 00:00:00 +0000
CHANGELOG
gzip -9nf "$stage/usr/share/man/man1/larkspan.1"

# Packages carry root-owned files with the usual modes, whatever the builder's umask.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/larkspan"

mkdir -p "$stage/DEBIAN"
printf 'Source: larkspan\n\nPackage: larkspan\nArchitecture: any\n' >"$work/debian/control"
depends="$(cd "$work" && dpkg-shlibdeps -O -e debian/larkspan/usr/bin/larkspan | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat >"$stage/DEBIAN/control" <<CONTROL
Package: larkspan
Version: $version
Architecture: $arch
Maintainer: Larkspan <crew@larkspan.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: fonts-noto-color-emoji, gnome-keyring | libkf5wallet-bin (>= 5.97) | keepassxc
Section: misc
Priority: optional
Homepage: https://larkspan.com
Description: Invoicing for freelance live event professionals
 Larkspan is a desktop invoicing app for audio, lighting, video and stage
 crew who bill the companies that hire them. It keeps clients, roles and
 rates, shows with the days worked, expenses and receipts; prices every day
 by the billing rules; turns a show into a numbered invoice, renders it as a
 PDF and e-mails it through the user's own SMTP server; and estimates US
 federal, self-employment and state tax. All data stays in one SQLite file
 in the user's configuration folder.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

rm -f "$deb"
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1797465600}" dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
