#!/usr/bin/env bash
# The window's start with many files on its command line: the time until it has listed them all
# and saved its screenshot (which it takes 0.8 s after it shows), for N files (default 10000).
#   bench/window-many-files.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build}
n=${2:-10000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for i in $(seq 1 "$n"); do : >"$dir/f$i.mid"; done
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
# A bus of nobody's: the window runs alone.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus"
for round in 1 2 3; do
  /usr/bin/time -f "$n files, round $round: %e s, %M KiB at most" \
    "$build/bin/orvane" --screenshot "$dir/shot.png" "$dir"/*.mid >/dev/null 2>"$dir/err" || true
  tail -n 1 "$dir/err"
done
