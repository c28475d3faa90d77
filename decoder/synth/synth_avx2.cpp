// The full-rate synthesis for CPUs with AVX2 and FMA: window, transforms and routines.
//
// This file is compiled with -mavx2 -mfma and runs only after synth_dct_init has found both
// (see dispatch.h). Everything here has internal linkage or is called only through the dispatch,
// so no code of this file can stand in for a portable function.
//
// The transforms are two 16 x 16 matrix products, and the window computes the sums of
// window.cpp, both in float with eight outputs per register and each product fused into its
// sum. Their values differ from the portable build's in the last bits only.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"
#include "decoder/synth/synth_avx2_parts.h"

namespace {

// Flat: the ring is followed by a copy of itself (see synth_state), so that no run read here
// wraps and every address is a fixed offset from ring + pos. Otherwise the ring is 512 floats
// and each run's start is taken modulo 512.
template <bool Flat>
inline Sums window_sums(const float* ring, int32_t pos) {
    const Lanes& w = kLanes;
    auto at = [ring, pos](int32_t offset) {
        return Flat ? ring + pos + offset : ring + ((pos + offset) & 511);
    };
    // The x and y products go to separate sums, so that each chain of dependent additions is
    // eight long.
    __m256 ax = _mm256_setzero_ps(), ay = ax, bx = ax, by = ax, cx = ax, cy = ax, dx = ax, dy = ax;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const Taps& t = w.tap[k];
        const float* x = at(16 + 64 * k);
        const float* y = at(33 + 64 * k);
        const __m256 xlo = _mm256_loadu_ps(x);
        const __m256 xhi = _mm256_loadu_ps(x + 8);
        const __m256 ylo = reverse8(_mm256_loadu_ps(y + 8));  // y[15-i]
        const __m256 yhi = reverse8(_mm256_loadu_ps(y));      // y[7-i]
        ax = _mm256_fmadd_ps(xlo, _mm256_load_ps(t.ax), ax);
        ay = _mm256_fmadd_ps(ylo, _mm256_load_ps(t.ay), ay);
        bx = _mm256_fmadd_ps(xhi, _mm256_load_ps(t.bx), bx);
        by = _mm256_fmadd_ps(yhi, _mm256_load_ps(t.by), by);
        cx = _mm256_fmadd_ps(xlo, _mm256_load_ps(t.cx), cx);
        cy = _mm256_fmadd_ps(ylo, _mm256_load_ps(t.cy), cy);
        dx = _mm256_fmadd_ps(xhi, _mm256_load_ps(t.dx), dx);
        dy = _mm256_fmadd_ps(yhi, _mm256_load_ps(t.dy), dy);
    }
    return finish_sums<Flat>(_mm256_sub_ps(ax, ay), _mm256_sub_ps(bx, by), _mm256_add_ps(cx, cy),
                             _mm256_add_ps(dx, dy), ring, pos);
}

// Writes one channel's 32 samples, consecutive (Step 1) or every second sample (Step 2).
template <int Step, bool Pcm8>
inline void store_channel(const Pcm16& p, uint8_t* pcm) {
    if constexpr (Step == 1) {
        if constexpr (Pcm8) {
            __m128i b[2];
            pcm8(p, b);
            store16b(pcm, b[0]);
            store16b(pcm + 16, b[1]);
        } else {
            for (int i = 0; i < 4; ++i) store16b(pcm + 16 * i, p.v[i]);
        }
    } else {
        alignas(16) uint8_t bytes[64];
        if constexpr (Pcm8) {
            pcm8(p, reinterpret_cast<__m128i*>(bytes));
            for (int n = 0; n < 32; ++n) pcm[2 * n] = bytes[n];
        } else {
            for (int i = 0; i < 4; ++i) store16b(bytes + 16 * i, p.v[i]);
            for (int n = 0; n < 32; ++n) std::memcpy(pcm + 4 * n, bytes + 2 * n, 2);
        }
    }
}

// Writes channel C's 32 16-bit samples into the set's 128 bytes of two-channel PCM at `set`,
// keeping the other channel's samples: the values are doubled into 32-bit lanes and blended
// into the bytes already there.
template <int C>
inline void store_one_of_two(const Pcm16& p, uint8_t* set) {
    constexpr int mask = C == 0 ? 0x55 : 0xAA;  // the 16-bit lanes of channel C
    for (int i = 0; i < 4; ++i) {
        uint8_t* d = set + 32 * i;
        const __m128i lo = _mm_unpacklo_epi16(p.v[i], p.v[i]);
        const __m128i hi = _mm_unpackhi_epi16(p.v[i], p.v[i]);
        const __m128i old_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i old_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16));
        store16b(d, _mm_blend_epi16(old_lo, lo, mask));
        store16b(d + 16, _mm_blend_epi16(old_hi, hi, mask));
    }
}

