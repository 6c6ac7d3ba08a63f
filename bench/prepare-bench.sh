#!/usr/bin/env bash
# Times `ruviziziv-cli prepare` against `cp -r` of the same old Shared tree, all
# into empty targets, side by side in hyperfine runs, and measures the peak
# memory (max RSS) of prepare on a small and on the full tree. A third command,
# `cp -r + regroup`, makes with cp the same copies the preparation makes (the
# tree, then the regrouped document folders and yearly files).
#
# The tree (about 5,000 files, 500 MB: many files of a few KB, a few of 10-50 MB,
# folders 3-4 levels deep) is generated once with a fixed seed under $BENCH_DIR
# (default /tmp/rv-prepare-bench) and reused. With --tree many it is 20,000
# files of 200 bytes instead, where the cost of each file's opening, checking
# and closing shows. The preparation runs twice: as it does by default, reading
# every copy back, and with --no-verify.
#
#   bench/prepare-bench.sh [--runs N] [--rounds N] [--cli PATH] [--tree full|many]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
rounds=4
cli=build/release/src/ruviziziv-cli
tree=full
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--rounds N] [--cli PATH] [--tree full|many]" >&2; exit 64 ;;
  esac
done
bench=${BENCH_DIR:-/tmp/rv-prepare-bench}

source bench/common.sh
install_tool hyperfine hyperfine
install_tool /usr/bin/time time

[ -x "$cli" ] || build_release ruviziziv-cli
cli=$(realpath "$cli")

# generate ROOT FILES SMALL_KB_MAX LARGE_COUNT: a Shared tree below ROOT.
generate() {
  python3 - "$@" <<'PY'
import os, random, sys
root, files, small_max_kb, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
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
        write(os.path.join(data, f"{prefix}{year}.dat"), rng.randint(2, small_max_kb) * 1024)
write(os.path.join(data, "AltroFatture.DAT"), 4096)
for i in range(files - 46 - large):
    folder = rng.choice(folders)
    write(os.path.join(folder, f"doc{i:05d}.dat"), rng.randint(1, small_max_kb) * 1024)
# Large files (archives, backups) never in the document folders, so the
# regrouping copies only small documents, as in a real installation.
archives = [f for f in folders if os.sep + "FT" + os.sep not in f and os.sep + "DT" + os.sep not in f
            and os.sep + "PV" + os.sep not in f] or folders
for i in range(large):
    folder = rng.choice(archives)
    write(os.path.join(folder, f"large{i:02d}.bin"), rng.randint(10, 50) * 1024 * 1024)
PY
}

full=$bench/old-full
small=$bench/old-small
if [ ! -f "$full/.complete-v2" ]; then
  rm -rf "$full"
  echo "Generating $full ..."
  generate "$full" 5000 16 15
  touch "$full/.complete-v2"
fi
if [ ! -f "$small/.complete" ]; then
  rm -rf "$small"
  generate "$small" 500 16 0
  touch "$small/.complete"
fi
if [ "$tree" = many ]; then
  full=$bench/old-many
  if [ ! -f "$full/.complete-v2" ]; then
    rm -rf "$full"
    python3 - "$full" <<'PY'
