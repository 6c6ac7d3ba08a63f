#!/usr/bin/env bash
# Installs the Debian 12 packages RuViziziv needs, and only those that are
# missing. Runs as root, or through sudo when it is there.
#
#   scripts/install-deps.sh run    # build and run (scripts/run.sh)
#   scripts/install-deps.sh test   # that, and every tool the tests use (scripts/test.sh)
#
# Without an argument: test. Packages come without their recommendations.
set -euo pipefail

# Building and running. GoogleTest and Google Benchmark are here because the
# run command configures the same build as the test command (tests and
# benchmarks on), so that the test command compiles nothing twice; they are a
# few hundred kilobytes.
run_packages=(
  build-essential cmake ninja-build pkg-config mold
  qt6-base-dev qt6-translations-l10n zlib1g-dev nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the report window's "Invia": xdg-email opens the desktop's mail program
  xdg-utils
)
# What only the tests use.
test_packages=(
  python3 python3-jsonschema clang-format
  # pictures and archives checked by independent tools; the window under Xvfb
  p7zip-full unzip pngcheck libpng-tools xvfb xauth fonts-liberation2
  # the reference tools bench/archive-bench.sh times the archive and PNG writers against
  ncompress optipng
  # the fuzz targets; libpng-dev for the reader that checks their PNGs (the program
  # writes PNGs itself)
  clang-16 libclang-rt-16-dev llvm libpng-dev
  # the Debian package
  dpkg-dev file lintian desktop-file-utils appstream man-db
  # the Windows build, its tests under Wine, the MSI (wixl, msiinfo) and the
  # executables' resources (wrestool, icotool)
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 wixl msitools icoutils
  # the Win32 window under Wine: its fonts (Tahoma, Marlett), and a person's clicks and
  # pictures in tests/wine/gui-e2e.sh
  fonts-wine xdotool imagemagick
  # bench/slowfs, the slow share of bench/slow-source-bench.sh
  libfuse3-dev fuse3
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [run|test]" >&2
    exit 64
    ;;
esac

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
