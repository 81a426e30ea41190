#!/usr/bin/env bash
# Installs what is missing, builds everything once with clang, AddressSanitizer and UBSan (the
# tests and the fuzz targets share that build), runs every test, replays every fuzz target, and
# checks the Debian packages of a release build. Each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=$SECONDS
stage() { # stage NAME: the time since the last stage
    echo "time: $1: $((SECONDS - stage_start)) s"
    stage_start=$SECONDS
}

tools/deps.sh
stage "installs"
build=${VARDELO_TEST_BUILD:-build-test}
tools/sanitizer_build.sh
stage "sanitizer build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
rm -f "$build/gui-test-totals.txt"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" | tee "$build/ctest.log"
stage "tests"

tools/fuzz.sh
stage "fuzz replay"

tools/package_test.sh
stage "release build and packages"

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
