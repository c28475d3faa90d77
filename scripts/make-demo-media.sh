#!/usr/bin/env bash
# Makes the demo media into a cache folder: MIDI files written by orvane-mkmidi, and a demo disc
# (CUE/BIN, a few short tracks of sox music) for --cd-image. Usage:
#   scripts/make-demo-media.sh BIN_DIR OUT_DIR
# BIN_DIR holds the built orvane-mkmidi. Media already made are kept.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out/midi" "$out/disc"

if ! ls "$out"/midi/*.mid >/dev/null 2>&1; then
  "$bin/orvane-mkmidi" --demo "$out/midi" >/dev/null
fi

cue="$out/disc/orvane-demo.cue"
if [ -f "$cue" ] && [ -f "$out/disc/orvane-demo.bin" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=(-r 44100)

# One plucked note: NAME LENGTH OUT
pluck() { sox -q "${rate[@]}" -c 1 -n -c 1 -b 16 "$3" synth "$2" pluck "$1" fade 0 "$2" 0.08 vol 0.6; }
# One soft chord of sines: LENGTH OUT NOTE...
pad() {
  local length=$1 file=$2; shift 2
  local tones=()
  for n in "$@"; do tones+=(sine "$n"); done
  sox -q "${rate[@]}" -c $# -n "${rate[@]}" -c 1 -b 16 "$file" synth "$length" "${tones[@]}" remix - fade 0.3 "$length" 0.6 vol 0.25
}
# Joins notes into a stereo track with a little room: OUT NOTE-FILE...
join_track() {
  local file=$1; shift
  sox -q "$@" "$file" reverb 35 channels 2 gain -n -3
}

# Track 1: plucked arpeggios over C, Am, F, G.
notes=()
i=0
for chord in "C4 E4 G4 C5 G4 E4 G4 E4" "A3 C4 E4 A4 E4 C4 E4 C4" "F3 A3 C4 F4 C4 A3 C4 A3" "G3 B3 D4 G4 D4 B3 D4 F4"; do
  for n in $chord; do pluck "$n" 0.25 "$work/a$(printf %03d $i).wav"; notes+=("$work/a$(printf %03d $i).wav"); i=$((i + 1)); done
done
pluck C4 1.0 "$work/a999.wav"; notes+=("$work/a999.wav")
join_track "$work/track1.wav" "${notes[@]}"

# Track 2: warm chords.
pad 2 "$work/b1.wav" C4 E4 G4
pad 2 "$work/b2.wav" G3 B3 D4 G4
pad 2 "$work/b3.wav" A3 C4 E4
pad 2.5 "$work/b4.wav" F3 A3 C4 F4
join_track "$work/track2.wav" "$work"/b[1-4].wav

# Track 3: a music-box tune.
notes=()
i=0
for n in C5 E5 G5 E5 F5 A5 G5 E5 D5 F5 E5 D5 C5 G4 C5 C5; do
  pluck "$n" 0.3 "$work/c$(printf %03d $i).wav"; notes+=("$work/c$(printf %03d $i).wav"); i=$((i + 1))
done
join_track "$work/track3.wav" "${notes[@]}"

# The BIN holds the tracks as raw 16-bit little-endian stereo at 44.1 kHz, each padded to whole
# sectors of 2352 bytes; the CUE sheet gives each track's start in minutes:seconds:frames.
bin_file="$out/disc/orvane-demo.bin"
: >"$bin_file"
{
  echo "FILE \"orvane-demo.bin\" BINARY"
  sector=0
  for t in 1 2 3; do
    sox -q "$work/track$t.wav" -t raw -r 44100 -c 2 -b 16 -e signed-integer -L "$work/track$t.raw"
    bytes=$(stat -c %s "$work/track$t.raw")
    padding=$(( (2352 - bytes % 2352) % 2352 ))
    head -c "$padding" /dev/zero >>"$work/track$t.raw"
    printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n' "$t" $((sector / 75 / 60)) $((sector / 75 % 60)) $((sector % 75))
    cat "$work/track$t.raw" >>"$bin_file"
    sector=$((sector + (bytes + padding) / 2352))
  done
} >"$cue"
