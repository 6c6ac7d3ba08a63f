#!/usr/bin/env bash
# Report archive and image conversion, measured side by side with the reference
# tools in one run:
#
#   Shrink   ruviziziv-cli zip ARCHIVE FILE   vs  compress -c FILE   (ncompress, LZW)
#            on 10 MB of random bytes, 10 MB of text, a 1920x1080 24-bit BMP
#   PNG      ruviziziv-cli png BMP PNG 9      vs  optipng -nx -f1 -zc9 -zm8 -zs0 -zw32k -i0
#            (same encoding: Sub filter, zlib level 9, no interlace), plus the
#            two zlib streams of the image data compared byte for byte (OptiPNG
#            writes its stream as one IDAT chunk, ours is split at 65535 bytes)
#   in-process figures of the Google Benchmarks shrink_bench, png_bench and
#   zip_bench (heap peak of BuildArchive for growing files)
#
# Usage: bench/archive-bench.sh [BUILD_DIR]   (default build/archive-bench; Release)
# Installs ncompress, optipng and hyperfine when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/archive-bench}
runs=${RUNS:-10}

missing=()
for tool in compress:ncompress optipng:optipng hyperfine:hyperfine python3:python3; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRV_BUILD_GUI=OFF \
  -DRV_BUILD_TESTS=OFF -DRV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target ruviziziv-cli shrink_bench png_bench zip_bench
cli="$build/src/ruviziziv-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/zip_bench" --write-inputs="$work"

echo "== In-process (Google Benchmark)"
"$build/bench/shrink_bench" --benchmark_out="$work/shrink.json" --benchmark_out_format=json
"$build/bench/png_bench" --benchmark_out="$work/png.json" --benchmark_out_format=json
"$build/bench/zip_bench" --benchmark_out="$work/zip.json" --benchmark_out_format=json

echo "== Whole process, side by side (hyperfine, $runs runs)"
# Both write their output to a file beside the input (hyperfine subtracts the
# time of the shell it starts them with).
for input in random.bin text.txt shot.bmp; do
  hyperfine --warmup 2 --runs "$runs" --export-json "$work/zip-$input.json" \
    -n "ruviziziv-cli zip ($input)" "$cli zip $work/out.zip $work/$input" \
    -n "compress -c ($input)" "compress -c $work/$input > $work/out.Z"
done
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/png-hyperfine.json" \
  -n "ruviziziv-cli png (level 9)" "$cli png $work/shot.bmp $work/ours.png 9" \
  -n "optipng -f1 -zc9" \
  "optipng -quiet -nx -f1 -zc9 -zm8 -zs0 -zw32k -i0 -clobber -out $work/opti.png $work/shot.bmp"

python3 - "$work" <<'EOF'
import json, os, struct, sys
work = sys.argv[1]

def mean(path, index):
    return json.load(open(path))["results"][index]["mean"]

def idat(path):
    data, at, stream = open(path, "rb").read(), 8, b""
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    return stream

print("\n== Summary (wall-clock means; ratio = ours / reference, below 1 is faster)")
for name in ("random.bin", "text.txt", "shot.bmp"):
    path = os.path.join(work, "zip-" + name + ".json")
    ours, ref = mean(path, 0), mean(path, 1)
    size = os.path.getsize(os.path.join(work, name)) / 1e6
    print(f"Shrink {name:10} ours {ours*1e3:7.1f} ms ({size/ours:6.1f} MB/s)   "
          f"compress {ref*1e3:7.1f} ms ({size/ref:6.1f} MB/s)   ratio {ours/ref:.2f}")
ours, ref = mean(os.path.join(work, "png-hyperfine.json"), 0), mean(os.path.join(work, "png-hyperfine.json"), 1)
print(f"PNG    shot.bmp   ours {ours*1e3:7.1f} ms   optipng {ref*1e3:7.1f} ms   ratio {ours/ref:.2f}"
      f" (target <= 1.10)")
a, b = idat(os.path.join(work, "ours.png")), idat(os.path.join(work, "opti.png"))
print(f"IDAT   ours {len(a)} bytes, optipng {len(b)} bytes: {'same bytes' if a == b else 'DIFFERENT'}")
for bench in json.load(open(os.path.join(work, "zip.json")))["benchmarks"]:
    print(f"Heap   {bench['name']:32} peak {bench['heap_peak_bytes']/1024:7.1f} KiB")
EOF
