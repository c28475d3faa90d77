#!/usr/bin/env bash
# Checks that the names in mp3/, mpeg/ and platform/ follow the rule of their layer (README,
# "Naming, one rule per layer"; scripts/naming.clang-tidy), with clang-tidy on the compile commands
# of a configured build (default build/). Prints each name that breaks it and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 2
fi
mapfile -d '' sources < <(scripts/list-sources.sh mp3 mpeg platform | grep -z '\.cpp$')
if [ ${#sources[@]} -eq 0 ]; then
  echo "no sources found in mp3/, mpeg/ and platform/" >&2
  exit 2
fi
found=$(printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --config-file=scripts/naming.clang-tidy \
    --header-filter="^$PWD/(mp3|mpeg|platform)/" 2>/dev/null |
  grep -E '(warning|error):' | sort -u || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "these names break the naming rule of their layer (README, \"Naming, one rule per layer\")"
  exit 1
fi
echo "mp3/, mpeg/ and platform/ follow their naming rule"
