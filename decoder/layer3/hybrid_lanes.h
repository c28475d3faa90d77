// The long-block inverse MDCT on "lanes": a lane type V holds one value of each of a group of
// subbands (a vector of four or eight floats, or a single float in the plain build), so that
// a group of subbands is transformed with the operations the one-subband transform does on one.
// The steps and their order are those of l3_dct4_18, so every lane gets exactly the floats
// of the one-subband transform. Included by hybrid.cpp (portable lanes), hybrid_avx2.cpp and
// hybrid_avx512.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/layer3/layer3.h"

// One subband the lanes do not take (a short subband, or a long one in a group that also holds
// short ones), with the overlap and output of l3_hybrid (set-major, from subband 0; the output
// frequency-inverted); subbands from n on are silent. With `add`, output and tail are added
// instead (l3_hybrid_add).
void hybrid_subband(float* line, float* overlap, float* out, int32_t blockType, int32_t mixed,
                    int32_t sb, int32_t nL, int32_t n, bool add);

// The AVX2 build of the lane groups (hybrid_avx2.cpp, eight subbands per vector); the arguments
// and result are those of hybrid_lane_groups.
int32_t hybrid_groups_avx2(float* line, float* overlap, float* out, int32_t blockType,
                           int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add);

// The AVX-512 form of the AVX2 build's lane groups (hybrid_avx512.cpp, sixteen subbands per
// vector), the same floats.
int32_t hybrid_groups_avx512(float* line, float* overlap, float* out, int32_t blockType,
                             int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add);

typedef int32_t LaneMask4 __attribute__((vector_size(16)));
typedef int32_t LaneMask8 __attribute__((vector_size(32)));
typedef int32_t LaneMask16 __attribute__((vector_size(64)));

template <class V>
constexpr V lanes_splat(float f) {
    return V{} + f;
}

template <class V>
inline V lanes_load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline void lanes_store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// The constants with each value in every lane.
template <class V>
struct LaneTables {
    V cos72[18], cos36[9], cosEven[4][4], cosOdd[4][4];
    V window[4][36];  // by block type, negated where the transform's output is
};

// Built by the compiler from the generated constants (hybrid_tables.h).
template <class V, class Tables>
constexpr LaneTables<V> make_lane_tables(const Tables& c) {
    LaneTables<V> t{};
    for (int k = 0; k < 18; ++k) t.cos72[k] = lanes_splat<V>(c.cos72[k]);
    for (int k = 0; k < 9; ++k) t.cos36[k] = lanes_splat<V>(c.cos36[k]);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
            t.cosEven[j][k] = lanes_splat<V>(c.cosEven[j][k]);
            t.cosOdd[j][k] = lanes_splat<V>(c.cosOdd[j][k]);
        }
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 36; ++i) t.window[b][i] = lanes_splat<V>(c.imdctWindow[b][i]);
    return t;
}

// The functions below take their constants from C: a LaneTables<V>, or a table of single floats
// (HybridTables), each multiplied into every lane as it is used. The floats are the same either
// way; the single floats take a sixteenth of the room of sixteen-lane vectors.

// The window of block type bt in the form of the constants.
template <class V>
inline const V* lanes_window(const LaneTables<V>& c, int32_t bt) {
    return c.window[bt];
}
template <class C>
inline const float* lanes_window(const C& c, int32_t bt) {
    return c.imdctWindow[bt];
}

// 9-point DCT-II, folding the pairs k, 8 - k.
template <class V, class C>
inline void lanes_dct2_9(const C& c, const V* x, V* y) {
    const V s0 = x[0] + x[8], s1 = x[1] + x[7], s2 = x[2] + x[6], s3 = x[3] + x[5];
    const V t0 = x[0] - x[8], t1 = x[1] - x[7], t2 = x[2] - x[6], t3 = x[3] - x[5];
    const V x4 = x[4];
    y[0] = s0 + s1 + s2 + s3 + x4;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        V e = (k & 1) ? x4 : -x4;
        V o = lanes_splat<V>(0.0f);
        e += s0 * c.cosEven[0][k];
        o += t0 * c.cosOdd[0][k];
        e += s1 * c.cosEven[1][k];
        o += t1 * c.cosOdd[1][k];
        e += s2 * c.cosEven[2][k];
        o += t2 * c.cosOdd[2][k];
        e += s3 * c.cosEven[3][k];
        o += t3 * c.cosOdd[3][k];
        y[2 * k + 2] = e;
        y[2 * k + 1] = o;
    }
}

