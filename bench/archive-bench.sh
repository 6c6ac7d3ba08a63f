#!/usr/bin/env bash
# Report archive and image conversion, measured side by side with the reference
# tools in one run:
#
#   Shrink   ruviziziv-cli zip ARCHIVE FILE   vs  compress -c FILE   (ncompress, LZW)
#            on 10 MB of random bytes, 10 MB of text, 10 MB of one byte value,
#            a 1920x1080 24-bit BMP, in ROUNDS rounds (default 3) of RUNS runs
#            (default 10) each: the ratio is the median of the rounds' ratios,
#            since the load of a shared machine changes between one command's
#            runs and the next's
#   PNG      ruviziziv-cli png BMP PNG 9      vs  optipng -nx -f1 -zc9 -zm8 -zs0 -zw32k -i0
#            (same encoding: Sub filter, zlib level 9, no interlace) on the
#            1920x1080 BMP in 24 and in 8 bits per pixel; the pictures are
#            decoded by python3's zlib and compared, and the two zlib streams of
#            the image data compared byte for byte (OptiPNG writes its stream as
#            one IDAT chunk, ours is split at 65535 bytes)
#   peak     the largest resident set of each command (/usr/bin/time), median
#            of the runs
#   in-process figures of the Google Benchmarks shrink_bench, png_bench and
#   zip_bench (heap peak of BuildArchive for growing files)
#
#   baseline with BASELINE=PATH (a ruviziziv-cli built from an earlier commit),
#            that build packs the same inputs in the same runs, so that a
#            change is shown against the old build of the same day
#
# Usage: [BASELINE=CLI] bench/archive-bench.sh [BUILD_DIR]   (default build/archive-bench; Release)
# Installs ncompress, optipng and hyperfine when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/archive-bench}
runs=${RUNS:-10}
rounds=${ROUNDS:-3}
peak_runs=${PEAK_RUNS:-5}

missing=()
for tool in compress:ncompress optipng:optipng hyperfine:hyperfine python3:python3 /usr/bin/time:time; do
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

echo "== Whole process, side by side (hyperfine, $rounds rounds of $runs runs)"
# Both write their output to a file beside the input (hyperfine subtracts the
# time of the shell it starts them with).
for round in $(seq "$rounds"); do
  for input in random.bin text.txt run.bin shot.bmp; do
    baseline=()
    [ -z "${BASELINE:-}" ] || baseline=(-n "baseline zip ($input)" "$BASELINE zip $work/old.zip $work/$input")
    hyperfine --warmup 2 --runs "$runs" --export-json "$work/zip-$input-$round.json" \
      -n "ruviziziv-cli zip ($input)" "$cli zip $work/out.zip $work/$input" \
      -n "compress -c ($input)" "compress -c $work/$input > $work/out.Z" "${baseline[@]}"
    [ -z "${BASELINE:-}" ] || cmp -s "$work/out.zip" "$work/old.zip" || echo "zip $input: the baseline wrote other bytes"
  done
done
for input in shot.bmp shot8.bmp; do
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/png-$input.json" \
    -n "ruviziziv-cli png ($input, level 9)" "$cli png $work/$input $work/ours-$input.png 9" \
    -n "optipng -f1 -zc9 ($input)" \
    "optipng -quiet -nx -f1 -zc9 -zm8 -zs0 -zw32k -i0 -clobber -out $work/opti-$input.png $work/$input"
done

