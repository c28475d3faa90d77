#!/usr/bin/env bash
# Layer III speed against mpg123, measured in one run on three files made with sox and lame
# (three minutes each: 128 kbit/s joint stereo, 320 kbit/s, -V 2):
#   CPU time (user + system) of `orvane-decode FILE --null`, `mpg123 -t` and
#   `mpg123 --cpu generic -t`, best of three, with the ratios; with --callgrind also the total
#   instruction count of each under valgrind (stable on a busy machine, but slow).
# Usage: scripts/bench-layer3.sh [BUILD_DIR] [--callgrind]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
callgrind=0
[ "${2:-}" = --callgrind ] && callgrind=1
decoder="$build/bin/orvane-decode"
[ -x "$decoder" ] || { echo "no $decoder: build it first" >&2; exit 1; }
dir=${ORVANE_BENCH_DIR:-${TMPDIR:-/tmp}/orvane-bench-layer3}
mkdir -p "$dir"
[ -f "$dir/source.wav" ] || sox -n -r 44100 -c 2 -b 16 "$dir/source.wav" synth 180 sine 200-8000 pinknoise vol 0.5
[ -f "$dir/cbr128js.mp3" ] || lame --quiet -b 128 -m j "$dir/source.wav" "$dir/cbr128js.mp3"
[ -f "$dir/cbr320.mp3" ] || lame --quiet -b 320 "$dir/source.wav" "$dir/cbr320.mp3"
[ -f "$dir/vbr2.mp3" ] || lame --quiet -V 2 "$dir/source.wav" "$dir/vbr2.mp3"

# Best CPU seconds of three runs of a command line.
cpu() {
  local best= t out
  out=$(mktemp)
  for _ in 1 2 3; do
    /usr/bin/time -o "$out" -f "%U %S" "$@" >/dev/null 2>&1
    t=$(awk '{print $1 + $2}' "$out")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  rm -f "$out"
  echo "$best"
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/refs:/ {gsub(",", "", $4); print $4}'
}

printf "| file | orvane-decode s | mpg123 s | mpg123 generic s | vs mpg123 | vs generic |"
[ $callgrind = 1 ] && printf " orvane-decode instr | mpg123 instr | generic instr |"
echo
for f in cbr128js cbr320 vbr2; do
  ours=$(cpu "$decoder" "$dir/$f.mp3" --null)
  simd=$(cpu mpg123 -q -t "$dir/$f.mp3")
  gen=$(cpu mpg123 -q --cpu generic -t "$dir/$f.mp3")
  printf "| %s | %.2f | %.2f | %.2f | %.2f | %.2f |" "$f" "$ours" "$simd" "$gen" \
    "$(awk -v a="$ours" -v b="$simd" 'BEGIN{print a / b}')" "$(awk -v a="$ours" -v b="$gen" 'BEGIN{print a / b}')"
  if [ $callgrind = 1 ]; then
    printf " %s | %s | %s |" "$(instructions "$decoder" "$dir/$f.mp3" --null)" \
      "$(instructions mpg123 -q -t "$dir/$f.mp3")" "$(instructions mpg123 -q --cpu generic -t "$dir/$f.mp3")"
  fi
  echo
done