// 18-point DCT-IV in place: a 9-point DCT-II of the folded sums and a 9-point DCT-IV of the
// folded differences, unfolded together.
template <class V, class C>
inline void lanes_dct4_18(const C& c, V* v) {
    V a[9], d[9], ya[9], yd[9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) {
        const V u0 = v[k] * c.cos72[k], u1 = v[17 - k] * c.cos72[17 - k];
        a[k] = u0 + u1;
        d[k] = (u0 - u1) * c.cos36[k];
    }
    lanes_dct2_9(c, a, ya);
    lanes_dct2_9(c, d, yd);
    const V half = lanes_splat<V>(0.5f);
    V odd = half * yd[0];
    V prev = half * ya[0];
    v[0] = prev;
    prev = odd - prev;
    v[1] = prev;
#pragma GCC unroll 8
    for (int m = 1; m < 9; ++m) {
        odd = yd[m] - odd;
        prev = ya[m] - prev;
        v[2 * m] = prev;
        prev = odd - prev;
        v[2 * m + 1] = prev;
    }
}

// The windowed inverse MDCT of the lanes' subbands; x[k] holds line k of each. The first half
// (time slots 0 .. 17) plus the overlap goes to out[32 t], the second half replaces the
// overlap, both set-major from the group's first subband; with Add, the first half is added
// into out (which holds another channel's, inverted already) and the second half into the
// overlap. W is the window (36 entries of type W: a lane vector, or a float for every lane).
// The output is frequency-inverted on the way: at odd time slots it is multiplied by `flip`
// (-1 in the lanes of odd subbands, else 1).
template <bool Add, class V, class W, class C>
inline void long_lanes(const C& c, V* x, const W* w, V flip, float* overlap, float* out) {
    lanes_dct4_18(c, x);
#pragma GCC unroll 9
    for (int t = 0; t < 9; ++t) {
        float* y0 = out + 32 * t;
        float* y1 = out + 32 * (9 + t);
        float* o0 = overlap + 32 * t;
        float* o1 = overlap + 32 * (9 + t);
        const V a = w[t] * x[9 + t];
        const V b = w[9 + t] * x[17 - t];
        const V tail0 = w[18 + t] * x[8 - t];
        const V tail1 = w[27 + t] * x[t];
        if constexpr (Add) {
            lanes_store(y0, lanes_load<V>(y0) + ((t & 1) ? a * flip : a));
            lanes_store(y1, lanes_load<V>(y1) + ((t & 1) ? b : b * flip));
            lanes_store(o0, lanes_load<V>(o0) + tail0);
            lanes_store(o1, lanes_load<V>(o1) + tail1);
        } else {
            const V a0 = lanes_load<V>(o0) + a;
            const V b1 = lanes_load<V>(o1) + b;
            lanes_store(y0, (t & 1) ? a0 * flip : a0);
            lanes_store(y1, (t & 1) ? b1 : b1 * flip);
            lanes_store(o0, tail0);
            lanes_store(o1, tail1);
        }
    }
}

// -1 in the lanes of odd subbands, 1 in the others (the group's first subband is even when
// L > 1).
template <class V, int L>
inline V lanes_flip(int32_t sb0) {
    if constexpr (L == 1) {
        return (sb0 & 1) ? -1.0f : 1.0f;
    } else {
        V f;
        for (int l = 0; l < L; ++l) f[l] = (l & 1) ? -1.0f : 1.0f;
        return f;
    }
}

