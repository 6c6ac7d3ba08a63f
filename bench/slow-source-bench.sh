#!/usr/bin/env bash
# Times `ruviziziv-cli prepare` when the old installation lies on a slow server
# share, and checks that copying several files at once costs nothing on a
# local disk. Everything side by side in hyperfine runs, into empty targets:
#
# 1. Slow source: bench/slowfs (FUSE, built when libfuse 3 is at hand) shows a
#    generated tree of 20,000 files of 2 KB and makes every request wait 2 ms,
#    as a share makes each request wait on the network. prepare (8 jobs, the
#    default) against prepare --jobs 1 and cp -r, and the plan the window works
#    out before it asks (prepare --dry-run). The one-at-a-time commands take
#    minutes at this size, so by default each command runs once here.
# 2. Local disk: the same commands on a 120 MB tree (5,000 documents of up to
#    16 KB and three large files) and on 20,000 files of 200 bytes, in rounds
#    with the order of the commands swapped, so a busy machine weighs on each
#    alike.
# 3. Peak memory (max RSS, /usr/bin/time) of prepare with 8 jobs and with 1, in
#    the same runs.
#
# The trees are generated once with a fixed seed under $BENCH_DIR (default
# /tmp/rv-slow-source-bench) and reused. Each run from the slow source gets a
# fresh mount, taken down at the end.
#
# --base-cli PATH adds another build of ruviziziv-cli (the one before a change),
# its run and its plan, so that "no slower than before" is measured in the same
# run (on the slow source its plan reads one file at a time: minutes more).
#
#   bench/slow-source-bench.sh [--files N] [--latency-us N] [--slow-runs N]
#                              [--runs N] [--rounds N] [--cli PATH] [--slowfs PATH]
#                              [--base-cli PATH] [--skip-slow] [--skip-local]
set -euo pipefail
cd "$(dirname "$0")/.."

files=20000
latency_us=2000
slow_runs=1
runs=3
rounds=3
cli=build/release/src/ruviziziv-cli
slowfs=build/release/bench/slowfs
base_cli=
skip_slow=0
skip_local=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --latency-us) latency_us=$2; shift 2 ;;
    --slow-runs) slow_runs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --slowfs) slowfs=$2; shift 2 ;;
    --base-cli) base_cli=$(realpath "$2"); shift 2 ;;
    --skip-slow) skip_slow=1; shift ;;
    --skip-local) skip_local=1; shift ;;
    *) sed -n '/^#   bench/,/^# *\[--base/p' "$0" >&2; exit 64 ;;
  esac
done
bench=${BENCH_DIR:-/tmp/rv-slow-source-bench}

source bench/common.sh
install_tool hyperfine hyperfine
install_tool /usr/bin/time time
install_tool fusermount3 fuse3
pkg-config --exists fuse3 || install_tool /usr/include/fuse3/fuse.h libfuse3-dev

if [ ! -x "$cli" ] || [ ! -x "$slowfs" ]; then build_release ruviziziv-cli slowfs; fi
cli=$(realpath "$cli")
slowfs=$(realpath "$slowfs")

