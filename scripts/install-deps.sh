#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Leafwright needs.
# Only what dpkg reports missing is fetched, so a warm machine does no network work.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git unzip sqlite3 tzdata
  libgtkmm-4.0-dev libadwaita-1-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libsecret-1-dev
  libxml2-dev libminizip-dev zlib1g-dev libsqlite3-dev nlohmann-json3-dev libopencc-dev libopencc-data
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  clang libclang-rt-14-dev llvm-14
  xvfb xauth dbus dbus-x11 gnome-keyring desktop-file-utils appstream dictd dictfmt
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  fonts-dejavu-core fonts-wqy-microhei fonts-liberation2 fonts-cantarell
  fonts-noto-core fonts-noto-mono fonts-urw-base35
  libsodium-dev libpq-dev postgresql
  hyphen-en-us hyphen-en-gb hyphen-de hyphen-fr hyphen-es hyphen-it hyphen-nl hyphen-pt-pt hyphen-ru
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
