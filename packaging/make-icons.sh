#!/usr/bin/env bash
# Regenerates the PNG icons from icons/vantreel.svg. The PNGs are committed, so the build
# needs nothing of this; run it after editing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" vantreel.svg --output "vantreel-$size.png"
done