# generate ROOT FILES MIN_BYTES MAX_BYTES LARGE: a Shared tree below ROOT, in the
# shape of bench/prepare-bench.sh's (document folders by year and month).
generate() {
  python3 - "$@" <<'PY'
import os, random, sys
root, files, low, high, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(20240601)
shared = os.path.join(root, "Shared")
tops = ["Data", "Archivio", "FT", "DT", "PV", "Modelli", "Stampe", "Backup"]
folders = []
for top in tops:
    for year in range(2006, 2021):
        for month in (range(1, 13) if top in ("Archivio", "Backup") else [None]):
            parts = [shared, top, str(year)] + ([f"{month:02d}"] if month else [])
            folders.append(os.path.join(*parts))
folders = folders[: max(8, files // 12)]
chunk = os.urandom(1 << 20)  # random, so no file system can compress or dedupe it
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        while size > 0:
            n = min(size, len(chunk))
            out.write(chunk[:n])
            size -= n
data = os.path.join(shared, "Data")
for year in range(2006, 2021):  # yearly files, regrouped by the preparation
    for prefix in ("FT", "DT", "PV"):
        write(os.path.join(data, f"{prefix}{year}.dat"), rng.randint(low, high))
write(os.path.join(data, "AltroFatture.DAT"), rng.randint(low, high))
for i in range(files - 46 - large):
    write(os.path.join(rng.choice(folders), f"doc{i:05d}.dat"), rng.randint(low, high))
archives = [f for f in folders
            if all(os.sep + d + os.sep not in f for d in ("FT", "DT", "PV"))] or folders
for i in range(large):
    write(os.path.join(rng.choice(archives), f"large{i:02d}.bin"), rng.randint(10, 50) << 20)
PY
}
tree() {  # NAME FILES MIN MAX LARGE: generated once
  local root=$bench/$1
  if [ ! -f "$root/.complete" ]; then
    rm -rf "$root"
    echo "Generating $root ..." >&2
    generate "$root" "$2" "$3" "$4" "$5"
    touch "$root/.complete"
  fi
  echo "$root"
}
describe() {  # ROOT
  echo "$(find "$1/Shared" -type f | wc -l) files, $(find "$1/Shared" -type d | wc -l) folders," \
    "$(($(du -sb "$1/Shared" | cut -f1) / 1024 / 1024)) MB"
}

work=$bench/work
rss=$bench/rss
results=$bench/results
rm -rf "$work" "$rss" "$results"
mkdir -p "$work" "$rss" "$results"
export XDG_DATA_HOME=$work/user-data  # the per-user folder and the log stay here

# hyperfine_set NAME ROUNDS RUNS WARMUP ORIGIN SHARED [SETUP [BASE]]: prepare,
# prepare --jobs 1, cp -r and the plan (prepare --dry-run, what the window
# works out before it asks), and the run and the plan of the BASE build, each
# under /usr/bin/time for its peak memory; SETUP runs untimed before every run.
hyperfine_set() {
  local name=$1 set_rounds=$2 set_runs=$3 warmup=$4 origin=$5 shared=$6 setup=${7:-true}
  local base=${8:-}
  local timed="/usr/bin/time -f %M -a -o"
  local args="--origin '$origin' --name ACME --type custom --custom"
  local prep="$timed '$rss/$name-prepare' '$cli' prepare $args '$work/p8' > /dev/null"
  local prep1="$timed '$rss/$name-prepare-jobs1' '$cli' prepare $args '$work/p1' --jobs 1 > /dev/null"
  local cp="$timed '$rss/$name-cp' cp -r '$shared' '$work/cp'"
  local plan="$timed '$rss/$name-plan' '$cli' prepare --dry-run $args '$work/pp' > /dev/null"
  local before="$timed '$rss/$name-prepare-base' '$base' prepare $args '$work/pb' > /dev/null"
  local plan_before="$timed '$rss/$name-plan-base' '$base' prepare --dry-run $args '$work/pp' > /dev/null"
  for round in $(seq 1 "$set_rounds"); do
    local commands=(-n prepare "$prep" -n "prepare --jobs 1" "$prep1" -n "cp -r" "$cp" -n plan "$plan")
    [ -n "$base" ] && commands+=(-n "prepare (base)" "$before" -n "plan (base)" "$plan_before")
    if [ $((round % 2)) -eq 0 ]; then
      commands=(-n plan "$plan" -n "cp -r" "$cp" -n "prepare --jobs 1" "$prep1" -n prepare "$prep")
      [ -n "$base" ] &&
        commands=(-n "plan (base)" "$plan_before" -n "prepare (base)" "$before" "${commands[@]}")
    fi
    hyperfine --runs "$set_runs" --warmup "$warmup" --style basic \
      --prepare "$setup && rm -rf '$work/p8' '$work/p1' '$work/pb' '$work/pp' '$work/cp' && sync" \
      --export-json "$results/$name-$round.json" "${commands[@]}" >&2
  done
  rm -rf "$work/p8" "$work/p1" "$work/pb" "$work/pp" "$work/cp"
}

if [ "$skip_slow" -eq 0 ]; then
  slow=$(tree "slow-$files" "$files" 2048 2048 0)
  echo "Slow source: $(describe "$slow"), every request waits $latency_us us" >&2
  mnt=$bench/mnt
  mkdir -p "$mnt"
  # Every run gets a fresh mount (a share's first visit: nothing known yet on
  # this side) over a source whose files are in the page cache (a server's
  # disk does not count here, only the network's wait).
  cat > "$bench/remount.sh" <<SH
#!/bin/sh
set -e
if mountpoint -q '$mnt'; then fusermount3 -u '$mnt'; fi
find '$slow/Shared' -type f -exec cat {} + > /dev/null
'$slowfs' '$slow' '$mnt' -o latency_us=$latency_us
for i in \$(seq 1 200); do mountpoint -q '$mnt' && exit 0; sleep 0.05; done
echo "slowfs did not mount $mnt" >&2
exit 1
SH
  chmod +x "$bench/remount.sh"
  trap 'mountpoint -q "$mnt" && fusermount3 -u "$mnt"' EXIT
  "$bench/remount.sh"
  python3 - "$mnt" >&2 <<'PY'
import os, sys, time
names = [os.path.join(sys.argv[1], "Shared", "Data", f"FT{y}.dat") for y in range(2006, 2021)]
start = time.perf_counter()
for name in names:
    os.stat(name)
print(f"one stat on the mount: {(time.perf_counter() - start) / len(names) * 1000:.1f} ms")
PY
  hyperfine_set slow 1 "$slow_runs" 0 "$mnt" "$mnt/Shared" "$bench/remount.sh" "$base_cli"
  fusermount3 -u "$mnt"
  trap - EXIT
fi

if [ "$skip_local" -eq 0 ]; then
  tree120=$(tree local-120mb 5000 1024 16384 3)
  small=$(tree "local-$files-200b" "$files" 200 200 0)
  echo "Local 120 MB tree: $(describe "$tree120")" >&2
  echo "Local small files: $(describe "$small")" >&2
  hyperfine_set local120 "$rounds" "$runs" 1 "$tree120" "$tree120/Shared" true "$base_cli"
  hyperfine_set localsmall "$rounds" "$runs" 1 "$small" "$small/Shared" true "$base_cli"
fi

python3 - "$results" "$rss" "$files" "$latency_us" <<'PY' | tee "$bench/results.txt"
import glob, json, os, statistics, sys
results, rss, files, latency = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def times(name):
    out = {}
    for path in sorted(glob.glob(f"{results}/{name}-*.json")):
        for result in json.load(open(path))["results"]:
            out.setdefault(result["command"], []).extend(result["times"])
    return out
def peak(name):
    path = f"{rss}/{name}"
    return max(int(v) for v in open(path).read().split()) if os.path.exists(path) else None
sets = [("slow", f"slow source, {latency / 1000:g} ms per request, {files} files of 2 KB", 0.2, 0.2),
        ("local120", "local disk, 120 MB tree (5,000 files)", None, 0.7),
        ("localsmall", f"local disk, {files} files of 200 bytes", None, 0.8)]
print(f"{'':44} {'runs':>4} {'median s':>9} {'min s':>8} {'max RSS KB':>10}")
rows = []
for key, title, goal_self, goal_cp in sets:
    t = times(key)
    if not t:
        continue
    print(title)
    for command, label in (("prepare", "prepare (8 jobs)"), ("prepare --jobs 1", "prepare --jobs 1"),
                           ("cp -r", "cp -r"), ("prepare (base)", "prepare, base build"),
                           ("plan", "plan: prepare --dry-run (8 jobs)"),
                           ("plan (base)", "plan, base build")):
        if command not in t:
            continue
        rss_name = {"prepare": "prepare", "prepare --jobs 1": "prepare-jobs1", "cp -r": "cp",
                    "prepare (base)": "prepare-base", "plan": "plan",
                    "plan (base)": "plan-base"}[command]
        m = peak(f"{key}-{rss_name}")
        print(f"  {label:42} {len(t[command]):4d} {statistics.median(t[command]):9.3f} "
              f"{min(t[command]):8.3f} {m if m else '':>10}")
    prep = statistics.median(t["prepare"])
    for ref, goal in (("prepare --jobs 1", goal_self), ("cp -r", goal_cp),
                      ("prepare (base)", None)):
        if ref in t:
            rows.append((f"{title}: prepare / {ref}", prep / statistics.median(t[ref]), goal))
    if "prepare (base)" in t:
        rows.append((f"{title}: prepare (base) / cp -r",
                     statistics.median(t["prepare (base)"]) / statistics.median(t["cp -r"]), None))
    if "plan" in t:
        plan = statistics.median(t["plan"])
        rows.append((f"{title}: plan / prepare", plan / prep, None))
        if "plan (base)" in t:
            rows.append((f"{title}: plan / plan (base)", plan / statistics.median(t["plan (base)"]),
                         None))
    m8, m1 = peak(f"{key}-prepare"), peak(f"{key}-prepare-jobs1")
    if key != "local120" and m8 and m1:
        rows.append((f"{title}: peak RSS 8 jobs / 1 job", m8 / m1, 1.5))
print()
print(f"{'ratio (medians)':88} {'value':>6} {'goal':>7}")
for label, value, goal in rows:
    print(f"{label:88} {value:6.3f} {'<= ' + format(goal, 'g') if goal else '':>7}"
          f"{'  MISSED' if goal and value > goal else ''}")
PY
