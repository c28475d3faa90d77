// Layer III requantisation and reordering: Huffman values become sign(x) * |x|^(4/3) times the
// band's gain, short-block lines are reordered window-interleaved for the hybrid transform,
// and the channel's nonzero bands are summarised for stereo processing and antialiasing.
#include <cmath>

#include "decoder/layer3/layer3.h"
#include "decoder/synth/dispatch.h"
#include "decoder/vector.h"

#if MPA_VECTOR
#include <emmintrin.h>
#endif

// Built once at start-up, constant afterwards.
namespace {

struct RequantizeTables {
    float gainTable[262];
    float sfGainTable[2][4][32];
    float pow43Table[kPow43Size];
    float subblockGainTable[8];
};

RequantizeTables build_requantize_tables() {
    RequantizeTables t{};
    auto& gainTable = t.gainTable;
    auto& sfGainTable = t.sfGainTable;
    auto& pow43Table = t.pow43Table;
    auto& subblockGainTable = t.subblockGainTable;

    // 2^((k - 156) / 4): the standard's 2^((g - 210) / 4) times the output scale 32768, with the
    // synthesis polarity.
    for (int k = 0; k < 262; ++k)
        gainTable[k] = kL3Polarity * static_cast<float>(std::pow(2.0, (k - 156) / 4.0));
    for (int s = 0; s < 2; ++s)
        for (int j = 0; j < 4; ++j)
            for (int v = 0; v < 32; ++v)
                sfGainTable[s][j][v] = static_cast<float>(std::pow(2.0, -0.5 * (s + 1) * (j + v)));
    for (int x = 0; x < kPow43Size; ++x)
        pow43Table[x] = static_cast<float>(std::pow(double(x), 1.0 / 3.0) * x);
    for (int k = 0; k < 8; ++k) subblockGainTable[k] = static_cast<float>(std::pow(2.0, -2.0 * k));
    return t;
}

const RequantizeTables requantizeTables = build_requantize_tables();

}  // namespace

const float (&gainTable)[262] = requantizeTables.gainTable;
const float (&sfGainTable)[2][4][32] = requantizeTables.sfGainTable;
const float (&pow43Table)[kPow43Size] = requantizeTables.pow43Table;
const float (&subblockGainTable)[8] = requantizeTables.subblockGainTable;

// One requantised line: f * sign(x) * |x|^(4/3). A negative value takes the negated entry of
// its magnitude, which is exactly the rounded value of the negative power.
static inline float requantize_value(int32_t x, float f) {
    const uint32_t ax = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
    if (ax < static_cast<uint32_t>(kPow43Size)) [[likely]]
        return f * (x < 0 ? -pow43Table[ax] : pow43Table[ax]);
    // Only a corrupt stream gets here (Huffman values stay below the table's size).
    return f * static_cast<float>(std::pow(double(ax), 1.0 / 3.0) * x);
}

float l3_requantize_value(int32_t x, float f) {
    return requantize_value(x, f);
}

// Requantises n consecutive lines with one factor; returns nonzero when any value was.
static inline int32_t requantize_run(const int32_t* in, float* out, int32_t n, float f) {
    int32_t any = 0, i = 0;
#if MPA_VECTOR
    // Four lines at a time while all four take the table: the magnitudes' entries, their signs
    // put back by flipping the sign bit.
    const __m128i top = _mm_set1_epi32(kPow43Size - 1);
    const __m128 factor = _mm_set1_ps(f);
    const __m128 zeros = _mm_mul_ps(_mm_setzero_ps(), factor);  // a zero line, sign and all
    __m128i seen = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_ps(out + i, zeros);
            continue;
        }
        const __m128i neg = _mm_srai_epi32(x, 31);
        const __m128i ax = _mm_sub_epi32(_mm_xor_si128(x, neg), neg);
        // ax of INT32_MIN stays negative as a signed value: it fails the test too.
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi32(ax, top), _mm_cmplt_epi32(ax, _mm_setzero_si128()));
        if (_mm_movemask_epi8(outside) != 0) break;
        alignas(16) int32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), ax);
        const __m128 v = _mm_setr_ps(pow43Table[idx[0]], pow43Table[idx[1]], pow43Table[idx[2]],
                                     pow43Table[idx[3]]);
        const __m128 signed_v = _mm_xor_ps(v, _mm_castsi128_ps(_mm_slli_epi32(neg, 31)));
        _mm_storeu_ps(out + i, _mm_mul_ps(signed_v, factor));
        seen = _mm_or_si128(seen, x);
    }
    any = _mm_movemask_epi8(_mm_cmpeq_epi32(seen, _mm_setzero_si128())) != 0xFFFF;
