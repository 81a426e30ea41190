#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
build=${VARDELO_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDELO_SANITIZE=ON -DVARDELO_TESTS=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
rm -f "$build/gui-test-totals.txt"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" | tee "$build/ctest.log"

if [[ -x tools/fuzz.sh ]]; then
    tools/fuzz.sh
fi

# The suite's count once more, as the last line, after the fuzz run's own output. The window's
# tests are one ctest test running many Qt Test functions: their own totals replace that one.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$build/ctest.log" | tail -n 1)
skipped=$(grep -c -- '\*\*\*Skipped' "$build/ctest.log" || true)
passed=$((${total:-0} - skipped))
if [[ -f $build/gui-test-totals.txt ]]; then
    read -r qt_passed qt_failed qt_skipped <"$build/gui-test-totals.txt"
    passed=$((passed - 1 + qt_passed))
    skipped=$((skipped + qt_skipped))
fi
echo "tests: $passed passed, 0 failed, $skipped skipped"
