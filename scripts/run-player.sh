#!/usr/bin/env bash
# Builds the player, makes the demo media (MIDI files from our own writer, a demo disc image)
# under build/demo/, and starts the player with them: the disc image as its CD drive, the demo
# files in its lists. Without a display it says so, shows the window on a virtual display
# (xvfb-run), saves a screenshot and prints its path.
#   scripts/run-player.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# Qt wants a private runtime folder; give it one where the session has none.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
build=${1:-build}
demo="$build/demo"

cmake -S . -B "$build" -G Ninja -DORVANE_BUILD_GUI=ON >/dev/null
cmake --build "$build" --target orvane orvane-mkmidi orvane-play
scripts/make-demo-media.sh "$build/bin" "$demo"

cue="$demo/disc/orvane-demo.cue"
files=("$demo"/midi/*.mid)

# MP3 files placed in $demo/mp3/ (scripts/run.sh makes the demo tune there) join the MP3 list;
# the first one is played with orvane-play after the window.
demo_mp3s=()
if ls "$demo"/mp3/*.mp3 >/dev/null 2>&1; then demo_mp3s=("$demo"/mp3/*.mp3); fi
files+=("${demo_mp3s[@]}")
play_demo_mp3() {
  [ ${#demo_mp3s[@]} -gt 0 ] && [ -x "$build/bin/orvane-play" ] || return 0
  local mp3=${demo_mp3s[0]}
  if "$build/bin/orvane-play" --device-check 2>/dev/null; then
    echo "run-player: playing $mp3 with orvane-play (Ctrl+C stops)"
    "$build/bin/orvane-play" "$mp3"
  else
    echo "run-player: no sound device here: orvane-play writes the demo MP3 to ${mp3%.mp3}.wav instead"
    "$build/bin/orvane-play" "$mp3" --wav "${mp3%.mp3}.wav"
  fi
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$build/bin/orvane" --play --cd-image "$cue" "${files[@]}"
  play_demo_mp3
  exit 0
fi

shot="$demo/window.png"
echo "run-player: no display; showing the window on a virtual display (xvfb-run) and saving a screenshot"
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/bin/orvane" --play --cd-image "$cue" --screenshot "$shot" "${files[@]}" >/dev/null
echo "run-player: screenshot saved: $(realpath "$shot")"
play_demo_mp3
