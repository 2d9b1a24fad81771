#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion offered for the programs, run against the built
# binaries: options from each one's --help, the values of the options that
# take a fixed set, files where a file is asked for.
#
# Usage: tests/packaging/completion_test.sh COMPLETION_FILE BIN_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: completion_test.sh COMPLETION_FILE BIN_DIR" >&2
  exit 2
fi
# shellcheck source=/dev/null
source "$1"
bin=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/rec.wav" "$work/notes.txt"
cd "$work" || exit 1
failures=0

# complete LINE: what a Tab at the end of LINE offers, space-separated, sorted.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vorka_tool "$bin/${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local got
  got=$(complete_line "$1")
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' offered '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect "vorka-decode --mo" "--mode"
expect "vorka-decode --mode " "bpsk qpsk"
expect "vorka-encode --mode " "bpsk cw qpsk"
expect "vorka-decode --format " "json text"
expect "vorka-decode --receiver e" "enhanced"
expect "vorka-decode --freq " ""
expect "vorka-decode r" "rec.wav"
expect "vorka-encode -o n" "notes.txt"
expect "vorka-channel --ve" "--version"
expect "vorka --po" "--portable"
expect "vorka --settings n" "notes.txt"
# Every long option a tool's help lists is offered.
for tool in vorka vorka-decode vorka-encode vorka-channel; do
  listed=$("$bin/$tool" --help | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u | tr '\n' ' ' | sed 's/ $//')
  expect "$tool --" "$listed"
  case " $listed " in *" --version "*) ;; *)
    echo "FAIL: $tool --help does not list --version"
    failures=$((failures + 1))
    ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases offered as expected"
