// Layer III for CPUs with AVX2 and FMA: the long-block transform of the hybrid filterbank,
// eight subbands per vector, and the requantiser's inner loop, eight lines per vector. Compiled
// with -mavx2 -mfma and run only when the synthesis runs its AVX2 build (synth/dispatch.h).
// Products are not fused into sums here (-ffp-contract=off), so the floats are those of the
// portable build.
#include <immintrin.h>

#include <algorithm>

#include "decoder/layer3/hybrid_lanes.h"
#include "decoder/layer3/hybrid_tables.h"
#include "decoder/layer3/layer3.h"

typedef float Lanes8 __attribute__((vector_size(32)));

namespace {
constexpr LaneTables<Lanes8> laneTables = make_lane_tables<Lanes8>(hybridTables);
}  // namespace

int32_t hybrid_groups_avx2(float* line, float* overlap, float* out, int32_t blockType,
                           int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    return hybrid_lane_groups<Lanes8, 8>(laneTables, line, overlap, out, blockType, mixed, nL, n,
                                         subbands, add);
}

int32_t l3_requantize_long_avx2(const int32_t* in, float* line, const float* factors, int32_t bands,
                                int32_t* last) {
    const int32_t n = l3_stream.bands[bands];
    const int32_t* groupBand = l3_stream.groupBand;
    const int32_t(*groupStep)[8] = l3_stream.groupStep;
    // The factors, and room for the eight read from any group's first band on.
    float factor[32] = {};
    std::copy(factors, factors + bands, factor);
    const __m256i top = _mm256_set1_epi32(kPow43Size - 1);
    const __m256i signBit = _mm256_set1_epi32(INT32_MIN);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i fifteen = _mm256_set1_epi32(15);
    const __m256 small[2] = {_mm256_loadu_ps(pow43Table), _mm256_loadu_ps(pow43Table + 8)};
    int32_t i = 0, lastGroup = -1;  // the last group of eight lines holding a nonzero value
    for (; i + 8 <= n; i += 8) {
        const int32_t c = i / 8;
        // Each lane's factor: from the eight factors from the group's first band on, the one
        // of the lane's band.
        const __m256i step = _mm256_load_si256(reinterpret_cast<const __m256i*>(groupStep[c]));
        const __m256 f = _mm256_permutevar8x32_ps(_mm256_loadu_ps(factor + groupBand[c]), step);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        lastGroup = _mm256_testz_si256(x, x) ? lastGroup : i;
        // |INT32_MIN| stays negative as a signed value: it fails the tests too.
        const __m256i ax = _mm256_abs_epi32(x);
        const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), ax);
        const __m256i large = _mm256_or_si256(_mm256_cmpgt_epi32(ax, fifteen), negative);
        __m256 v;
        if (_mm256_testz_si256(large, large)) {
            // Every value is at most 15 (zeros too, which come out as zeros with the factor's
            // sign): two in-register lookups.
            const __m256 lo = _mm256_permutevar8x32_ps(small[0], ax);
            const __m256 hi = _mm256_permutevar8x32_ps(small[1], ax);
            v = _mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(ax, seven)));
        } else {
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(ax, top), negative);
            if (!_mm256_testz_si256(outside, outside)) {
                alignas(32) float lane[8];
                _mm256_store_ps(lane, f);
                for (int k = 0; k < 8; ++k) line[i + k] = l3_requantize_value(in[i + k], lane[k]);
                continue;
            }
            // Eight loads: a gather instruction is about twice as slow on CPUs we measured.
            alignas(32) int32_t at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), ax);
            v = _mm256_setr_ps(pow43Table[at[0]], pow43Table[at[1]], pow43Table[at[2]],
                               pow43Table[at[3]], pow43Table[at[4]], pow43Table[at[5]],
                               pow43Table[at[6]], pow43Table[at[7]]);
        }
        const __m256 sign = _mm256_castsi256_ps(_mm256_and_si256(x, signBit));
        _mm256_storeu_ps(line + i, _mm256_mul_ps(_mm256_xor_ps(v, sign), f));
    }
    // The lines after the last whole group, and the last band holding a nonzero value.
    l3_requantize_long_rest(in, line, factor, i, n, lastGroup < 0 ? -1 : lastGroup + 7, last);
    return n;
}
