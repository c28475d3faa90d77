#!/usr/bin/env bash
# Installs what is missing, builds Orvane, makes the demo media on the first run (a demo MP3, demo
# MIDI files and a demo disc image) and starts the player with them in its lists. Without a
# display it says so, shows the window on a virtual display, saves a screenshot and prints its
# path; then it plays the demo MP3 with orvane-play (or writes it to a WAV file when there is no
# sound device).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DORVANE_BUILD_GUI=ON >/dev/null
cmake --build build --target orvane orvane-play orvane-mkmidi orvane-decode
mkdir -p build/demo/mp3
scripts/make-demo.sh build/demo/mp3/demo.mp3
exec scripts/run-player.sh build
