// The full-rate synthesis for CPUs with AVX2 and FMA: window, transforms and routines.
//
// This file is compiled with -mavx2 -mfma and runs only after synth_dct_init has found both
// (see dispatch.h). Everything here has internal linkage or is called only through the dispatch,
// so no code of this file can stand in for a portable function.
//
// The transforms are two 16 x 16 matrix products in double. The window computes the same sums
// as window.cpp, in the same order per output, with four outputs per register and each product
// fused into its running sum.
#include <immintrin.h>

#include <cstring>

#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"

namespace {

constexpr float kWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

// Four coefficients, one lane per output.
struct Lane4 {
    double v[4];
};

// With P the position, x = ring + P + 16 + 64k and y = ring + P + 33 + 64k are runs of 16
// entries (P is a multiple of 32, so neither run wraps). First-half output j reads x[j] and
// y[15-j]; second-half output 17+m reads x[15-m] and y[m]. Quad g of the first half (outputs
// 4g .. 4g+3) reads x[4g .. 4g+3] and y quad 3-g reversed; quad q = 3-g of the second half, held
// in reverse order (outputs 20+4q, 19+4q, 18+4q, 17+4q), reads the same x and the same reversed
// y. Its lane for output 32, which does not exist, has zero coefficients.
struct Lanes {
    Lane4 add_x[8][4];   // first half, times x, added
    Lane4 sub_y[8][4];   // first half, times y, subtracted
    Lane4 add_x2[8][4];  // second half, times x
    Lane4 add_y2[8][4];  // second half, times y
    double middle[8];
};

constexpr Lanes make_lanes() {
    // Row entry e of the row read by first-half output j, and of the row read backwards by
    // second-half output 17+m.
    auto first = [](int j, int e) { return double(kWindow[16 * j + e]); };
    auto second = [](int m, int e) {
        return m < 15 ? double(kWindow[271 - 16 * (m + 1) - e]) : 0.0;
    };
    Lanes l{};
    for (int k = 0; k < 8; ++k) {
        for (int g = 0; g < 4; ++g) {
            const int q = 3 - g;
            for (int i = 0; i < 4; ++i) {
                l.add_x[k][g].v[i] = first(4 * g + i, 2 * k);
                l.sub_y[k][g].v[i] = first(4 * g + i, 2 * k + 1);
                l.add_x2[k][q].v[i] = second(4 * q + 3 - i, 2 * k);
                l.add_y2[k][q].v[i] = second(4 * q + 3 - i, 2 * k + 1);
            }
        }
        l.middle[k] = kWindow[256 + k];
    }
    return l;
}

alignas(32) constexpr Lanes kLanes = make_lanes();

inline __m256d lane(const Lane4& q) {
    return _mm256_load_pd(q.v);
}

// The 32 window sums of one set: first[g] holds outputs 4g .. 4g+3, second[q] outputs 20+4q
// down to 17+4q, mid output 16.
struct Sums {
    __m256d first[4];
    __m256d second[4];
    double mid;
};

inline Sums window_sums(const float* ring, int32_t pos) {
    const Lanes& w = kLanes;
    Sums s;
    // The middle output first: its chain of dependent additions then overlaps the rest.
    __m128d mid = _mm_setzero_pd();
    for (int k = 0; k < 8; ++k) {
        mid =
            _mm_fmadd_sd(_mm_set_sd(ring[(pos + 32 + 64 * k) & 511]), _mm_set_sd(w.middle[k]), mid);
    }
    for (int g = 0; g < 4; ++g) {
        s.first[g] = _mm256_setzero_pd();
        s.second[g] = _mm256_setzero_pd();
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const float* x = ring + ((pos + 16 + 64 * k) & 511);
        const float* y = ring + ((pos + 33 + 64 * k) & 511);
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            const int q = 3 - g;
            const __m256d xg = _mm256_cvtps_pd(_mm_loadu_ps(x + 4 * g));
            const __m128 yf = _mm_loadu_ps(y + 4 * q);
            const __m256d yq = _mm256_cvtps_pd(_mm_shuffle_ps(yf, yf, _MM_SHUFFLE(0, 1, 2, 3)));
            s.first[g] = _mm256_fmadd_pd(xg, lane(w.add_x[k][g]), s.first[g]);
            s.first[g] = _mm256_fnmadd_pd(yq, lane(w.sub_y[k][g]), s.first[g]);
            s.second[q] = _mm256_fmadd_pd(xg, lane(w.add_x2[k][q]), s.second[q]);
            s.second[q] = _mm256_fmadd_pd(yq, lane(w.add_y2[k][q]), s.second[q]);
        }
    }
    s.mid = _mm_cvtsd_f64(mid);
    return s;
}

