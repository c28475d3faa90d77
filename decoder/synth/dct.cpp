// Fast DCT: coefficients, the split and merge stages, the nine transforms, and the choice of
// build for the full-rate ones (dispatch.h).
//
// Precision: every butterfly is rounded to float when stored. A sum or difference of two floats
// rounded to float is the same whether it is evaluated in float or in double (double carries
// more than twice float's precision), so plain sums are written in float. A difference times a
// coefficient would be rounded twice in float; it is evaluated in double and rounded once.
#include "decoder/synth/dct.h"

#include <cmath>
#include <cstring>

#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"
#include "decoder/vector.h"

#if MPA_VECTOR
#include <emmintrin.h>
#endif

namespace {

// The transforms' constants, generated from their formulas by scripts/gen_formula_tables.sh.
struct SynthTables {
    float dctCoef[31];
    alignas(32) float dctMatrix[2][16][16];
};

// clang-format off
#include "decoder/synth/dct_tables.inc"
// clang-format on

}  // namespace

const float (&dctCoef)[31] = synthTables.dctCoef;
const float (&dctMatrix)[2][16][16] = synthTables.dctMatrix;
bool synthAvx2 = false;
bool synthAvx512 = false;

namespace {

bool avx2Allowed = true;
bool avx512Allowed = true;

#if MPA_VECTOR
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
    return _mm_cvtps_pd(v);
}

