#!/bin/sh
# Times vardelo-batch shrinking two 96 MP (12000x8000) JPEGs to 1024 pixels wide with its default
# nearest-neighbour resample, on one core, with the peak resident memory of each run
# (/usr/bin/time), next to ImageMagick's -sample and vipsthumbnail doing the same.
#
# Usage: bench/jpeg_sample_peers.sh [BUILD_DIR]   (a Release build holding bin/vardelo-batch)
# Environment: RUNS (timed repetitions, default 3), PHOTOS (folder of the generated files,
#              default BUILD_DIR/bench-96mp), BASELINE (another vardelo-batch to time alongside).
# Peers that are not installed are skipped. On Debian:
#   apt-get install imagemagick libvips-tools time   (libvips also makes the test files)
set -eu

build=${1:-build-rel}
runs=${RUNS:-3}
photos=${PHOTOS:-$build/bench-96mp}
batch=$(cd "$build/bin" && pwd)/vardelo-batch
have() { command -v "$1" >/dev/null 2>&1; }

# Large photos: a plasma enlarged to 96 MP for the broad shapes, noise for the grain, 4:2:0 at
# quality 90 as a camera would store them. Two baseline files are the workload; a progressive
# one shows the other case (libjpeg holds all its coefficients, whoever decodes it). libvips
# makes them: ImageMagick's default resource policy refuses images this large.
mkdir -p "$photos"
for name in photo1 photo2 progressive; do
    f=$photos/$name.jpg
    [ -s "$f" ] && continue
    echo "making $f"
    t=$photos/tmp
    seed=${name#photo}
    opt=
    [ "$name" = progressive ] && seed=3 && opt=--interlace
    convert -seed "$seed" -size 1500x1000 plasma:'#406080'-'#c0a060' -depth 8 "$t.png"
    vips resize "$t.png" "$t-big.v" 8
    vips gaussnoise "$t-noise.v" 12000 8000 --mean 0 --sigma 14
    vips add "$t-big.v" "$t-noise.v" "$t-sum.v"
    vips cast "$t-sum.v" "$t-8.v" uchar
    vips jpegsave "$t-8.v" "$f" --Q 90 --subsample-mode on --strip $opt
    rm -f "$t.png" "$t"-*.v
done
echo "machine load now: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each"

out=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-96mp.XXXXXX")
trap 'rm -rf "$out"' EXIT INT TERM

# Runs a command RUNS times; prints the medians of wall time, CPU time and peak resident size.
measure() {
    name=$1
    shift
    i=0
    : >"$out/times"
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$out/o" && mkdir "$out/o"
        /usr/bin/time -f '%e %U %S %M' -o "$out/t" "$@" >/dev/null 2>&1
        cat "$out/t" >>"$out/times"
        i=$((i + 1))
    done
    python3 - "$name" "$out/times" <<'PY'
import statistics, sys
rows = [[float(v) for v in line.split()] for line in open(sys.argv[2]) if line.strip()]
wall = statistics.median(r[0] for r in rows)
cpu = statistics.median(r[1] + r[2] for r in rows)
rss = statistics.median(r[3] for r in rows) / 1024
print(f"{sys.argv[1]:34} wall {wall:6.2f} s  cpu {cpu:6.2f} s  max RSS {rss:5.0f} MiB")
PY
}

run_all() {
    label=$1
    shift
    echo "--- $label"
    measure "vardelo-batch -1" "$batch" -o "$out/o" -W 1024 -q 80 --quiet -j 1 "$@"
    if [ -n "${BASELINE:-}" ]; then
        measure "baseline vardelo-batch -1" "$BASELINE" -o "$out/o" -W 1024 -q 80 --quiet -j 1 "$@"
    fi
    if have mogrify; then
        measure "ImageMagick -sample -1" env MAGICK_THREAD_LIMIT=1 \
            mogrify -path "$out/o" -sample 1024x -quality 80 "$@"
    fi
    if have vipsthumbnail; then
        measure "vipsthumbnail -1" env VIPS_CONCURRENCY=1 \
            vipsthumbnail -s 1024x -o "$out/o/%s.jpg[Q=80]" "$@"
    fi
}

run_all "2 baseline JPEGs of 12000x8000 to 1024 wide" "$photos/photo1.jpg" "$photos/photo2.jpg"
run_all "1 progressive JPEG of 12000x8000 to 1024 wide" "$photos/progressive.jpg"
