// What the AVX2/FMA and AVX-512 builds of the full-rate synthesis share: the window's lanes,
// the last steps of the window sums, the conversion to PCM and the transform's reads and stores.
//
// Included only by files compiled with -mavx2 -mfma (and more). Everything here has internal
// linkage: each file gets its own copy, compiled for its own instruction set, so that no code
// built for the larger set can stand in for the smaller one's.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "decoder/synth/dispatch.h"

namespace {

constexpr float kWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

// Window sums in float, eight outputs per register.
//
// With P the position, x = ring + P + 16 + 64k and y = ring + P + 33 + 64k are runs of 16
// entries (P is a multiple of 32, so neither run wraps). First-half output j (0 .. 15) adds
// x[j] and subtracts y[15-j]; second-half output 17+m (m < 15) adds x[15-m] and y[m]; output
// 16 reads one entry per tap. Registers, lane i:
//   A: output i       (x[i],   y[15-i])     B: output 8+i   (x[8+i], y[7-i])
//   C: output 32-i    (x[i],   y[15-i])     D: output 24-i  (x[8+i], y[7-i])
// so every tap needs x[0..7], x[8..15] and the two halves of y reversed. Lane 0 of C would be
// output 32, which does not exist: its coefficients are zero.
struct Taps {
    float ax[8], ay[8], bx[8], by[8], cx[8], cy[8], dx[8], dy[8];
};
struct Lanes {
    Taps tap[8];
    alignas(32) float middle[8];
};

constexpr Lanes make_lanes() {
    // Row entry e of the row read by first-half output j, and of the row read backwards by
    // second-half output 17+m.
    auto first = [](int j, int e) { return kWindow[16 * j + e]; };
    auto second = [](int m, int e) { return m < 15 ? kWindow[271 - 16 * (m + 1) - e] : 0.0f; };
    Lanes l{};
    for (int k = 0; k < 8; ++k) {
        Taps& t = l.tap[k];
        for (int i = 0; i < 8; ++i) {
            t.ax[i] = first(i, 2 * k);
            t.ay[i] = first(i, 2 * k + 1);
            t.bx[i] = first(8 + i, 2 * k);
            t.by[i] = first(8 + i, 2 * k + 1);
            t.cx[i] = second(15 - i, 2 * k);
            t.cy[i] = second(15 - i, 2 * k + 1);
            t.dx[i] = second(7 - i, 2 * k);
            t.dy[i] = second(7 - i, 2 * k + 1);
        }
        l.middle[k] = kWindow[256 + k];
    }
    return l;
}

alignas(32) constexpr Lanes kLanes = make_lanes();

inline __m256 reverse8(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The 32 window sums of one set in output order: o[0] outputs 0-7, ..., o[3] outputs 24-31.
struct Sums {
    __m256 o[4];
};

// The 32 window sums from the sums of the four registers' lanes (A and B with their y products
// subtracted, C and D added; see Taps) and output 16's own entries.
template <bool Flat>
inline Sums finish_sums(__m256 a, __m256 b, __m256 c, __m256 d, const float* ring, int32_t pos) {
    const Lanes& w = kLanes;
    auto at = [ring, pos](int32_t offset) {
        return Flat ? ring + pos + offset : ring + ((pos + offset) & 511);
    };
    // Outputs 16-23 are the middle sum, then D lanes 7 .. 1; outputs 24-31 are D lane 0, then
    // C lanes 7 .. 1.
    const __m256i shift = _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1);
    // Output 16 takes one entry of every tap, weighted and summed across the lanes: taps 0-3
    // plus taps 4-7, then pairwise.
    const __m128 lo = _mm_setr_ps(*at(32), *at(96), *at(160), *at(224));
    const __m128 hi = _mm_setr_ps(*at(288), *at(352), *at(416), *at(480));
    // One product of eight (two of four and a sum could be fused, which rounds differently).
    const __m256 terms = _mm256_mul_ps(_mm256_set_m128(hi, lo), _mm256_load_ps(w.middle));
    __m128 half = _mm_add_ps(_mm256_castps256_ps128(terms), _mm256_extractf128_ps(terms, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    half = _mm_add_ss(half, _mm_movehdup_ps(half));
    const __m256 e =
        _mm256_blend_ps(_mm256_permutevar8x32_ps(d, shift), _mm256_broadcastss_ps(half), 1);
    const __m256 f = _mm256_blend_ps(_mm256_permutevar8x32_ps(c, shift), d, 1);
    return {{a, b, e, f}};
}

// Eight sums as PCM values (synth_pcm_value lane by lane): min and max clip, the mask turns a
// NaN into 0, the conversion truncates.
inline __m256i pcm_values(__m256 x) {
    const __m256 clipped =
        _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f));
    return _mm256_cvttps_epi32(_mm256_and_ps(clipped, _mm256_cmp_ps(x, x, _CMP_ORD_Q)));
}

// Eight 32-bit values (clipped already, so the saturating pack is exact) as 16-bit values.
inline __m128i pack8(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The 32 PCM values of a set as 16-bit integers, outputs 0-7, 8-15, 16-23, 24-31.
struct Pcm16 {
    __m128i v[4];
};

inline Pcm16 pcm16(const Sums& s) {
    Pcm16 p;
    for (int i = 0; i < 4; ++i) p.v[i] = pack8(pcm_values(s.o[i]));
    return p;
}
// 16-bit values as unsigned 8-bit samples, (v >> 8) ^ 0x80: outputs 0-15 and 16-31.
inline void pcm8(const Pcm16& p, __m128i* out) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (int i = 0; i < 2; ++i) {
        const __m128i a = _mm_srai_epi16(p.v[2 * i], 8);
        const __m128i b = _mm_srai_epi16(p.v[2 * i + 1], 8);
        out[i] = _mm_xor_si128(_mm_packs_epi16(a, b), bias);
    }
}

inline void store16b(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Writes two channels' 32 samples interleaved, left first.
template <bool Pcm8>
inline void store_both(const Pcm16& l, const Pcm16& r, uint8_t* pcm) {
    if constexpr (Pcm8) {
        __m128i a[2], b[2];
        pcm8(l, a);
        pcm8(r, b);
        for (int i = 0; i < 2; ++i) {
            store16b(pcm + 32 * i, _mm_unpacklo_epi8(a[i], b[i]));
            store16b(pcm + 32 * i + 16, _mm_unpackhi_epi8(a[i], b[i]));
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            store16b(pcm + 32 * i, _mm_unpacklo_epi16(l.v[i], r.v[i]));
            store16b(pcm + 32 * i + 16, _mm_unpackhi_epi16(l.v[i], r.v[i]));
        }
    }
}

enum class Read { Plain, Pair, Mix };

// x[8g .. 8g+7] of a set: in[k] (plain), in[2k] (pair) or (in[2k] + in[2k+1]) / 2 (mix).
template <Read R>
inline __m256 read8(const float* in, int g) {
    if constexpr (R == Read::Plain) return _mm256_loadu_ps(in + 8 * g);
    // in[16g .. 16g+15]. A pair read of the right channel starts at float 1 of the set, so
    // the float after its last load is not ours: lane 7 of that load is masked off.
    const __m256 a = _mm256_loadu_ps(in + 16 * g);
    const __m256 b =
        R == Read::Pair && g == 3
            ? _mm256_maskload_ps(in + 16 * g + 8, _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0))
            : _mm256_loadu_ps(in + 16 * g + 8);
    // Even and odd floats, each in order 0 1 4 5 | 2 3 6 7 of the eight wanted.
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    if constexpr (R == Read::Pair) return _mm256_permutevar8x32_ps(even, order);
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 avg = _mm256_mul_ps(_mm256_add_ps(even, odd), _mm256_set1_ps(0.5f));
    return _mm256_permutevar8x32_ps(avg, order);
}

// Stores a transform's 32 outputs in order, and again 512 floats on with Mirror: even[g] holds
// X[16g], X[16g + 2], ..., X[16g + 14], odd[g] X[16g + 1], ..., X[16g + 15].
template <bool Mirror>
inline void store_outputs(const __m256 (&even)[2], const __m256 (&odd)[2], float* out) {
    for (int g = 0; g < 2; ++g) {
        // unpack: X[16g + 0 1 2 3 | 8 9 10 11] and X[16g + 4 5 6 7 | 12 13 14 15].
        const __m256 lo = _mm256_unpacklo_ps(even[g], odd[g]);
        const __m256 hi = _mm256_unpackhi_ps(even[g], odd[g]);
        const __m256 a = _mm256_permute2f128_ps(lo, hi, 0x20);
        const __m256 b = _mm256_permute2f128_ps(lo, hi, 0x31);
        _mm256_storeu_ps(out + 16 * g, a);
        _mm256_storeu_ps(out + 16 * g + 8, b);
        if constexpr (Mirror) {
            _mm256_storeu_ps(out + 512 + 16 * g, a);
            _mm256_storeu_ps(out + 512 + 16 * g + 8, b);
        }
    }
}

}  // namespace
