// Layer III hybrid filterbank: aliasing reduction, the inverse MDCT of long and short blocks
// through DCT-IV cores, windowing with in-place overlap-add, frequency inversion, and the
// output routines that hand each channel's subband samples to the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoder/layer3/layer3.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/synth.h"

float antialiasTable[8][2];
float imdctWindow[4][36];

static float cos72[18];      // 2 cos((2k + 1) pi / 72): the 18-point DCT-IV pre-multipliers
static float cos36[9];       // 2 cos((2k + 1) pi / 36): the 9-point DCT-IV pre-multipliers
static float cosGrid[9][4];  // cos(m (2j + 1) pi / 18): the 9-point DCT-II on folded pairs
static float cos24[6];       // 2 cos((2k + 1) pi / 24): the 6-point DCT-IV pre-multipliers
static float cos12[3];       // 2 cos((2k + 1) pi / 12): the 3-point DCT-IV pre-multipliers
static float cos6;           // cos(pi / 6)

void l3_hybrid_tables() {
    for (int i = 0; i < 8; ++i) {
        const double c = antialiasCoef[i];
        const double r = std::sqrt(1.0 + c * c);
        antialiasTable[i][0] = static_cast<float>(1.0 / r);
        antialiasTable[i][1] = static_cast<float>(c / r);
    }
    const long double pi = 4.0L * std::atan(1.0L);
    for (int k = 0; k < 18; ++k) cos72[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 72));
    for (int k = 0; k < 9; ++k) cos36[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 36));
    for (int m = 0; m < 9; ++m)
        for (int j = 0; j < 4; ++j)
            cosGrid[m][j] = static_cast<float>(std::cos(m * (2 * j + 1) * pi / 18));
    for (int k = 0; k < 6; ++k) cos24[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 24));
    for (int k = 0; k < 3; ++k) cos12[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 12));
    cos6 = static_cast<float>(std::cos(pi / 6));

    // Windows by block type; stored negated where the inverse MDCT output is the negative of
    // the DCT-IV output, so windowing needs no sign handling.
    for (int bt = 0; bt < 4; ++bt) {
        for (int i = 0; i < 36; ++i) {
            long double w = 0.0L;
            const long double longSine = std::sin(pi / 36 * (i + 0.5L));
            switch (bt) {
                case 0: w = longSine; break;
                case 1:
                    w = i < 18 ? longSine : i < 24 ? 1.0L : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5L)) : 0.0L;
                    break;
                case 2: w = i < 12 ? std::sin(pi / 12 * (i + 0.5L)) : 0.0L; break;
                case 3:
                    w = i < 6 ? 0.0L : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5L)) : i < 18 ? 1.0L : longSine;
                    break;
            }
            const bool negate = bt == 2 ? (i >= 3 && i < 12) : i >= 9;
            imdctWindow[bt][i] = static_cast<float>(negate ? -w : w);
        }
    }
}

void l3_antialias(float* line, int32_t n) {
    for (int32_t j = 1; j <= n; ++j) {
        float* a = line + 18 * j - 1;
        float* b = line + 18 * j;
        for (int i = 0; i < 8; ++i) {
            const float x = a[-i], y = b[i];
            const float cs = antialiasTable[i][0], ca = antialiasTable[i][1];
            a[-i] = x * cs - y * ca;
            b[i] = y * cs + x * ca;
        }
    }
}

// 9-point DCT-II: y(m) = sum_k x(k) cos(pi m (2k + 1) / 18), folding the pairs k, 8 - k.
static inline void dct2_9(const float* x, float* y) {
    float s[4], t[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = x[j] + x[8 - j];
        t[j] = x[j] - x[8 - j];
    }
    const float x4 = x[4];
    y[0] = s[0] + s[1] + s[2] + s[3] + x4;
    for (int m = 2; m <= 8; m += 2) {
        const float* g = cosGrid[m];
        const float c = (m & 2) ? -x4 : x4;
        y[m] = s[0] * g[0] + s[1] * g[1] + s[2] * g[2] + s[3] * g[3] + c;
    }
    for (int m = 1; m <= 7; m += 2) {
        const float* g = cosGrid[m];
        y[m] = t[0] * g[0] + t[1] * g[1] + t[2] * g[2] + t[3] * g[3];
    }
}

// An N-point DCT-IV from the DCT-II of its inputs pre-multiplied by 2 cos((2k + 1) pi / 4N):
// that DCT-II is Y(i) = y(i) + y(i - 1), with y(-1) = y(0).
static inline void unfold_dct4(float* y, int n) {
    y[0] *= 0.5f;
    for (int i = 1; i < n; ++i) y[i] -= y[i - 1];
}

void l3_dct4_18(float* v) {
    float a[9], d[9], ya[9], yd[9];
    for (int k = 0; k < 9; ++k) {
        const float u0 = v[k] * cos72[k], u1 = v[17 - k] * cos72[17 - k];
        a[k] = u0 + u1;
        d[k] = (u0 - u1) * cos36[k];
    }
    dct2_9(a, ya);
    dct2_9(d, yd);
    unfold_dct4(yd, 9);
    for (int m = 0; m < 9; ++m) {
        v[2 * m] = ya[m];
        v[2 * m + 1] = yd[m];
    }
    unfold_dct4(v, 18);
}

