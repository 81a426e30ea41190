#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs each for a
# bounded time on a scratch copy of the committed seed corpus. A crash, leak, sanitizer report
# or timeout makes the script fail. FUZZ_SECONDS overrides the total run time (default 60);
# FUZZ_SEED the random seed (default 1, so that CI explores the same inputs every time).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found, skipped" >&2
    exit 0
fi

build=${VARDELO_FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVARDELO_FUZZ=ON -DVARDELO_SANITIZE=ON -DVARDELO_TESTS=OFF -DVARDELO_GUI=OFF \
    -DVARDELO_BENCH=OFF >/dev/null
nice cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target vardelo_fuzz_load

targets=(vardelo_fuzz_load)
per_target=$((seconds / ${#targets[@]}))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    # New inputs go to the scratch copy; the committed corpus only grows by hand.
    corpus="$work/$target"
    mkdir -p "$corpus"
    cp fuzz/corpus/* "$corpus"/
    echo "fuzz: $target for ${per_target}s"
    "$build/bin/$target" "$corpus" \
        -max_total_time="$per_target" -seed="${FUZZ_SEED:-1}" -rss_limit_mb=4096 -malloc_limit_mb=2048 -max_len=65536 -timeout=10 \
        -artifact_prefix="$build/$target-" -print_final_stats=1 2>"$work/$target.log" || {
        tail -n 60 "$work/$target.log" >&2
        echo "fuzz: $target failed; the input is in $build/$target-*" >&2
        exit 1
    }
    grep -E 'stat::number_of_executed_units|cov:' "$work/$target.log" | tail -n 2
done
