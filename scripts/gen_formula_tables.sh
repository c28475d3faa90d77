#!/usr/bin/env bash
# Regenerates the decoder's tables that come from formulas of the C library's mathematics
# (scripts/gen_formula_tables.cpp): decoder/synth/dct_tables.inc,
# decoder/layer3/hybrid_tables.inc, decoder/layer3/stereo_tables.inc and
# decoder/layer1_tables.inc. The generator is built without optimisation and without the
# compiler's own evaluation of the mathematical functions, so that every value comes from the
# C library at run time, as the decoder computed it at start-up before.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O0 -fno-builtin -I. scripts/gen_formula_tables.cpp -o "$work/gen"
tables=(decoder/synth/dct_tables.inc decoder/layer3/hybrid_tables.inc decoder/layer3/stereo_tables.inc
  decoder/layer1_tables.inc)
"$work/gen" "${tables[@]}"
echo "wrote ${tables[*]}"
