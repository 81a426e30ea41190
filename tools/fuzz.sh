#!/usr/bin/env bash
# The fuzz targets, built with the tests in the one sanitizer build (tools/sanitizer_build.sh:
# clang, ASan + UBSan, build-test/).
#
#   tools/fuzz.sh                        replay: every target runs its committed seeds and
#                                        regression inputs, then a fixed number of mutations
#                                        from a fixed seed (the table below; FUZZ_RUNS sets one
#                                        number for all), two targets at a time (FUZZ_JOBS).
#                                        Same verdict on every machine; this is what the test
#                                        command runs.
#   tools/fuzz.sh --explore MINUTES [TARGET...]
#                                        explore: each target (default: all) for MINUTES
#                                        minutes, one after another, with a corpus kept in
#                                        build-test/explore/. A fault's input lands in
#                                        build-test/found/; fix it and commit the input under
#                                        fuzz/regressions/<target>/.
#
# Targets: load (a format byte, then a file for every reader), detect, convert (load, resample,
# save in the source's format), and one per reader family (jpeg bmp gif png tiff ... webp avi wmf emf).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=replay
minutes=0
if [[ ${1:-} == --explore ]]; then
    mode=explore
    minutes=${2:?"usage: tools/fuzz.sh --explore MINUTES [TARGET...]"}
    shift 2
fi

families=(jpeg bmp gif png tiff pcx dcx pnm ico cur tga psd j2k webp avi wmf emf jxl heic avif)
all_targets=(load detect convert "${families[@]}")
targets=("${@:-${all_targets[@]}}")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# Mutations per target in a replay, by the cost of one input (measured on the sanitizer build):
# the parsers, the whole-engine targets and avi (FFmpeg gives up early on most mutants) run
# 2000 to 6000 inputs a second and keep 20000; the metafile targets start the drawing program
# for every input that gets as far as drawing, more of them the longer a run grows its corpus
# (1000 inputs take about 7 s, 3000 about 100 s): 1000. jxl decodes every input whole through
# libjxl (about 200 a second): 5000.
declare -A replay_runs=([wmf]=1000 [emf]=1000 [jxl]=5000)
default_runs=20000

build=${VARDELO_TEST_BUILD:-build-test}
mkdir -p "$build"
tools/sanitizer_build.sh vardelo_fuzz >"$build/fuzz-build.log" 2>&1 ||
    { tail -n 40 "$build/fuzz-build.log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seed folders of a target: its own, and for the whole-engine targets every family's.
seed_dirs() {
    case $1 in
    load) echo fuzz/seeds/load ;;
    detect | convert) for f in "${families[@]}" "$1"; do echo "fuzz/seeds/$f"; done ;;
    *) echo "fuzz/seeds/$1" ;;
    esac
}

# Dictionary of a target: its family's, or all of them for the whole-engine targets.
dictionary() {
    local dict="$work/$1.dict"
    case $1 in
    load | detect | convert) cat fuzz/dict/*.dict >"$dict" ;;
    heic | avif) cp fuzz/dict/heif.dict "$dict" ;; # one container, two codecs
    *) cp "fuzz/dict/$1.dict" "$dict" ;;
    esac
    echo "$dict"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
# Far above what any input needs: a limit hit is a fault, never a slow machine.
limits=(-rss_limit_mb=4096 -malloc_limit_mb=2048 -max_len=65536 -timeout=120)
mkdir -p "$build/found"

# fuzz_one TARGET: runs it and says how it went; the log stays in $work/TARGET.log.
fuzz_one() {
    local target=$1 binary="$build/bin/vardelo_fuzz_$1" corpus budget inputs log runs
    [[ -x $binary ]] || { echo "fuzz: no target '$target'" >&2; return 2; }
    # New inputs go to a scratch (or the kept explore) corpus; the committed seeds only grow
    # by hand.
    if [[ $mode == explore ]]; then
        corpus="$build/explore/$target"
        budget=(-max_total_time=$((minutes * 60)) -seed=0)
    else
        corpus="$work/$target"
        budget=(-runs="${FUZZ_RUNS:-${replay_runs[$target]:-$default_runs}}" -seed=1)
    fi
    mkdir -p "$corpus"
    inputs=()
    for d in $(seed_dirs "$target") "fuzz/regressions/$target"; do
        [[ -d $d ]] && inputs+=("$d")
    done
    log="$work/$target.log"
    if "$binary" "$corpus" "${inputs[@]}" "${limits[@]}" "${budget[@]}" \
        -dict="$(dictionary "$target")" -artifact_prefix="$build/found/$target-" \
        -print_final_stats=1 >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz: $target: ${runs:-?} runs, clean"
    else
        tail -n 60 "$log" >&2
        echo "fuzz: $target failed; the input is in $build/found/$target-*" >&2
        return 1
    fi
}

failed=0
if [[ $mode == explore ]]; then
    for target in "${targets[@]}"; do fuzz_one "$target" || failed=1; done
    exit $failed
fi
# A replay runs FUZZ_JOBS targets at once, the dearest first so that none is left alone at
# the end; each target is one process on one core.
jobs=${FUZZ_JOBS:-$(nproc)}
ordered=()
for target in wmf emf avi "${targets[@]}"; do
    [[ " ${targets[*]} " == *" $target "* && " ${ordered[*]} " != *" $target "* ]] &&
        ordered+=("$target")
done
running=0
for target in "${ordered[@]}"; do
    if ((running >= jobs)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
