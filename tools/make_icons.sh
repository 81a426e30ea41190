#!/usr/bin/env bash
# Draws the PNG sizes of the application icon from share/desktop/vardelo.svg. The PNGs are
# committed, so a build needs no SVG renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../share/desktop"
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" vardelo.svg -o "vardelo-$size.png"
done
