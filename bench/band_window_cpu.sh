#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU of the window receiving a busy band from a file: device, under Xvfb,
# with both band docks shown (or none, for comparison).
#
#   bench/band_window_cpu.sh VORKA WAV [docks|nodocks] [SECONDS] [SCREENSHOT.png]
#
# Starts VORKA on a private X server with a settings directory of its own
# (samplerate=11025, capturedevice=file:WAV), makes the window 1280 x 800,
# waits 10 s, then reads utime + stime from /proc/PID/stat over SECONDS
# (default 30) and prints the share of one core. A screenshot of the screen
# is taken at the end when asked for (xwd and ImageMagick's convert).
#
# The window also reports how its capture keeps pace (VORKA_CAPTURE_PACE,
# every PACE seconds, default 10: the lag of the audio handed over behind the
# clock, the most blocks waiting at once, the longest pump, the overruns);
# those lines are printed after the figure. CPU=N pins the window to CPU N
# (taskset), which steadies the figure on a shared machine.
set -euo pipefail

vorka=$1
wav=$(realpath "$2")
docks=${3:-docks}
seconds=${4:-30}
shot=${5:-}

dir=$(mktemp -d)
pid=
xpid=
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap finish EXIT
{
  printf '[vorka]\r\nsamplerate=11025\r\ncallsign=G4ABC\r\nfrequency=918\r\ncapturedevice=file:%s\r\n' "$wav"
  if [ "$docks" = docks ]; then
    printf '[vorka.window]\r\ndocks=BandWaterfallDock,SignalBrowserDock\r\n'
  fi
} >"$dir/vorka.ini"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
xpid=$!
sleep 1
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
DISPLAY=$display VORKA_SETTINGS_DIR=$dir VORKA_CAPTURE_PACE=${PACE:-10} "${pin[@]}" "$vorka" \
  >"$dir/vorka.log" 2>&1 &
pid=$!
for _ in $(seq 50); do
  win=$(DISPLAY=$display xdotool search --name 'Vorka SB' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
DISPLAY=$display xdotool windowmove "$win" 0 0 windowsize "$win" 1280 780
sleep 10

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep "$seconds"
t1=$(ticks)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" -v d="$docks" \
  'BEGIN { printf "%s: %.2f%% of one core over %d s\n", d, 100 * (b - a) / hz / s, s }'
grep '^capture:' "$dir/vorka.log" || true
if [ -n "$shot" ]; then
  DISPLAY=$display xwd -root -silent >"$dir/screen.xwd"
  /usr/bin/convert "$dir/screen.xwd" "$shot"
fi
