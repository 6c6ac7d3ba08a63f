#!/usr/bin/env bash
# Cross-builds RuViziziv for 64-bit Windows (MinGW-w64) and runs it under Wine:
# every test executable (each one process, all its cases inside), the Win32
# window's among them, then the batch command end to end against the Linux
# build (tests/wine/batch-e2e.sh) and the window end to end as a person uses it
# (tests/wine/gui-e2e.sh).
#
#   scripts/wine-test.sh [LINUX_CLI]
#
# LINUX_CLI is the Linux ruviziziv-cli the Windows output is compared with
# (default build/release/src/ruviziziv-cli, built here when missing). Wine runs
# in a throwaway prefix with one wineserver for the whole step, on an Xvfb
# screen of its own (the windows need one; a desktop in use is left alone).
# RV_WINE_PICTURES names a folder for the pictures of the window's tests
# (RV_WINE_PICTURES=docs renews those of docs/).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${RV_WINE_XVFB:-}" ]; then
  export RV_WINE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" "$0" "$@"
fi
source_dir=$(pwd)

build=${RV_MINGW_BUILD:-build/mingw}
jobs=${JOBS:-$(nproc)}
linux_cli=${1:-build/release/src/ruviziziv-cli}
started=$(date +%s)

# The release's optimisation without its debug information: no test reads it,
# the packages' executables are stripped of it anyway, and it makes every object
# and every link of the cross build several times heavier.
cmake --preset mingw-cross -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
if [ ! -x "$linux_cli" ]; then
  cmake --preset linux >/dev/null
  cmake --build build/release -j "$jobs" --target ruviziziv-cli
fi
built=$(date +%s)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rv-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
# One server for the whole step, not one per test executable; it must not hold
# this script's output open.
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot -i >/dev/null 2>&1
# Windows that no window manager manages: Wine draws their frames itself and
# does not wait for a manager that is not there each time one is hidden.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Wine's own Tahoma and Marlett (fonts-wine) for the windows, which Debian's Wine
# does not find in /usr/share/wine/fonts by itself: without them the text is drawn
# in another face and the title bars' buttons as letters.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
prefix_ready=$(date +%s)

# The pictures of the tests (test_gui_win32's box of a full disk) and of the
# end-to-end run go to one folder, named absolutely for the Windows programs.
RV_WINE_PICTURES=$(realpath -m "${RV_WINE_PICTURES:-$build/gui-e2e}")
export RV_WINE_PICTURES
mkdir -p "$RV_WINE_PICTURES"

# Verbose into a file, for the figures; the summary here, the whole log when a
# test fails.
log="$source_dir/$build/wine-tests.log"
status=0
(cd "$build" && ctest -V -j 1 >"$log" 2>&1) || status=$?
grep -aE '^ *[0-9]+/[0-9]+ Test +#|tests passed|tests failed' "$log" || true
[ "$status" -eq 0 ] || cat "$log"
tests_done=$(date +%s)

e2e_status=0
tests/wine/batch-e2e.sh "$build/src/ruviziziv-cli.exe" "$linux_cli" || e2e_status=$?
# Last: it stops the wineserver when it ends.
tests/wine/gui-e2e.sh "$build/src/gui/ruviziziv.exe" "$linux_cli" "$RV_WINE_PICTURES" ||
  e2e_status=$?
finished=$(date +%s)

cases=$(grep -ahoE '\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$log" |
  awk '{sum += $2} END {print sum + 0}')
executables=$(grep -acE '^ *[0-9]+/[0-9]+ Test +#' "$log" || true)
echo "Wine: $executables test executables, $cases test cases; build $((built - started)) s," \
  "prefix $((prefix_ready - built)) s, tests $((tests_done - prefix_ready)) s," \
  "end to end $((finished - tests_done)) s; step $((finished - started)) s"
[ "$status" -eq 0 ] && [ "$e2e_status" -eq 0 ]
