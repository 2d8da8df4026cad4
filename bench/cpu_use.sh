#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Host CPU use of the desktop program running the machine at 100% speed with picture and
# sound: a virtual X display (Xvfb), SDL's silent "dummy" audio device, pacing on. Measures the
# process's user + system time over SECONDS (default 20) of real time once the title shows
# full speed, and prints it as a percentage of one core.
#
#   bash bench/cpu_use.sh [BUILD_DIR] [SECONDS]
#
# The real firmware is used when ../shared/firmware (or $PRISMORA_FIRMWARE) holds it, the
# open firmware otherwise. The X server's own work (drawing the window) is not counted.
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
binary="$build/prismora"
[ -x "$binary" ] || { echo "no $binary; build first" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "cpu_use: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
emu_pid=""
cleanup() {
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export SDL_AUDIODRIVER=dummy GDK_BACKEND=x11 NO_AT_BRIDGE=1

firmware_dir=${PRISMORA_FIRMWARE:-$(dirname "$0")/../../shared/firmware}
args=(--config "$work/prismora.ini")
if [ -f "$firmware_dir/cgenie.rom" ]; then
  args+=(--firmware "$firmware_dir"); what="real firmware"
else
  what="open firmware"
fi
"$binary" "${args[@]}" >/dev/null 2>"$work/err" &
emu_pid=$!

window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Prismora - ' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "cpu_use: the window did not appear" >&2; cat "$work/err" >&2; exit 1; }
timeout 10 xdotool windowfocus --sync "$window" || true
for _ in $(seq 300); do
  xdotool getwindowname "$window" | grep -q 'CPU at 100%' && break
  sleep 0.1
done
title=$(xdotool getwindowname "$window")

ticks() { awk '{ print $14 + $15 }' "/proc/$emu_pid/stat"; }
hz=$(getconf CLK_TCK)
start=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end=$(ticks)
end_ns=$(date +%s%N)
title_end=$(xdotool getwindowname "$window")

awk -v t=$((end - start)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v what="$what" \
    -v t0="$title" -v t1="$title_end" 'BEGIN {
  secs = ns / 1e9
  printf "prismora (%s), picture and sound (SDL dummy audio) under Xvfb\n", what
  printf "title at start: %s\ntitle at end:   %s\n", t0, t1
  printf "CPU use: %.2f s of CPU in %.1f s = %.1f%% of one core\n", t / hz, secs, 100 * t / hz / secs
}'