template <int Step, bool Pcm8, bool Flat>
inline void window(const float* ring, int32_t pos, uint8_t* pcm) {
    store_channel<Step, Pcm8>(pcm16(window_sums<Flat>(ring, pos)), pcm);
}

// The 32-point transform. With s[k] = x[k] + x[31-k] and d[k] = x[k] - x[31-k] (k < 16),
//   X[2m] = sum_k s[k] cos(2m (2k + 1) pi / 64),
//   X[2m+1] = sum_k d[k] cos((2m + 1)(2k + 1) pi / 64),
// two 16 x 16 matrix products in float, eight outputs per register, products fused into the
// sums.
// Mirror: the outputs are also written 512 floats on, into the ring's copy of itself.
template <Read R, bool Mirror>
inline void dct32(const float* in, float* out) {
    alignas(32) float sdStore[2][16];  // s[k], d[k]
    for (int g = 0; g < 2; ++g) {
        const __m256 lo = read8<R>(in, g);
        const __m256 hi = reverse8(read8<R>(in, 3 - g));
        _mm256_store_ps(sdStore[0] + 8 * g, _mm256_add_ps(lo, hi));
        _mm256_store_ps(sdStore[1] + 8 * g, _mm256_sub_ps(lo, hi));
    }
    // The broadcasts below read the values back through a pointer the compiler cannot see
    // through: otherwise it keeps the 32 addresses in a loop around this code, spilled.
    float(*sd)[16] = sdStore;
    __asm__("" : "+r"(sd));
    // e0/e1: X[0], X[2] .. X[14] and X[16] .. X[30]; o0/o1 the odd outputs. Even and odd k go
    // to separate sums (the [2] index), which are added at the end.
    const float(&c)[2][16][16] = dctMatrix;
    __m256 e0[2], e1[2], o0[2], o1[2];
    for (int h = 0; h < 2; ++h) e0[h] = e1[h] = o0[h] = o1[h] = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const int h = k & 1;
        const __m256 s = _mm256_broadcast_ss(&sd[0][k]);
        const __m256 d = _mm256_broadcast_ss(&sd[1][k]);
        e0[h] = _mm256_fmadd_ps(s, _mm256_load_ps(&c[0][k][0]), e0[h]);
        e1[h] = _mm256_fmadd_ps(s, _mm256_load_ps(&c[0][k][8]), e1[h]);
        o0[h] = _mm256_fmadd_ps(d, _mm256_load_ps(&c[1][k][0]), o0[h]);
        o1[h] = _mm256_fmadd_ps(d, _mm256_load_ps(&c[1][k][8]), o1[h]);
    }
    const __m256 even[2] = {_mm256_add_ps(e0[0], e0[1]), _mm256_add_ps(e1[0], e1[1])};
    const __m256 odd[2] = {_mm256_add_ps(o0[0], o0[1]), _mm256_add_ps(o1[0], o1[1])};
    store_outputs<Mirror>(even, odd, out);
}

template <bool Mirror = true>
inline void dct(const float* in, float* out) {
    dct32<Read::Plain, Mirror>(in, out);
}
template <bool Mirror = true>
inline void dct_pair(const float* in, float* out) {
    dct32<Read::Pair, Mirror>(in, out);
}
template <bool Mirror = true>
inline void dct_mix(const float* in, float* out) {
    dct32<Read::Mix, Mirror>(in, out);
}

// The routines as in synth.cpp, at full rate.
enum class Input { Mono, Stereo, Mix, Left, Right };

constexpr int32_t step(int32_t pos) {
    return (pos - 32) & 511;
}

template <bool Pcm8, Input In>
void synth_sets(const float* in, uint8_t* pcm, int32_t sets) {
    constexpr int bytes = Pcm8 ? 1 : 2;  // per sample
    float* ringA = synth_state.ring[0];
    float* ringB = synth_state.ring[1];
    int32_t pos = synth_state.pos[0];
    for (int32_t s = 0; s < sets; ++s, in += 64) {
        if constexpr (In == Input::Stereo) {
            dct_pair(in, ringA + pos);
            dct_pair(in + 1, ringB + pos);
            store_both<Pcm8>(pcm16(window_sums<true>(ringA, pos)),
                             pcm16(window_sums<true>(ringB, pos)), pcm);
            pcm += 64 * bytes;
        } else {
            if constexpr (In == Input::Mono) dct(in, ringA + pos);
            if constexpr (In == Input::Mix) dct_mix(in, ringA + pos);
            if constexpr (In == Input::Left) dct_pair(in, ringA + pos);
            if constexpr (In == Input::Right) dct_pair(in + 1, ringA + pos);
            window<1, Pcm8, true>(ringA, pos, pcm);
            pcm += 32 * bytes;
        }
        pos = step(pos);
    }
    synth_state.pos[0] = pos;
}

