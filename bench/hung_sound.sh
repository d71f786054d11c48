#!/usr/bin/env bash
# Runs porone_bench_hung_sound against a private sound server: a PulseAudio daemon of its own
# (a null sink, the native protocol on a socket in a scratch folder), which the probe stops with
# SIGSTOP and continues. What reaches the null sink is recorded with parec, to show that sound
# flows again once the server runs.
#
# Usage: bench/hung_sound.sh PROBE [probe options...]
set -euo pipefail
probe="$1"
shift
for tool in pulseaudio parec; do
  command -v "$tool" >/dev/null || {
    echo "hung_sound.sh: $tool is missing (scripts/deps installs it)" >&2
    exit 1
  }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/porone-pulse.XXXXXX")"
chmod 700 "$work"
server_pid=""
recorder_pid=""
cleanup() {
  for pid in "$recorder_pid" "$server_pid"; do
    [[ -n "$pid" ]] || continue
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work" HOME="$work"
export PULSE_SERVER="unix:$work/native"
unset DISPLAY
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --load="module-null-sink sink_name=probe rate=44100 channels=2" \
  --load="module-native-protocol-unix socket=$work/native auth-anonymous=1" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || {
  echo "hung_sound.sh: the private sound server did not answer within 10 s" >&2
  cat "$work/server.log" >&2
  exit 1
}
parec -d probe.monitor --raw --format=s16le --rate=44100 --channels=2 >"$work/heard.raw" &
recorder_pid=$!

"$probe" --server-pid "$server_pid" "$@" 2>"$work/probe.log"

kill "$recorder_pid" 2>/dev/null || true
wait "$recorder_pid" 2>/dev/null || true
recorder_pid=""
# Frames of sound (not silence) that reached the sink over the whole run.
od -An -v -t d2 -w4 "$work/heard.raw" |
  awk '{ if ($1 != 0 || $2 != 0) n++ } END { printf "sound server: %.2f s of sound reached the sink over the run\n", n / 44100 }'
