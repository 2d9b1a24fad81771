#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process speed of vorka-decode: ten minutes of generated BPSK (and the
# same at 48 kHz, which is resampled first), timed end to end.
#   bench/decode_speed.sh [BUILD_DIR]     (default build/bench, a Release build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorka-decode vorka-testgen rx_bench tx_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
text=$(for i in $(seq 1 30); do printf 'Line %02d of the ten minute benchmark: the quick brown fox jumps over the lazy dog 0123456789. ' "$i"; done)

measure() { # rate label
    local rate=$1 label=$2
    "$build/bin/vorka-testgen" --rate "$rate" --snr 10 -o "$work/in.wav" "$text"
    local seconds
    seconds=$(python3 -c "import wave;w=wave.open('$work/in.wav');print(w.getnframes()/w.getframerate())")
    local start end
    start=$(date +%s.%N)
    "$build/bin/vorka-decode" "$work/in.wav" >"$work/out.txt"
    end=$(date +%s.%N)
    python3 - "$seconds" "$start" "$end" "$label" "$work/out.txt" <<'PY'
import sys
audio, start, end, label, out = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
wall = end - start
chars = len(open(out, 'rb').read())
print(f"{label}: {audio:.0f} s of audio decoded in {wall:.3f} s = {audio / wall:.0f}x real time, {chars} characters")
PY
}
measure 11025 "vorka-decode 11025 Hz"
measure 48000 "vorka-decode 48000 Hz (resampled)"