// Four sums as PCM values (synth_pcm_value lane by lane): min and max clip, the mask turns a
// NaN into 0.
inline __m128i pcm_values(__m256d x) {
    const __m256d hi = _mm256_set1_pd(32767.0);
    const __m256d lo = _mm256_set1_pd(-32768.0);
    const __m256d clipped = _mm256_max_pd(_mm256_min_pd(x, hi), lo);
    return _mm256_cvttpd_epi32(_mm256_and_pd(clipped, _mm256_cmp_pd(x, x, _CMP_ORD_Q)));
}

// The 32 PCM values of a set as 16-bit integers, outputs 0-7, 8-15, 16-23, 24-31.
struct Pcm16 {
    __m128i v[4];
};

inline Pcm16 pcm16(const Sums& s) {
    __m128i first[4], second[4];
    for (int g = 0; g < 4; ++g) first[g] = pcm_values(s.first[g]);
    // Second-half quads in output order: outputs 17+4q .. 20+4q (output 32 is unused).
    for (int q = 0; q < 4; ++q)
        second[q] = _mm_shuffle_epi32(pcm_values(s.second[q]), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128i mid = _mm_slli_si128(pcm_values(_mm256_set1_pd(s.mid)), 12);
    // Outputs 16-19, 20-23, 24-27, 28-31: each quad shifted in by one from the one before.
    const __m128i o16 = _mm_alignr_epi8(second[0], mid, 12);
    const __m128i o20 = _mm_alignr_epi8(second[1], second[0], 12);
    const __m128i o24 = _mm_alignr_epi8(second[2], second[1], 12);
    const __m128i o28 = _mm_alignr_epi8(second[3], second[2], 12);
    // The values are clipped already, so the saturating packs are exact.
    return {{_mm_packs_epi32(first[0], first[1]), _mm_packs_epi32(first[2], first[3]),
             _mm_packs_epi32(o16, o20), _mm_packs_epi32(o24, o28)}};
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

template <int Step, bool Pcm8>
inline void window(const float* ring, int32_t pos, uint8_t* pcm) {
    store_channel<Step, Pcm8>(pcm16(window_sums(ring, pos)), pcm);
}

// The 32-point transform. With s[k] = x[k] + x[31-k] and d[k] = x[k] - x[31-k] (k < 16),
//   X[2m] = sum_k s[k] cos(2m (2k + 1) pi / 64),  X[2m+1] = sum_k d[k] cos((2m + 1)(2k + 1) pi /
//   64),
// both in double with fused products; each X[m] is rounded to float once.
enum class Read { Plain, Pair, Mix };

// x[4g .. 4g+3] of a set as doubles: in[k] (plain), in[2k] (pair) or (in[2k] + in[2k+1]) / 2.
template <Read R>
inline __m256d read4(const float* in, int g) {
    if constexpr (R == Read::Plain) return _mm256_cvtps_pd(_mm_loadu_ps(in + 4 * g));
    if constexpr (R == Read::Pair) {
        // The second load starts at in[8g+3], not in[8g+4], so that no load reaches past
        // in[62]: for the right channel that float is the last of the set.
        const __m128 a = _mm_loadu_ps(in + 8 * g);
        const __m128 b = _mm_loadu_ps(in + 8 * g + 3);
        return _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if constexpr (R == Read::Mix) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(in + 8 * g));      // L0 R0 L1 R1
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(in + 8 * g + 4));  // L2 R2 L3 R3
        const __m256d sum = _mm256_add_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
        const __m256d avg = _mm256_mul_pd(sum, _mm256_set1_pd(0.5));  // x0 x2 x1 x3
        return _mm256_permute4x64_pd(avg, _MM_SHUFFLE(3, 1, 2, 0));
    }
}