// 6-point DCT-IV of in[0], in[3], ..., in[15] (one short window of a reordered subband).
static inline void dct4_6(const float* in, float* y) {
    float u[6];
    for (int m = 0; m < 6; ++m) u[m] = in[3 * m] * cos24[m];
    const float a0 = u[0] + u[5], a1 = u[1] + u[4], a2 = u[2] + u[3];
    const float d0 = (u[0] - u[5]) * cos12[0], d1 = (u[1] - u[4]) * cos12[1],
                d2 = (u[2] - u[3]) * cos12[2];
    // 3-point DCT-IIs of the folded sums and of the pre-multiplied differences.
    float z[3] = {d0 + d1 + d2, (d0 - d2) * cos6, 0.5f * (d0 + d2) - d1};
    unfold_dct4(z, 3);
    y[0] = a0 + a1 + a2;
    y[1] = z[0];
    y[2] = (a0 - a2) * cos6;
    y[3] = z[1];
    y[4] = 0.5f * (a0 + a2) - a1;
    y[5] = z[2];
    unfold_dct4(y, 6);
}

void l3_dct4_6x3(float* v) {
    float y[18];
    for (int w = 0; w < 3; ++w) dct4_6(v + w, y + 6 * w);
    std::memcpy(v, y, sizeof y);
}

// The inverse MDCT of one long subband, windowed: the first half (time slots 0 .. 17) goes to
// `first`, the second half to `second`.
// `second` may be `line` itself.
static inline void long_subband(float* line, const float* W, float* first, float* second) {
    float y[18];
    std::memcpy(y, line, sizeof y);
    l3_dct4_18(y);
    for (int t = 0; t < 9; ++t) {
        first[t] = W[t] * y[9 + t];
        first[9 + t] = W[9 + t] * y[17 - t];
        second[t] = W[18 + t] * y[8 - t];
        second[9 + t] = W[27 + t] * y[t];
    }
}

// The same for one short subband: three 12-point windows on slots 6 .. 29 of a 36-slot span.
static inline void short_subband(float* line, float* first, float* second) {
    const float* W = imdctWindow[2];
    l3_dct4_6x3(line);
    float z[3][12];
    for (int w = 0; w < 3; ++w) {
        const float* y = line + 6 * w;
        for (int i = 0; i < 3; ++i) z[w][i] = W[i] * y[3 + i];
        for (int i = 3; i < 9; ++i) z[w][i] = W[i] * y[8 - i];
        for (int i = 9; i < 12; ++i) z[w][i] = W[i] * y[i - 9];
    }
    for (int t = 0; t < 6; ++t) {
        first[t] = 0.0f;
        first[6 + t] = z[0][t];
        first[12 + t] = z[0][6 + t] + z[1][t];
        second[t] = z[1][6 + t] + z[2][t];
        second[6 + t] = z[2][6 + t];
        second[12 + t] = 0.0f;
    }
}

// The long window of subband sb: the normal window below subband 2 of a mixed block and for
// the long part of a short block, else the block type's own.
static inline const float* long_window(int32_t blockType, int32_t mixed, int32_t sb) {
    return imdctWindow[(blockType == 2 || (mixed && sb < 2)) ? 0 : blockType];
}

int32_t l3_hybrid(float* line, const float* overlap, float* out, int32_t blockType,
                  int32_t mixed, int32_t longLines, int32_t lines, int32_t prevLines) {
    const int32_t nL = (longLines + 17) / 18;
    const int32_t n = std::max(nL, (lines + 17) / 18);
    float first[18];
    for (int32_t sb = 0; sb < n; ++sb) {
        float* l = line + 18 * sb;
        if (sb < nL)
            long_subband(l, long_window(blockType, mixed, sb), first, l);
        else
            short_subband(l, first, l);
        const float* o = overlap + 18 * sb;
        for (int t = 0; t < 18; ++t) out[32 * t + sb] = o[t] + first[t];
    }
    const int32_t nP = (prevLines + 17) / 18;
    for (int32_t sb = n; sb < nP; ++sb) {
        const float* o = overlap + 18 * sb;
        for (int t = 0; t < 18; ++t) out[32 * t + sb] = o[t];
    }
    const int32_t f = std::max(n, nP);
    for (int32_t sb = f; sb < hybridSubbands; ++sb)
        for (int t = 0; t < 18; ++t) out[32 * t + sb] = 0.0f;
    return 18 * f;
}