// x[k] = line k of the L subbands whose subband-major lines start at `src`; subbands from
// `live` on read as zero.
template <class V, int L>
inline void lanes_transpose(V* x, const float* src, int32_t live) {
    if constexpr (L == 1) {
        for (int k = 0; k < 18; ++k) x[k] = live > 0 ? src[k] : 0.0f;
    } else {
        // Four subbands at a time: 4 x 4 blocks of lines turned into columns.
        float* xf = reinterpret_cast<float*>(x);
        for (int h = 0; h < L / 4; ++h) {
            const float* s = src + 72 * h;  // subbands 4h .. 4h + 3
#pragma GCC unroll 4
            for (int k = 0; k < 16; k += 4) {
                __m128 r0 = _mm_loadu_ps(s + k), r1 = _mm_loadu_ps(s + 18 + k);
                __m128 r2 = _mm_loadu_ps(s + 36 + k), r3 = _mm_loadu_ps(s + 54 + k);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(xf + L * k + 4 * h, r0);
                _mm_storeu_ps(xf + L * (k + 1) + 4 * h, r1);
                _mm_storeu_ps(xf + L * (k + 2) + 4 * h, r2);
                _mm_storeu_ps(xf + L * (k + 3) + 4 * h, r3);
            }
            xf[L * 16 + 4 * h] = s[16];
            xf[L * 16 + 4 * h + 1] = s[18 + 16];
            xf[L * 16 + 4 * h + 2] = s[36 + 16];
            xf[L * 16 + 4 * h + 3] = s[54 + 16];
            xf[L * 17 + 4 * h] = s[17];
            xf[L * 17 + 4 * h + 1] = s[18 + 17];
            xf[L * 17 + 4 * h + 2] = s[36 + 17];
            xf[L * 17 + 4 * h + 3] = s[54 + 17];
        }
        if (live < L) {
            using Mask = std::conditional_t<L == 4, LaneMask4,
                                            std::conditional_t<L == 8, LaneMask8, LaneMask16>>;
            Mask lane, m;
            for (int l = 0; l < L; ++l) lane[l] = l;
            m = lane < live;
            for (int k = 0; k < 18; ++k)
                x[k] = reinterpret_cast<V>(reinterpret_cast<Mask>(x[k]) & m);
        }
    }
}

// Subbands [0, subbands) of a granule, L at a time (l3_hybrid's work, or l3_hybrid_add's with
// `add`): long subbands below nL, short ones in [nL, n), silent ones from n on, which output
// their overlap alone and leave a zero tail. A group whose subbands are all long or silent goes
// through the lanes; the others one subband at a time. Returns the subbands done (`subbands`
// rounded up to a whole group, at most 32); the tail is zero above `subbands`.
template <class V, int L, class C>
int32_t hybrid_lane_groups(const C& c, float* line, float* overlap, float* out, int32_t blockType,
                           int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
    // With single-float constants, a group holding subbands of two windows (the first of a
    // mixed block) goes one subband at a time, which keeps one window form in the code.
    constexpr bool floatWindow = !std::is_same_v<C, LaneTables<V>>;
    const int32_t groups = (subbands + L - 1) / L;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t sb0 = L * g;
        if (std::min(n, sb0 + L) > nL ||
            (floatWindow && mixed && blockType != 2 && blockType != 0 && sb0 < 2)) {
            for (int32_t sb = sb0; sb < sb0 + L; ++sb)
                hybrid_subband(line, overlap, out, blockType, mixed, sb, nL, n, add);
            continue;
        }
        V x[18];
        lanes_transpose<V, L>(x, line + 18 * sb0, std::min(n, nL) - sb0);
        // The normal window below subband 2 of a mixed block, else the block type's; a group
        // holding subbands of both gets one window per lane.
        const int32_t bt = blockType == 2 ? 0 : blockType;
        const auto* w = lanes_window(c, bt);
        [[maybe_unused]] V mixedWindow[36];
        if constexpr (!floatWindow) {
            if (mixed && bt != 0 && sb0 < 2) {
                alignas(32) float wt[36][L];
                for (int l = 0; l < L; ++l)
                    for (int i = 0; i < 36; ++i) wt[i][l] = imdctWindow[sb0 + l < 2 ? 0 : bt][i];
                std::memcpy(mixedWindow, wt, sizeof wt);
                w = mixedWindow;
            }
        }
        const V flip = lanes_flip<V, L>(sb0);
        if (add)
            long_lanes<true>(c, x, w, flip, overlap + sb0, out + sb0);
        else
            long_lanes<false>(c, x, w, flip, overlap + sb0, out + sb0);
    }
    return groups * L;
}
