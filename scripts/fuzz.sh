#!/usr/bin/env bash
# Builds the libFuzzer targets if needed, replays the inputs that once failed,
# then fuzzes one target (or each in turn) for the given time.
#
#   scripts/fuzz.sh TARGET SECONDS
#
# TARGET: table_load, company_upgrade, tagged_reader, bmp_png, or all.
# Environment: RV_FUZZ_BUILD   build folder (default build/fuzz)
#              RV_FUZZ_CXX     clang++ to build with (default clang++-16)
#              RV_FUZZ_SEED    libFuzzer's random seed, to repeat a run
#              RV_FUZZ_FLAGS   more libFuzzer flags (e.g. -jobs, -max_len)
#              RV_FUZZ_JOBS    targets fuzzed at once, one core each (default 1)
#
# Seeds and dictionaries are in tests/fuzz; what a run discovers goes to
# BUILD/corpus/TARGET, a failing input to BUILD/artifacts/TARGET. Keep every
# input that failed in tests/fuzz/regressions/TARGET: each run replays them.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(table_load company_upgrade tagged_reader bmp_png)

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  echo "  TARGET: ${targets[*]} or all" >&2
  exit 64
}

[ $# -eq 2 ] || usage
target=$1
seconds=$2
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2
  usage
fi
if [ "$target" = all ]; then
  selected=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $target "* ]]; then
  selected=("$target")
else
  echo "fuzz.sh: unknown target '$target'" >&2
  usage
fi

build=${RV_FUZZ_BUILD:-build/fuzz}
cxx=${RV_FUZZ_CXX:-clang++-16}
cc=${cxx/clang++/clang}
if ! command -v "$cxx" >/dev/null || ! command -v "$cc" >/dev/null; then
  echo "fuzz.sh: $cxx not found; scripts/install-deps.sh installs it" >&2
  exit 2
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRV_WERROR=ON -DRV_FUZZ=ON \
    -DRV_BUILD_GUI=OFF -DRV_BUILD_TESTS=OFF -DRV_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${selected[@]/#/fuzz_}"

symbolizer=$(command -v llvm-symbolizer || true)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}${symbolizer:+:external_symbolizer_path=$symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
limits=(-rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=5)
read -r -a extra <<<"${RV_FUZZ_FLAGS:-}"

fuzz_one() {  # fuzz_one TARGET: replays its regressions, then fuzzes it; 1 on a failure
  local t=$1 exe dict work artifacts log regressions seed runs done_line
  exe=$build/tests/fuzz/fuzz_$t
  dict=tests/fuzz/table.dict
  [ "$t" = bmp_png ] && dict=tests/fuzz/bmp.dict
  work=$build/corpus/$t
  artifacts=$build/artifacts/$t
  log=$build/fuzz-$t.log
  mkdir -p "$work" "$artifacts"

  regressions=tests/fuzz/regressions/$t
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$exe" "${limits[@]}" "$regressions"/* >"$log.replay" 2>&1; then
      tail -n 40 "$log.replay" >&2
      echo "fuzz $t: a regression input fails again (log: $log.replay)" >&2
      return 1
    fi
    echo "fuzz $t: $(find "$regressions" -type f | wc -l) regression inputs pass"
  fi

  seed=()
  [ -n "${RV_FUZZ_SEED:-}" ] && seed=(-seed="$RV_FUZZ_SEED")
  if "$exe" "${limits[@]}" "${seed[@]}" "${extra[@]}" -max_total_time="$seconds" \
    -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//')
    echo "fuzz $t: ${seconds} s, ${runs:-?} runs, no failure ($done_line)"
  else
    tail -n 60 "$log" >&2
    echo "fuzz $t: FAILED ($(grep -m1 -o 'INFO: Seed: [0-9]*' "$log" || true)); input in $artifacts," \
      "log in $log; reproduce with $exe INPUT, then keep INPUT in $regressions/" >&2
    return 1
  fi
}

# Each target is one process on one core: with RV_FUZZ_JOBS above 1 that many
# run at once, each for the full time.
lanes=${RV_FUZZ_JOBS:-1}
[[ $lanes =~ ^[1-9][0-9]*$ ]] || lanes=1
failed=()
for ((i = 0; i < ${#selected[@]}; i += lanes)); do
  batch=("${selected[@]:i:lanes}")
  if [ "${#batch[@]}" -eq 1 ]; then
    fuzz_one "${batch[0]}" || failed+=("${batch[0]}")
    continue
  fi
  pids=()
  for t in "${batch[@]}"; do
    fuzz_one "$t" &
    pids+=($!)
  done
  for j in "${!pids[@]}"; do
    wait "${pids[$j]}" || failed+=("${batch[$j]}")
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
