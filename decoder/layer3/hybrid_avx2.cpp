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
    // Every line's factor, band by band; a band's last store may run into the next band's
    // lines, which that band then overwrites.
    alignas(32) float factor[576 + 8];
    int32_t n = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const __m256 f = _mm256_set1_ps(factors[b]);
        for (int32_t i = 0; i < widths[b]; i += 8) _mm256_storeu_ps(factor + n + i, f);
        n += widths[b];
    }
    const __m256i top = _mm256_set1_epi32(kPow43Size - 1);
    const __m256i signBit = _mm256_set1_epi32(INT32_MIN);
    const __m256i seven = _mm256_set1_epi32(7), fifteen = _mm256_set1_epi32(15);
    const __m256 small[2] = {_mm256_loadu_ps(pow43Table), _mm256_loadu_ps(pow43Table + 8)};
    int32_t i = 0, lastChunk = -1;  // the last group of eight lines holding a nonzero value
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256 f = _mm256_load_ps(factor + i);
        if (_mm256_testz_si256(x, x)) {
            _mm256_storeu_ps(line + i, _mm256_mul_ps(_mm256_setzero_ps(), f));  // zeros, signed
            continue;
        }
        lastChunk = i;
        // |INT32_MIN| stays negative as a signed value: it fails the tests too.
        const __m256i ax = _mm256_abs_epi32(x);
        const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), ax);
        const __m256i large = _mm256_or_si256(_mm256_cmpgt_epi32(ax, fifteen), negative);
        __m256 v;
        if (_mm256_testz_si256(large, large)) {
            // Every value is at most 15: two in-register lookups.
            const __m256 lo = _mm256_permutevar8x32_ps(small[0], ax);
            const __m256 hi = _mm256_permutevar8x32_ps(small[1], ax);
            v = _mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(ax, seven)));
        } else {
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(ax, top), negative);
            if (!_mm256_testz_si256(outside, outside)) {
                for (int k = i; k < i + 8; ++k) line[k] = l3_requantize_value(in[k], factor[k]);
                continue;
            }
            v = _mm256_i32gather_ps(pow43Table, ax, 4);
        }
        const __m256 signedV = _mm256_xor_ps(v, _mm256_castsi256_ps(_mm256_and_si256(x, signBit)));
        _mm256_storeu_ps(line + i, _mm256_mul_ps(signedV, f));
    }
    const int32_t groupsEnd = i;
    for (; i < n; ++i) line[i] = l3_requantize_value(in[i], factor[i]);
    // The last band holding a nonzero value: the last nonzero line is in the lines after the
    // groups of eight, or else in the last group that held one.
    int32_t top_line = -1;
    for (int32_t k = n - 1; k >= groupsEnd; --k) {
        if (in[k] != 0) {
            top_line = k;
            break;
        }
    }
    if (top_line < 0 && lastChunk >= 0) {
        top_line = lastChunk + 7;
        while (in[top_line] == 0) --top_line;
    }
    if (top_line >= 0) {
        int32_t b = 0;
        for (int32_t end = widths[0]; end <= top_line; end += widths[++b]) {
        }
        *last = b;
    }
    return n;
}
