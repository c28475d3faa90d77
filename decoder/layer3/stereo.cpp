// Layer III stereo processing: mid/side decoding and the MPEG-1 and MPEG-2 forms of intensity
// stereo, in place on the two channels' requantised spectra of a granule.
//
// Intensity stereo starts above the right channel's last nonzero band (at band 0 when the
// right channel holds nothing), separately for each window of a short block. The last band of
// each layout carries no scalefactor: it takes the intensity position of the band below when
// that band is in the intensity region, and is left without intensity coding otherwise.
#include <cmath>

#include "decoder/layer3/layer3.h"

// Generated from their formulas by scripts/gen_formula_tables.sh.
namespace {

struct StereoTables {
    float isRatioTable[16][2];
    float isRatioLsfTable[4][64][2];
};

// clang-format off
#include "decoder/layer3/stereo_tables.inc"
// clang-format on

}  // namespace

const float (&isRatioTable)[16][2] = stereoTables.isRatioTable;
const float (&isRatioLsfTable)[4][64][2] = stereoTables.isRatioLsfTable;

void l3_ms_stereo(float* left, float* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float m = left[i], s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

// Applies one factor pair to the lines i, i + step, ... below `end`, `n` of them at most.
static inline void apply_pair(float* left, float* right, int32_t i, int32_t n, int32_t step,
                              int32_t end, const float* k) {
    const float kl = k[0], kr = k[1];
    for (int32_t j = 0; j < n && i < end; ++j, i += step) {
        const float v = left[i];
        right[i] = kr * v;
        left[i] = kl * v;
    }
}

void l3_intensity_mpeg1(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, int32_t nonzeroLeft, int32_t ms) {
    const L3BlockInfo& R = blocks[1];
    const float(*table)[2] = isRatioTable + 8 * ms;
    // Positions above 7 are no intensity positions: they are treated as 7 (none), which also
    // keeps the lookup inside the table.
    auto pair = [&](int32_t v) { return table[v > 7 ? 7 : v]; };
    if (!R.has_short) {
        const int32_t first = R.last_band + 1;
        for (int32_t b = first; b <= 21 && l3_stream.bands[b] < nonzeroLeft; ++b) {
            const int32_t s = b == 21 ? 20 : b;
            apply_pair(left, right, l3_stream.bands[b], l3_stream.longWidth[b], 1, nonzeroLeft,
                       pair(s < first ? 0 : sfRight[s]));
        }
        return;
    }
    for (int w = 0; w < 3; ++w) {
        const int32_t first = R.last_band_win[w] + 1;
        for (int32_t b = first; b <= 12; ++b) {
            const int32_t s = b == 12 ? 11 : b;
            apply_pair(left, right, 3 * l3_stream.shortBound[b] + w, l3_stream.shortWidth[b], 3,
                       nonzeroLeft, pair(s < first ? 0 : sfRight[23 + 13 * w + s]));
        }
    }
}

void l3_intensity_mpeg2(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, const L3IntensityInfo* isInfo,
                        int32_t nonzeroLeft, int32_t ms) {
    const L3BlockInfo& R = blocks[1];
    // The largest value of each band's scalefactor width, in band order; 0 past the partitions.
    int32_t maxPos[24] = {};
    int32_t k = 0;
    for (int p = 0; p < 3; ++p)
        for (int32_t j = 0; j < isInfo->part_bands[p] && k < 24; ++j)
            maxPos[k++] = (1 << isInfo->part_slen[p]) - 1;
    const float(*table)[2] = isRatioLsfTable[2 * isInfo->intensity_scale + ms];

    if (!R.has_short) {
        const int32_t first = R.last_band + 1;
        for (int32_t b = first; b <= 21 && l3_stream.bands[b] < nonzeroLeft; ++b) {
            const int32_t s = b == 21 ? 20 : b;
            const int32_t idx = (s < first ? 0 : sfRight[s]) + maxPos[s];
            apply_pair(left, right, l3_stream.bands[b], l3_stream.longWidth[b], 1, nonzeroLeft,
                       table[idx]);
        }
        return;
    }
    // In a mixed block the list starts with the six long bands, so short band b is entry b + 3.
    const int32_t shift = R.first_short_band == 3 ? 3 : 0;
    for (int w = 0; w < 3; ++w) {
        const int32_t first = R.last_band_win[w] + 1;
        for (int32_t b = first; b <= 12; ++b) {
            const int32_t s = b == 12 ? 11 : b;
            const int32_t idx = (s < first ? 0 : sfRight[23 + 13 * w + s]) + maxPos[s + shift];
            apply_pair(left, right, 3 * l3_stream.shortBound[b] + w, l3_stream.shortWidth[b], 3,
                       nonzeroLeft, table[idx]);
        }
    }
}
