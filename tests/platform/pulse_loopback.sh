#!/usr/bin/env bash
# The real sound path: vorka-encode plays a transmission through PortAudio,
# ALSA and a private PulseAudio server into a null sink, while vorka-decode
# captures the sink's monitor the same way and must decode the text sent.
# Then the server is killed under both tools: each must report the card's
# failure once and exit 1. Last, vorka-decode --all lives through an outage:
# its records end at the gap and start afresh after it.
#
# Usage: pulse_loopback.sh VORKA_DECODE VORKA_ENCODE
# Exit status: 0 passed, 1 failed, 77 skipped (no PulseAudio or ALSA plugin
# here, or the server would not start; a "SKIPPED: reason" line says which).
set -uo pipefail

decode=$1
encode=$2

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

command -v pulseaudio >/dev/null 2>&1 || skip "pulseaudio is not installed"
command -v pactl >/dev/null 2>&1 || skip "pactl (pulseaudio-utils) is not installed"
plugin=$(find /usr/lib /usr/lib64 /lib -path '*alsa-lib/libasound_module_pcm_pulse.so' 2>/dev/null | head -n 1)
[ -n "$plugin" ] || skip "the ALSA pulse plugin (libasound2-plugins) is not installed"

# Everything the server and the tools write goes into a private directory:
# the server's socket and cookie, and an ALSA configuration that sends the
# default device to the server whatever the system configuration says.
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
cat >"$HOME/.asoundrc" <<'EOF'
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF

server=
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Starts the server (again); false when it does not come up.
start_server() {
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=vorka_null" \
    --log-target=file:"$work/pulse.log" </dev/null >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.2
  done
  pactl info >/dev/null 2>&1 || return 1
  pactl set-default-sink vorka_null || fail "cannot make vorka_null the default sink"
  pactl set-default-source vorka_null.monitor || fail "cannot make its monitor the default source"
}
kill_server() {
  kill -9 "$server"
  wait "$server" 2>/dev/null
  server=
}

start_server || skip "the PulseAudio server did not start: $(tail -n 1 "$work/pulse.log" 2>/dev/null)"

