// Layer III for CPUs with AVX-512 (F and DQ): the long-block transform of hybrid_avx2.cpp with
// sixteen subbands per vector, and its requantiser sixteen lines at a time. Compiled with
// -mavx512f -mavx512dq as well and run only when the two-channel synthesis runs its AVX-512
// form (synth/dispatch.h). Products are not fused into sums here (-ffp-contract=off), so every
// lane gets the floats of the one-subband transform and of the portable requantiser, as in
// the other builds.
#include <immintrin.h>

#include <algorithm>

#include "decoder/layer3/hybrid_lanes.h"
#include "decoder/layer3/hybrid_tables.h"
#include "decoder/layer3/layer3.h"

typedef float Lanes16 __attribute__((vector_size(64)));

int32_t hybrid_groups_avx512(float* line, float* overlap, float* out, int32_t blockType,
                             int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    return hybrid_lane_groups<Lanes16, 16>(hybridTables, line, overlap, out, blockType, mixed, nL,
                                           n, subbands, add);
}

// As l3_requantize_long_avx2, sixteen lines at a time: a value up to 15 takes its power with
// one in-register lookup of the sixteen, and a group's factors are those of its two halves.
int32_t l3_requantize_long_avx512(const int32_t* in, float* line, const float* factors,
                                  int32_t bands, int32_t* last) {
    const int32_t n = l3_stream.bands[bands];
    const int32_t* groupBand = l3_stream.groupBand;
    const int32_t(*groupStep)[8] = l3_stream.groupStep;
    // The factors, and room for the eight read from any group's first band on.
    float factor[32] = {};
    std::copy(factors, factors + bands, factor);
    const __m512i top = _mm512_set1_epi32(kPow43Size - 1);
    const __m512i fifteen = _mm512_set1_epi32(15);
    const __m512i signBit = _mm512_set1_epi32(INT32_MIN);
    const __m512 small = _mm512_loadu_ps(pow43Table);
    // The eight factors of the half-group of eight lines c.
    auto half = [&](int32_t c) {
        const __m256i step = _mm256_load_si256(reinterpret_cast<const __m256i*>(groupStep[c]));
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(factor + groupBand[c]), step);
    };
    // The masked forms below with every lane set: the unmasked ones start from an undefined
    // register, which GCC 12 warns of as uninitialised.
    int32_t i = 0, lastGroup = -1;  // the last group of sixteen lines holding a nonzero value
    for (; i + 16 <= n; i += 16) {
        const __m512 f = _mm512_insertf32x8(_mm512_maskz_broadcast_f32x8(0xFFFF, half(i / 8)),
                                            half(i / 8 + 1), 1);
        const __m512i x = _mm512_loadu_si512(in + i);
        lastGroup = _mm512_test_epi32_mask(x, x) ? i : lastGroup;
        // |INT32_MIN| stays negative as a signed value: it fails the tests too.
        const __m512i ax = _mm512_maskz_abs_epi32(0xFFFF, x);
        const __mmask16 large = _mm512_cmpgt_epi32_mask(ax, fifteen) |
                                _mm512_cmplt_epi32_mask(ax, _mm512_setzero_si512());
        __m512 v;
        if (large == 0) {
            // Every value is at most 15 (zeros too, which come out as zeros with the factor's
            // sign).
            v = _mm512_maskz_permutexvar_ps(0xFFFF, ax, small);
        } else {
            const __mmask16 outside = _mm512_cmpgt_epi32_mask(ax, top) |
                                      _mm512_cmplt_epi32_mask(ax, _mm512_setzero_si512());
            if (outside != 0) {
                alignas(64) float lane[16];
                _mm512_store_ps(lane, f);
                for (int k = 0; k < 16; ++k) line[i + k] = l3_requantize_value(in[i + k], lane[k]);
                continue;
            }
            alignas(64) int32_t at[16];
            _mm512_store_si512(at, ax);
            alignas(64) float p[16];
            for (int k = 0; k < 16; ++k) p[k] = pow43Table[at[k]];
            v = _mm512_load_ps(p);
        }
        const __m512i sign = _mm512_and_si512(x, signBit);
        _mm512_storeu_ps(
            line + i,
            _mm512_mul_ps(_mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), sign)), f));
    }
    // The lines after the last whole group, and the last band holding a nonzero value.
    l3_requantize_long_rest(in, line, factor, i, n, lastGroup < 0 ? -1 : lastGroup + 15, last);
    return n;
}
