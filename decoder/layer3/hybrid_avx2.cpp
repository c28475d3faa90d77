// Layer III for CPUs with AVX2 and FMA: the long-block transform of the hybrid filterbank,
// eight subbands per vector, and the requantiser's inner loop, eight lines per vector. Compiled
// with -mavx2 -mfma and run only when the synthesis runs its AVX2 build (synth/dispatch.h).
// Products are not fused into sums here (-ffp-contract=off), so the floats are those of the
// portable build.
#include <immintrin.h>

#include "decoder/layer3/hybrid_lanes.h"
#include "decoder/layer3/layer3.h"

typedef float Lanes8 __attribute__((vector_size(32)));

int32_t hybrid_groups_avx2(float* line, float* overlap, float* out, int32_t blockType,
                           int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    static const LaneTables<Lanes8> tables = make_lane_tables<Lanes8>(hybrid_coefs());
    return hybrid_lane_groups<Lanes8, 8>(tables, line, overlap, out, blockType, mixed, nL, n,
                                         subbands, add);
}

int32_t l3_requantize_long_avx2(const int32_t* in, float* line, const float* factors,
                                const int32_t* widths, int32_t bands, int32_t* last) {
    int32_t n = 0;
    for (int32_t b = 0; b < bands; ++b) n += widths[b];
    const __m256i top = _mm256_set1_epi32(kPow43Size - 1);
    const __m256i signBit = _mm256_set1_epi32(INT32_MIN);
    const __m256i seven = _mm256_set1_epi32(7), fifteen = _mm256_set1_epi32(15);
    const __m256 small[2] = {_mm256_loadu_ps(pow43Table), _mm256_loadu_ps(pow43Table + 8)};
    // Band by band, eight lines at a time: a band's last group may run into the next band's
    // lines, which that band then does again with its own factor. A group never runs past the
    // last band's end: the lines left over there are done one by one.
    int32_t start = 0, lastBand = -1;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t end = start + widths[b];
        const float factor = factors[b];
        const __m256 f = _mm256_set1_ps(factor);
        __m256i any = _mm256_setzero_si256();
        int32_t i = start;
        for (; i < end && i + 8 <= n; i += 8) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            any = _mm256_or_si256(any, x);
            // |INT32_MIN| stays negative as a signed value: it fails the tests too.
            const __m256i ax = _mm256_abs_epi32(x);
            const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), ax);
            const __m256i large = _mm256_or_si256(_mm256_cmpgt_epi32(ax, fifteen), negative);
            __m256 v;
            if (_mm256_testz_si256(large, large)) {
                // Every value is at most 15 (zeros too, which come out as zeros with the
                // factor's sign): two in-register lookups.
                const __m256 lo = _mm256_permutevar8x32_ps(small[0], ax);
                const __m256 hi = _mm256_permutevar8x32_ps(small[1], ax);
                v = _mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(ax, seven)));
            } else {
                const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(ax, top), negative);
                if (!_mm256_testz_si256(outside, outside)) {
                    for (int k = i; k < i + 8; ++k) line[k] = l3_requantize_value(in[k], factor);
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
        int32_t rest = 0;
        for (; i < end; ++i) {
            line[i] = l3_requantize_value(in[i], factor);
            rest |= in[i];
        }
        // A nonzero value seen here but beyond this band lies in a later band, which then
        // counts it too.
        if (rest != 0 || !_mm256_testz_si256(any, any)) lastBand = b;
        start = end;
    }
    if (lastBand >= 0) *last = lastBand;
    return n;
}
