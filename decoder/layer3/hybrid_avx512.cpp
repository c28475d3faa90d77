// Layer III's long-block transform for CPUs with AVX-512 (F): the lanes of hybrid_avx2.cpp,
// sixteen subbands per vector. Compiled with -mavx512f as well and run only when the two-channel
// synthesis runs its AVX-512 form (synth/dispatch.h). Products are not fused into sums here
// (-ffp-contract=off), so every lane gets the floats of the one-subband transform, as in the
// other builds.
#include "decoder/layer3/hybrid_lanes.h"
#include "decoder/layer3/hybrid_tables.h"
#include "decoder/layer3/layer3.h"

typedef float Lanes16 __attribute__((vector_size(64)));

namespace {
constexpr LaneTables<Lanes16> laneTables = make_lane_tables<Lanes16>(hybridTables);
}  // namespace

int32_t hybrid_groups_avx512(float* line, float* overlap, float* out, int32_t blockType,
                             int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    return hybrid_lane_groups<Lanes16, 16>(laneTables, line, overlap, out, blockType, mixed, nL, n,
                                           subbands, add);
}
