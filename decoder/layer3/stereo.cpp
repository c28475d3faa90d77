// Layer III stereo processing: mid/side decoding and the MPEG-1 and MPEG-2 forms of intensity
// stereo, in place on the two channels' requantised spectra of a granule.
#include <cmath>

#include "decoder/layer3/layer3.h"

float isRatioTable[16][2];
float isRatioLsfTable[4][64][2];

void l3_stereo_tables() {
    const double pi = 4.0 * std::atan(1.0);
    const double root2 = std::sqrt(2.0);
    for (int ms = 0; ms < 2; ++ms) {
        const double m = ms ? root2 : 1.0;
        for (int p = 0; p < 7; ++p) {
            const double t = p * pi / 12.0;
            const double s = std::sin(t), c = std::cos(t);
            isRatioTable[8 * ms + p][0] = static_cast<float>(m * s / (s + c));
            isRatioTable[8 * ms + p][1] = static_cast<float>(m * c / (s + c));
        }
        isRatioTable[8 * ms + 7][0] = 1.0f;
        isRatioTable[8 * ms + 7][1] = ms ? 1.0f : 0.0f;
    }
    for (int scale = 0; scale < 2; ++scale) {
        const double io = std::pow(2.0, -(scale + 1) / 4.0);
        for (int ms = 0; ms < 2; ++ms) {
            const double m = ms ? root2 : 1.0;
            float(*t)[2] = isRatioLsfTable[2 * scale + ms];
            t[63][0] = t[63][1] = 0.0f;
            for (int s = 0; s <= 5; ++s) {
                const int base = (1 << s) - 1, top = (1 << s) - 1;
                for (int p = 0; p <= top; ++p) {
                    double kl = m, kr = m;
                    if (p == top) {
                        kl = 1.0;
                        kr = ms ? 1.0 : 0.0;
                    } else if (p & 1) {
                        kl = m * std::pow(io, (p + 1) / 2);
                    } else if (p > 0) {
                        kr = m * std::pow(io, p / 2);
                    }
                    t[base + p][0] = static_cast<float>(kl);
                    t[base + p][1] = static_cast<float>(kr);
                }
            }
        }
    }
}

void l3_ms_stereo(float* left, float* right, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float m = left[i], s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

// Applies one factor pair to `n` lines spaced `step` apart from `i`.
static inline void apply_pair(float* left, float* right, int32_t i, int32_t n, int32_t step,
                              const float* k) {
    const float kl = k[0], kr = k[1];
    for (int32_t j = 0; j < n; ++j, i += step) {
        const float v = left[i];
        right[i] = kr * v;
        left[i] = kl * v;
    }
}

void l3_intensity_mpeg1(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, int32_t nonzeroLeft, int32_t ms) {
    const L3BlockInfo& R = blocks[1];
    const int32_t b0 = R.last_band + 1;
    int32_t s = R.has_short ? shortStart3[R.last_band] : longStart[b0];
    int32_t budget = nonzeroLeft - s;
    const float(*table)[2] = isRatioTable + 8 * ms;
    // Positions above 7 are not valid intensity positions: they are treated as 7 (none).
    auto position = [](int32_t v) { return v > 7 ? 7 : v; };
    if (!R.has_short) {
        for (int32_t b = b0; b <= 20 && budget > 0; ++b) {
            const int32_t n = budget < longWidth[b] ? budget : longWidth[b];
            apply_pair(left, right, s, n, 1, table[position(sfRight[b])]);
            budget -= longWidth[b];
            s += longWidth[b];
        }
        return;
    }
    for (int32_t b = b0; b <= 11 && budget >= 3; ++b) {
        const int32_t width = shortWidth[b];
        const int32_t triples = budget / 3 < width ? budget / 3 : width;
        for (int w = 0; w < 3; ++w)
            apply_pair(left, right, s + w, triples, 3, table[position(sfRight[23 + 13 * w + b])]);
        budget -= 3 * width;
        s += 3 * width;
    }
}

void l3_intensity_mpeg2(float* left, float* right, const int32_t* sfRight,
                        const L3BlockInfo* blocks, const L3IntensityInfo* isInfo,
                        int32_t nonzeroLeft, int32_t ms) {
    const L3BlockInfo& L = blocks[0];
    const L3BlockInfo& R = blocks[1];
    int32_t maxPos[40] = {};
    int32_t k = 0;
    for (int p = 0; p < 3; ++p)
        for (int32_t j = 0; j < isInfo->part_bands[p] && k < 40; ++j)
            maxPos[k++] = (1 << isInfo->part_slen[p]) - 1;
    const float(*table)[2] = isRatioLsfTable[2 * isInfo->intensity_scale + ms];

    if (!R.has_short) {
        const int32_t b0 = R.last_band + 1;
        int32_t s = longStart[b0];
        int32_t budget = nonzeroLeft - s;
        for (int32_t b = b0; b <= 20 && budget > 0; ++b) {
            const int32_t n = budget < longWidth[b] ? budget : longWidth[b];
            apply_pair(left, right, s, n, 1, table[sfRight[b] + maxPos[b]]);
            budget -= longWidth[b];
            s += longWidth[b];
        }
        return;
    }
    // In a mixed block the list starts with the six long bands, so short band b is entry b + 3.
    const int32_t shift = R.first_short_band == 3 ? 3 : 0;
    for (int w = 0; w < 3; ++w) {
        for (int32_t b = R.last_band_win[w] + 1; b <= L.last_band_win[w] && b <= 12; ++b) {
            const int32_t v = sfRight[23 + 13 * w + b];
            apply_pair(left, right, 3 * shortBound[b] + w, shortWidth[b], 3,
                       table[v + maxPos[b + shift]]);
        }
    }
}
