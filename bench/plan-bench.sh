#!/usr/bin/env bash
# Times the plan of the preparation (`ruviziziv-cli prepare --dry-run`, what the
# window works out before it asks for confirmation) against the run itself
# (`prepare`), side by side in one hyperfine run, on the same old installation
# and into the same empty data root. The plan must not keep the user waiting:
# it may take at most a tenth of the run's time.
#
# The tree (20,000 files, 120 MB: documents of 1 to 11 KB in folders 3-4 levels
# deep, the yearly files of 2006-2027) is generated once with a fixed seed
# under $BENCH_DIR (default /tmp/rv-plan-bench) and reused.
#
#   bench/plan-bench.sh [--runs N] [--rounds N] [--cli PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
rounds=4
cli=build/release/src/ruviziziv-cli
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--rounds N] [--cli PATH]" >&2; exit 64 ;;
  esac
done
bench=${BENCH_DIR:-/tmp/rv-plan-bench}

source bench/common.sh
install_tool hyperfine hyperfine
[ -x "$cli" ] || build_release ruviziziv-cli
cli=$(realpath "$cli")

old=$bench/old
if [ ! -f "$old/.complete" ]; then
  rm -rf "$old"
  echo "Generating $old ..."
  python3 - "$old" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261217)
shared = os.path.join(root, "Shared")
chunk = os.urandom(1 << 16)
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(chunk[:size])
folders = [os.path.join(shared, top, str(year), f"{month:02d}")
           for top in ("Data", "Archivio", "FT", "DT", "PV", "Modelli", "Stampe", "Backup")
           for year in range(2006, 2028) for month in range(1, 13)][:1600]
data = os.path.join(shared, "Data")
yearly = [f"{p}{y}.dat" for y in range(2006, 2028) for p in ("FT", "DT", "PV")]
for name in yearly + ["AltroFatture.DAT"]:
    write(os.path.join(data, name), rng.randint(1, 11) * 1024)
for i in range(20000 - len(yearly) - 1):
    write(os.path.join(rng.choice(folders), f"doc{i:05d}.dat"), rng.randint(1024, 11 * 1024))
PY
  touch "$old/.complete"
fi
files=$(find "$old/Shared" -type f | wc -l)
bytes=$(du -sb "$old/Shared" | cut -f1)
echo "Tree: $files files, $((bytes / 1000000)) MB"

work=$bench/work
mkdir -p "$work"
export XDG_DATA_HOME=$work/user-data  # the per-user folder and the log stay here
args="--origin '$old' --name ACME --type custom --custom '$work/new'"
plan_cmd="'$cli' prepare $args --dry-run > /dev/null"
run_cmd="'$cli' prepare $args > /dev/null"

# Several short rounds with the order swapped each time, so a busy machine
# weighs on both commands alike; the figures are taken over all rounds. Both
# start from an empty data root.
rm -f "$bench"/round-*.json
for round in $(seq 1 "$rounds"); do
  commands=(-n "prepare --dry-run" "$plan_cmd" -n "prepare" "$run_cmd")
  if [ $((round % 2)) -eq 0 ]; then
    commands=(-n "prepare" "$run_cmd" -n "prepare --dry-run" "$plan_cmd")
  fi
  hyperfine --runs "$runs" --warmup 1 --style basic \
    --prepare "rm -rf '$work/new' && sync" \
    --export-json "$bench/round-$round.json" "${commands[@]}"
done
rm -rf "$work/new"

python3 - "$bench" <<'PY' | tee "$bench/results.txt"
import glob, json, statistics, sys
times, cpu = {}, {}
for path in sorted(glob.glob(sys.argv[1] + "/round-*.json")):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
        # user + system time: what the command itself costs, busy machine or not
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
print(f"{'command':20} {'runs':>4} {'median s':>9} {'mean s':>8} {'min s':>7} {'cpu s':>7}")
for name, t in times.items():
    print(f"{name:20} {len(t):4d} {statistics.median(t):9.3f} {statistics.mean(t):8.3f} "
          f"{min(t):7.3f} {statistics.mean(cpu[name]):7.3f}")
plan, run = times["prepare --dry-run"], times["prepare"]
median = statistics.median(plan) / statistics.median(run)
print(f"ratio plan / run: median {median:.3f}, mean {statistics.mean(plan) / statistics.mean(run):.3f}, "
      f"min {min(plan) / min(run):.3f}, "
      f"cpu {statistics.mean(cpu['prepare --dry-run']) / statistics.mean(cpu['prepare']):.3f} "
      f"(target: at most 0.100)")
PY
