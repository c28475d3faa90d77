#!/usr/bin/env bash
# Prints, NUL-separated, the C++ sources (*.cpp, *.h) under each folder given (default: the whole
# tree), as paths from the repository root: the files git tracks in a repository; without git or
# outside a repository (a source tarball), every such file outside the build folders (build*)
# and hidden folders.
#   scripts/list-sources.sh [DIR...]
set -euo pipefail
cd "$(dirname "$0")/.."
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  patterns=()
  if [ $# -eq 0 ]; then
    patterns=('*.cpp' '*.h')
  else
    for d in "$@"; do patterns+=("$d/*.cpp" "$d/*.h"); done
  fi
  git ls-files -z -- "${patterns[@]}"
else
  [ $# -gt 0 ] || set -- .
  find "$@" \( -name 'build*' -o -name '.?*' \) -type d -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sed -z 's|^\./||' | sort -z
fi
