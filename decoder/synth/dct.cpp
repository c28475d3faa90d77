// Fast DCT: coefficients, the split and merge stages and the nine transforms.
//
// Precision: every butterfly is rounded to float when stored. A sum or difference of two floats
// rounded to float is the same whether it is evaluated in float or in double (double carries
// more than twice float's precision), so plain sums are written in float. A difference times a
// coefficient would be rounded twice in float; it is evaluated in double and rounded once.
#include "decoder/synth/dct.h"

#include <cmath>

#include "decoder/synth/synth.h"

float dctCoef[31];

namespace {

// dctCoef widened to double once, so that the transforms multiply without converting.
double dctCoefWide[31];

// One split stage; `coef` is float (the named stage) or the widened copy (the transforms).
template <class Coef>
inline void split_stage(int32_t blocks, int32_t size, const float* in, float* out,
                        const Coef* coef) {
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

inline void merge_stage(int32_t blocks, int32_t size, const float* in, float* out) {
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

// The transforms' stages, with sizes fixed at compile time so that they unroll.
template <int Blocks, int Size>
inline void split(const float* in, float* out, const double* coef) {
    split_stage(Blocks, Size, in, out, coef);
}

template <int Blocks, int Size>
inline void merge(const float* in, float* out) {
    merge_stage(Blocks, Size, in, out);
}

// Input readers. The mix average stays in double until the fold rounds its results.
struct Plain {
    static float at(const float* in, int k) { return in[k]; }
};
struct Pair {
    static float at(const float* in, int k) { return in[2 * k]; }
};
struct Mix {
    static double at(const float* in, int k) { return (double(in[2 * k]) + in[2 * k + 1]) * 0.5; }
};

// The first split, done while reading the input; x[Used .. N-1] are taken as zero.
template <class Reader, int N, int Used>
inline void fold(const float* in, float* a, const double* coef) {
    constexpr int h = N / 2;
    for (int i = 0; i < h; ++i) {
        const auto lo = Reader::at(in, i);
        if (N - 1 - i < Used) {
            const auto hi = Reader::at(in, N - 1 - i);
            a[i] = static_cast<float>(lo + hi);
            a[h + i] = static_cast<float>((double(lo) - double(hi)) * coef[i]);
        } else {
            a[i] = static_cast<float>(lo);
            a[h + i] = static_cast<float>(double(lo) * coef[i]);
        }
    }
}

template <class Reader>
inline void dct32(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[32];
    alignas(16) float b[32];
    fold<Reader, 32, 32>(in, a, c);
    split<2, 16>(a, b, c + 16);
    split<4, 8>(b, a, c + 24);
    split<8, 4>(a, b, c + 28);
    split<16, 2>(b, a, c + 30);
    merge<8, 4>(a, b);
    merge<4, 8>(b, a);
    merge<2, 16>(a, b);
    merge<1, 32>(b, out);
}

template <class Reader>
inline void dct16(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[16];
    alignas(16) float b[16];
    fold<Reader, 16, 15>(in, a, c + 16);
    split<2, 8>(a, b, c + 24);
    split<4, 4>(b, a, c + 28);
    split<8, 2>(a, b, c + 30);
    merge<4, 4>(b, a);
    merge<2, 8>(a, b);
    merge<1, 16>(b, out);
}

template <class Reader>
inline void dct8(const float* in, float* out) {
    const double* c = dctCoefWide;
    alignas(16) float a[8];
    alignas(16) float b[8];
    fold<Reader, 8, 8>(in, a, c + 24);
    split<2, 4>(a, b, c + 28);
    split<4, 2>(b, a, c + 30);
    merge<2, 4>(a, b);
    merge<1, 8>(b, out);
}

}  // namespace

void synth_dct_init() {
    const long double pi = 4.0L * std::atan(1.0L);
    int e = 0;
    for (int n = 16; n >= 1; n /= 2) {
        const long double step = pi / (4 * n);
        for (int i = 0; i < n; ++i, ++e) {
            dctCoef[e] = static_cast<float>(0.5L / std::cos((2 * i + 1) * step));
            dctCoefWide[e] = dctCoef[e];
        }
    }
}

void synth_dct_split(int32_t blocks, int32_t size, const float* in, float* out,
                     const float* coef) {
    split_stage(blocks, size, in, out, coef);
}

void synth_dct_merge(int32_t blocks, int32_t size, const float* in, float* out) {
    merge_stage(blocks, size, in, out);
}

void synth_dct32(const float* in, float* out) { dct32<Plain>(in, out); }
void synth_dct32_pair(const float* in, float* out) { dct32<Pair>(in, out); }
void synth_dct32_mix(const float* in, float* out) { dct32<Mix>(in, out); }
void synth_dct16(const float* in, float* out) { dct16<Plain>(in, out); }
void synth_dct16_pair(const float* in, float* out) { dct16<Pair>(in, out); }
void synth_dct16_mix(const float* in, float* out) { dct16<Mix>(in, out); }
void synth_dct8(const float* in, float* out) { dct8<Plain>(in, out); }
void synth_dct8_pair(const float* in, float* out) { dct8<Pair>(in, out); }
void synth_dct8_mix(const float* in, float* out) { dct8<Mix>(in, out); }
