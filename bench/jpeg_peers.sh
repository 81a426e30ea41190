#!/bin/sh
# Times djpeg and cjpeg on the files the JPEG benchmarks use, then runs those benchmarks on the
# same files. Usage: bench/jpeg_peers.sh BUILD_DIR (a Release build with VARDELO_BENCH=ON).
set -eu
build=${1:-build-rel}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same pictures the benchmark would make: ImageMagick draws them.
convert -size 4000x3000 gradient:'#3050c0'-'#f0b040' -attenuate 0.4 +noise Gaussian \
    -quality 85 -sampling-factor 2x2 -strip "$work/photo12mp.jpg"
convert -size 1024x768 gradient:'#3050c0'-'#f0b040' -attenuate 0.4 +noise Gaussian \
    -strip "$work/small.ppm"
ls -l "$work/photo12mp.jpg" "$work/small.ppm"

best_of() {  # best_of RUNS COMMAND...: the fastest run, wall time and CPU time (user + system)
    runs=$1
    shift
    python3 - "$runs" "$@" <<'PY'
import resource, subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
wall, cpu = [], []
def used():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
for _ in range(runs):
    before = used()
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True)
    wall.append(time.perf_counter() - t0)
    cpu.append(used() - before)
print(f"wall {min(wall) * 1000:.1f} ms  cpu {min(cpu) * 1000:.1f} ms  {' '.join(cmd)}")
PY
}

best_of 15 djpeg -outfile /dev/null "$work/photo12mp.jpg"
best_of 40 cjpeg -quality 80 -outfile /dev/null "$work/small.ppm"
best_of 40 true  # process start-up, included in both figures above

VARDELO_BENCH_JPEG="$work/photo12mp.jpg" VARDELO_BENCH_PPM="$work/small.ppm" \
    "$build/bin/vardelo_bench" --benchmark_filter='[Jj]peg|Memcpy12MP'
