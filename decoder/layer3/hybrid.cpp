// Layer III hybrid filterbank: aliasing reduction, the inverse MDCT of long and short blocks
// through DCT-IV cores, windowing with in-place overlap-add, frequency inversion, and the
// output routines that hand each channel's subband samples to the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoder/layer3/hybrid_lanes.h"
#include "decoder/layer3/hybrid_tables.h"
#include "decoder/layer3/layer3.h"
#include "decoder/mpa_internal.h"
#include "decoder/synth/dispatch.h"
#include "decoder/synth/synth.h"
#include "decoder/vector.h"

#if MPA_VECTOR
#include <emmintrin.h>
#endif

namespace {

const float (&antialiasCs)[8] = hybridTables.antialiasCs;
const float (&antialiasCa)[8] = hybridTables.antialiasCa;
const float (&cos24)[6] = hybridTables.cos24;
const float (&cos12)[3] = hybridTables.cos12;
const float& cos6 = hybridTables.cos6;

// The lanes' constants for one subband at a time.
constexpr LaneTables<float> oneLaneTables = make_lane_tables<float>(hybridTables);

}  // namespace

const float (&antialiasTable)[8][2] = hybridTables.antialiasTable;
const float (&imdctWindow)[4][36] = hybridTables.imdctWindow;

#if MPA_VECTOR
// Reverses the four lanes of v.
static inline __m128 reverse4(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}
#endif

void l3_antialias(float* line, int32_t n) {
#if MPA_VECTOR
    // Lanes: a[k] = line[18j - 8 + k] (i = 7 - k), b[i] = line[18j + i].
    const __m128 cs0 = _mm_loadu_ps(&antialiasCs[0]), cs1 = _mm_loadu_ps(&antialiasCs[4]);
    const __m128 ca0 = _mm_loadu_ps(&antialiasCa[0]), ca1 = _mm_loadu_ps(&antialiasCa[4]);
    const __m128 csR0 = reverse4(cs1), csR1 = reverse4(cs0), caR0 = reverse4(ca1),
                 caR1 = reverse4(ca0);
    for (int32_t j = 1; j <= n; ++j) {
        float* a = line + 18 * j - 8;
        float* b = line + 18 * j;
        const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4);
        const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
        _mm_storeu_ps(a, _mm_sub_ps(_mm_mul_ps(a0, csR0), _mm_mul_ps(reverse4(b1), caR0)));
        _mm_storeu_ps(a + 4, _mm_sub_ps(_mm_mul_ps(a1, csR1), _mm_mul_ps(reverse4(b0), caR1)));
        _mm_storeu_ps(b, _mm_add_ps(_mm_mul_ps(b0, cs0), _mm_mul_ps(reverse4(a1), ca0)));
        _mm_storeu_ps(b + 4, _mm_add_ps(_mm_mul_ps(b1, cs1), _mm_mul_ps(reverse4(a0), ca1)));
    }
#else
    for (int32_t j = 1; j <= n; ++j) {
        float* a = line + 18 * j - 1;
        float* b = line + 18 * j;
        for (int i = 0; i < 8; ++i) {
            const float x = a[-i], y = b[i];
            a[-i] = x * antialiasCs[i] - y * antialiasCa[i];
            b[i] = y * antialiasCs[i] + x * antialiasCa[i];
        }
    }
#endif
}

// An N-point DCT-IV from the DCT-II of its inputs pre-multiplied by 2 cos((2k + 1) pi / 4N):
// that DCT-II is Y(i) = y(i) + y(i - 1), with y(-1) = y(0).
static inline void unfold_dct4(float* y, int n) {
    y[0] *= 0.5f;
    for (int i = 1; i < n; ++i) y[i] -= y[i - 1];
}

