#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/release, which
# scripts/test.sh has just built, so nothing is compiled again), checks it with
# lintian (no errors), desktop-file-validate and appstreamcli, installs it with
# dpkg, runs the installed commands on the example old installation and removes
# the package again. Installing needs root, or sudo.
#
#   scripts/package-test.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "$build is not a configured build folder (run scripts/test.sh first)" >&2
  exit 2
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# What the package holds, built if it is not up to date.
targets=(ruviziziv-cli rv_packaging_files)
grep -q '^RV_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && targets+=(ruviziziv)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$(echo "$build"/package/ruviziziv_*.deb)
version=$(dpkg-deb --field "$deb" Version)
echo "== $deb: $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Package Version Installed-Size Depends

echo "== lintian"
# Warnings and notes are shown; only errors fail.
lintian --fail-on error --display-info "$deb" 2> >(grep -v 'root privileges' >&2)

echo "== dpkg -i"
$sudo dpkg -i "$deb"
trap '$sudo dpkg --purge ruviziziv >/dev/null 2>&1 || true' EXIT
installed=$(dpkg -L ruviziziv)

desktop=$(grep '^/usr/share/applications/.*\.desktop$' <<<"$installed")
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' <<<"$installed")
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
for page in ruviziziv ruviziziv-cli; do
  grep -qx "/usr/share/man/man1/$page.1.gz" <<<"$installed"
  # groff's warnings, as lintian counts them, and none from the page itself.
  if ! warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" \
      2>&1 >/dev/null) || [ -n "$warnings" ]; then
    echo "man $page: $warnings" >&2
    exit 1
  fi
done

echo "== the installed commands"
for program in /usr/bin/ruviziziv-cli /usr/bin/ruviziziv; do
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
  if [ "$answer" != "RuViziziv $version" ]; then
    echo "$program --version: \"$answer\", expected \"RuViziziv $version\"" >&2
    exit 1
  fi
  echo "$program --version: $answer"
done

scratch=$(mktemp -d)
trap '$sudo dpkg --purge ruviziziv >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
XDG_DATA_HOME="$scratch/data" /usr/bin/ruviziziv-cli prepare --origin examples/old-installation \
  --name ESEMPIO --type custom --custom "$scratch/nuovo" | tail -n 1
/usr/bin/ruviziziv-cli table check "$scratch/nuovo/AppData/Shared/Data/Ditta.dat"
test -f "$scratch/nuovo/AppData/Shared/Data/ESEMPIO/FT2006.dat"

echo "== dpkg --purge"
$sudo dpkg --purge ruviziziv
if [ -e /usr/bin/ruviziziv-cli ] || [ -e /usr/bin/ruviziziv ] || [ -e "$desktop" ]; then
  echo "files left behind after the removal" >&2
  exit 1
fi
echo "Package test passed."
