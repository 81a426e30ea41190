#!/usr/bin/env bash
# Installs what is missing, builds Vardelo (Release, into build/) and starts the window.
# On a machine without a display it says so and shows the main job on the command line:
# vardelo-batch resizes the bundled sample photos into a folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDELO_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec build/bin/vardelo "$@"
fi

out=${VARDELO_DEMO_DIR:-${TMPDIR:-/tmp}/vardelo-demo}
mkdir -p "$out"
echo "No display found, so the window cannot open; resizing the sample photos in share/samples into $out instead."
exec build/bin/vardelo-batch -o "$out" -W 320 -q 80 --if-exists overwrite share/samples
