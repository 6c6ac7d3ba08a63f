#!/usr/bin/env bash
# Cross-builds the Qt-free part of RuViziziv for 64-bit Windows (MinGW-w64) and
# runs it under Wine: every core test executable (each one process, all its
# cases inside), then the batch command end to end against the Linux build
# (tests/wine/batch-e2e.sh).
#
#   scripts/wine-test.sh [LINUX_CLI]
#
# LINUX_CLI is the Linux ruviziziv-cli the Windows output is compared with
# (default build/release/src/ruviziziv-cli, built here when missing). Wine runs
# in a throwaway prefix with one wineserver for the whole step.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

build=${RV_MINGW_BUILD:-build/mingw}
jobs=${JOBS:-$(nproc)}
linux_cli=${1:-build/release/src/ruviziziv-cli}
started=$(date +%s)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_WERROR=ON -DRV_BUILD_GUI=OFF -DRV_BUILD_BENCH=OFF \
  -DRV_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$jobs"
if [ ! -x "$linux_cli" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_WERROR=ON >/dev/null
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
prefix_ready=$(date +%s)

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
finished=$(date +%s)

cases=$(grep -ahoE '\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$log" |
  awk '{sum += $2} END {print sum + 0}')
executables=$(grep -acE '^ *[0-9]+/[0-9]+ Test +#' "$log" || true)
echo "Wine: $executables test executables, $cases test cases; build $((built - started)) s," \
  "prefix $((prefix_ready - built)) s, tests $((tests_done - prefix_ready)) s," \
  "end to end $((finished - tests_done)) s; step $((finished - started)) s"
[ "$status" -eq 0 ] && [ "$e2e_status" -eq 0 ]
