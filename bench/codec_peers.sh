#!/bin/sh
# Times the modern codecs' readers and writers (bench/webp_bench.cpp, jxl_bench.cpp,
# heif_bench.cpp: one thread, files in memory) against the formats' own reference tools on the
# same 12-megapixel photo at the same settings, one thread each: cwebp/dwebp, cjxl/djxl,
# heif-convert (HEIC, libheif with libde265) and avifdec (AVIF, libavif with dav1d). The tools'
# times are the median CPU time (user + system) of RUNS runs and include reading and writing
# their files (PPM, PNG or Y4M), which ours leave out; those costs are printed beside them.
#
# Usage: bench/codec_peers.sh [BUILD_DIR]     (default build-bench; built as Release if missing)
# Run it on a quiet machine: nothing else running.
set -eu

build=${1:-build-bench}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$build/bin/vardelo_bench" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELO_TESTS=OFF \
        -DVARDELO_GUI=OFF -DVARDELO_BENCH=ON >/dev/null
    cmake --build "$build" --target vardelo_bench
fi
bench=$(cd "$build/bin" && pwd)/vardelo_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-codecs.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# median CPU seconds of a command over $runs runs
cpu() {
    i=0
    : >times
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f '%U %S' -o t sh -c "$1" >/dev/null 2>&1
        awk '{ printf "%.3f\n", $1 + $2 }' t >>times
        i=$((i + 1))
    done
    sort -n times | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
ours() { # ours FILTER: our median CPU time per run, in seconds
    VARDELO_WEBP_BENCH_OUT=$work VARDELO_JXL_BENCH_OUT=$work VARDELO_HEIF_BENCH_OUT=$work \
        "$bench" --benchmark_filter="$1" --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median"/ { printf "%s %.3f\n", $1, $4 / 1000 }'
}

echo "# ours (CPU s, median of $runs)"
ours 'BM_(Webp|Jxl)'
ours 'BM_HeifSaveSource' >/dev/null
heif-enc -q 80 photo.png -o photo.heic >/dev/null
heif-enc -A -q 80 photo.png -o photo.avif >/dev/null
ours 'BM_Heif(Read|Write)'

echo "# reference tools (CPU s, median of $runs)"
echo "cwebp -q 80          $(cpu 'cwebp -quiet -q 80 photo.ppm -o w0.webp')"
echo "cwebp -lossless      $(cpu 'cwebp -quiet -lossless photo.ppm -o w1.webp')"
echo "dwebp lossy          $(cpu 'dwebp -quiet photo_0.webp -ppm -o d.ppm')"
echo "dwebp lossless       $(cpu 'dwebp -quiet photo_1.webp -ppm -o d.ppm')"
echo "cjxl -d 1.9 -e 7     $(cpu 'cjxl photo.ppm j0.jxl -d 1.9 -e 7 --num_threads=0')"
echo "cjxl -d 0 -e 7       $(cpu 'cjxl photo.ppm j1.jxl -d 0 -e 7 --num_threads=0')"
echo "djxl lossy           $(cpu 'djxl photo_0.jxl d.ppm --num_threads=0')"
echo "djxl lossless        $(cpu 'djxl photo_1.jxl d.ppm --num_threads=0')"
echo "heif-convert (HEIC)  $(cpu 'heif-convert photo.heic d.y4m')"
echo "avifdec -j 1 (AVIF)  $(cpu 'avifdec -j 1 photo.avif d.y4m')"
echo "# what the tools' file handling costs: reading a PPM, writing a PPM and a Y4M"
echo "read PPM             $(cpu 'cat photo.ppm >/dev/null')"
echo "write PPM (pnmtopnm) $(cpu 'pnmtopnm photo.ppm > d2.ppm')"
