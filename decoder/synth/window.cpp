// The twelve synthesis windows: one procedure for every rate and output format.
//
// Output j of the first half (j < N/2) is, starting from 0 and for k = 0 .. 7 in order,
//   + ring[P + N/2 + j + 2Nk] * w[row j, 2k] - ring[P + 3N/2 - j + 2Nk] * w[row j, 2k + 1];
// the middle output N/2 is the sum of ring[P + N + 2Nk] * w[256 + k]; output N/2 + i
// (0 < i < N/2) reads row 16 - (32/N)i backwards with the entries of each tap exchanged, both
// terms added. Half and quarter rate use every second and every fourth row. Ring indices wrap
// at the ring length in use (16N). Products and sums are in double.
//
// For speed the coefficients are regrouped at compile time into lanes of doubles, one lane per
// output, and the outputs are computed two by two in vector registers. Every output still adds
// its terms in the order above, so the sums are those of output-by-output evaluation.
#include "decoder/synth/window.h"

#include <bit>
#include <cstring>

#include "decoder/synth/dispatch.h"
#include "decoder/vector.h"

#if MPA_VECTOR
#include <emmintrin.h>
#endif

const float synthWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

namespace {

constexpr float kWindow[264] = {
#include "decoder/synth/synth_window_table.inc"
};

#if MPA_VECTOR
// Two doubles side by side (an SSE2 register).
typedef double Pair __attribute__((vector_size(16)));

// Two consecutive floats as two doubles.
inline Pair widen(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

inline Pair swapped(Pair v) {
    return __builtin_shufflevector(v, v, 1, 0);
}

// With H = N/2 and P the position, let x = ring + P + H + 2Nk and y = ring + P + N + 1 + 2Nk
// (each the start of H contiguous entries: P is a multiple of N, so neither run wraps).
// First-half output j reads x[j] and y[H-1-j]; second-half output H+1+m reads x[H-1-m] and
// y[m]. The outputs are grouped so that one pair of x and one pair of y serve two pairs of
// outputs: pair p of the first half, outputs (2p, 2p+1), reads x[2p, 2p+1] and y[2q+1, 2q];
// pair q = H/2-1-p of the second half, held in reverse order as outputs (H+2+2q, H+1+2q),
// reads the same x[2p, 2p+1] and y[2q+1, 2q]. Lane H-1 of the second half (output N) is
// unused and has zero coefficients.
template <int N>
struct WindowLanes {
    static constexpr int pairs = N / 4;
    Pair add_x[8][pairs];   // first half, times x, added
    Pair sub_y[8][pairs];   // first half, times y, subtracted
    Pair add_x2[8][pairs];  // second half, times x
    Pair add_y2[8][pairs];  // second half, times y
    double middle[8];
};

template <int N>
constexpr WindowLanes<N> make_lanes() {
    constexpr int H = N / 2;
    constexpr int R = 32 / N;  // rows advance by R per output
    // Row entry e (0..15) of the row read by first-half output j, and of the row read
    // backwards by second-half output H+1+m (zero for the unused lane).
    auto first = [](int j, int e) { return double(kWindow[16 * R * j + e]); };
    auto second = [](int m, int e) {
        return m < H - 1 ? double(kWindow[271 - 16 * R * (m + 1) - e]) : 0.0;
    };
    WindowLanes<N> l{};
    for (int k = 0; k < 8; ++k) {
        for (int p = 0; p < N / 4; ++p) {
            const int q = N / 4 - 1 - p;
            l.add_x[k][p] = Pair{first(2 * p, 2 * k), first(2 * p + 1, 2 * k)};
            l.sub_y[k][p] = Pair{first(2 * p, 2 * k + 1), first(2 * p + 1, 2 * k + 1)};
            l.add_x2[k][q] = Pair{second(2 * q + 1, 2 * k), second(2 * q, 2 * k)};
            l.add_y2[k][q] = Pair{second(2 * q + 1, 2 * k + 1), second(2 * q, 2 * k + 1)};
        }
        l.middle[k] = kWindow[256 + k];
    }
    return l;
}

template <int N>
constexpr WindowLanes<N> kLanes = make_lanes<N>();

// The N window sums of one set, in output order.
template <int N>
inline void window_sums(const float* ring, int32_t pos, double* sums) {
    constexpr int H = N / 2;
    constexpr int mask = 16 * N - 1;
    constexpr int pairs = N / 4;
    const WindowLanes<N>& w = kLanes<N>;

    // The middle output first: its chain of dependent additions then overlaps the rest.
    double mid = 0.0;
    for (int k = 0; k < 8; ++k) mid += ring[(pos + N + 2 * N * k) & mask] * w.middle[k];

    Pair first[pairs] = {};
    Pair second[pairs] = {};
    int32_t xo = (pos + H) & mask;
    int32_t yo = (pos + N + 1) & mask;
    for (int k = 0; k < 8; ++k) {
        const float* x = ring + xo;
        const float* y = ring + yo;
#pragma GCC unroll 8
        for (int p = 0; p < pairs; ++p) {
            const int q = pairs - 1 - p;
            const Pair xp = widen(x + 2 * p);
            const Pair yq = swapped(widen(y + 2 * q));
            first[p] = first[p] + xp * w.add_x[k][p];
            first[p] = first[p] - yq * w.sub_y[k][p];
            second[q] = second[q] + xp * w.add_x2[k][q];
            second[q] = second[q] + yq * w.add_y2[k][q];
        }
        xo = (xo + 2 * N) & mask;
        yo = (yo + 2 * N) & mask;
    }

    for (int p = 0; p < pairs; ++p) {
        sums[2 * p] = first[p][0];
        sums[2 * p + 1] = first[p][1];
    }
    sums[H] = mid;
    for (int q = 0; q < pairs; ++q) {
        if (q < pairs - 1) sums[H + 2 + 2 * q] = second[q][0];
        sums[H + 1 + 2 * q] = second[q][1];
    }
}

#else  // plain C++: one output at a time

// With H = N/2, P the position and k the tap, x = ring + P + H + 2Nk and y = ring + P + N + 1
// + 2Nk are runs of H entries that do not wrap (P is a multiple of N). First-half output j
// reads x[j] and y[H-1-j]; second-half output H+1+m reads x[H-1-m] and y[m].
template <int N>
inline void window_sums(const float* ring, int32_t pos, double* sums) {
    constexpr int H = N / 2;
    constexpr int R = 32 / N;  // rows advance by R per output
    constexpr int mask = 16 * N - 1;
    for (int j = 0; j < N; ++j) sums[j] = 0.0;
    for (int k = 0; k < 8; ++k) {
        const float* x = ring + ((pos + H + 2 * N * k) & mask);
        const float* y = ring + ((pos + N + 1 + 2 * N * k) & mask);
        for (int j = 0; j < H; ++j) {
            const float* w = kWindow + 16 * R * j + 2 * k;
            sums[j] = sums[j] + double(x[j]) * double(w[0]);
            sums[j] = sums[j] - double(y[H - 1 - j]) * double(w[1]);
        }
        for (int m = 0; m < H - 1; ++m) {
            const float* w = kWindow + 271 - 16 * R * (m + 1) - 2 * k;
            sums[H + 1 + m] = sums[H + 1 + m] + double(x[H - 1 - m]) * double(w[0]);
            sums[H + 1 + m] = sums[H + 1 + m] + double(y[m]) * double(w[-1]);
        }
        sums[H] += ring[(pos + N + 2 * N * k) & mask] * double(kWindow[256 + k]);
    }
}

#endif  // MPA_VECTOR

#if MPA_VECTOR
// synth_pcm_value of two sums, in the low half: min and max clip as synth_pcm_value does; the
// mask turns a NaN into 0.
inline __m128i pcm_pair(const double* sums) {
    const __m128d x = _mm_loadu_pd(sums);
    const __m128d s =
        _mm_and_pd(_mm_max_pd(_mm_min_pd(x, _mm_set1_pd(32767.0)), _mm_set1_pd(-32768.0)),
                   _mm_cmpord_pd(x, x));
    return _mm_cvttpd_epi32(s);
}
#endif

// synth_pcm_value of N sums (N a multiple of 4) into a 16-byte aligned array.
template <int N>
inline void pcm_values(const double* sums, int32_t* v) {
#if MPA_VECTOR
    for (int n = 0; n < N; n += 4) {
        const __m128i q = _mm_unpacklo_epi64(pcm_pair(sums + n), pcm_pair(sums + n + 2));
        _mm_store_si128(reinterpret_cast<__m128i*>(v + n), q);
    }
#else
    for (int n = 0; n < N; ++n) v[n] = synth_pcm_value(sums[n]);
#endif
}

// Writes N PCM values as 16-bit little-endian samples, Step samples apart.
template <int N, int Step>
inline void store16(const int32_t* v, uint8_t* pcm) {
#if MPA_VECTOR
    if constexpr (Step == 1 && std::endian::native == std::endian::little) {
        // The values are clipped already, so the saturating pack is exact.
        for (int n = 0; n < N; n += 8) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(v + n));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(v + n + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * n), _mm_packs_epi32(a, b));
        }
        return;
    }
