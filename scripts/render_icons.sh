#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the PNG sizes of Vorka's icon from docs/icons/vorka.svg into
# docs/icons/NxN/vorka.png (installed into the hicolor theme). Run after
# changing the SVG; needs rsvg-convert (librsvg2-bin).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$root/docs/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$root/docs/icons/vorka.svg" \
    -o "$root/docs/icons/${size}x${size}/vorka.png"
done
