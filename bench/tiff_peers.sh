#!/bin/sh
# Times vardelo-batch against the resizers installed on this machine on LZW TIFFs: 8 RGB
# images of 2000x1500 (half of them with the horizontal predictor) to 1024 pixels wide, on one
# core. The output keeps the source's compression (LZW, with the predictor), so the run is
# mostly LZW decoding and encoding; the peers use libtiff for both.
#
# Usage: bench/tiff_peers.sh [BUILD_DIR]   (default build-rel; built as Release if missing)
# Environment: RUNS (timed repetitions, default 5), COUNT (images, default 8),
#              IMAGES (folder of the generated images, default BUILD_DIR/bench-tiffs),
#              BASELINE (another vardelo-batch, e.g. a build of an earlier commit, timed too).
# Paths are split on blanks: keep them (and TMPDIR) free of spaces.
#
# Peers that are not installed are skipped: ImageMagick (mogrify), GraphicsMagick (gm),
# libvips (vipsthumbnail). On Debian:
#   apt-get install imagemagick graphicsmagick libvips-tools
#
# Runs are interleaved (one run of every command, then the next round), so a busy machine
# slows all of them alike; medians are printed, and ratios are taken within this one run.
set -eu

build=${1:-build-rel}
runs=${RUNS:-5}
count=${COUNT:-8}
images=${IMAGES:-$build/bench-tiffs}
here=$(cd "$(dirname "$0")/.." && pwd)

have() { command -v "$1" >/dev/null 2>&1; }

# --- the program under test: a Release build without sanitizers -------------------------------
batch=$build/bin/vardelo-batch
if [ ! -x "$batch" ]; then
    echo "building vardelo-batch (Release) in $build"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELO_TESTS=OFF \
        -DVARDELO_GUI=OFF >/dev/null
    cmake --build "$build" --target vardelo-batch
fi
batch=$(cd "$(dirname "$batch")" && pwd)/vardelo-batch

# --- the images: made once, then reused ---------------------------------------------------------
# A plasma fractal has the fine colour changes of a photo, which LZW finds little to repeat in
# (about 1.2:1 raw, 1.4:1 differenced): the codes stay short and many, the hard case.
if ! have convert; then
    echo "ImageMagick's convert is needed to make the test images" >&2
    exit 1
fi
mkdir -p "$images"
images=$(cd "$images" && pwd)
files=
i=1
while [ "$i" -le "$count" ]; do
    f=$images/image$(printf %02d "$i").tif
    files="$files $f"
    if [ ! -s "$f" ]; then
        echo "making $f"
        convert -seed "$i" -size 2000x1500 plasma:'#406080'-'#c0a060' -depth 8 -type TrueColor \
            -compress lzw -define tiff:predictor=$((i % 2 + 1)) "$f.tmp.tif"
        mv "$f.tmp.tif" "$f"
    fi
    i=$((i + 1))
done
set -- $files
bytes=$(cat $files | wc -c)
echo "$# LZW TIFFs of 2000x1500 RGB, $((bytes / 1048576)) MiB in $images; $runs runs each"
echo "machine load now: $(cut -d' ' -f1-3 /proc/loadavg)"

work=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-tiff-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# --- the commands ---------------------------------------------------------------------------
# Each command reads the images ($FILES, or $NAMES in $IMAGES) and writes LZW TIFFs into $OUT.
cmds=$work/commands
: >"$cmds"
add() { printf '%s\t%s\n' "$1" "$2" >>"$cmds"; }

add "vardelo-batch -1" "'$batch' -o \"\$OUT\" -W 1024 --if-exists overwrite --quiet -j 1 \$FILES"
if [ -n "${BASELINE:-}" ]; then
    add "baseline vardelo-batch -1" \
        "'$BASELINE' -o \"\$OUT\" -W 1024 --if-exists overwrite --quiet -j 1 \$FILES"
fi
if have gm; then
    add "GraphicsMagick -sample -1" \
        'cd "$IMAGES" && OMP_NUM_THREADS=1 gm mogrify -output-directory "$OUT" -sample 1024x $NAMES'
fi
if have mogrify; then
    add "ImageMagick -sample -1" \
        'MAGICK_THREAD_LIMIT=1 mogrify -limit thread 1 -path "$OUT" -sample 1024x $FILES'
fi
if have vipsthumbnail; then
    add "vipsthumbnail -1" \
        'VIPS_CONCURRENCY=1 vipsthumbnail -s 1024x -o "$OUT/%s.tif[compression=lzw,predictor=horizontal]" $FILES'
fi

# --- timing -------------------------------------------------------------------------------------
names=$(for f in $files; do printf '%s ' "${f##*/}"; done)
FILES=$files NAMES=$names IMAGES=$images OUT=$work/out python3 - "$cmds" "$runs" <<'PY'
import os, shutil, statistics, subprocess, sys, time

cmds = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[1]) if line.strip()]
runs = int(sys.argv[2])
out = os.environ["OUT"]
nfiles = len(os.environ["FILES"].split())

def run(cmd):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    t0 = time.perf_counter()
    p = subprocess.Popen(["sh", "-c", cmd])
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        sys.exit(f"failed (status {status}): {cmd}")
    made = len(os.listdir(out))
    if made != nfiles:
        sys.exit(f"wrote {made} files, not {nfiles}: {cmd}")
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024

results = {name: [] for name, _ in cmds}
for name, cmd in cmds:  # one untimed run each: page cache, lazy binding
    run(cmd)
for r in range(runs):
    for name, cmd in cmds:
        results[name].append(run(cmd))

med = {n: tuple(statistics.median(x[i] for x in v) for i in range(3)) for n, v in results.items()}
print(f"\n{'command':28} {'wall s':>8} {'(min-max)':>13} {'cpu s':>7} {'ms/image':>9} {'max RSS MiB':>12}")
for name, _ in cmds:
    w, c, m = med[name]
    walls = [x[0] for x in results[name]]
    print(f"{name:28} {w:8.2f} {f'({min(walls):.2f}-{max(walls):.2f})':>13} {c:7.2f}"
          f" {w * 1000 / nfiles:9.0f} {m:12.0f}")

def ratio(a, b, what, target=None):
    if a not in med or b not in med:
        return
    rw = med[a][0] / med[b][0]
    rc = med[a][1] / med[b][1]
    verdict = "" if target is None else ("  met" if rw <= target else "  MISSED")
    goal = "" if target is None else f"  (target <= {target})"
    print(f"  {what:58} wall {rw:5.2f}  cpu {rc:5.2f}{goal}{verdict}")

print("\nratios (below 1: vardelo-batch is faster)")
ratio("vardelo-batch -1", "GraphicsMagick -sample -1", "vardelo-batch -1 / GraphicsMagick -sample -1", 0.8)
ratio("vardelo-batch -1", "ImageMagick -sample -1", "vardelo-batch -1 / ImageMagick -sample -1")
ratio("vardelo-batch -1", "vipsthumbnail -1", "vardelo-batch -1 / vipsthumbnail -1")
ratio("vardelo-batch -1", "baseline vardelo-batch -1", "vardelo-batch -1 / baseline vardelo-batch -1")
PY
