#!/usr/bin/env bash
# The one sanitizer build: clang with AddressSanitizer and UBSan, the tests and the fuzz targets
# in one folder (build-test/, or $VARDELO_TEST_BUILD), so the engine is compiled once for both.
# The codec modules are linked in. Line tables are all the debug information a sanitizer's
# report needs (file and line of every frame), and lld links the many large test and fuzz
# programs in a fraction of the time. Arguments are build targets (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VARDELO_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
    -DVARDELO_SANITIZE=ON -DVARDELO_TESTS=ON -DVARDELO_FUZZ=ON -DVARDELO_MODULES=OFF >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${VARDELO_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
