#!/usr/bin/env bash
# CPU time (user + system) of orvane-decode --null against two other decoders run as black
# boxes: mpg123 -t (its fastest decoder, output discarded) and minimp3-null (decodes a file
# held in memory). Files of DURATION seconds (three minutes unless set) are made once with sox,
# lame and twolame: Layer III at 128 kbit/s joint stereo, at 320 kbit/s and with -V 2, and
# Layer II at 192 kbit/s, 48 kHz.
# Every file is decoded RUNS times (default 5) by each program, the programs taking turns in
# a rotating order, and the medians are compared. Prints a Markdown table: the ratio is
# orvane-decode's median over the peer's (below 1: orvane-decode needs less CPU time).
#   bench/compare_peers.sh [BUILD_DIR]       (default: build)
# Environment: RUNS, DURATION (seconds, default 180; a short file weighs the start-up),
# ORVANE_BENCH_DIR (where the files are kept), MINIMP3_NULL (the program).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
duration=${DURATION:-180}
dir=${ORVANE_BENCH_DIR:-${TMPDIR:-/tmp}/orvane-bench-peers}
minimp3=${MINIMP3_NULL:-../shared/peers/minimp3-null}
decoder="$build/bin/orvane-decode"
[ -x "$decoder" ] || { echo "no $decoder: build it first" >&2; exit 1; }
for p in sox lame twolame mpg123; do
  command -v "$p" >/dev/null || { echo "$p is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$minimp3" ] || { echo "no $minimp3 (set MINIMP3_NULL)" >&2; exit 1; }

[ "$duration" != 180 ] && dir="$dir/${duration}s"
mkdir -p "$dir"
make_file() {  # name, encoder command (reads $src, writes $out)
  local name=$1 out="$dir/$1"
  shift
  [ -s "$out" ] && return
  "$@" "$out"
}
src44="$dir/source44.wav"
src48="$dir/source48.wav"
# Busy material, so that every frame carries its full bitrate: a sweep over pink noise.
[ -s "$src44" ] || sox -n -r 44100 -c 2 -b 16 "$src44" synth "$duration" sine 200-8000 pinknoise vol 0.5
[ -s "$src48" ] || sox -n -r 48000 -c 2 -b 16 "$src48" synth "$duration" sine 220 sine 330 \
  synth "$duration" pinknoise mix vol 0.4
make_file cbr128js.mp3 lame --quiet -b 128 -m j "$src44"
make_file cbr320.mp3 lame --quiet -b 320 "$src44"
make_file vbr2.mp3 lame --quiet -V 2 "$src44"
make_file l2-192k-48k.mp2 twolame --quiet -b 192 "$src48"

# CPU seconds (user + system) of one run of the command, from getrusage of the finished child:
# finer than the 10 ms steps of time(1), which are a large part of a run this short. The
# difference of two readings leaves out whatever the interpreter's own start-up waited for.
cpu() {
  python3 -c '
import resource, subprocess, sys
def used():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime
before = used()
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
if r.returncode != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print("%.4f" % (used() - before))' "$@" || exit 1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "| file | orvane-decode s | mpg123 -t s | minimp3-null s | vs mpg123 | vs minimp3 | vs faster | vs faster, by round |"
echo "|---|---|---|---|---|---|---|---|"
for f in cbr128js.mp3 cbr320.mp3 vbr2.mp3 l2-192k-48k.mp2; do
  file="$dir/$f"
  progs=(ours mpg123)
  case $f in *.mp3) progs+=(minimp3) ;; esac
  declare -A times=()
  rounds=""
  for ((r = 0; r < runs; ++r)); do
    n=${#progs[@]}
    declare -A round=()
    for ((i = 0; i < n; ++i)); do
      p=${progs[$(((i + r) % n))]}
      case $p in
        ours) t=$(cpu "$decoder" "$file" --null) ;;
        mpg123) t=$(cpu mpg123 -q -t "$file") ;;
        minimp3) t=$(cpu "$minimp3" "$file") ;;
      esac
      times[$p]+="$t "
      round[$p]=$t
    done
    # This round's ratio to the faster peer: the programs ran one after the other, so a drift
    # of the machine's speed between rounds cancels out.
    rounds+="$(awk -v o="${round[ours]}" -v m="${round[mpg123]}" -v n="${round[minimp3]:-}" \
      'BEGIN { b = (n != "" && n < m) ? n : m; print o / b }') "
    unset round
  done
  byRound=$(echo "$rounds" | tr ' ' '\n' | grep . | median)
  ours=$(echo "${times[ours]}" | tr ' ' '\n' | grep . | median)
  mpg=$(echo "${times[mpg123]}" | tr ' ' '\n' | grep . | median)
  if [ -n "${times[minimp3]:-}" ]; then
    mini=$(echo "${times[minimp3]}" | tr ' ' '\n' | grep . | median)
  else
    mini=""
  fi
  awk -v f="$f" -v o="$ours" -v m="$mpg" -v n="$mini" -v r="$byRound" 'BEGIN {
    best = (n != "" && n < m) ? n : m
    printf "| %s | %.3f | %.3f | %s | %.2f | %s | %.2f | %.2f |\n", f, o, m,
      (n == "" ? "-" : sprintf("%.3f", n)), o / m, (n == "" ? "-" : sprintf("%.2f", o / n)), o / best, r
  }'
  unset times
done
echo
echo "$duration-second files; CPU time (user + system), median of $runs runs each, programs alternating;" \
  "$(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end. \"by round\": the median of each" \
  "round's ratio of orvane-decode to the faster peer of that round."