// The 18-point DCT-IV of one subband (the lanes' transform on a single lane).
void l3_dct4_18(float* v) {
    lanes_dct4_18(oneLaneTables, v);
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

void hybrid_subband(float* line, float* overlap, float* out, int32_t blockType, int32_t mixed,
                    int32_t sb, int32_t nL, int32_t n, bool add) {
    float* l = line + 18 * sb;
    float* o = overlap + sb;
    float* y = out + sb;
    if (sb < nL) {
        float x[18];
        std::memcpy(x, l, sizeof x);
        const float* W = long_window(blockType, mixed, sb);
        const float flip = (sb & 1) ? -1.0f : 1.0f;
        if (add)
            long_lanes<true, float>(oneLaneTables, x, W, flip, o, y);
        else
            long_lanes<false, float>(oneLaneTables, x, W, flip, o, y);
        return;
    }
    // Frequency inversion: odd time slots of odd subbands change sign.
    auto inverted = [sb](int t, float v) { return (sb & t & 1) ? -v : v; };
    if (sb < n) {
        float first[18], second[18];
        short_subband(l, first, second);
        for (int t = 0; t < 18; ++t) {
            y[32 * t] = add ? y[32 * t] + inverted(t, first[t]) : inverted(t, o[32 * t] + first[t]);
            o[32 * t] = add ? o[32 * t] + second[t] : second[t];
        }
    } else if (!add) {
        for (int t = 0; t < 18; ++t) {
            y[32 * t] = inverted(t, o[32 * t]);
            o[32 * t] = 0.0f;
        }
    }
}

// The portable build's groups: four subbands per vector, or one at a time in plain C++.
#if MPA_VECTOR
typedef float HybridLanes __attribute__((vector_size(16)));
constexpr int kHybridLanes = 4;
#else
typedef float HybridLanes;
constexpr int kHybridLanes = 1;
#endif
constexpr LaneTables<HybridLanes> groupLaneTables = make_lane_tables<HybridLanes>(hybridTables);

static int32_t hybrid_groups(float* line, float* overlap, float* out, int32_t blockType,
                             int32_t mixed, int32_t nL, int32_t n, int32_t subbands, bool add) {
#if ORVANE_SYNTH_AVX512
    if (synthAvx512)
        return hybrid_groups_avx512(line, overlap, out, blockType, mixed, nL, n, subbands, add);
#endif
#if ORVANE_SYNTH_AVX2
    if (synthAvx2)
        return hybrid_groups_avx2(line, overlap, out, blockType, mixed, nL, n, subbands, add);
#endif
    return hybrid_lane_groups<HybridLanes, kHybridLanes>(groupLaneTables, line, overlap, out,
                                                         blockType, mixed, nL, n, subbands, add);
}

int32_t l3_hybrid(float* line, float* overlap, float* out, int32_t blockType, int32_t mixed,
                  int32_t longLines, int32_t lines, int32_t prevLines) {
    const int32_t nL = (longLines + 17) / 18;
    const int32_t n = std::max(nL, (lines + 17) / 18);
    const int32_t nP = (prevLines + 17) / 18;
    const int32_t f = std::max(n, nP);
    const int32_t done = hybrid_groups(line, overlap, out, blockType, mixed, nL, n, f, false);
    for (int32_t sb = done; sb < l3_stream.hybridSubbands; ++sb)
        for (int t = 0; t < 18; ++t) out[32 * t + sb] = 0.0f;
    return 18 * f;
}

int32_t l3_hybrid_add(float* line, float* overlapAcc, float* out, int32_t blockType, int32_t mixed,
                      int32_t longLines, int32_t lines) {
    const int32_t nL = (longLines + 17) / 18;
    const int32_t n = std::max(nL, (lines + 17) / 18);
    hybrid_groups(line, overlapAcc, out, blockType, mixed, nL, n, n, true);
    return 18 * n;
}

void l3_add_spectrum(float* dst, const float* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] += src[i];
}

// Lines and long lines of channel c's granule gr, clamped to the decoded band.
static void channel_extent(int32_t gr, int32_t c, int32_t* lines, int32_t* longLines) {
    const L3ChannelInfo& i = l3_frame.sideInfo[gr][c];
    *lines = std::min(l3_signal.nonzeroCount[gr][c], l3_stream.decodeLimit);
    int32_t ll = *lines;
    if (i.block_type == 2) ll = i.mixed_block ? l3_stream.bands[l3_stream.mixedLongBands] : 0;
    *longLines = std::min(ll, l3_stream.decodeLimit);
}

