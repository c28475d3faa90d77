// The long-block transform of the hybrid filterbank for CPUs with AVX2 and FMA: eight subbands
// per vector. Compiled with -mavx2 -mfma and run only when the synthesis runs its AVX2 build
// (synth/dispatch.h). Products are not fused into sums here (-ffp-contract=off), so the floats
// are those of the portable build.
#include "decoder/layer3/hybrid_lanes.h"

typedef float Lanes8 __attribute__((vector_size(32)));

int32_t hybrid_groups_avx2(float* line, float* overlap, float* out, int32_t blockType,
                           int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    static const LaneTables<Lanes8> tables = make_lane_tables<Lanes8>(hybrid_coefs());
    return hybrid_lane_groups<Lanes8, 8>(tables, line, overlap, out, blockType, mixed, nL, n,
                                         subbands, add);
}
