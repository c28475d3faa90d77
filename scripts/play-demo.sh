#!/usr/bin/env bash
# Installs what is missing, builds orvane-play, makes the demo tune (sox + lame) on the first
# run, and plays it through the sound device; without a sound device it writes what it would
# play to a WAV file instead and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build --target orvane-play
scripts/make-demo.sh build/demo/demo.mp3
if build/bin/orvane-play --device-check 2>/dev/null; then
  echo "== playing build/demo/demo.mp3 with orvane-play (Ctrl+C stops)"
  build/bin/orvane-play build/demo/demo.mp3
else
  echo "== no sound device here: orvane-play decodes the demo to build/demo/demo.wav instead"
  build/bin/orvane-play build/demo/demo.mp3 --wav build/demo/demo.wav
  echo "== wrote build/demo/demo.wav"
fi
