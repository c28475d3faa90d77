// The transforms' vector code: split and merge stages on vectors of four floats, and the
// 32-, 16- and 8-point transforms built from them. Included by dct.cpp (portable build) and by
// synth_avx2.cpp (AVX2 build); everything here has internal linkage, so each file gets its own
// code, and both compute the same floats.
//
// Precision: every butterfly is rounded to float when stored. A sum or difference of two floats
// rounded to float is the same whether it is evaluated in float or in double (double carries
// more than twice float's precision), so plain sums are written in float. A difference times a
// coefficient would be rounded twice in float; it is evaluated in double and rounded once.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/synth/dispatch.h"

namespace {

// The transforms run the same stages on vectors of four floats. Two doubles side by side
// hold the differences while they are scaled.
typedef float Quad __attribute__((vector_size(16)));
typedef double Duo __attribute__((vector_size(16)));

constexpr Quad kZero = {0.0f, 0.0f, 0.0f, 0.0f};

inline Quad load(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Quad v) {
    std::memcpy(p, &v, sizeof v);
}

inline Quad reversed(Quad v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// Lanes 0-1 and 2-3 of a Quad as doubles, and two Duos rounded back into one Quad.
inline Duo low(Quad v) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(v);
#else
    return Duo{v[0], v[1]};
#endif
}

inline Duo high(Quad v) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(_mm_movehl_ps(v, v));
#else
    return Duo{v[2], v[3]};
#endif
}

inline Quad narrow(Duo a, Duo b) {
#if defined(__SSE2__)
    return _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
#else
    return Quad{float(a[0]), float(a[1]), float(b[0]), float(b[1])};
#endif
}

// (lo - hi) * coef lane by lane, in double, rounded once to float.
inline Quad scaled_difference(Quad lo, Quad hi, Duo c01, Duo c23) {
    return narrow((low(lo) - low(hi)) * c01, (high(lo) - high(hi)) * c23);
}

