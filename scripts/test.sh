#!/usr/bin/env bash
# Installs what is missing, checks the formatting, then builds (warnings are errors) and runs
# the tests: a normal build (then the naming rule of mp3/ and platform/), the decoder's tests on
# its plain C++ build, a build with address and undefined-behaviour sanitizers, the fuzz targets
# on their seeds, and the thread tests on a thread-sanitizer build. The stages choose their tests
# by label (tests/CMakeLists.txt). Set ORVANE_QUICK=1 to skip the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== formatting (.clang-format)"
if ! scripts/list-sources.sh | xargs -0 -r clang-format --dry-run --Werror; then
  echo "formatting differs from .clang-format: run clang-format -i on the files named above"
  exit 1
fi

echo "== normal build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON -DORVANE_BUILD_BENCH=ON \
  -DORVANE_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== naming rule of mp3/ and platform/ (clang-tidy)"
scripts/check-naming.sh build

echo "== plain C++ build (the decoder without its vector routines: the tests labelled decoder)"
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_PLAIN_CPP=ON -DORVANE_WERROR=ON \
  -DORVANE_BUILD_GUI=OFF >/dev/null
cmake --build build-plain -j "$jobs" --target orvane_tests_decoder
# The synthesis tests run the portable build only when asked to (there is no other here).
ORVANE_SYNTH_PATH=sse2 ctest --test-dir build-plain --output-on-failure -j "$jobs" -L decoder

if [ "${ORVANE_QUICK:-0}" != 1 ]; then
  echo "== sanitizer build (address, undefined)"
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_WERROR=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

  echo "== fuzz targets (clang, address and undefined sanitizers): a few seconds each on fuzz/seeds/"
  scripts/fuzz-seeds.sh build-fuzz 5

  echo "== thread sanitizer build (the tests labelled threads: the MP3 engine's, MIDI device's and CD player's threads, the audio output)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_TSAN=ON -DORVANE_BUILD_GUI=OFF \
    -DORVANE_WERROR=ON >/dev/null
  cmake --build build-tsan -j "$jobs" --target orvane_tests_threads
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/platform/midi/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
fi