inline Duo high(Quad v) {
    return _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

inline Quad narrow(Duo a, Duo b) {
    return _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
}

// (lo - hi) * coef lane by lane, in double, rounded once to float.
inline Quad scaled_difference(Quad lo, Quad hi, Duo c01, Duo c23) {
    return narrow((low(lo) - low(hi)) * c01, (high(lo) - high(hi)) * c23);
}

// Coefficient sections as Duos: c32 (8 Duos), c16 (4), c8 (2), c4 (1), c2 (1, twice).
struct DuoCoefs {
    Duo c32[8], c16[4], c8[2], c4, c2;
};
// Widens the pairs the transforms multiply by; the same values as dctCoef.
DuoCoefs make_duo_coefs() {
    DuoCoefs duoCoef{};
    for (int i = 0; i < 8; ++i) duoCoef.c32[i] = Duo{dctCoef[2 * i], dctCoef[2 * i + 1]};
    for (int i = 0; i < 4; ++i) duoCoef.c16[i] = Duo{dctCoef[16 + 2 * i], dctCoef[17 + 2 * i]};
    for (int i = 0; i < 2; ++i) duoCoef.c8[i] = Duo{dctCoef[24 + 2 * i], dctCoef[25 + 2 * i]};
    duoCoef.c4 = Duo{dctCoef[28], dctCoef[29]};
    duoCoef.c2 = Duo{dctCoef[30], dctCoef[30]};
    return duoCoef;
}

const DuoCoefs duoCoef = make_duo_coefs();

// Split stage for blocks of 8 floats or more: four mirrored pairs at a time.
template <int Blocks, int Size>
inline void split(const float* in, float* out, const Duo* coef) {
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
            store(d + h + i, scaled_difference(lo, hi, coef[i / 2], coef[i / 2 + 1]));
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
inline void fold_mix(const Duo* x, float* a, const Duo* coef) {
    constexpr int h = N / 2;
#pragma GCC unroll 16
    for (int i = 0; i < h; i += 4) {
        const Duo lo0 = x[i / 2];
        const Duo lo1 = x[i / 2 + 1];
        const Duo hi0 = __builtin_shufflevector(x[(N - 2 - i) / 2], x[(N - 2 - i) / 2], 1, 0);
        const Duo hi1 = __builtin_shufflevector(x[(N - 4 - i) / 2], x[(N - 4 - i) / 2], 1, 0);
        store(a + i, narrow(lo0 + hi0, lo1 + hi1));
        store(a + h + i, narrow((lo0 - hi0) * coef[i / 2], (lo1 - hi1) * coef[i / 2 + 1]));
    }
}

enum class Read { Plain, Pair, Mix };

// The first split, done on the input as read.
template <Read R, int N, int Used>
inline void fold(const float* in, float* a, const Duo* coef) {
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
    const DuoCoefs& c = duoCoef;
    alignas(16) float a[32];
    alignas(16) float b[32];
    fold<R, 32, 32>(in, a, c.c32);
    split<2, 16>(a, b, c.c16);
    split<4, 8>(b, a, c.c8);
    split4<8>(a, b, c.c4);
    split2<16>(b, a, c.c2);
    merge4<8>(a, b);
    merge<4, 8>(b, a);
    merge<2, 16>(a, b);
    merge<1, 32>(b, out);
}

template <Read R>
inline void dct16(const float* in, float* out) {
    const DuoCoefs& c = duoCoef;
    alignas(16) float a[16];
    alignas(16) float b[16];
    fold<R, 16, 15>(in, a, c.c16);
    split<2, 8>(a, b, c.c8);
    split4<4>(b, a, c.c4);
    split2<8>(a, b, c.c2);
    merge4<4>(b, a);
    merge<2, 8>(a, b);
    merge<1, 16>(b, out);
}

template <Read R>
inline void dct8(const float* in, float* out) {
    const DuoCoefs& c = duoCoef;
    alignas(16) float a[8];
    alignas(16) float b[8];
    fold<R, 8, 8>(in, a, c.c8);
    split4<2>(a, b, c.c4);
    split2<4>(b, a, c.c2);
    merge4<2>(a, b);
    merge<1, 8>(b, out);
}

#else  // plain C++: the named stages one after the other

enum class Read { Plain, Pair, Mix };

// The first split, done on the input as read. Every input value is held in double (exactly,
// for plain and pair; the mix averages are rounded only once the split rounds its results).
template <Read R, int N, int Used>
inline void fold(const float* in, float* a) {
    double x[N];
    for (int k = 0; k < N; ++k) {
        if (k >= Used) {
            x[k] = 0.0;
        } else if constexpr (R == Read::Plain) {
            x[k] = in[k];
        } else if constexpr (R == Read::Pair) {
            x[k] = in[2 * k];
        } else {
            x[k] = (double(in[2 * k]) + double(in[2 * k + 1])) * 0.5;
        }
    }
    const float* coef = dctCoef + (N == 32 ? 0 : N == 16 ? 16 : 24);
    constexpr int h = N / 2;
    for (int i = 0; i < h; ++i) {
        a[i] = static_cast<float>(x[i] + x[N - 1 - i]);
        a[h + i] = static_cast<float>((x[i] - x[N - 1 - i]) * coef[i]);
    }
}

template <Read R>
inline void dct32(const float* in, float* out) {
    float a[32], b[32];
    fold<R, 32, 32>(in, a);
    synth_dct_split(2, 16, a, b, dctCoef + 16);
    synth_dct_split(4, 8, b, a, dctCoef + 24);
    synth_dct_split(8, 4, a, b, dctCoef + 28);
    synth_dct_split(16, 2, b, a, dctCoef + 30);
    synth_dct_merge(8, 4, a, b);
    synth_dct_merge(4, 8, b, a);
    synth_dct_merge(2, 16, a, b);
    synth_dct_merge(1, 32, b, out);
}

template <Read R>
inline void dct16(const float* in, float* out) {
    float a[16], b[16];
    fold<R, 16, 15>(in, a);
    synth_dct_split(2, 8, a, b, dctCoef + 24);
    synth_dct_split(4, 4, b, a, dctCoef + 28);
    synth_dct_split(8, 2, a, b, dctCoef + 30);
    synth_dct_merge(4, 4, b, a);
    synth_dct_merge(2, 8, a, b);
    synth_dct_merge(1, 16, b, out);
}

template <Read R>
inline void dct8(const float* in, float* out) {
    float a[8], b[8];
    fold<R, 8, 8>(in, a);
    synth_dct_split(2, 4, a, b, dctCoef + 28);
    synth_dct_split(4, 2, b, a, dctCoef + 30);
    synth_dct_merge(2, 4, a, b);
    synth_dct_merge(1, 8, b, out);
}

#endif  // MPA_VECTOR

}  // namespace

// The builds to run, from what is allowed and what the CPU has.
static void synth_select() {
    synthAvx2 = avx2Allowed && synth_avx2_supported();
    synthAvx512 = synthAvx2 && avx512Allowed && synth_avx512_supported();
}

void synth_dct_init() {
    // The build to run, chosen once here.
    synth_select();
}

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
    synth_select();
    return synthAvx2;
}

bool synth_avx512_supported() {
#if defined(ORVANE_SYNTH_AVX512)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

bool synth_allow_avx512(bool allow) {
    avx512Allowed = allow;
    synth_select();
    return synthAvx512;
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