// Transforms channel c of granule gr into out; returns the new overlap extent.
static int32_t hybrid_channel(int32_t gr, int32_t c, float* out) {
    int32_t lines, longLines;
    channel_extent(gr, c, &lines, &longLines);
    const int32_t q = 1 - gr;
    const L3ChannelInfo& i = l3_frame.sideInfo[gr][c];
    const int32_t e = l3_hybrid(l3_signal.spectrum[c][gr], l3_signal.overlap[c], out, i.block_type,
                                i.mixed_block, longLines, lines, l3_signal.nonzeroCount[q][c]);
    l3_signal.nonzeroCount[gr][c] = e;
    return e;
}

static void output_channel(uint8_t* pcm, int32_t gr, int32_t c) {
    hybrid_channel(gr, c, l3_signal.granuleOut[0]);
    synth_state.layer3(l3_signal.granuleOut[0], pcm, 0);
}

void l3_output_left(uint8_t* pcm, int32_t gr) {
    output_channel(pcm, gr, 0);
}

// A single-channel frame has no channel 1: its one channel is output instead.
void l3_output_right(uint8_t* pcm, int32_t gr) {
    output_channel(pcm, gr, l3_frame.granuleChannels == 2 ? 1 : 0);
}

void l3_output_stereo(uint8_t* pcm, int32_t gr) {
    float* out = l3_signal.granuleOut[0];
    hybrid_channel(gr, 0, out);
    if (l3_frame.granuleChannels == 2) {
        hybrid_channel(gr, 1, l3_signal.granuleOut[1]);
        synth_state.layer3Pair(out, l3_signal.granuleOut[1], pcm);
        return;
    }
    // A single-channel frame in a two-channel stream: both output channels carry it, and
    // channel 1 takes over channel 0's overlap so that it continues smoothly.
    synth_state.layer3(out, pcm, 0);
    synth_state.layer3(out, pcm, 1);
    std::memcpy(l3_signal.overlap[1], l3_signal.overlap[0], sizeof l3_signal.overlap[1]);
    l3_signal.nonzeroCount[gr][1] = l3_signal.nonzeroCount[gr][0];
}

void l3_output_mix(uint8_t* pcm, int32_t gr) {
    if (l3_frame.granuleChannels == 1) {
        output_channel(pcm, gr, 0);
        return;
    }
    const L3ChannelInfo& i0 = l3_frame.sideInfo[gr][0];
    const L3ChannelInfo& i1 = l3_frame.sideInfo[gr][1];
    const int32_t q = 1 - gr;
    int32_t e;
    if (i0.block_type == i1.block_type && !i0.mixed_block && !i1.mixed_block) {
        const int32_t n =
            std::min(std::max(l3_signal.nonzeroCount[gr][0], l3_signal.nonzeroCount[gr][1]),
                     l3_stream.decodeLimit);
        l3_add_spectrum(l3_signal.spectrum[0][gr], l3_signal.spectrum[1][gr], n);
        const int32_t longLines = i0.block_type == 2 ? 0 : n;
        e = l3_hybrid(l3_signal.spectrum[0][gr], l3_signal.overlap[0], l3_signal.granuleOut[0],
                      i0.block_type, 0, longLines, n, l3_signal.nonzeroCount[q][0]);
        l3_signal.nonzeroCount[gr][0] = e;
    } else {
        const int32_t e0 = hybrid_channel(gr, 0, l3_signal.granuleOut[0]);
        int32_t lines, longLines;
        channel_extent(gr, 1, &lines, &longLines);
        const int32_t e1 =
            l3_hybrid_add(l3_signal.spectrum[1][gr], l3_signal.overlap[0], l3_signal.granuleOut[0],
                          i1.block_type, i1.mixed_block, longLines, lines);
        l3_signal.nonzeroCount[gr][1] = e1;
        e = std::max(e0, e1);
        l3_signal.nonzeroCount[gr][0] = e;
    }
    synth_state.layer3(l3_signal.granuleOut[0], pcm, 0);
}

const L3OutputFn l3OutputTable[5] = {l3_output_left, l3_output_stereo, l3_output_mix,
                                     l3_output_left, l3_output_right};
