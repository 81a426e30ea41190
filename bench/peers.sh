#!/bin/sh
# Times vardelo-batch against the resizers installed on this machine, all doing the same work:
# a set of 12 MP camera-like JPEGs (with EXIF) to 1024 pixels wide at JPEG quality 80, once on
# one core and once on all of them. Also times the bare decode + encode of those files with
# libjpeg-turbo's own djpeg and cjpeg (no resize), which no converter can beat by much.
#
# Usage: bench/peers.sh [BUILD_DIR]        (default build-rel; built as Release if missing)
# Environment: RUNS (timed repetitions, default 5), COUNT (photos, default 10),
#              PHOTOS (folder of the generated photos, default BUILD_DIR/bench-photos),
#              FORMAT=heic: the photos as HEIC (made from the JPEGs by heif-enc at quality 80),
#              resized to 1024-wide JPEGs by every peer that reads HEIC (ImageMagick and
#              vipsthumbnail through libheif; djpeg and GraphicsMagick sit out),
#              FILTER=lanczos3 (or another smooth filter of --filter): the resize is filtered
#              instead of keeping one pixel in several: vardelo-batch --filter FILTER against
#              ImageMagick's -filter Lanczos -resize, once as it is and once given the
#              shrink-on-load ours does (-define jpeg:size= twice the target), and vipsthumbnail,
#              whose reduce is Lanczos 3 anyway; GraphicsMagick, the --fast and the same-size
#              rows sit out. Lanczos 3 on 24 photos: FILTER=lanczos3 COUNT=24 bench/peers.sh
#              BASELINE (another vardelo-batch, e.g. a build of an earlier commit, timed too).
# Paths are split on blanks: keep them (and TMPDIR) free of spaces.
#
# Peers that are not installed are skipped: ImageMagick (mogrify), GraphicsMagick (gm),
# libvips (vipsthumbnail), libjpeg-turbo tools (djpeg, cjpeg). On Debian:
#   apt-get install imagemagick graphicsmagick libvips-tools libjpeg-turbo-progs exiftool
#
# Runs are interleaved (one run of every command, then the next round), so a busy machine
# slows all of them alike; medians are printed, and ratios are taken within this one run.
set -eu

build=${1:-build-rel}
runs=${RUNS:-5}
count=${COUNT:-10}
photos=${PHOTOS:-$build/bench-photos}
cores=$(nproc)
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

# --- the photos: made once, then reused ---------------------------------------------------------
# A plasma fractal enlarged to 12 MP gives the broad shapes and colour changes of a scene,
# a gradient under it a light fall-off, Gaussian noise the sensor grain and fine texture; at
# quality 92 with 4:2:0 chroma that compresses to 3-5 MB, like a camera's file.
if ! have convert; then
    echo "ImageMagick's convert is needed to make the test photos" >&2
    exit 1
fi
mkdir -p "$photos"
photos=$(cd "$photos" && pwd)
files=
i=1
while [ "$i" -le "$count" ]; do
    f=$photos/photo$(printf %02d "$i").jpg
    files="$files $f"
    if [ ! -s "$f" ]; then
        echo "making $f"
        convert -seed "$i" -size 1000x750 plasma:'#406080'-'#c0a060' -resize '4000x3000!' \
            \( -size 4000x3000 gradient:'#202020'-'#e0e0e0' -rotate $((i * 37 % 360)) \
            -gravity center -extent 4000x3000 \) -compose softlight -composite \
            -attenuate 0.5 +noise Gaussian -quality 92 -sampling-factor 2x2 -strip "$f.tmp.jpg"
        if have exiftool; then
            exiftool -q -overwrite_original -Make=Vardelo -Model="Bench Camera $i" \
                -DateTimeOriginal="2026:06:$(printf %02d $(((i - 1) % 28 + 1))) 12:00:00" -ExposureTime=1/250 \
                -FNumber=5.6 -ISO=200 -FocalLength=35 -Orientation#=1 -XResolution=300 \
                -YResolution=300 -ResolutionUnit=inches -Artist="Vardelo bench" "$f.tmp.jpg"
        fi
        mv "$f.tmp.jpg" "$f"
    fi
    i=$((i + 1))
done
set -- $files
format=${FORMAT:-jpg}
if [ "$format" = heic ]; then
    heics=
    for f in $files; do
        h=${f%.jpg}.heic
        [ -s "$h" ] || heif-enc -q 80 "$f" -o "$h" >/dev/null
        heics="$heics $h"
    done
    files=$heics
    set -- $files
fi
bytes=$(cat $files | wc -c)
echo "$# photos of 4000x3000, $((bytes / 1048576)) MiB in $photos; $cores cores; $runs runs each${FILTER:+; filter $FILTER}"
echo "machine load now: $(cut -d' ' -f1-3 /proc/loadavg)"

