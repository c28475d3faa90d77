// The two-channel Layer III synthesis at full rate for CPUs with AVX-512 (F and DQ): the
// transform and the window of synth_avx2.cpp with sixteen outputs per register.
//
// This file is compiled with -mavx2 -mfma -mavx512f -mavx512dq and runs only after
// synth_dct_init has found them (see dispatch.h). Each lane computes the products and sums of
// the AVX2 build's lane in the same order, fused the same way, so the PCM is the AVX2 build's
// bit for bit: the wider registers only halve the instructions.
#include <immintrin.h>

#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"
#include "decoder/synth/synth_avx2_parts.h"

namespace {

// The masked forms with every lane set: the unmasked ones start from an undefined register,
// which GCC 12 warns of as uninitialised.
inline __m512 reverse16(__m512 v) {
    return _mm512_maskz_permutexvar_ps(
        0xFFFF, _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
}
inline __m256 low8(__m512 v) {
    return _mm512_maskz_extractf32x8_ps(0xFF, v, 0);
}
inline __m256 high8(__m512 v) {
    return _mm512_maskz_extractf32x8_ps(0xFF, v, 1);
}

// A tap's coefficients for the registers A and B side by side (outputs 0-15), and C and D
// (outputs 32-i and 24-i): x[0..15] and y[15..0] are then one register each.
struct Taps16 {
    float abx[16], aby[16], cdx[16], cdy[16];
};
struct Lanes16 {
    Taps16 tap[8];
};

constexpr Lanes16 make_lanes16() {
    Lanes16 l{};
    for (int k = 0; k < 8; ++k) {
        const Taps& t = kLanes.tap[k];
        Taps16& u = l.tap[k];
        for (int i = 0; i < 8; ++i) {
            u.abx[i] = t.ax[i];
            u.abx[8 + i] = t.bx[i];
            u.aby[i] = t.ay[i];
            u.aby[8 + i] = t.by[i];
            u.cdx[i] = t.cx[i];
            u.cdx[8 + i] = t.dx[i];
            u.cdy[i] = t.cy[i];
            u.cdy[8 + i] = t.dy[i];
        }
    }
    return l;
}

alignas(64) constexpr Lanes16 kLanes16 = make_lanes16();

// The window sums of a flat ring (see synth_avx2.cpp's window_sums).
inline Sums window_sums16(const float* ring, int32_t pos) {
    __m512 abx = _mm512_setzero_ps(), aby = abx, cdx = abx, cdy = abx;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const Taps16& t = kLanes16.tap[k];
        const __m512 x = _mm512_loadu_ps(ring + pos + 16 + 64 * k);
        const __m512 y = reverse16(_mm512_loadu_ps(ring + pos + 33 + 64 * k));
        abx = _mm512_fmadd_ps(x, _mm512_load_ps(t.abx), abx);
        aby = _mm512_fmadd_ps(y, _mm512_load_ps(t.aby), aby);
        cdx = _mm512_fmadd_ps(x, _mm512_load_ps(t.cdx), cdx);
        cdy = _mm512_fmadd_ps(y, _mm512_load_ps(t.cdy), cdy);
    }
    const __m512 ab = _mm512_sub_ps(abx, aby);
    const __m512 cd = _mm512_add_ps(cdx, cdy);
    return finish_sums<true>(low8(ab), high8(ab), low8(cd), high8(cd), ring, pos);
}

// The 32-point transform of one set into a flat ring (see synth_avx2.cpp's dct32): the even
// outputs X[0], X[2], ..., X[30] in one register, the odd ones in another.
inline void dct16(const float* in, float* out) {
    alignas(32) float sdStore[2][16];  // s[k], d[k]
    for (int g = 0; g < 2; ++g) {
        const __m256 lo = read8<Read::Plain>(in, g);
        const __m256 hi = reverse8(read8<Read::Plain>(in, 3 - g));
        _mm256_store_ps(sdStore[0] + 8 * g, _mm256_add_ps(lo, hi));
        _mm256_store_ps(sdStore[1] + 8 * g, _mm256_sub_ps(lo, hi));
    }
    // Read back through a pointer the compiler cannot see through, as in dct32.
    float(*sd)[16] = sdStore;
    __asm__("" : "+r"(sd));
    const float(&c)[2][16][16] = dctMatrix;
    // Even and odd k go to separate sums (the [2] index), which are added at the end.
    __m512 e[2], o[2];
    e[0] = e[1] = o[0] = o[1] = _mm512_setzero_ps();
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const int h = k & 1;
        const __m512 s = _mm512_set1_ps(sd[0][k]);
        const __m512 d = _mm512_set1_ps(sd[1][k]);
        e[h] = _mm512_fmadd_ps(s, _mm512_loadu_ps(&c[0][k][0]), e[h]);
        o[h] = _mm512_fmadd_ps(d, _mm512_loadu_ps(&c[1][k][0]), o[h]);
    }
    const __m512 even = _mm512_add_ps(e[0], e[1]);
    const __m512 odd = _mm512_add_ps(o[0], o[1]);
    store_outputs<true>({low8(even), high8(even)}, {low8(odd), high8(odd)}, out);
}

constexpr int32_t step(int32_t pos) {
    return (pos - 32) & 511;
}

// As synth_avx2.cpp's synth_granule_pair.
template <bool Pcm8>
void synth_granule_pair(const float* left, const float* right, uint8_t* pcm) {
    constexpr int bytes = Pcm8 ? 1 : 2;
    float* ringA = synth_state.ring[0];
    float* ringB = synth_state.ring[1];
    int32_t posA = synth_state.pos[0], posB = synth_state.pos[1];
    for (int s = 0; s < 18; ++s, left += 32, right += 32) {
        dct16(left, ringA + posA);
        dct16(right, ringB + posB);
        store_both<Pcm8>(pcm16(window_sums16(ringA, posA)), pcm16(window_sums16(ringB, posB)), pcm);
        pcm += 64 * bytes;
        posA = step(posA);
        posB = step(posB);
    }
    synth_state.pos[0] = posA;
    synth_state.pos[1] = posB;
}

}  // namespace

const SynthGranulePairFn synthAvx512Layer3Pair[2] = {synth_granule_pair<false>,
                                                     synth_granule_pair<true>};
