// The nine transforms against the direct DCT sum, including which input floats each one reads.
#include "decoder/synth/dct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "decoder/synth/synth.h"
#include "reference.h"

namespace {

enum class Read { Plain, Even, Odd, Mix };

struct DctCase {
    const char* name;
    void (*fn)(const float*, float*);
    int n;     // transform size
    int used;  // subbands read; x[used .. n-1] count as zero
    Read read;
};

const DctCase kCases[] = {
    {"dct32", synth_dct32, 32, 32, Read::Plain},
    {"dct32_pair_left", synth_dct32_pair, 32, 32, Read::Even},
    {"dct32_pair_right", synth_dct32_pair, 32, 32, Read::Odd},
    {"dct32_mix", synth_dct32_mix, 32, 32, Read::Mix},
    {"dct16", synth_dct16, 16, 15, Read::Plain},
    {"dct16_pair_left", synth_dct16_pair, 16, 15, Read::Even},
    {"dct16_pair_right", synth_dct16_pair, 16, 15, Read::Odd},
    {"dct16_mix", synth_dct16_mix, 16, 15, Read::Mix},
    {"dct8", synth_dct8, 8, 8, Read::Plain},
    {"dct8_pair_left", synth_dct8_pair, 8, 8, Read::Even},
    {"dct8_pair_right", synth_dct8_pair, 8, 8, Read::Odd},
    {"dct8_mix", synth_dct8_mix, 8, 8, Read::Mix},
};

// Index of the float holding channel `ch` of subband `sb` in a set of two interleaved channels.
int slot(int sb, int ch) {
    return 2 * sb + ch;
}

// Runs one case on a 64-float set in which every float the transform must not read is NaN, so
// that reading one shows up as a NaN output. Returns the largest error against the direct sum,
// relative to the sum of the magnitudes of the inputs.
double run_case(const DctCase& c, uint32_t seed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto rnd = synth_ref::random_floats(64, 30000.0f, seed);
    std::vector<float> set(64, nan);
    std::vector<double> x(c.n, 0.0);
    for (int k = 0; k < c.used; ++k) {
        switch (c.read) {
            case Read::Plain:
                set[k] = rnd[k];
                x[k] = rnd[k];
                break;
            case Read::Even:
            case Read::Odd: {
                const int ch = c.read == Read::Odd ? 1 : 0;
                set[slot(k, ch)] = rnd[k];
                x[k] = rnd[k];
                break;
            }
            case Read::Mix:
                set[slot(k, 0)] = rnd[2 * k];
                set[slot(k, 1)] = rnd[2 * k + 1];
                x[k] = (double(rnd[2 * k]) + rnd[2 * k + 1]) / 2;
                break;
        }
    }
    const float* in = set.data() + (c.read == Read::Odd ? 1 : 0);
    std::vector<float> out(c.n + 1, 12345.0f);  // one guard float after the outputs
    c.fn(in, out.data());
    EXPECT_EQ(out[c.n], 12345.0f) << c.name << " wrote past its outputs";

    const auto ref = synth_ref::direct_dct(x);
    double mag = 0;
    for (double v : x) mag += std::fabs(v);
    double worst = 0;
    for (int m = 0; m < c.n; ++m) {
        if (!std::isfinite(out[m])) return std::numeric_limits<double>::infinity();
        worst = std::max(worst, std::fabs(out[m] - ref[m]) / mag);
    }
    return worst;
}

class DctTest : public ::testing::Test {
  protected:
    void SetUp() override { synth_dct_init(); }
};

// Each transform equals the direct sum to float precision, and reads only its own floats
// (the 16-point ones ignore subband 15; the pair ones one channel; the plain ones no float past
// their subbands).
TEST_F(DctTest, MatchesDirectSumAndReadsOnlyItsInputs) {
    for (const auto& c : kCases) {
        double worst = 0;
        for (uint32_t seed = 1; seed <= 200; ++seed) worst = std::max(worst, run_case(c, seed));
        EXPECT_LT(worst, 1e-6) << c.name;
    }
}

// Left +1, right -1 everywhere: the mix variants average to silence.
TEST_F(DctTest, MixOfOppositeChannelsIsSilent) {
    std::vector<float> set(64);
    for (int sb = 0; sb < 32; ++sb) {
        set[slot(sb, 0)] = 1.0f;
        set[slot(sb, 1)] = -1.0f;
    }
    for (auto fn : {synth_dct32_mix, synth_dct16_mix, synth_dct8_mix}) {
        std::vector<float> out(32, 7.0f);
        fn(set.data(), out.data());
        for (int m = 0; m < 8; ++m) EXPECT_EQ(out[m], 0.0f);
    }
}

// The coefficient table and the named stages, chained as the 32-point transform, give the
// direct sum; the table is the same after a second set-up.
TEST_F(DctTest, NamedStagesComposeTheTransform) {
    const auto rnd = synth_ref::random_floats(32, 1000.0f, 7);
    std::vector<float> a(32), b(32), out(32);
    synth_dct_split(1, 32, rnd.data(), a.data(), dctCoef);
    synth_dct_split(2, 16, a.data(), b.data(), dctCoef + 16);
    synth_dct_split(4, 8, b.data(), a.data(), dctCoef + 24);
    synth_dct_split(8, 4, a.data(), b.data(), dctCoef + 28);
    synth_dct_split(16, 2, b.data(), a.data(), dctCoef + 30);
    synth_dct_merge(8, 4, a.data(), b.data());
    synth_dct_merge(4, 8, b.data(), a.data());
    synth_dct_merge(2, 16, a.data(), b.data());
    synth_dct_merge(1, 32, b.data(), out.data());
    const auto ref = synth_ref::direct_dct(std::vector<double>(rnd.begin(), rnd.end()));
    for (int m = 0; m < 32; ++m) EXPECT_NEAR(out[m], ref[m], 0.01) << m;

    const std::vector<float> first(dctCoef, dctCoef + 31);
    synth_dct_init();
    EXPECT_EQ(std::vector<float>(dctCoef, dctCoef + 31), first);
    EXPECT_FLOAT_EQ(dctCoef[0], 0.500603f);
    EXPECT_FLOAT_EQ(dctCoef[30], 0.707107f);
}

}  // namespace
