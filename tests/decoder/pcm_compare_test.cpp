// The comparison helper itself: the band-limited figure must drop what lies in the top subband
// and keep everything below it, or every conformance figure built on it means nothing.
#include "common/pcm_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orvane_test;

namespace {

// Two channels of a noise-like base signal; `extra` adds a tone at `freq` (fraction of Nyquist)
// to channel 1 only.
std::vector<int16_t> signal(size_t frames, double freq, double amp, long shift = 0) {
    std::vector<int16_t> s(frames * 2);
    uint32_t seed = 12345;
    std::vector<int16_t> base(frames + 200);
    for (auto& v : base) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) / 4 - 8192);
    }
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = base[i + 100 + shift];
        const double tone = amp * std::sin(std::numbers::pi * freq * static_cast<double>(i));
        s[2 * i + 1] = static_cast<int16_t>(base[i + 100 + shift] / 2 + std::lround(tone));
    }
    return s;
}

}  // namespace

TEST(PcmCompare, BandFigureDropsOnlyTheTopSubband) {
    struct Case {
        double freq, amp;
        double raw_rms_min, band_rms_min, band_rms_max;
    } cases[] = {
        // Each tone is rounded to whole steps, so up to 0.29 steps of rounding noise remain.
        {0.0, 0.0, 0.0, 0.0, 0.0},             // identical signals
        {0.99, 2000.0, 900.0, 0.0, 0.35},      // a tone inside the top subband vanishes
        {0.958, 2000.0, 900.0, 0.0, 0.35},     // and one where its filter still reaches
        {0.5, 2000.0, 900.0, 980.0, 1020.0},   // one in the middle is kept: 2000/2 rms
        {0.94, 2000.0, 900.0, 980.0, 1020.0},  // and so is one just below the top subband
    };
    const auto ref = signal(40000, 0.0, 0.0);
    for (const Case& c : cases) {
        const auto test = signal(40000, c.freq, c.amp);
        const PcmComparison r = compare_pcm(test, ref, 2);
        SCOPED_TRACE(describe(r));
        EXPECT_EQ(r.frames, 40000u);
        EXPECT_GE(r.raw.rms, c.raw_rms_min);
        EXPECT_GE(r.band.rms, c.band_rms_min);
        EXPECT_LE(r.band.rms, c.band_rms_max);
    }
}

TEST(PcmCompare, OffsetsLineUp) {
    const auto a = signal(30000, 0.3, 50.0);
    for (long shift : {-37L, 0L, 5L, 64L}) {
        const auto b = signal(30000, 0.3, 50.0, -shift);
        // b[i + shift] == a[i] for the noise channel.
        EXPECT_EQ(best_offset(a, b, 2, 100), shift);
    }
    const auto ref = signal(30000, 0.0, 0.0);
    const auto later = signal(30000 - 64, 0.0, 0.0, 64);
    EXPECT_EQ(compare_pcm(later, ref, 2, kBelowTopSubband, 64).raw.max, 0.0);
}
