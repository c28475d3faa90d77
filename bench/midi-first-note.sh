#!/usr/bin/env bash
# Time from play to the first sound and peak memory of the MIDI device, for a one-note file and a
# dense General MIDI file with each SoundFont Debian installs, and the time a close takes right
# after a play (while the SoundFont loads). With two builds, runs them alternately, so that both
# meet the same machine load:
#   bench/midi-first-note.sh BUILD [OTHER_BUILD] [ROUNDS]
set -euo pipefail
builds=("$1")
[ $# -ge 2 ] && [ -n "$2" ] && builds+=("$2")
rounds=${3:-3}
soundfonts=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)
for sf in "${soundfonts[@]}"; do
  [ -f "$sf" ] || { echo "skipped: $sf is not installed"; continue; }
  for what in one dense "one --close"; do
    for round in $(seq "$rounds"); do
      for b in "${builds[@]}"; do
        # shellcheck disable=SC2086
        set -- $what
        result=$("$b/bench/bench_midi_first_note" "$1" "$sf" ${2:-} 2>/dev/null | tail -1)
        ended=$(date +%s%N)
        if [[ $result == *quit_started_ns=* ]]; then
          started=${result##*quit_started_ns=}
          result="${result% quit_started_ns=*} quit_ms=$(( (ended - started) / 1000000 ))"
        fi
        printf '%-28s %-12s %-11s round %s: %s\n' "$b" "$(basename "$sf")" "$what" "$round" "$result"
      done
    done
  done
done