# Peak resident memory in KiB, the median of PEAK_RUNS runs.
peak() {
  for _ in $(seq "$peak_runs"); do
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for input in random.bin text.txt run.bin shot.bmp; do
  echo "zip $input $(peak "exec $cli zip $work/out.zip $work/$input") $(peak "exec compress -c $work/$input > $work/out.Z")"
done >"$work/peak.txt"
for input in shot.bmp shot8.bmp; do
  echo "png $input $(peak "exec $cli png $work/$input $work/ours-$input.png 9") $(peak "exec optipng -quiet -nx -f1 -zc9 -zm8 -zs0 -zw32k -i0 -clobber -out $work/opti-$input.png $work/$input")"
done >>"$work/peak.txt"

python3 - "$work" "$rounds" <<'EOF'
import json, os, statistics, struct, sys, zlib
work, rounds = sys.argv[1], int(sys.argv[2])

def median(path, index):
    """The median run: on a shared machine a few disturbed runs pull the mean."""
    return json.load(open(path))["results"][index]["median"]

def idat(path):
    data, at, stream = open(path, "rb").read(), 8, b""
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    return stream

def pixels(path, decode):
    """The picture: IHDR fields, palette and the rows. Rows that are all
    filtered with Sub are compared as they are unless `decode` is set."""
    data, at, chunks = open(path, "rb").read(), 8, {}
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    raw = zlib.decompress(chunks[b"IDAT"])
    if not decode and all(raw[y * (len(raw) // height)] == 1 for y in range(height)):
        return (width, height, depth, colour, chunks.get(b"PLTE"), b"sub", raw)
    bpp = 3 if colour == 2 else 1
    stride = (width * depth * bpp + 7) // 8
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        prior = line
    return (width, height, depth, colour, chunks.get(b"PLTE"), b"rows", b"".join(rows))


def same_picture(a, b):
    pa, pb = pixels(a, False), pixels(b, False)
    if pa != pb and b"sub" in (pa[-2], pb[-2]):
        pa, pb = pixels(a, True), pixels(b, True)
    return pa == pb

print("\n== Summary (wall-clock medians; ratio = ours / reference, below 1 is faster)")
peaks = {tuple(line.split()[:2]): line.split()[2:] for line in open(os.path.join(work, "peak.txt"))}
for name in ("random.bin", "text.txt", "run.bin", "shot.bmp"):
    paths = [os.path.join(work, f"zip-{name}-{r}.json") for r in range(1, rounds + 1)]
    ours = statistics.median(median(p, 0) for p in paths)
    ref = statistics.median(median(p, 1) for p in paths)
    ratio = statistics.median(median(p, 0) / median(p, 1) for p in paths)
    size = os.path.getsize(os.path.join(work, name)) / 1e6
    mine, theirs = peaks[("zip", name)]
    print(f"Shrink {name:10} ours {ours*1e3:7.1f} ms ({size/ours:6.1f} MB/s)   "
          f"compress {ref*1e3:7.1f} ms ({size/ref:6.1f} MB/s)   ratio {ratio:.2f} (goal <= 0.67)"
          f"   peak {mine} / {theirs} KiB")
    if len(json.load(open(paths[0]))["results"]) > 2:
        old = statistics.median(median(p, 2) for p in paths)
        old_ratio = statistics.median(median(p, 2) / median(p, 1) for p in paths)
        mine_old = statistics.median(median(p, 0) / median(p, 2) for p in paths)
        print(f"       {name:10} baseline {old*1e3:7.1f} ms   ratio {old_ratio:.2f}"
              f"   ours / baseline {mine_old:.2f}")
for name in ("shot.bmp", "shot8.bmp"):
    path = os.path.join(work, "png-" + name + ".json")
    ours, ref = median(path, 0), median(path, 1)
    mine, theirs = peaks[("png", name)]
    print(f"PNG    {name:10} ours {ours*1e3:7.1f} ms   optipng {ref*1e3:7.1f} ms   ratio {ours/ref:.2f}"
          f" (goal <= 0.90)   peak {mine} / {theirs} KiB")
    a, b = os.path.join(work, "ours-" + name + ".png"), os.path.join(work, "opti-" + name + ".png")
    same = "same bytes" if idat(a) == idat(b) else "different bytes"
    print(f"       image data ours {len(idat(a))} bytes, optipng {len(idat(b))} bytes ({same}); "
          f"decoded: {'EQUAL' if same_picture(a, b) else 'DIFFERENT'}")
for bench in json.load(open(os.path.join(work, "zip.json")))["benchmarks"]:
    print(f"Heap   {bench['name']:32} peak {bench['heap_peak_bytes']/1024:7.1f} KiB")
EOF
