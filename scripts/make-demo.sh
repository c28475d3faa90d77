#!/usr/bin/env bash
# Makes the demo file: about ten seconds of a short tune (a plucked melody over soft chords,
# with a little room), rendered by sox and encoded to MP3 by lame.
#   scripts/make-demo.sh [OUT.mp3]     (default build/demo/demo.mp3; kept when it exists)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/demo/demo.mp3}
[ -s "$out" ] && exit 0
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rate=44100
beat=0.25   # one eighth note at 120 beats per minute

# The melody, note:eighths, four bars of 4/4 and a held last note.
melody="E4:1 G4:1 A4:1 G4:1 E4:1 D4:1 C4:2
        E4:1 G4:1 A4:1 C5:1 D5:2 C5:2
        A4:1 C5:1 D5:1 C5:1 A4:1 G4:1 E4:1 G4:1
        A4:1 G4:1 E4:1 D4:1 C4:4
        G4:1 E4:1 C4:6"
i=0
for n in $melody; do
  note=${n%%:*}
  len=$(awk "BEGIN { print ${n##*:} * $beat }")
  sox -n -r $rate -c 1 "$tmp/m$(printf %03d $i).wav" synth "$len" pluck "$note" vol 0.55
  i=$((i + 1))
done
sox "$tmp"/m*.wav "$tmp/melody.wav"

# One chord per bar (two seconds), softly faded in and out: C, Am, F, G, C.
i=0
for chord in "C3 E3 G3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3" "C3 E3 G3"; do
  set -- $chord
  sox -r $rate -c 3 -n -c 1 "$tmp/c$i.wav" synth 2 sine "$1" sine "$2" sine "$3" remix - \
    vol 0.12 fade t 0.3 2 0.5
  i=$((i + 1))
done
sox "$tmp"/c*.wav "$tmp/chords.wav"

sox -m "$tmp/melody.wav" "$tmp/chords.wav" -c 2 "$tmp/tune.wav" \
  remix 1 1 reverb 35 50 70 gain -n -3 fade t 0 0 0.8
lame --quiet -b 192 --tt "Orvane demo" "$tmp/tune.wav" "$out"
echo "made $out"