template <Read R>
inline void dct32(const float* in, float* out) {
    alignas(32) double sd[2][16];  // s[k], d[k]
    for (int g = 0; g < 4; ++g) {
        const __m256d lo = read4<R>(in, g);
        const __m256d hi = _mm256_permute4x64_pd(read4<R>(in, 7 - g), _MM_SHUFFLE(0, 1, 2, 3));
        _mm256_store_pd(sd[0] + 4 * g, _mm256_add_pd(lo, hi));
        _mm256_store_pd(sd[1] + 4 * g, _mm256_sub_pd(lo, hi));
    }
    // even[g] holds X[8g], X[8g+2], X[8g+4], X[8g+6]; odd[g] the odd outputs between them.
    __m256d even[4], odd[4];
    for (int g = 0; g < 4; ++g) {
        even[g] = _mm256_setzero_pd();
        odd[g] = _mm256_setzero_pd();
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const __m256d s = _mm256_broadcast_sd(&sd[0][k]);
        const __m256d d = _mm256_broadcast_sd(&sd[1][k]);
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            even[g] = _mm256_fmadd_pd(s, _mm256_load_pd(&dctMatrix[0][k][4 * g]), even[g]);
            odd[g] = _mm256_fmadd_pd(d, _mm256_load_pd(&dctMatrix[1][k][4 * g]), odd[g]);
        }
    }
    for (int g = 0; g < 4; ++g) {
        const __m128 e = _mm256_cvtpd_ps(even[g]);
        const __m128 o = _mm256_cvtpd_ps(odd[g]);
        _mm_storeu_ps(out + 8 * g, _mm_unpacklo_ps(e, o));
        _mm_storeu_ps(out + 8 * g + 4, _mm_unpackhi_ps(e, o));
    }
}

inline void dct(const float* in, float* out) {
    dct32<Read::Plain>(in, out);
}
inline void dct_pair(const float* in, float* out) {
    dct32<Read::Pair>(in, out);
}
inline void dct_mix(const float* in, float* out) {
    dct32<Read::Mix>(in, out);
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
            store_both<Pcm8>(pcm16(window_sums(ringA, pos)), pcm16(window_sums(ringB, pos)), pcm);
            pcm += 64 * bytes;
        } else {
            if constexpr (In == Input::Mono) dct(in, ringA + pos);
            if constexpr (In == Input::Mix) dct_mix(in, ringA + pos);
            if constexpr (In == Input::Left) dct_pair(in, ringA + pos);
            if constexpr (In == Input::Right) dct_pair(in + 1, ringA + pos);
            window<1, Pcm8>(ringA, pos, pcm);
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
            const Pcm16 p = pcm16(window_sums(ring, pos));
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
        window<Channels, Pcm8>(ring, pos, pcm);
        pcm += Channels * 32 * bytes;
        pos = step(pos);
    }
    synth_state.pos[c] = pos;
}

}  // namespace

void synth_dct32_avx2(const float* in, float* out) {
    dct(in, out);
}
void synth_dct32_pair_avx2(const float* in, float* out) {
    dct_pair(in, out);
}
void synth_dct32_mix_avx2(const float* in, float* out) {
    dct_mix(in, out);
}

void synth_window32_avx2(const float* r, int32_t p, uint8_t* o) {
    window<1, false>(r, p, o);
}
void synth_window32_pair_avx2(const float* r, int32_t p, uint8_t* o) {
    window<2, false>(r, p, o);
}
void synth_window32_pcm8_avx2(const float* r, int32_t p, uint8_t* o) {
    window<1, true>(r, p, o);
}
void synth_window32_pair_pcm8_avx2(const float* r, int32_t p, uint8_t* o) {
    window<2, true>(r, p, o);
}

void synth_window32_sums_avx2(const float* ring, int32_t pos, double* sums) {
    const Sums s = window_sums(ring, pos);
    alignas(32) double second[4][4];
    for (int g = 0; g < 4; ++g) {
        _mm256_storeu_pd(sums + 4 * g, s.first[g]);
        _mm256_store_pd(second[g], s.second[g]);
    }
    sums[16] = s.mid;
    for (int m = 0; m < 15; ++m) sums[17 + m] = second[m / 4][3 - m % 4];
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

const SynthGranuleFn synthAvx2Layer3[4] = {
    synth_granule<false, 1>,
    synth_granule<false, 2>,
    synth_granule<true, 1>,
    synth_granule<true, 2>,
};
