#!/usr/bin/env bash
# Times orvane-decode --null against mpg123 -t on three minutes of Layer II, 192 kbit/s,
# 48 kHz stereo, made with twolame from tones mixed with pink noise, and prints the ratio.
# Each program decodes the file RUNS times (default 3); the best time of each counts.
# Usage: bench/layer2_vs_mpg123.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
decoder="$build/bin/orvane-decode"
[ -x "$decoder" ] || { echo "no $decoder: build first (scripts/build.sh $build)" >&2; exit 1; }
for p in sox twolame mpg123; do
  command -v "$p" >/dev/null || { echo "$p is needed (scripts/install-deps.sh)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 48000 -c 2 -b 16 "$tmp/in.wav" synth 180 sine 220 sine 330 synth 180 pinknoise mix vol 0.4
twolame --quiet -b 192 -m s "$tmp/in.wav" "$tmp/in.mp2"

best() {  # best wall-clock seconds of $runs runs of the given command
  local b="" t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

ours=$(best "$decoder" "$tmp/in.mp2" --null)
theirs=$(best mpg123 -q -t "$tmp/in.mp2")
printf 'file: 180 s Layer II, 192 kbit/s, 48000 Hz stereo (%s bytes)\n' "$(stat -c %s "$tmp/in.mp2")"
printf 'orvane-decode --null  %.3f s\n' "$ours"
printf 'mpg123 -t             %.3f s\n' "$theirs"
printf 'ratio orvane/mpg123   %.2f (below 1: orvane-decode is faster)\n' \
  "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
