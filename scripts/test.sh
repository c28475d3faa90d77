#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests: a normal build, and a build with
# address and undefined-behaviour sanitizers. Set ORVANE_QUICK=1 to skip the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== normal build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON -DORVANE_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${ORVANE_QUICK:-0}" != 1 ]; then
  echo "== sanitizer build (address, undefined)"
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

  echo "== thread sanitizer build (the MP3 engine's threads and the audio output)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_TSAN=ON -DORVANE_BUILD_GUI=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target test_mp3_engine test_mp3_real_files test_audio_out
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(Mp3Engine\.|Mp3EngineRealFiles\.RapidStartStop|SdlAudioOut\.|FileAudioOut\.)'
fi
