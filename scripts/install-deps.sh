#!/usr/bin/env bash
# Installs what Larkspan needs on Debian 12: the packages as root, or through sudo for anyone else;
# the Node.js the interface needs into the user's cache when the system's is too old (node.sh).
# Without arguments: what building and running it needs (scripts/run.sh). With --test: that and
# everything the tests and checks use too (test servers, browsers, sanitizers, linters, packaging
# checks; scripts/test.sh). Safe to run again: it installs only what is missing, and refreshes the
# apt lists at most once an hour.
set -euo pipefail

# Building and running.
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libfontconfig-dev fonts-dejavu-core fonts-noto-color-emoji
  nlohmann-json3-dev libsqlite3-dev libssl-dev libbrotli-dev libasio-dev libsecret-1-dev
  xvfb xauth
)

# Tests, benchmarks and checks.
test_packages=(
  libcpp-httplib-dev googletest libgtest-dev
  xdotool xclip x11-utils webkit2gtk-driver dbus dbus-x11 gnome-keyring libglib2.0-bin bc libsecret-tools libgcr-3-dev
  python3 python3-aiosmtpd openssl postfix dovecot-core postgresql chromium sqlite3
  poppler-utils qpdf imagemagick hyperfine mingw-w64 util-linux mount
  clang libclang-rt-14-dev llvm clang-format clang-tidy
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin icoutils icnsutils debootstrap
)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# As root directly; as anyone else through sudo, which asks for the user's own password.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

apt_install() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: $*." >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $*" >&2
    exit 1
  fi
  local how="apt-get"
  [ "$(id -u)" -eq 0 ] || how="sudo apt-get"
  echo "Installing Debian packages with $how (on a fresh system, some minutes): $*"
  stamp=/var/lib/apt/periodic/larkspan-update
  if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +60 2>/dev/null)" ]; then
    as_root apt-get update -qq
    as_root mkdir -p "$(dirname "$stamp")"
    as_root touch "$stamp"
  fi
  # dpkg's progress goes to a log, shown when the install fails; apt's and dpkg's errors go to
  # stderr as they come.
  local log status=0
  log="$(mktemp)"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >"$log" ||
    status=$?
  [ "$status" -eq 0 ] || tail -n 30 "$log" >&2
  rm -f "$log"
  return "$status"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Not in a condition, so that a failing apt-get inside stops the script.
if [ ${#missing[@]} -gt 0 ]; then
  # Postfix serves only the tests' private instances: the system's own stays unconfigured, so it
  # never starts or takes port 25.
  if [[ " ${missing[*]} " == *" postfix "* ]] && { [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; }; then
    echo "postfix postfix/main_mailer_type select No configuration" | as_root debconf-set-selections
  fi
  apt_install "${missing[@]}"
fi

# The interface's build needs Node.js 20.19 or newer with npm 11. Where the system has none (Debian
# 12 ships Node 18), scripts/node.sh fetches them with Debian's npm into the user's cache, for this
# project alone: the system's node and npm stay as they are.
node_sh="$(dirname "$0")/node.sh"
if ! bash "$node_sh" --bin >/dev/null 2>&1; then
  if ! command -v npm >/dev/null; then
    apt_install nodejs npm
  fi
  bash "$node_sh" --install
fi
