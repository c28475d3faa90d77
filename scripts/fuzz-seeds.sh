#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang and the address and undefined-behaviour
# sanitizers) and runs each for a few seconds from its seeds (fuzz/seeds/NAME/ for fuzz_NAME), so
# that a change that breaks one shows at once. New inputs go to a scratch folder; a crash, a leak
# or a sanitizer report stops with the fuzzer's own report and the input that caused it.
#   scripts/fuzz-seeds.sh [BUILD_DIR] [SECONDS]     (default build-fuzz, 5 s each)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-5}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_FUZZ=ON \
  -DORVANE_SANITIZE=ON -DORVANE_WERROR=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_GUI=OFF >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | grep -o '^fuzz_[A-Za-z0-9_]*' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-seeds: no fuzz targets in $build" >&2
  exit 2
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  seeds="fuzz/seeds/${t#fuzz_}"
  program=$(find "$build" -name "$t" -type f -executable | head -1)
  mkdir -p "$scratch/$t/corpus" "$scratch/$t/crash"
  if [ -d "$seeds" ]; then
    echo "== $t: $seconds s from $(find "$seeds" -type f ! -name '*.md' | wc -l) seeds in $seeds"
    set -- "$seeds"
  else
    echo "== $t: $seconds s from no seeds (there is no $seeds)"
    set --
  fi
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/$t/crash/" "$scratch/$t/corpus" "$@" >"$scratch/$t/log" 2>&1; then
    tail -n 60 "$scratch/$t/log"
    for input in "$scratch/$t"/crash/*; do
      [ -f "$input" ] && cp "$input" "$build/" && echo "fuzz-seeds: the input is kept as $build/$(basename "$input")"
    done
    echo "fuzz-seeds: $t failed" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$scratch/$t/log" | tr '\n' ' '
  echo
done
echo "fuzz-seeds: every target ran $seconds s without a fault"
