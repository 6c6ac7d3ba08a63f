#!/usr/bin/env bash
# Installs what building, running and testing RuViziziv needs on Debian 12.
# Runs as root, or through sudo when it is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n zlib1g-dev nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  p7zip-full unzip pngcheck libpng-tools python3 xvfb xauth clang-format fonts-liberation2
  # the fuzz targets; libpng-dev for the reader that checks their PNGs (the program
  # writes PNGs itself)
  clang-16 libclang-rt-16-dev llvm libpng-dev
  python3-jsonschema dpkg-dev file lintian desktop-file-utils appstream man-db
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
  # the Win32 window under Wine: its fonts (Tahoma, Marlett), and a person's clicks and
  # pictures in tests/wine/gui-e2e.sh
  fonts-wine xdotool imagemagick
  # bench/slowfs, the slow share of bench/slow-source-bench.sh
  libfuse3-dev fuse3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
