#!/usr/bin/env bash
# Installs what is missing, builds, and runs the most complete part of Orvane that exists:
# for now, the decoder's stream inspector on a conformance stream (or on FILE if given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DORVANE_BUILD_TESTS=OFF
file=${1:-../shared/testdata/iso/l3-compl.bit}
echo "== orvane-decode --info $file (prints the first frame header and what the stream decodes to)"
build/bin/orvane-decode --info "$file"