import os, sys
shared = os.path.join(sys.argv[1], "Shared")
body = bytes(range(200))
for i in range(20000):
    folder = os.path.join(shared, "Archivio", str(2006 + i % 15), f"{i // 15 % 12 + 1:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"doc{i:05d}.dat"), "wb") as out:
        out.write(body)
PY
    # A yearly file of each kind the regrouping looks for, so that cp's regroup
    # finds what it copies.
    mkdir -p "$full/Shared/Data"
    for name in FT2010.dat DT2020.dat AltroFatture.DAT; do
      head -c 200 /dev/zero >"$full/Shared/Data/$name"
    done
    touch "$full/.complete-v2"
  fi
fi
files=$(find "$full/Shared" -type f | wc -l)
folders=$(find "$full/Shared" -type d | wc -l)
bytes=$(du -sb "$full/Shared" | cut -f1)
echo "Tree: $files files, $folders folders, $((bytes / 1024 / 1024)) MB"

work=$bench/work
mkdir -p "$work"
export XDG_DATA_HOME=$work/user-data  # the per-user folder and the log stay here

prepare_cmd="'$cli' prepare --origin '$full' --name ACME --type custom --custom '$work/prep' > /dev/null"
raw_cmd="$prepare_cmd --no-verify"
cp_cmd="cp -r '$full/Shared' '$work/cp'"
# The same copies the preparation makes: the tree, then the company's document
# folders and yearly files regrouped into Shared/Data/ACME.
regroup="mkdir -p '$work/cp/Data/ACME' && for d in FT DT PV; do [ -d '$work/cp/'\$d ] && cp -r '$work/cp/'\$d '$work/cp/Data/ACME/'; done; cp '$work/cp/Data/'??20[01][0-9].dat '$work/cp/Data/'??2020.dat '$work/cp/Data/AltroFatture.DAT' '$work/cp/Data/ACME/'"
cp_regroup_cmd="$cp_cmd && $regroup"

# Several short rounds with the order swapped each time, so a busy machine
# weighs on every command alike; the figures are taken over all rounds.
rm -f "$bench"/round-*.json
for round in $(seq 1 "$rounds"); do
  commands=(-n "ruviziziv-cli prepare" "$prepare_cmd" -n "prepare --no-verify" "$raw_cmd"
            -n "cp -r" "$cp_cmd" -n "cp -r + regroup" "$cp_regroup_cmd")
  if [ $((round % 2)) -eq 0 ]; then
    commands=(-n "cp -r + regroup" "$cp_regroup_cmd" -n "cp -r" "$cp_cmd"
              -n "prepare --no-verify" "$raw_cmd" -n "ruviziziv-cli prepare" "$prepare_cmd")
  fi
  hyperfine --runs "$runs" --warmup 1 --style basic \
    --prepare "rm -rf '$work/prep' '$work/cp' && sync" \
    --export-json "$bench/round-$round.json" "${commands[@]}"
done

python3 - "$bench" <<'PY' | tee "$bench/results.txt"
import glob, json, statistics, sys
times, cpu = {}, {}
for path in sorted(glob.glob(sys.argv[1] + "/round-*.json")):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
        # user + system time: what the command itself costs, busy machine or not
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
prep = times["ruviziziv-cli prepare"]
raw = times["prepare --no-verify"]
print(f"{'command':24} {'runs':>4} {'median s':>9} {'mean s':>8} {'min s':>7} {'cpu s':>7}")
for name, t in times.items():
    print(f"{name:24} {len(t):4d} {statistics.median(t):9.3f} {statistics.mean(t):8.3f} "
          f"{min(t):7.3f} {statistics.mean(cpu[name]):7.3f}")
# A ratio below 1 means the preparation is the faster (times cp's / prepare's,
# as the figures have always been given).
for name, mine in (("prepare", "ruviziziv-cli prepare"), ("prepare --no-verify", "prepare --no-verify")):
    p = times[mine]
    for ref in ("cp -r", "cp -r + regroup"):
        t = times[ref]
        print(f"ratio {name} / {ref}: median {statistics.median(p) / statistics.median(t):.3f}, "
              f"mean {statistics.mean(p) / statistics.mean(t):.3f}, min {min(p) / min(t):.3f}, "
              f"cpu {statistics.mean(cpu[mine]) / statistics.mean(cpu[ref]):.3f}")
PY

# Peak memory: it must not grow with the tree.
rss() {  # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
rm -rf "$work/prep" "$work/cp"
small_rss=$(rss "$cli" prepare --origin "$small" --name ACME --type custom --custom "$work/prep-small")
full_rss=$(rss "$cli" prepare --origin "$full" --name ACME --type custom --custom "$work/prep")
rm -rf "$work/prep"
cp_rss=$(rss cp -r "$full/Shared" "$work/cp")
rm -rf "$work/prep-small" "$work/cp"
echo "Max RSS: prepare small tree (500 files) ${small_rss} KB, full tree ($files files) ${full_rss} KB; cp -r full tree ${cp_rss} KB"
