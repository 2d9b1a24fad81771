#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang, ASan and UBSan in build/fuzz and runs
# them side by side for a bounded time, each on a copy of its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 15 s; every target)
# Long runs, e.g. ten million inputs over 14 workers:
#   build/fuzz/bin/fuzz_NAME -jobs=14 -workers=14 -runs=750000 -max_len=LEN CORPUS_DIR
# with the -max_len of the target from the table below.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-15}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings alphabet recording rx_chain)
build=$root/build/fuzz

# Largest input per target: enough for what the target reads, small enough
# for many runs a second.
max_len() {
  case $1 in
    settings) echo 4096 ;;
    alphabet) echo 8192 ;;
    recording) echo 8192 ;;
    rx_chain) echo 1029 ;;
  esac
}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORKA_SANITIZE=ON -DVORKA_FUZZ=ON -DVORKA_BUILD_TESTS=OFF -DVORKA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp -r "$root/tests/fuzz/corpus/$t/." "$work/$t/" 2>/dev/null || true
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -print_final_stats=1 "$work/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz_$t: passed, $runs inputs in $seconds s"
  else
    tail -n 40 "$work/$t.log"
    echo "fuzz_$t: FAILED"
    status=1
  fi
done
exit "$status"