int32_t l3_hybrid_add(float* line, float* overlapAcc, float* out, int32_t blockType,
                      int32_t mixed, int32_t longLines, int32_t lines) {
    const int32_t nL = (longLines + 17) / 18;
    const int32_t n = std::max(nL, (lines + 17) / 18);
    float first[18];
    for (int32_t sb = 0; sb < n; ++sb) {
        float* l = line + 18 * sb;
        if (sb < nL)
            long_subband(l, long_window(blockType, mixed, sb), first, l);
        else
            short_subband(l, first, l);
        float* acc = overlapAcc + 18 * sb;
        for (int t = 0; t < 18; ++t) {
            out[32 * t + sb] += first[t];
            acc[t] += l[t];
        }
    }
    return 18 * n;
}

void l3_add_spectrum(float* dst, const float* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] += src[i];
}

void l3_freq_invert(float* out, int32_t lines) {
    const int32_t n = (lines + 17) / 18;
    const int32_t top = 2 * ((n + 1) / 2);
    for (int t = 1; t < 18; t += 2)
        for (int32_t sb = 1; sb < top; sb += 2) out[32 * t + sb] = -out[32 * t + sb];
}

// Lines and long lines of channel c's granule gr, clamped to the decoded band.
static void channel_extent(int32_t gr, int32_t c, int32_t* lines, int32_t* longLines) {
    const L3ChannelInfo& i = sideInfo[gr][c];
    *lines = std::min(nonzeroCount[gr][c], decodeLimit);
    int32_t ll = *lines;
    if (i.block_type == 2) ll = i.mixed_block ? longStart[mixedLongBands] : 0;
    *longLines = std::min(ll, decodeLimit);
}

// Transforms channel c of granule gr into granuleOut; returns the new overlap extent.
static int32_t hybrid_channel(int32_t gr, int32_t c) {
    int32_t lines, longLines;
    channel_extent(gr, c, &lines, &longLines);
    const int32_t q = 1 - gr;
    const L3ChannelInfo& i = sideInfo[gr][c];
    const int32_t e = l3_hybrid(spectrum[c][gr], spectrum[c][q], granuleOut, i.block_type,
                                i.mixed_block, longLines, lines, nonzeroCount[q][c]);
    nonzeroCount[gr][c] = e;
    return e;
}

static void output_channel(uint8_t* pcm, int32_t gr, int32_t c) {
    const int32_t e = hybrid_channel(gr, c);
    l3_freq_invert(granuleOut, e);
    synthLayer3(granuleOut, pcm, 0);
}

void l3_output_left(uint8_t* pcm, int32_t gr) { output_channel(pcm, gr, 0); }

// A single-channel frame has no channel 1: its one channel is output instead.
void l3_output_right(uint8_t* pcm, int32_t gr) {
    output_channel(pcm, gr, granuleChannels == 2 ? 1 : 0);
}

void l3_output_stereo(uint8_t* pcm, int32_t gr) {
    for (int32_t ch = 0; ch < granuleChannels; ++ch) {
        const int32_t e = hybrid_channel(gr, ch);
        l3_freq_invert(granuleOut, e);
        synthLayer3(granuleOut, pcm, ch);
    }
    if (granuleChannels == 1) {
        // A single-channel frame in a two-channel stream: both output channels carry it, and
        // channel 1 takes over channel 0's overlap so that it continues smoothly.
        synthLayer3(granuleOut, pcm, 1);
        std::memcpy(spectrum[1][gr], spectrum[0][gr], sizeof spectrum[1][gr]);
        nonzeroCount[gr][1] = nonzeroCount[gr][0];
    }
}

void l3_output_mix(uint8_t* pcm, int32_t gr) {
    if (granuleChannels == 1) {
        output_channel(pcm, gr, 0);
        return;
    }
    const L3ChannelInfo& i0 = sideInfo[gr][0];
    const L3ChannelInfo& i1 = sideInfo[gr][1];
    const int32_t q = 1 - gr;
    int32_t e;
    if (i0.block_type == i1.block_type && !i0.mixed_block && !i1.mixed_block) {
        const int32_t n = std::min(std::max(nonzeroCount[gr][0], nonzeroCount[gr][1]), decodeLimit);
        l3_add_spectrum(spectrum[0][gr], spectrum[1][gr], n);
        const int32_t longLines = i0.block_type == 2 ? 0 : n;
        e = l3_hybrid(spectrum[0][gr], spectrum[0][q], granuleOut, i0.block_type, 0, longLines,
                      n, nonzeroCount[q][0]);
        nonzeroCount[gr][0] = e;
    } else {
        const int32_t e0 = hybrid_channel(gr, 0);
        int32_t lines, longLines;
        channel_extent(gr, 1, &lines, &longLines);
        const int32_t e1 = l3_hybrid_add(spectrum[1][gr], spectrum[0][gr], granuleOut,
                                         i1.block_type, i1.mixed_block, longLines, lines);
        nonzeroCount[gr][1] = e1;
        e = std::max(e0, e1);
        nonzeroCount[gr][0] = e;
    }
    l3_freq_invert(granuleOut, e);
    synthLayer3(granuleOut, pcm, 0);
}

const L3OutputFn l3OutputTable[5] = {l3_output_left, l3_output_stereo, l3_output_mix,
                                     l3_output_left, l3_output_right};
