#!/usr/bin/env bash
# Regenerates decoder/synth/dct_tables.inc and decoder/layer3/hybrid_tables.inc from their
# formulas (scripts/gen_transform_tables.cpp). The generator is built without optimisation and
# without the compiler's own evaluation of the mathematical functions, so that every value comes
# from the C library at run time, as the decoder computed it at start-up before.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O0 -fno-builtin -I. scripts/gen_transform_tables.cpp -o "$work/gen"
"$work/gen" decoder/synth/dct_tables.inc decoder/layer3/hybrid_tables.inc
echo "wrote decoder/synth/dct_tables.inc and decoder/layer3/hybrid_tables.inc"
