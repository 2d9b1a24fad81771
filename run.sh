#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Vorka (Release, in build/release) and starts its window.
#
#   ./run.sh              starts build/release/bin/vorka
#   ./run.sh ARGS...      passes ARGS to it (Qt's own options, e.g. -platform)
#
# On the first run, when build/release/bin/vorka.ini does not exist yet, it
# writes one that receives from the bundled recording data/demo-bpsk.wav at
# 11025 Hz instead of a sound card, so the window shows the demo decoding.
# Change or delete that file (or use the Setup menu) to use the sound card.
# Re-running only rebuilds what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"

scripts/deps.sh >&2

build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DVORKA_BUILD_TESTS=OFF \
  -DVORKA_BUILD_BENCH=OFF >&2
cmake --build "$build_dir" >&2

bin="$root/$build_dir/bin"
settings="$bin/vorka.ini"
if [ ! -e "$settings" ]; then
  demo="$root/data/demo-bpsk.wav"
  if [ ! -f "$demo" ]; then
    echo "run.sh: the bundled recording $demo is missing." >&2
    exit 1
  fi
  printf '[vorka]\r\nsamplerate=11025\r\ncapturedevice=file:%s\r\n' "$demo" >"$settings"
  echo "run.sh: first run: $settings receives from $demo (no sound card needed)." >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); Vorka needs a desktop." >&2
  echo "run.sh: to run it without one, set QT_QPA_PLATFORM=offscreen." >&2
  exit 1
fi

exec "$bin/vorka" "$@"