#endif
    for (int n = 0; n < N; ++n) {
        const int16_t s = static_cast<int16_t>(v[n]);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(pcm + 2 * Step * n, &s, 2);
        } else {
            pcm[2 * Step * n] = static_cast<uint8_t>(s);
            pcm[2 * Step * n + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
}

// Writes N PCM values as unsigned 8-bit samples, Step bytes apart.
template <int N, int Step>
inline void store8(const int32_t* v, uint8_t* pcm) {
    for (int n = 0; n < N; ++n) pcm[Step * n] = synth_pcm8_value(v[n]);
}

template <int N, int Step, bool Pcm8>
inline void window(const float* ring, int32_t pos, uint8_t* pcm) {
    alignas(16) double sums[N];
    alignas(16) int32_t v[N];
    window_sums<N>(ring, pos, sums);
    pcm_values<N>(sums, v);
    if constexpr (Pcm8) {
        store8<N, Step>(v, pcm);
    } else {
        store16<N, Step>(v, pcm);
    }
}

}  // namespace

void synth_window32(const float* r, int32_t p, uint8_t* o) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_window32_avx2(r, p, o);
#endif
    window<32, 1, false>(r, p, o);
}
void synth_window32_pair(const float* r, int32_t p, uint8_t* o) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_window32_pair_avx2(r, p, o);
#endif
    window<32, 2, false>(r, p, o);
}
void synth_window16(const float* r, int32_t p, uint8_t* o) {
    window<16, 1, false>(r, p, o);
}
void synth_window16_pair(const float* r, int32_t p, uint8_t* o) {
    window<16, 2, false>(r, p, o);
}
void synth_window8(const float* r, int32_t p, uint8_t* o) {
    window<8, 1, false>(r, p, o);
}
void synth_window8_pair(const float* r, int32_t p, uint8_t* o) {
    window<8, 2, false>(r, p, o);
}
void synth_window32_pcm8(const float* r, int32_t p, uint8_t* o) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_window32_pcm8_avx2(r, p, o);
#endif
    window<32, 1, true>(r, p, o);
}
void synth_window32_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
#if defined(ORVANE_SYNTH_AVX2)
    if (synthAvx2) return synth_window32_pair_pcm8_avx2(r, p, o);
#endif
    window<32, 2, true>(r, p, o);
}
void synth_window16_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<16, 1, true>(r, p, o);
}
void synth_window16_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<16, 2, true>(r, p, o);
}
void synth_window8_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<8, 1, true>(r, p, o);
}
void synth_window8_pair_pcm8(const float* r, int32_t p, uint8_t* o) {
    window<8, 2, true>(r, p, o);
}

void synth_window_sums(int32_t n, const float* ring, int32_t pos, double* sums) {
    if (n == 32) {
#if defined(ORVANE_SYNTH_AVX2)
        if (synthAvx2) return synth_window32_sums_avx2(ring, pos, sums);
#endif
        window_sums<32>(ring, pos, sums);
    }
    if (n == 16) window_sums<16>(ring, pos, sums);
    if (n == 8) window_sums<8>(ring, pos, sums);
}
