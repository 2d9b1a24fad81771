#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file of the source tree differs from what clang-format
# makes of it with the tree's .clang-format; names each such file.
#
# Usage: tests/format_check.sh [CLANG_FORMAT]   (default: clang-format on PATH)
# The files are git's tracked ones; outside a git checkout, every C++ file
# under the tree but for build directories.
set -uo pipefail

clang_format=${1:-clang-format}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 2
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format: $clang_format not found" >&2
  exit 2
fi

patterns=('*.h' '*.hh' '*.hpp' '*.cpp' '*.cc' '*.cxx')
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- "${patterns[@]}")
else
  while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
    find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' \
      -o -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' \) -print0)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "format: no C++ files found under $root"
  exit 1
fi

differ=()
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    differ+=("$f")
  fi
done
echo "format: checked ${#files[@]} files with $("$clang_format" --version | head -n 1)"
if [ "${#differ[@]}" -gt 0 ]; then
  printf 'format: differs from .clang-format: %s\n' "${differ[@]}"
  echo "format: ${#differ[@]} file(s) differ; clang-format -i FILE formats one"
  exit 1
fi
exit 0