# Waits (up to 10 s) until the server has a stream of the kind given
# (source-outputs: someone records; sink-inputs: someone plays).
wait_for_stream() {
  for _ in $(seq 50); do
    [ -n "$(pactl list short "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}

# ---- 1. What is played comes back decoded ----
text="CQ CQ de VORKA pse K"
"$decode" --device default --seconds 45 >"$work/decoded.txt" 2>"$work/decode.err" </dev/null &
decoder=$!
pids+=("$decoder")
wait_for_stream source-outputs || fail "vorka-decode never started recording: $(cat "$work/decode.err")"

timeout 40 "$encode" --device default "$text" 2>"$work/encode.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "vorka-encode exited with $status: $(cat "$work/encode.err")"
[ -s "$work/encode.err" ] && fail "vorka-encode complained: $(cat "$work/encode.err")"

# The last characters need a few symbols of postamble to come out; then
# Ctrl-C ends the decoder the way an operator would.
sleep 1.5
kill -INT "$decoder"
wait "$decoder"
status=$?
[ "$status" -eq 0 ] || fail "vorka-decode exited with $status: $(cat "$work/decode.err")"
decoded=$(cat "$work/decoded.txt")
[ "$decoded" = "$text" ] || fail "sent '$text', decoded '$decoded' ($(cat "$work/decode.err"))"
echo "decoded through PulseAudio: '$decoded'"

# ---- 2. The card goes away under both tools ----
"$decode" --device default --seconds 10 >/dev/null 2>"$work/decode2.err" </dev/null &
decoder=$!
pids+=("$decoder")
timeout 40 "$encode" --device default "$text $text $text" 2>"$work/encode2.err" </dev/null &
encoder=$!
pids+=("$encoder")
wait_for_stream source-outputs || fail "vorka-decode never started recording"
wait_for_stream sink-inputs || fail "vorka-encode never started playing"
# Well into the streams: PortAudio's ALSA thread can wedge (and flood
# standard error) when the server dies while a stream is still starting.
sleep 3
kill_server

wait "$encoder"
status=$?
[ "$status" -eq 1 ] || fail "vorka-encode exited with $status after the server died: $(cat "$work/encode2.err")"
wait "$decoder"
status=$?
[ "$status" -eq 1 ] || fail "vorka-decode exited with $status after the server died: $(cat "$work/decode2.err")"
for tool in encode decode; do
  [ "$(stat -c %s "$work/${tool}2.err")" -lt 100000 ] || fail "vorka-$tool flooded standard error"
  n=$(grep -c "^vorka-$tool: SOUNDCARD: " "$work/${tool}2.err")
  [ "$n" -eq 1 ] || fail "vorka-$tool reported the failure $n times: $(cat "$work/${tool}2.err")"
  # That one line is all: nothing from the sound libraries around it.
  [ "$(wc -l <"$work/${tool}2.err")" -eq 1 ] ||
    fail "vorka-$tool wrote more than its one line: $(cat "$work/${tool}2.err")"
done
echo "server killed: both tools reported it once, on one line, and exited 1"

# ---- 3. The card goes away while the stream is still starting ----
# PortAudio's ALSA thread may then wedge, spinning and printing: the
# decoder must still notice, say so once and end on time, its processing
# thread never waiting for PortAudio's. (Its standard error is only counted.)
start_server || fail "the PulseAudio server did not start again"
(
  timeout 30 "$decode" --device default --seconds 6 2>&1 >/dev/null </dev/null |
    grep -a -c "^vorka-decode: SOUNDCARD: " >"$work/count3"
  echo "${PIPESTATUS[0]}" >"$work/status3"
) &
checker=$!
pids+=("$checker")
wait_for_stream source-outputs || fail "vorka-decode never started recording"
kill_server
wait "$checker"
status=$(cat "$work/status3")
[ "$status" -ne 124 ] || fail "vorka-decode hung after the server died during start-up"
[ "$status" -eq 1 ] || fail "vorka-decode exited with $status after the server died during start-up"
n=$(cat "$work/count3")
[ "$n" -eq 1 ] || fail "vorka-decode reported the failure during start-up $n times"
echo "server killed during start-up: reported once, ended on time"

# ---- 4. --all across an outage ----
# The server is killed in the middle of a transmission and started again
# some seconds later; then another station sends on the same frequency.
# The first record ends at the gap, the second begins after it (its start
# counting the gap), and neither holds the other's text.
start_server || fail "the PulseAudio server did not start again"
"$decode" --all --format json --device default --seconds 22 >"$work/band.json" 2>"$work/band.err" </dev/null &
decoder=$!
pids+=("$decoder")
wait_for_stream source-outputs || fail "vorka-decode --all never started recording"
timeout 30 "$encode" --device default "de ja5tw ja5tw ja5tw pse k" 2>/dev/null </dev/null &
encoder=$!
pids+=("$encoder")
wait_for_stream sink-inputs || fail "vorka-encode never started playing"
sleep 5
kill_server
wait "$encoder"
sleep 3
start_server || fail "the PulseAudio server did not start again"
wait_for_stream source-outputs || fail "vorka-decode --all did not capture again: $(cat "$work/band.err")"
timeout 30 "$encode" --device default "de vk0eq vk0eq k" 2>/dev/null </dev/null ||
  fail "vorka-encode could not play after the server came back"
wait "$decoder"
grep -v '"partial":true' "$work/band.json" >"$work/whole.json"
grep -q 'ja5tw.*vk0eq\|vk0eq.*ja5tw' "$work/whole.json" && fail "a record splices both sides of the gap: $(cat "$work/whole.json")"
first=$(grep 'ja5tw' "$work/whole.json")
second=$(grep 'vk0eq' "$work/whole.json")
[ "$(grep -c . <<<"$first")" -eq 1 ] && [ "$(grep -c . <<<"$second")" -eq 1 ] ||
  fail "not one record for each transmission: $(cat "$work/whole.json")"
end=$(sed -E 's/.*"end":([0-9.]+).*/\1/' <<<"$first")
start=$(sed -E 's/.*"start":([0-9.]+).*/\1/' <<<"$second")
awk -v e="$end" -v s="$start" 'BEGIN { exit !(s >= e + 3.0) }' ||
  fail "the record after the gap starts at $start s, the one before ended at $end s: the gap is not counted"
echo "--all across an outage: the records end at the gap and start afresh after it"
echo "PASSED"
