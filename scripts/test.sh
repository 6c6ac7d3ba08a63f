#!/usr/bin/env bash
# Installs what is missing (the test tools while the release build compiles),
# builds RuViziziv and runs every test: once in the
# release build of scripts/run.sh (the same folder and flags, warnings as
# errors, so what the run command built is not built again), whose Debian
# package is then checked and installed (scripts/package-test.sh); once under
# AddressSanitizer and UBSan (clang); once cross-built for Windows and run under Wine
# (scripts/wine-test.sh), whose MSI and portable ZIP are then installed,
# upgraded and removed there (scripts/msi-test.sh); then fuzzes each reader of
# outside input for a minute (scripts/fuzz.sh, with the sanitizer build's clang
# targets). At its end it prints a
# table of the stages with their wall and CPU times and test counts.
#
# Environment: JOBS       parallel jobs of the builds and ctest (default: nproc)
#              FUZZ_TIME  seconds of fuzzing per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
logs=build/test-logs
mkdir -p "$logs"

# --- Stages: each one timed, its output shown and kept in $logs/NAME.log. The
# CPU time is user + system of every process the stage waited for (a daemon
# such as the wineserver is not among them).
stage_names=()
stage_times=()
stage_cpu=()
stage_counts=()
stage_status=()
started=$(date +%s)
# cpu_seconds FILE: whole seconds of CPU in FILE, the output of `times` (the
# shell's own line and its children's). `times` itself must write to the file:
# in a pipe or $(...) it would be a new process's.
cpu_seconds() {
  tr ' ' '\n' <"$1" 2>/dev/null |
    awk -F'[ms]' 'NF >= 2 {sum += $1 * 60 + $2} END {printf "%d\n", sum + 0.5}'
}
mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
print_table() {
  local total=$(($(date +%s) - started))
  times >"$logs/total.times"
  echo
  printf '%-30s %8s %8s  %-6s %s\n' "Stage" "Wall" "CPU" "Result" "Tests or work done"
  local i
  for i in "${!stage_names[@]}"; do
    printf '%-30s %8s %8s  %-6s %s\n' "${stage_names[$i]}" "$(mmss "${stage_times[i]}")" \
      "$(mmss "${stage_cpu[i]:-0}")" "${stage_status[$i]:-FAILED}" "${stage_counts[$i]:-}"
  done
  printf '%-30s %8s %8s\n' "total" "$(mmss "$total")" \
    "$(mmss "$(cpu_seconds "$logs/total.times")")"
}
trap print_table EXIT
stage() {  # stage NAME COUNTER COMMAND...: runs COMMAND; COUNTER reads the count from its log
  local name=$1 counter=$2 log=$logs/${1// /-}.log begin status
  shift 2
  echo "=== $name"
  begin=$(date +%s)
  # A stage's own commands stop it at their first failure (-e is not in force
  # on the left of || or in an if); its CPU time is written when it ends.
  set +e
  (
    trap 'times >"$log.times"' EXIT
    set -e
    "$@"
  ) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  stage_names+=("$name")
  stage_times+=($(($(date +%s) - begin)))
  stage_cpu+=("$(cpu_seconds "$log.times")")
  stage_counts+=("$("$counter" "$log" | paste -sd ' ')")
  if [ "$status" -eq 0 ]; then
    stage_status+=(ok)
  else
    stage_status+=(FAILED)
    echo "=== $name failed (status $status; log: $log)" >&2
    exit "$status"
  fi
}
# Counters: one line each, from what the stage printed.
none() { echo "-"; }
# Steps ninja ran (what scripts/run.sh had built is not among them).
build_count() {
  local steps
  steps=$(grep -ao '^\[[0-9]*/[0-9]*\]' "$1" | grep -v '^\[0/' | tail -n 1 | tr -d '[]' | cut -d/ -f2)
  echo "${steps:-0} build steps"
}
ctest_count() {
  sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 ctest tests, \1 failed/p' "$1" |
    tail -n 1
}
format_count() { sed -n 's/^checked \([0-9]*\) files$/\1 files/p' "$1"; }
package_count() { grep -q '^Package test passed' "$1" && echo "package checks passed"; }
wine_count() {
  sed -n 's/^Wine: \([0-9]*\) test executables, \([0-9]*\) test cases.*/\2 cases in \1 executables/p' "$1"
  grep -q '^batch end to end: all checks passed' "$1" && echo "+ batch end to end"
}
check_count() { echo "$(grep -c '^ok ' "$1") checks, $(grep -c '^FAIL ' "$1") failed"; }
fuzz_count() {
  awk '/^fuzz [a-z_]+: [0-9]+ s, [0-9]+ runs/ {runs += $5; targets++}
       END {printf "%d targets, %d runs\n", targets, runs}' "$1"
}

format_check() {
  local files
  files=$(git ls-files '*.cpp' '*.h')
  xargs -r clang-format --dry-run --Werror <<<"$files"
  echo "checked $(wc -l <<<"$files") files"
}
release_build() {
  # The run command's configuration (CMakePresets.json "linux").
  cmake --preset linux >/dev/null
  cmake --build build/release -j "$jobs"
}
release_tests() { (cd build/release && xvfb-run -a ctest --output-on-failure -j "$jobs"); }
# One clang build serves the sanitizer run and the fuzzing (CMakePresets.json
# "sanitize"): every library and test under AddressSanitizer and UBSan, the
# layer libraries and the fuzz targets with the fuzzer's coverage hooks too, so
# no source is compiled twice.
sanitizer_build() {
  cmake --preset sanitize >/dev/null
  cmake --build build/sanitize -j "$jobs"
}
sanitizer_tests() { ctest --preset sanitize -j "$jobs"; }

stage "build dependencies" none scripts/install-deps.sh run
# The test tools are downloaded and installed while the release build compiles:
# one waits on the network and the disk, the other on the processors.
tools_started=$(date +%s)
(
  status=0
  scripts/install-deps.sh test || status=$?
  date +%s >"$logs/test-tools.end"
  times >"$logs/test-tools.times"
  exit "$status"
) >"$logs/test-tools.log" 2>&1 &
tools_pid=$!
stage "release build" build_count release_build
tools_status=0
wait "$tools_pid" || tools_status=$?
stage_names+=("test tools (during the build)")
stage_times+=($(($(cat "$logs/test-tools.end" 2>/dev/null || date +%s) - tools_started)))
stage_cpu+=("$(cpu_seconds "$logs/test-tools.times")")
stage_counts+=("-")
if [ "$tools_status" -eq 0 ]; then
  stage_status+=(ok)
else
  stage_status+=(FAILED)
  cat "$logs/test-tools.log" >&2
  exit "$tools_status"
fi
stage "format check" format_count format_check
stage "release tests (ctest)" ctest_count release_tests
# The Debian package from the same build: lintian, install, the example, removal.
stage "Debian package" package_count scripts/package-test.sh build/release
stage "sanitizer build" build_count sanitizer_build
stage "sanitizer tests (ctest)" ctest_count sanitizer_tests
# The Qt-free part cross-built for Windows, its tests and the batch command
# under Wine, compared with the Linux build above; then its packages.
stage "Wine build and tests" wine_count scripts/wine-test.sh build/release/src/ruviziziv-cli
stage "MSI and ZIP under Wine" check_count scripts/msi-test.sh build/mingw
# Each target for the full time, as many at once as there are cores.
stage "fuzz" fuzz_count env RV_FUZZ_JOBS="$jobs" RV_FUZZ_BUILD=build/sanitize \
  scripts/fuzz.sh all "${FUZZ_TIME:-60}"
echo "All tests passed."
