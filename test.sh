#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Vorka with AddressSanitizer and UndefinedBehaviorSanitizer
# (RelWithDebInfo, in build/asan) together with its tests and benchmarks,
# then runs all tests with ctest and exits with ctest's status.
#
#   ./test.sh              runs every test
#   ./test.sh ARGS...      passes ARGS to ctest, e.g. ./test.sh -R Varicode
# Re-running only rebuilds what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"

scripts/deps.sh

build_dir=build/asan
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORKA_SANITIZE=ON \
  -DVORKA_BUILD_TESTS=ON \
  -DVORKA_BUILD_BENCH=ON
cmake --build "$build_dir"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

jobs=$(nproc 2>/dev/null || echo 2)
set +e
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j"$jobs" "$@" \
  | tee "$build_dir/ctest.log"
status=${PIPESTATUS[0]}
set -e

# With no ctest arguments: the fuzz targets too, for a bounded time each
# (VORKA_FUZZ_SECONDS, default 20; 0 skips them).
fuzz_seconds=${VORKA_FUZZ_SECONDS:-20}
if [ $# -eq 0 ] && [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds" || status=1
fi
# The test count once more, last, since the fuzz output follows ctest's.
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$build_dir/ctest.log" | tail -n 1 || true)
if [ -n "$summary" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  echo "ctest: $((total - failed)) passed, $failed failed"
fi
exit "$status"