// Two coefficients of dctCoefWide: sections c32 (entries 0-15), c16 (16-23), c8 (24-27),
// c4 (28-29) and c2 (30-31, the same value twice).
inline Duo load2(const double* p) {
    Duo v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Split stage for blocks of 8 floats or more: four mirrored pairs at a time.
template <int Blocks, int Size>
inline void split(const float* in, float* out, const double* coef) {
    constexpr int h = Size / 2;
#pragma GCC unroll 16
    for (int b = 0; b < Blocks; ++b) {
        const float* s = in + b * Size;
        float* d = out + b * Size;
#pragma GCC unroll 16
        for (int i = 0; i < h; i += 4) {
            const Quad lo = load(s + i);
            const Quad hi = reversed(load(s + Size - 4 - i));
            store(d + i, lo + hi);
            store(d + h + i, scaled_difference(lo, hi, load2(coef + i), load2(coef + i + 2)));
        }
    }
}

// Split stage for blocks of 4, two blocks at a time.
template <int Blocks>
inline void split4(const float* in, float* out, Duo c4) {
#pragma GCC unroll 16
    for (int b = 0; b < Blocks; b += 2) {
        const Quad v = load(in + 4 * b);
        const Quad w = load(in + 4 * b + 4);
        const Quad lo = __builtin_shufflevector(v, w, 0, 1, 4, 5);
        const Quad hi = __builtin_shufflevector(v, w, 3, 2, 7, 6);
        const Quad sum = lo + hi;
        const Quad dif = scaled_difference(lo, hi, c4, c4);
        store(out + 4 * b, __builtin_shufflevector(sum, dif, 0, 1, 4, 5));
        store(out + 4 * b + 4, __builtin_shufflevector(sum, dif, 2, 3, 6, 7));
    }
}

// Split stage for blocks of 2, four blocks at a time.
template <int Blocks>
inline void split2(const float* in, float* out, Duo c2) {
#pragma GCC unroll 16
    for (int b = 0; b < Blocks; b += 4) {
        const Quad v = load(in + 2 * b);
        const Quad w = load(in + 2 * b + 4);
        const Quad lo = __builtin_shufflevector(v, w, 0, 2, 4, 6);
        const Quad hi = __builtin_shufflevector(v, w, 1, 3, 5, 7);
        const Quad sum = lo + hi;
        const Quad dif = scaled_difference(lo, hi, c2, c2);
        store(out + 2 * b, __builtin_shufflevector(sum, dif, 0, 4, 1, 5));
        store(out + 2 * b + 4, __builtin_shufflevector(sum, dif, 2, 6, 3, 7));
    }
}

// Merge stage for blocks of 8 floats or more. The neighbour sums o[i] + o[i+1] come from the
// odd half and the same half moved by one lane; the last one adds 0, which leaves o[h-1].
template <int Blocks, int Size>
inline void merge(const float* in, float* out) {
    constexpr int h = Size / 2;
#pragma GCC unroll 16
    for (int b = 0; b < Blocks; ++b) {
        const float* s = in + b * Size;
        float* d = out + b * Size;
#pragma GCC unroll 16
        for (int i = 0; i < h; i += 4) {
            const Quad even = load(s + i);
            const Quad odd = load(s + h + i);
            const Quad next = i + 4 < h ? load(s + h + i + 4) : kZero;
            const Quad sums = odd + __builtin_shufflevector(odd, next, 1, 2, 3, 4);
            store(d + 2 * i, __builtin_shufflevector(even, sums, 0, 4, 1, 5));
            store(d + 2 * i + 4, __builtin_shufflevector(even, sums, 2, 6, 3, 7));
        }
    }
}

// Merge stage for blocks of 4: (a, b, c, d) becomes (a, c + d, b, d).
template <int Blocks>
inline void merge4(const float* in, float* out) {
#pragma GCC unroll 16
    for (int b = 0; b < Blocks; ++b) {
        const Quad v = load(in + 4 * b);
        const Quad order = __builtin_shufflevector(v, v, 0, 2, 1, 3);
        const Quad extra = __builtin_shufflevector(v, kZero, 4, 3, 4, 4);
        store(out + 4 * b, order + extra);
    }
}

// Input readers: x[k] of a set into N floats (plain and pair) or N doubles (mix, whose
// averages stay in double until the fold rounds its results), with x[Used .. N-1] = 0.
template <int N, int Used>
inline void read_plain(const float* in, float* x) {
#pragma GCC unroll 16
    for (int k = 0; k < N; k += 4) store(x + k, load(in + k));
    if constexpr (Used < N) x[Used] = 0.0f;
}

// The second load starts at in[2k+3], not in[2k+4], so that no load reaches past in[2N-2]: for
// the right channel that float is the last of the set.
template <int N, int Used>
inline void read_pair(const float* in, float* x) {
#pragma GCC unroll 16
    for (int k = 0; k < N; k += 4)
        store(x + k, __builtin_shufflevector(load(in + 2 * k), load(in + 2 * k + 3), 0, 2, 5, 7));
    if constexpr (Used < N) x[Used] = 0.0f;
}

template <int N, int Used>
inline void read_mix(const float* in, Duo* x) {
#pragma GCC unroll 16
    for (int k = 0; k < N; k += 2) {
        const Quad v = load(in + 2 * k);  // left k, right k, left k+1, right k+1
        const Duo a = low(v);
        const Duo b = high(v);
        x[k / 2] =
            (__builtin_shufflevector(a, b, 0, 2) + __builtin_shufflevector(a, b, 1, 3)) * 0.5;
    }
    if constexpr (Used < N) x[Used / 2][Used % 2] = 0.0;
}

// The first split of the mix variants, from doubles.
template <int N>
inline void fold_mix(const Duo* x, float* a, const double* coef) {
    constexpr int h = N / 2;
#pragma GCC unroll 16
    for (int i = 0; i < h; i += 4) {
        const Duo lo0 = x[i / 2];
        const Duo lo1 = x[i / 2 + 1];
        const Duo hi0 = __builtin_shufflevector(x[(N - 2 - i) / 2], x[(N - 2 - i) / 2], 1, 0);
        const Duo hi1 = __builtin_shufflevector(x[(N - 4 - i) / 2], x[(N - 4 - i) / 2], 1, 0);
        store(a + i, narrow(lo0 + hi0, lo1 + hi1));
        store(a + h + i, narrow((lo0 - hi0) * load2(coef + i), (lo1 - hi1) * load2(coef + i + 2)));
    }
}

enum class Read { Plain, Pair, Mix };

// The first split, done on the input as read.
template <Read R, int N, int Used>
inline void fold(const float* in, float* a, const double* coef) {
    if constexpr (R == Read::Mix) {
        Duo x[N / 2];
        read_mix<N, Used>(in, x);
        fold_mix<N>(x, a, coef);
    } else {
        alignas(16) float x[N];
        if constexpr (R == Read::Plain) read_plain<N, Used>(in, x);
        if constexpr (R == Read::Pair) read_pair<N, Used>(in, x);
        split<1, N>(x, a, coef);
    }
}

template <Read R>
inline void dct32(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[32];
    alignas(16) float b[32];
    fold<R, 32, 32>(in, a, c);
    split<2, 16>(a, b, c + 16);
    split<4, 8>(b, a, c + 24);
    split4<8>(a, b, load2(c + 28));
    split2<16>(b, a, load2(c + 30));
    merge4<8>(a, b);
    merge<4, 8>(b, a);
    merge<2, 16>(a, b);
    merge<1, 32>(b, out);
}

template <Read R>
inline void dct16(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[16];
    alignas(16) float b[16];
    fold<R, 16, 15>(in, a, c + 16);
    split<2, 8>(a, b, c + 24);
    split4<4>(b, a, load2(c + 28));
    split2<8>(a, b, load2(c + 30));
    merge4<4>(b, a);
    merge<2, 8>(a, b);
    merge<1, 16>(b, out);
}

template <Read R>
inline void dct8(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[8];
    alignas(16) float b[8];
    fold<R, 8, 8>(in, a, c + 24);
    split4<2>(a, b, load2(c + 28));
    split2<4>(b, a, load2(c + 30));
    merge4<2>(a, b);
    merge<1, 8>(b, out);
}

}  // namespace
