#!/usr/bin/env bash
# Builds Vorka (Release, in build/release) and runs it.
#
# Vorka's window is not built yet, so for now this runs the command-line
# decoder vorka-decode instead:
#   ./run.sh              decodes the bundled recording data/demo-bpsk.wav
#   ./run.sh ARGS...      runs build/release/bin/vorka-decode ARGS... instead;
#                         the arguments replace the default file, so give the
#                         file too, e.g. ./run.sh --mode qpsk other.wav
# Relative paths in ARGS are taken from the directory ./run.sh was started in.
# Re-running only rebuilds what changed.
set -euo pipefail

caller_dir=$(pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"

scripts/deps.sh >&2

# Build messages go to stderr, so stdout carries only the decoded text.
build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DVORKA_BUILD_TESTS=OFF \
  -DVORKA_BUILD_BENCH=OFF >&2
cmake --build "$build_dir" >&2

decoder="$root/$build_dir/bin/vorka-decode"

if [ "$#" -eq 0 ]; then
  demo="$root/data/demo-bpsk.wav"
  if [ ! -f "$demo" ]; then
    echo "run.sh: the bundled recording $demo is missing." >&2
    exit 1
  fi
  echo "Vorka's window is not built yet; decoding the bundled recording data/demo-bpsk.wav with vorka-decode:"
  exec "$decoder" "$demo"
fi

echo "Vorka's window is not built yet; running vorka-decode $*"
cd "$caller_dir"
exec "$decoder" "$@"
