// Fast DCT: coefficients, the named split and merge stages, the nine transforms and the choice
// of build (dispatch.h). The vector code is in dct_stages.h.
#include "decoder/synth/dct.h"

#include <cmath>

#include "decoder/synth/dct_stages.h"
#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"

float dctCoef[31];
alignas(16) double dctCoefWide[32];
bool synthAvx2 = false;

namespace {
bool avx2Allowed = true;
}  // namespace

bool synth_avx2_supported() {
#if defined(ORVANE_SYNTH_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool synth_allow_avx2(bool allow) {
    avx2Allowed = allow;
    synthAvx2 = allow && synth_avx2_supported();
    return synthAvx2;
}

void synth_dct_init() {
    const long double pi = 4.0L * std::atan(1.0L);
    int e = 0;
    for (int n = 16; n >= 1; n /= 2) {
        const long double step = pi / (4 * n);
        for (int i = 0; i < n; ++i, ++e) {
            dctCoef[e] = static_cast<float>(0.5L / std::cos((2 * i + 1) * step));
        }
    }
    // The same values, widened exactly, as the transforms multiply by them (entry 30 twice).
    for (int i = 0; i < 31; ++i) dctCoefWide[i] = dctCoef[i];
    dctCoefWide[31] = dctCoef[30];
    // The build to run: chosen once here.
    synthAvx2 = avx2Allowed && synth_avx2_supported();
}

// The named stages, one float at a time; the transforms run the same stages on vectors.
void synth_dct_split(int32_t blocks, int32_t size, const float* in, float* out, const float* coef) {
    const int32_t h = size / 2;
    for (int32_t b = 0; b < blocks; ++b) {
        const float* s = in + b * size;
        float* d = out + b * size;
        for (int32_t i = 0; i < h; ++i) {
            const float lo = s[i];
            const float hi = s[size - 1 - i];
            d[i] = lo + hi;
            d[h + i] = static_cast<float>((double(lo) - double(hi)) * coef[i]);
        }
    }
}

void synth_dct_merge(int32_t blocks, int32_t size, const float* in, float* out) {
    const int32_t h = size / 2;
    for (int32_t b = 0; b < blocks; ++b) {
        const float* s = in + b * size;
        float* d = out + b * size;
        for (int32_t i = 0; i < h - 1; ++i) {
            d[2 * i] = s[i];
            d[2 * i + 1] = s[h + i] + s[h + i + 1];
        }
        d[size - 2] = s[h - 1];
        d[size - 1] = s[size - 1];
    }
}

void synth_dct32(const float* in, float* out) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_dct32_avx2(in, out);
#endif
    dct32<Read::Plain>(in, out);
}
void synth_dct32_pair(const float* in, float* out) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_dct32_pair_avx2(in, out);
#endif
    dct32<Read::Pair>(in, out);
}
void synth_dct32_mix(const float* in, float* out) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_dct32_mix_avx2(in, out);
#endif
    dct32<Read::Mix>(in, out);
}
void synth_dct16(const float* in, float* out) {
    dct16<Read::Plain>(in, out);
}
void synth_dct16_pair(const float* in, float* out) {
    dct16<Read::Pair>(in, out);
}
void synth_dct16_mix(const float* in, float* out) {
    dct16<Read::Mix>(in, out);
}
void synth_dct8(const float* in, float* out) {
    dct8<Read::Plain>(in, out);
}
void synth_dct8_pair(const float* in, float* out) {
    dct8<Read::Pair>(in, out);
}
void synth_dct8_mix(const float* in, float* out) {
    dct8<Read::Mix>(in, out);
}
