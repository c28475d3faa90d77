#!/usr/bin/env bash
# Instructions orvane-decode spends before and around its first frame, counted with callgrind on
# a file of six frames: the whole process, the decoder's start-up (the constant tables the
# decoder/ sources build when the program starts, mpa_init and mpa_decode_init, inclusive), and
# mpg123 -t and minimp3-null on the same file for comparison. Where perf is installed, also the
# task clock and the page faults of the same runs (perf stat, mean of 50 runs each): on a short
# file the kernel's work of starting the process, which instructions do not show, is most of
# the time.
#   bench/startup.sh [BUILD_DIR]       (default: build)
# Environment: MINIMP3_NULL (the program; default ../shared/peers/minimp3-null).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
decoder="$build/bin/orvane-decode"
minimp3=${MINIMP3_NULL:-../shared/peers/minimp3-null}
[ -x "$decoder" ] || { echo "no $decoder: build it first" >&2; exit 1; }
for p in valgrind callgrind_annotate sox lame; do
  command -v "$p" >/dev/null || { echo "$p is needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/tiny.wav" synth 0.1 sine 440
lame --quiet -b 128 "$work/tiny.wav" "$work/tiny.mp3"

total() {  # callgrind output file
  callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'
}
count() {  # output file, command...
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
  total "$out"
}

all=$(count "$work/ours.out" "$decoder" --null "$work/tiny.mp3")
# The functions' own lines; the source annotation's call lines ("=> ...") would count them twice.
startup=$(callgrind_annotate --inclusive=yes --threshold=100 "$work/ours.out" 2>/dev/null | awk '
  /=>/ { next }
  /\/decoder\/.*:_GLOBAL__sub_I_/ || /:mpa_init\(\)/ || /:mpa_decode_init\(/ {
    v = $1; gsub(",", "", v); sum += v
  }
  END { print sum + 0 }')
printf '| program | instructions |\n|---|---|\n'
printf '| orvane-decode --null, whole process | %s |\n' "$all"
printf '| orvane-decode: the decoder'"'"'s start-up | %s |\n' "$startup"
if command -v mpg123 >/dev/null; then
  printf '| mpg123 -q -t, whole process | %s |\n' "$(count "$work/mpg123.out" mpg123 -q -t "$work/tiny.mp3")"
fi
if [ -x "$minimp3" ]; then
  printf '| minimp3-null, whole process | %s |\n' "$(count "$work/minimp3.out" "$minimp3" "$work/tiny.mp3")"
fi
echo
echo "A 0.1 s file (six Layer III frames at 128 kbit/s, 44.1 kHz stereo); callgrind, $(valgrind --version)."
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  perf_row() {  # label, command...
    local label=$1
    shift
    perf stat -x, -r 50 -e task-clock,page-faults "$@" 2>&1 >/dev/null | awk -F, -v l="$label" '
      /task-clock/ { ms = $1 } /page-faults/ { pf = $1 }
      END { printf "| %s | %.2f | %d |\n", l, ms, pf }'
  }
  echo
  printf '| program | task clock ms | page faults |\n|---|---|---|\n'
  perf_row "orvane-decode --null" "$decoder" --null "$work/tiny.mp3"
  if command -v mpg123 >/dev/null; then perf_row "mpg123 -q -t" mpg123 -q -t "$work/tiny.mp3"; fi
  if [ -x "$minimp3" ]; then perf_row "minimp3-null" "$minimp3" "$work/tiny.mp3"; fi
  echo
  echo "perf stat, mean of 50 runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)."
fi
