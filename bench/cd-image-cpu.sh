#!/usr/bin/env bash
# CPU cost of playing a disc image of sound files: orvane-play plays a single-file FLAC rip
# (three tracks in one FLAC, as rippers write it) in real time under SDL's dummy driver (paced
# like a sound card), and the CPU time it used (user + system) is reported as a share of one core
# over the time it played.
#   bench/cd-image-cpu.sh [BUILD_DIR] [SECONDS]      (default: build, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-60}
cmake --build "$build" --target orvane-play >/dev/null
dir="$build/bench-data/flac-rip-$seconds"
mkdir -p "$dir"
if [ ! -s "$dir/rip.flac" ]; then
  # Busy material, so the FLAC cannot shrink it to nothing: a sweep and pink noise.
  sox -n -r 44100 -c 2 -b 16 "$dir/rip.wav" synth "$seconds" sine 110-1760 pinknoise \
    tremolo 3 50 vol 0.4
  flac -s -f -o "$dir/rip.flac" "$dir/rip.wav"
  rm -f "$dir/rip.wav"
  third=$((seconds * 75 / 3))
  msf() { printf '%02d:%02d:%02d' $(($1 / 75 / 60)) $(($1 / 75 % 60)) $(($1 % 75)); }
  {
    echo 'FILE "rip.flac" WAVE'
    echo '  TRACK 01 AUDIO'
    echo '    INDEX 01 00:00:00'
    echo '  TRACK 02 AUDIO'
    echo "    INDEX 01 $(msf "$third")"
    echo '  TRACK 03 AUDIO'
    echo "    INDEX 01 $(msf $((2 * third)))"
  } >"$dir/rip.cue"
fi
out=$(mktemp)
SDL_AUDIODRIVER=dummy /usr/bin/time -f "%U %S %e" -o "$out" \
  "$build/bin/orvane-play" --cd-image "$dir/rip.cue" >/dev/null
read -r user sys wall <"$out"
rm -f "$out"
awk -v u="$user" -v s="$sys" -v w="$wall" -v n="$seconds" 'BEGIN {
  printf "orvane-play --cd-image, a %d s single-file FLAC rip under the dummy driver\n", n
  printf "  wall %.1f s, user %.2f s, system %.2f s: %.2f%% of one core\n", w, u, s, 100 * (u + s) / w
}'
