#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs tests/layering_check.sh on small trees made here: a good tree must pass
# with every folder counted, and each bad include added to it must fail,
# naming the file and line.
set -uo pipefail

check=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/layering_check.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# A tree in which every include keeps to its layer.
good_tree() {
  local t=$1
  mkdir -p "$t/core/rx" "$t/core/station" "$t/platform" "$t/gui" "$t/tools"
  printf '#pragma once\n#include <cstdint>\n#include <vector>\n' >"$t/core/rx/front_end.h"
  printf '#include "core/rx/front_end.h"\n#include "front_end.h"\n#include <cmath>\n' \
    >"$t/core/rx/front_end.cpp"
  # From the layer's own root, and a mention of Qt that is not an include.
  printf '#include "rx/front_end.h"\n// no #include <QString> here\n#include <fftw3.h>\n' \
    >"$t/core/station/host.h"
  printf '#include <termios.h>\n#include <unistd.h>\n#include <sys/ioctl.h>\n#include <sndfile.h>\n#include "core/station/host.h"\n#include "../core/rx/front_end.h"\n' \
    >"$t/platform/serial_ptt.cpp"
  printf '#include <QWidget>\n#include "platform/serial_ptt.h"\n' >"$t/gui/main_window.h"
  printf '#include "gui/main_window.h"\n' >"$t/tools/tool.cpp"
  touch "$t/platform/serial_ptt.h"
}

t="$work/good"
good_tree "$t"
out=$("$check" "$t")
status=$?
[ "$status" = 0 ] || fail "good tree: status $status: $out"
grep -q 'checked core/ (3 files)' <<<"$out" || fail "good tree: core/ not counted: $out"
grep -q 'checked platform/ (2 files)' <<<"$out" || fail "good tree: platform/ not counted: $out"

out=$("$check" "$work/good/gui")
status=$?
[ "$status" = 0 ] || fail "tree without the layers: status $status"
grep -q 'core/ not present' <<<"$out" || fail "tree without the layers: not said: $out"

# Each case: the file to add to a good tree, its one line, and a word the
# violation line must hold.
cases=(
  'core/rx/a.cpp|#include <QString>|Qt'
  'core/rx/a.cpp|#include <QtCore/QObject>|Qt'
  'core/rx/a.h|#include <qglobal.h>|Qt'
  'core/rx/a.cpp|#include <unistd.h>|operating-system'
  'core/rx/a.cpp|  #  include <pthread.h>|operating-system'
  'core/rx/a.cpp|#include <sys/stat.h>|operating-system'
  'core/rx/a.cpp|#include <fcntl.h>|operating-system'
  'core/rx/a.cpp|#include <termios.h>|operating-system'
  'core/station/a.h|#include <portaudio.h>|operating-system'
  'core/station/a.h|#include <sndfile.h>|operating-system'
  'core/station/a.h|#include <soxr.h>|operating-system'
  'core/rx/a.cpp|#include "platform/serial_ptt.h"|outside core/'
  'core/rx/a.cpp|#include "../../gui/main_window.h"|outside core/'
  'core/rx/a.cpp|#include "nowhere.h"|not a file in core/'
  'core/rx/a.cpp|#include "core/station/host.h"|the station'
  'core/rx/a.cpp|#include "../station/host.h"|the station'
  'platform/a.cpp|#include "gui/main_window.h"|higher layer'
  'platform/a.cpp|#include "../gui/main_window.h"|higher layer'
  'platform/a.cpp|#include <gui/main_window.h>|higher layer'
  'platform/a.cpp|#include "tools/tool.cpp"|higher layer'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line word <<<"$c"
  n=$((n + 1))
  t="$work/bad$n"
  good_tree "$t"
  printf '// a comment line first\n%s\n' "$line" >"$t/$file"
  out=$("$check" "$t")
  status=$?
  if [ "$status" != 1 ]; then
    fail "$file: '$line': status $status, not 1: $out"
  elif ! grep -q "^layering: $file:2: .*$word" <<<"$out"; then
    fail "$file: '$line': no line naming $file:2 and '$word': $out"
  elif [ "$(grep -c ': includes ' <<<"$out")" != 1 ]; then
    fail "$file: '$line': not exactly one violation: $out"
  fi
done

"$check" a b >/dev/null 2>&1
[ $? = 2 ] || fail "two arguments: status not 2"

if [ "$failures" -gt 0 ]; then
  echo "$failures of $((n + 4)) checks failed"
  exit 1
fi
echo "all $((n + 4)) checks passed"