work=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# --- the commands ---------------------------------------------------------------------------
# Each command reads the photos ($FILES, or $NAMES in $PHOTOS: gm puts the path it is given
# under its output folder) and writes into $OUT (emptied before every run).
# Lines: name TAB command. "-1" in the name means one core, "-N" all cores.
# All-cores peers get their own threads AND the files split over $cores processes, the best a
# user can get from them; vardelo-batch does it with -j.
per=$((($# + cores - 1) / cores))
split="printf '%s\n' \$FILES | xargs -P $cores -n $per"
cmds=$work/commands
: >"$cmds"
add() { printf '%s\t%s\n' "$1" "$2" >>"$cmds"; }

# HEIC sources are written as JPEG by every command.
to=
mformat=
if [ "$format" = heic ]; then
    to="--to jpg"
    mformat="-format jpg"
fi
if [ "$format" = jpg ] && have djpeg && have cjpeg; then
    add "floor djpeg|cjpeg -1" \
        'for f in $FILES; do djpeg "$f" | cjpeg -quality 80 >"$OUT/${f##*/}"; done'
    add "floor djpeg|cjpeg -N" \
        "$split sh -c 'for f; do djpeg \"\$f\" | cjpeg -quality 80 >\"\$OUT/\${f##*/}\"; done' sh"
    add "decode only djpeg -1" 'for f in $FILES; do djpeg "$f" >/dev/null; done'
fi
filter=${FILTER:-}
ours=
[ -n "$filter" ] && ours="--filter $filter"
add "vardelo-batch -1" "'$batch' -o \"\$OUT\" -W 1024 -q 80 $to $ours --if-exists overwrite --quiet -j 1 \$FILES"
add "vardelo-batch -N" "'$batch' -o \"\$OUT\" -W 1024 -q 80 $to $ours --if-exists overwrite --quiet -j $cores \$FILES"
if [ -n "${BASELINE:-}" ]; then
    add "baseline -1" "'$BASELINE' -o \"\$OUT\" -W 1024 -q 80 $to $ours --if-exists overwrite --quiet -j 1 \$FILES"
    add "baseline -N" "'$BASELINE' -o \"\$OUT\" -W 1024 -q 80 $to $ours --if-exists overwrite --quiet -j $cores \$FILES"
fi
if [ -z "$filter" ]; then
    add "vardelo-batch --fast -1" "'$batch' -o \"\$OUT\" -W 1024 -q 80 $to --if-exists overwrite --quiet --fast -j 1 \$FILES"
    add "vardelo-batch --fast -N" "'$batch' -o \"\$OUT\" -W 1024 -q 80 $to --if-exists overwrite --quiet --fast -j $cores \$FILES"
fi
if [ -n "$filter" ] && have mogrify; then
    # jpeg:size takes both sides: twice 1024x768, the target of these 4:3 photos.
    lanczos="-filter Lanczos -resize 1024x -quality 80"
    shrink="-define jpeg:size=2048x1536 $lanczos"
    add "ImageMagick Lanczos -1" \
        "MAGICK_THREAD_LIMIT=1 mogrify -limit thread 1 -path \"\$OUT\" $mformat $lanczos \$FILES"
    add "ImageMagick Lanczos -N" "$split mogrify -path \"\$OUT\" $mformat $lanczos"
    add "ImageMagick jpeg:size -1" \
        "MAGICK_THREAD_LIMIT=1 mogrify -limit thread 1 -path \"\$OUT\" $mformat $shrink \$FILES"
    add "ImageMagick jpeg:size -N" "$split mogrify -path \"\$OUT\" $mformat $shrink"
fi
if [ -z "$filter" ] && have mogrify; then
    add "ImageMagick -sample -1" \
        "MAGICK_THREAD_LIMIT=1 mogrify -limit thread 1 -path \"\$OUT\" $mformat -sample 1024x -quality 80 \$FILES"
    add "ImageMagick -sample -N" "$split mogrify -path \"\$OUT\" $mformat -sample 1024x -quality 80"
fi
if [ -z "$filter" ] && [ "$format" = jpg ] && have gm; then
    add "GraphicsMagick -sample -1" \
        'cd "$PHOTOS" && OMP_NUM_THREADS=1 gm mogrify -output-directory "$OUT" -sample 1024x -quality 80 $NAMES'
    add "GraphicsMagick -sample -N" \
        "cd \"\$PHOTOS\" && printf '%s\n' \$NAMES | xargs -P $cores -n $per gm mogrify -output-directory \"\$OUT\" -sample 1024x -quality 80"
fi
if have vipsthumbnail; then
    add "vipsthumbnail -1" 'VIPS_CONCURRENCY=1 vipsthumbnail -s 1024x -o "$OUT/%s.jpg[Q=80]" $FILES'
    add "vipsthumbnail -N" "$split vipsthumbnail -s 1024x -o \"\$OUT/%s.jpg[Q=80]\""
fi
# Re-encoding at the photos' own size: decode and encode only (no filter involved, so not
# repeated in a FILTER run).
if [ -z "$filter" ]; then
    add "same size vardelo-batch -1" "'$batch' -o \"\$OUT\" -W 0 -H 0 -q 80 $to --if-exists overwrite --quiet -j 1 \$FILES"
fi
if [ -z "$filter" ] && have vipsthumbnail; then
    add "same size vipsthumbnail -1" \
        'VIPS_CONCURRENCY=1 vipsthumbnail -s 4000x3000 -o "$OUT/%s.jpg[Q=80]" $FILES'
fi

# --- timing -------------------------------------------------------------------------------------
# wait4 gives each run's CPU time and the peak resident size of its largest process.
names=$(for f in $files; do printf '%s ' "${f##*/}"; done)
FILES=$files NAMES=$names PHOTOS=$photos OUT=$work/out FILTER=$filter python3 - "$cmds" "$runs" <<'PY'
import os, shutil, statistics, subprocess, sys, time

cmds = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[1]) if line.strip()]
runs = int(sys.argv[2])
out = os.environ["OUT"]
nfiles = len(os.environ["FILES"].split())

def run(cmd_name, cmd):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    t0 = time.perf_counter()
    p = subprocess.Popen(["sh", "-c", cmd])
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        sys.exit(f"failed (status {status}): {cmd}")
    made = len(os.listdir(out))
    if made != nfiles and "decode only" not in cmd_name:
        sys.exit(f"wrote {made} files, not {nfiles}: {cmd}")
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024

results = {name: [] for name, _ in cmds}
for name, cmd in cmds:  # one untimed run each: page cache, lazy binding
    run(name, cmd)
for r in range(runs):
    for name, cmd in cmds:
        results[name].append(run(name, cmd))

med = {n: tuple(statistics.median(x[i] for x in v) for i in range(3)) for n, v in results.items()}
print(f"\n{'command':28} {'wall s':>8} {'(min-max)':>13} {'cpu s':>7} {'ms/photo':>9} {'max RSS MiB':>12}")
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
if os.environ.get("FILTER"):
    ratio("vardelo-batch -1", "vipsthumbnail -1", "vardelo-batch -1 / vipsthumbnail -1", 1.0)
    ratio("vardelo-batch -N", "vipsthumbnail -N", "vardelo-batch -N / vipsthumbnail -N", 1.0)
    ratio("vardelo-batch -1", "ImageMagick Lanczos -1", "vardelo-batch -1 / ImageMagick Lanczos -1")
    ratio("vardelo-batch -N", "ImageMagick Lanczos -N", "vardelo-batch -N / ImageMagick Lanczos -N")
    ratio("vardelo-batch -1", "ImageMagick jpeg:size -1",
          "vardelo-batch -1 / ImageMagick jpeg:size -1")
    ratio("vardelo-batch -N", "ImageMagick jpeg:size -N",
          "vardelo-batch -N / ImageMagick jpeg:size -N")
    ratio("vardelo-batch -1", "floor djpeg|cjpeg -1", "vardelo-batch -1 / djpeg|cjpeg floor -1")
    ratio("vardelo-batch -1", "baseline -1", "vardelo-batch -1 / baseline -1")
    ratio("vardelo-batch -N", "baseline -N", "vardelo-batch -N / baseline -N")
    sys.exit(0)
ratio("vardelo-batch -1", "ImageMagick -sample -1", "vardelo-batch -1 / ImageMagick -sample -1", 1.0)
ratio("vardelo-batch -1", "GraphicsMagick -sample -1", "vardelo-batch -1 / GraphicsMagick -sample -1", 1.0)
ratio("vardelo-batch -1", "floor djpeg|cjpeg -1", "vardelo-batch -1 / djpeg|cjpeg floor -1", 1.3)
ratio("vardelo-batch -1", "decode only djpeg -1", "vardelo-batch -1 / djpeg decode only -1")
ratio("vardelo-batch -N", "ImageMagick -sample -N", "vardelo-batch -N / ImageMagick -sample -N", 1.0)
ratio("vardelo-batch -N", "GraphicsMagick -sample -N", "vardelo-batch -N / GraphicsMagick -sample -N", 1.0)
ratio("vardelo-batch -N", "floor djpeg|cjpeg -N", "vardelo-batch -N / djpeg|cjpeg floor -N")
ratio("vardelo-batch --fast -1", "vipsthumbnail -1", "vardelo-batch --fast -1 / vipsthumbnail -1")
ratio("vardelo-batch --fast -N", "vipsthumbnail -N", "vardelo-batch --fast -N / vipsthumbnail -N", 1.0)
ratio("same size vardelo-batch -1", "same size vipsthumbnail -1",
      "same size: vardelo-batch -1 / vipsthumbnail -1", 1.0)

decoded = 4000 * 3000 * 3 / 1048576
print(f"\npeak memory: a decoded 4000x3000 RGB image is {decoded:.0f} MiB")
for name in ("vardelo-batch -1", "vardelo-batch --fast -1"):
    m = med[name][2]
    print(f"  {name:28} {m:5.0f} MiB = {m / decoded:4.2f} x decoded image (target <= about 2)")
print("  (-N figures are per process; vardelo-batch -N holds all its workers in one process)")
PY