template <bool Pcm8, int Channels>
void synth_granule(const float* in, uint8_t* pcm, int32_t ch) {
    constexpr int bytes = Pcm8 ? 1 : 2;
    const int c = (Channels == 2 && ch != 0) ? 1 : 0;
    float* ring = synth_state.ring[c];
    int32_t pos = synth_state.pos[c];
    if constexpr (Channels == 2 && !Pcm8) {
        for (int s = 0; s < 18; ++s, in += 32) {
            dct(in, ring + pos);
            const Pcm16 p = pcm16(window_sums<true>(ring, pos));
            if (c == 0) {
                store_one_of_two<0>(p, pcm);
            } else {
                store_one_of_two<1>(p, pcm);
            }
            pcm += 2 * 32 * bytes;
            pos = step(pos);
        }
        synth_state.pos[c] = pos;
        return;
    }
    pcm += c * bytes;
    for (int s = 0; s < 18; ++s, in += 32) {
        dct(in, ring + pos);
        window<Channels, Pcm8, true>(ring, pos, pcm);
        pcm += Channels * 32 * bytes;
        pos = step(pos);
    }
    synth_state.pos[c] = pos;
}

// Both channels of a two-channel output: the samples are interleaved once, as they are made.
template <bool Pcm8>
void synth_granule_pair(const float* left, const float* right, uint8_t* pcm) {
    constexpr int bytes = Pcm8 ? 1 : 2;
    float* ringA = synth_state.ring[0];
    float* ringB = synth_state.ring[1];
    // Each ring keeps its own position: a stream whose frames change from one channel to two
    // can leave them apart.
    int32_t posA = synth_state.pos[0], posB = synth_state.pos[1];
    for (int s = 0; s < 18; ++s, left += 32, right += 32) {
        dct(left, ringA + posA);
        dct(right, ringB + posB);
        store_both<Pcm8>(pcm16(window_sums<true>(ringA, posA)),
                         pcm16(window_sums<true>(ringB, posB)), pcm);
        pcm += 64 * bytes;
        posA = step(posA);
        posB = step(posB);
    }
    synth_state.pos[0] = posA;
    synth_state.pos[1] = posB;
}

}  // namespace

// The kernels on their own work on plain 512-float rings.
void synth_dct32_avx2(const float* in, float* out) {
    dct<false>(in, out);
}
void synth_dct32_pair_avx2(const float* in, float* out) {
    dct_pair<false>(in, out);
}
void synth_dct32_mix_avx2(const float* in, float* out) {
    dct_mix<false>(in, out);
}

void synth_window32_avx2(const float* r, int32_t p, uint8_t* o) {
    window<1, false, false>(r, p, o);
}
void synth_window32_pair_avx2(const float* r, int32_t p, uint8_t* o) {
    window<2, false, false>(r, p, o);
}
void synth_window32_pcm8_avx2(const float* r, int32_t p, uint8_t* o) {
    window<1, true, false>(r, p, o);
}
void synth_window32_pair_pcm8_avx2(const float* r, int32_t p, uint8_t* o) {
    window<2, true, false>(r, p, o);
}

void synth_window32_sums_avx2(const float* ring, int32_t pos, double* sums) {
    const Sums s = window_sums<false>(ring, pos);
    alignas(32) float v[32];
    for (int i = 0; i < 4; ++i) _mm256_store_ps(v + 8 * i, s.o[i]);
    for (int j = 0; j < 32; ++j) sums[j] = v[j];
}

// clang-format off
const SynthSetsFn synthAvx2Layer12[10] = {
    synth_sets<false, Input::Mono>, synth_sets<false, Input::Stereo>,
    synth_sets<false, Input::Mix>,  synth_sets<false, Input::Left>,
    synth_sets<false, Input::Right>,
    synth_sets<true, Input::Mono>,  synth_sets<true, Input::Stereo>,
    synth_sets<true, Input::Mix>,   synth_sets<true, Input::Left>,
    synth_sets<true, Input::Right>,
};
// clang-format on

const SynthGranulePairFn synthAvx2Layer3Pair[2] = {synth_granule_pair<false>,
                                                   synth_granule_pair<true>};

const SynthGranuleFn synthAvx2Layer3[4] = {
    synth_granule<false, 1>,
    synth_granule<false, 2>,
    synth_granule<true, 1>,
    synth_granule<true, 2>,
};