#endif
    for (; i < n; ++i) {
        any |= in[i];
        out[i] = requantize_value(in[i], f);
    }
    return any;
}

void l3_requantize(const int32_t* in, float* line, int32_t* nonzero, const int32_t* sf,
                   const L3ChannelInfo* info, L3BlockInfo* block, int32_t mixedBands) {
    const bool isShort = info->block_type == 2;
    const bool mixed = isShort && info->mixed_block;
    const int32_t longBands = !isShort ? 22 : (mixed ? mixedBands : 0);
    const int32_t firstShort = !isShort ? 12 : (mixed ? 3 : 0);
    block->block_type = info->block_type;
    block->first_short_band = firstShort;
    block->long_bands = longBands;

    const float gain = gainTable[info->global_gain + 6];
    const float(*sfg)[32] = sfGainTable[info->scalefac_scale];
    const int32_t* pretab = pretabTable[info->preflag];
    const int32_t nz = *nonzero;
    int32_t pos = 0, last = -1;

#if ORVANE_SYNTH_AVX2
    if (synthAvx2 && longBands > 0) {
        // The bands' factors, then all their lines in one pass.
        float factors[22];
        int32_t bands = 0, end = 0;
        do {
            end += l3_stream.longWidth[bands++];
        } while (bands < longBands && end < nz);
        for (int32_t b = 0; b < bands; ++b) factors[b] = gain * sfg[pretab[b]][sf[b]];
        pos = l3_requantize_long_avx2(in, line, factors, bands, &last);
    } else
#endif
        for (int32_t b = 0; b < longBands; ++b) {
            const float f = gain * sfg[pretab[b]][sf[b]];
            if (requantize_run(in + pos, line + pos, l3_stream.longWidth[b], f)) last = b;
            pos += l3_stream.longWidth[b];
            if (pos >= nz) break;
        }
    block->last_band = last;
    block->has_short = 0;
    if (firstShort == 12) {
        for (int32_t i = pos; i < 576; ++i) line[i] = 0.0f;
        return;
    }

    // Short part: coded per band as window 0's lines, window 1's, window 2's; stored per band
    // as line k of windows 0, 1, 2, then line k + 1, and so on.
    const int32_t s0 = pos;
    float sg[3];
    for (int w = 0; w < 3; ++w) {
        block->last_band_win[w] = firstShort - 1;
        sg[w] = gain * subblockGainTable[info->subblock_gain[w]];
    }
    int32_t o = s0;
    for (int32_t b = firstShort; b <= 12 && o < 576; ++b) {
        const int32_t width = l3_stream.shortWidth[b];
        for (int w = 0; w < 3; ++w) {
            const float f = sg[w] * sfg[0][sf[23 + 13 * w + b]];
            int32_t any = 0;
            for (int32_t k = 0; k < width; ++k) {
                const int32_t x = in[pos + k];
                any |= x;
                line[o + 3 * k + w] = requantize_value(x, f);
            }
            pos += width;
            if (any) block->last_band_win[w] = b;
        }
        o += 3 * width;
        if (pos >= nz) break;
    }
    for (int32_t i = pos; i < 576; ++i) line[i] = 0.0f;
    *nonzero = pos;
    int32_t lb = block->last_band_win[0];
    if (block->last_band_win[1] > lb) lb = block->last_band_win[1];
    if (block->last_band_win[2] > lb) lb = block->last_band_win[2];
    block->last_band = lb;
    block->has_short = 1;
}
