// The hybrid filterbank's constants, generated from their formulas by
// scripts/gen_formula_tables.sh: constant data of the source that includes it (hybrid.cpp, and
// hybrid_avx2.cpp, which builds its lane tables from them at compile time).
#pragma once

namespace {

struct HybridTables {
    float antialiasTable[8][2];
    // The same coefficients as two rows, for the vector butterflies.
    float antialiasCs[8], antialiasCa[8];
    float imdctWindow[4][36];
    float cos72[18];  // 2 cos((2k + 1) pi / 72): the 18-point DCT-IV pre-multipliers
    float cos36[9];   // 2 cos((2k + 1) pi / 36): the 9-point DCT-IV pre-multipliers
    // cos(m (2j + 1) pi / 18), the 9-point DCT-II on folded pairs j: [j][k] for m = 2k + 2
    // (even outputs) and m = 2k + 1 (odd outputs).
    alignas(16) float cosEven[4][4];
    alignas(16) float cosOdd[4][4];
    float cos24[6];  // 2 cos((2k + 1) pi / 24): the 6-point DCT-IV pre-multipliers
    float cos12[3];  // 2 cos((2k + 1) pi / 12): the 3-point DCT-IV pre-multipliers
    float cos6;      // cos(pi / 6)
};

// clang-format off
#include "decoder/layer3/hybrid_tables.inc"
// clang-format on

}  // namespace
