#!/usr/bin/env bash
# Checks the Debian package as a distribution would: its desktop entry and AppStream file as
# installed, lintian, and a dependency list of runtime libraries only.
#   checks.sh PACKAGE.deb
set -euo pipefail
deb="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/com.larkspan.app.desktop"
metainfo="$work/root/usr/share/metainfo/com.larkspan.app.metainfo.xml"

desktop-file-validate "$desktop" || bad "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net --pedantic "$metainfo" || bad "appstreamcli refused the AppStream file"

# What the desktop entry must say for the menu to show the app with its icon and to match its
# window (the window's class is the program name with a capital, as GTK sets it).
while IFS='=' read -r key want; do
  got="$(sed -n "s/^$key=//p" "$desktop")"
  [ "$got" = "$want" ] || bad "desktop entry: $key is '$got', expected '$want'"
done <<'TABLE'
Name=Larkspan
Comment=Invoicing for freelance live event professionals
Exec=larkspan
Icon=com.larkspan.app
Categories=Office;Finance;
StartupWMClass=Larkspan
TABLE
for size in 16 32 48 64 128 256 512; do
  [ -f "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/com.larkspan.app.png" ] || bad "no ${size}x${size} icon"
done
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/com.larkspan.app.svg" ] || bad "no scalable icon"
grep -q '<release version="0.1.0"' "$metainfo" || bad "AppStream file has no release 0.1.0"

# Only the program and its data files: no test program, automation build or test host.
unexpected="$(cd "$work/root" && find . -type f | grep -vE '^\./usr/(bin/larkspan|share/(applications|icons/hicolor|metainfo|man/man1|doc/larkspan)/)' || true)"
[ -z "$unexpected" ] || bad "unexpected files in the package: $unexpected"

# Lintian: no error; warnings are printed for the record.
lintian --tag-display-limit 0 --fail-on error "$deb" || bad "lintian reports errors"

# Dependencies: runtime libraries only, and the ones the program links.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names="$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$')"
while read -r name; do
  case "$name" in
    *-dev | *-dbg | gcc* | g++* | cpp* | clang* | llvm* | build-essential | cmake | ninja-build | \
      pkg-config | nodejs | npm | libgtest* | googletest | *httplib* | xvfb | xdotool | *webdriver* | *driver)
      bad "dependency '$name' is a build or test package" ;;
    lib*) ;;
    *) bad "dependency '$name' is not a runtime library" ;;
  esac
done <<<"$names"
for need in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libsqlite3-0 libssl3 libbrotli1; do
  grep -qx "$need" <<<"$names" || bad "dependency $need is missing"
done

# A Secret Service provider, without which the SMTP password cannot be kept, comes with the
# package unless the user declines recommended packages.
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "Recommends: $recommends"
want_recommends='fonts-noto-color-emoji, gnome-keyring | libkf5wallet-bin (>= 5.97) | keepassxc'
[ "$recommends" = "$want_recommends" ] || bad "Recommends is '$recommends', expected '$want_recommends'"

# The manual page's exit status names the hand-over to a running copy, which also ends with 0.
man="$work/root/usr/share/man/man1/larkspan.1.gz"
status="$(zcat "$man" | sed -n '/^\.SH EXIT STATUS/,/^\.SH/p')"
grep -q 'already running' <<<"$status" || bad "the manual page's exit status does not name the hand-over's 0: $status"

exit "$fail"
