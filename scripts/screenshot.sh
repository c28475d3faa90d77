#!/usr/bin/env bash
# Shows the player's window on a virtual display with the demo media in its lists and saves a
# picture of it as docs/window.png (or the path given).
#   scripts/screenshot.sh [PNG] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# Qt wants a private runtime folder; give it one where the session has none.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
shot=${1:-docs/window.png}
build=${2:-build}

cmake -S . -B "$build" -G Ninja -DORVANE_BUILD_GUI=ON >/dev/null
cmake --build "$build" --target orvane orvane-mkmidi >/dev/null
scripts/make-demo-media.sh "$build/bin" "$build/demo"
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/bin/orvane" --cd-image "$build/demo/disc/orvane-demo.cue" --screenshot "$shot" \
  "$build"/demo/midi/*.mid >/dev/null
echo "$shot"
