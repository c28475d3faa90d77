#!/usr/bin/env bash
# Instructions the MP3 engine's path costs, counted by callgrind (stable on a busy machine,
# unlike times): orvane-decode --null runs the player's own stream (engine, feeder thread,
# output) into the null output, and orvane-play --wav /dev/null the same through a WAV file.
# The figures are for one build on one machine: compare a build before and after a change.
#   bench/engine-instructions.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target orvane-decode orvane-play >/dev/null
dir="$build/bench-data"
mkdir -p "$dir"
long="$dir/three-minutes-sine-320k.mp3"
short="$dir/twenty-seconds-320k.mp3"
if [ ! -s "$long" ]; then
  sox -n -r 44100 -c 2 "$dir/long.wav" synth 180 sine 440:660 gain -3
  lame --quiet -b 320 "$dir/long.wav" "$long"
  rm -f "$dir/long.wav"
fi
if [ ! -s "$short" ]; then
  sox -n -r 44100 -c 2 "$dir/short.wav" synth 20 sine 440:880 sine 300 gain -3
  lame --quiet -b 320 "$dir/short.wav" "$short"
  rm -f "$dir/short.wav"
fi
count() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
  callgrind_annotate "$out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
  rm -f "$out"
}
printf "orvane-decode --null, 3:00 of 320 kbit/s Layer III: %s instructions\n" \
  "$(count "$build/bin/orvane-decode" --null "$long")"
printf "orvane-play --wav /dev/null, 0:20 of 320 kbit/s Layer III: %s instructions\n" \
  "$(SDL_AUDIODRIVER=dummy count "$build/bin/orvane-play" --wav /dev/null "$short")"
