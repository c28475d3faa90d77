#!/usr/bin/env bash
# CPU cost of playback: orvane-play plays a three-minute 320 kbit/s Layer III file in real time
# under SDL's dummy driver (paced like a sound card), and the CPU time it used (user + system)
# is reported as a share of one core over the time it played.
#   bench/play-cpu.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target orvane-play >/dev/null
dir="$build/bench-data"
mkdir -p "$dir"
file="$dir/three-minutes-320k.mp3"
if [ ! -s "$file" ]; then
  # Busy material, so every frame carries its full bitrate: a sweep and pink noise.
  sox -n -r 44100 -c 2 "$dir/three-minutes.wav" synth 180 sine 110-1760 pinknoise \
    tremolo 3 50 vol 0.4
  lame --quiet -b 320 "$dir/three-minutes.wav" "$file"
  rm -f "$dir/three-minutes.wav"
fi
out=$(mktemp)
SDL_AUDIODRIVER=dummy /usr/bin/time -f "%U %S %e" -o "$out" "$build/bin/orvane-play" "$file" >/dev/null
read -r user sys wall <"$out"
rm -f "$out"
awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
  printf "orvane-play, 3:00 of 320 kbit/s Layer III under the dummy driver\n"
  printf "  wall %.1f s, user %.2f s, system %.2f s: %.2f%% of one core\n", w, u, s, 100 * (u + s) / w
}'
