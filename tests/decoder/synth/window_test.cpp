// The windows: the full-rate synthesis against the standard's filter procedure, the reduced
// rates against the full-rate output, the conversion to PCM and the pair layout.
#include "decoder/synth/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "decoder/synth/dct.h"
#include "decoder/synth/synth.h"
#include "reference.h"

namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        synth_dct_init();
        d_ = synth_ref::read_window_table();
        if (d_.empty()) GTEST_SKIP() << "synth_window.txt not found in " ORVANE_TABLES_DIR;
    }
    std::vector<double> d_;
};

// Runs `sets` random sets through a transform of size n and the window sums, with the ring
// position stepping as the routines step it, and compares every sum with -1 times the
// standard's filter output 32/n * j, fed with the same sets with subbands n-1 (n = 16) or n
// (n = 8) and up set to zero. Returns the largest absolute difference.
double worst_against_standard(const std::vector<double>& d, int n,
                              void (*dct)(const float*, float*), int sets, uint32_t seed) {
    const int len = 16 * n;
    const int used = n == 16 ? 15 : n;
    std::vector<float> ring(len);  // exact size: an index outside the ring is caught by ASan
    synth_ref::StandardFilter standard(d);
    const auto in = synth_ref::random_floats(32 * sets, 2000.0f, seed);
    int pos = 0;
    double worst = 0;
    for (int s = 0; s < sets; ++s) {
        std::vector<float> set(in.begin() + 32 * s, in.begin() + 32 * s + 32);
        std::fill(set.begin() + used, set.end(), 0.0f);
        dct(set.data(), ring.data() + pos);
        double sums[32];
        synth_window_sums(n, ring.data(), pos, sums);
        const std::vector<double> sd(set.begin(), set.end());
        const auto ref = standard.run(sd.data());
        for (int j = 0; j < n; ++j) worst = std::max(worst, std::fabs(sums[j] + ref[j * (32 / n)]));
        pos = (pos - n) & (len - 1);
    }
    return worst;
}

// Subband samples up to 2000 give sums of some thousands; float rounding of the transform
// leaves errors of a few thousandths, while a wrong coefficient, sign or index is off by far
// more.
TEST_F(WindowTest, FullRateIsMinusTheStandardFilter) {
    EXPECT_LT(worst_against_standard(d_, 32, synth_dct32, 200, 1), 0.03);
}

TEST_F(WindowTest, HalfRateIsEverySecondFullRateOutputWithoutTheTopSubbands) {
    EXPECT_LT(worst_against_standard(d_, 16, synth_dct16, 200, 2), 0.03);
}

TEST_F(WindowTest, QuarterRateIsEveryFourthFullRateOutputWithoutTheTopSubbands) {
    EXPECT_LT(worst_against_standard(d_, 8, synth_dct8, 200, 3), 0.03);
}

// The generated table is the standard's D[i] with the documented signs and order.
TEST_F(WindowTest, TableHoldsTheStandardCoefficients) {
    for (int j = 0; j < 16; ++j) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(synthWindow[16 * j + 2 * k], static_cast<float>(-d_[64 * k + j]));
            EXPECT_EQ(synthWindow[16 * j + 2 * k + 1], static_cast<float>(-d_[64 * k + 32 + j]));
        }
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(synthWindow[256 + k], static_cast<float>(d_[64 * k + 48]));
}

struct ConversionCase {
    double sum;
    int32_t pcm16;
    uint8_t pcm8;
};

// Truncation toward zero, clipping (also far beyond 32 bits), silence for a NaN, and the 8-bit
// byte floor(v / 256) + 128.
const ConversionCase kConversions[] = {
    {0.0, 0, 128},         {0.9, 0, 128},         {-0.9, 0, 128},         {1.9, 1, 128},
    {-1.9, -1, 127},       {-1.5, -1, 127},       {255.0, 255, 128},      {256.0, 256, 129},
    {-256.0, -256, 127},   {-257.0, -257, 126},   {32767.9, 32767, 255},  {40000.0, 32767, 255},
    {-32768.9, -32768, 0}, {-40000.0, -32768, 0}, {5e9, 32767, 255},      {-5e9, -32768, 0},
    {1e300, 32767, 255},   {-1e300, -32768, 0},   {HUGE_VAL, 32767, 255}, {-HUGE_VAL, -32768, 0},
    {NAN, 0, 128},
};

TEST(PcmConversion, TruncatesClipsAndNarrows) {
    for (const auto& c : kConversions) {
        EXPECT_EQ(synth_pcm_value(c.sum), c.pcm16) << c.sum;
        EXPECT_EQ(synth_pcm8_value(synth_pcm_value(c.sum)), c.pcm8) << c.sum;
    }
}

// The windows themselves convert: a ring entry so large that its sums leave the 16-bit range
// clips, in both directions and both widths, in the middle output and in the vector lanes of the
// others; a NaN gives silence; zeros give silence.
TEST(PcmConversion, WindowsClipAndSilenceNaN) {
    struct Case {
        int entry;
        float value;
        int outputs[2];  // the outputs that read the entry (-1: none)
        int16_t pcm16[2];
    };
    // ring[32 + 64 * 3] is read only by output 16 (the middle one), times D[240], about -1;
    // ring[28 + 64 * 3] (x[12] of tap 3) only by output 12, times -D[204], about 0.07, and
    // output 20, times -D[300], about -0.25.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {32 + 64 * 3, 0.0f, {16, -1}, {0, 0}},
        {32 + 64 * 3, 1e12f, {16, -1}, {-32768, 0}},
        {32 + 64 * 3, -1e12f, {16, -1}, {32767, 0}},
        {32 + 64 * 3, nan, {16, -1}, {0, 0}},
        {28 + 64 * 3, 1e12f, {12, 20}, {32767, -32768}},
        {28 + 64 * 3, -1e12f, {12, 20}, {-32768, 32767}},
        {28 + 64 * 3, nan, {12, 20}, {0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> ring(512, 0.0f);
        ring[c.entry] = c.value;
        int16_t want[32] = {};
        for (int r = 0; r < 2; ++r)
            if (c.outputs[r] >= 0) want[c.outputs[r]] = c.pcm16[r];
        uint8_t pcm[64];
        synth_window32(ring.data(), 0, pcm);
        for (int i = 0; i < 32; ++i) {
            const int16_t v = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
            EXPECT_EQ(v, want[i]) << c.value << " at " << c.entry << ", output " << i;
        }
        synth_window32_pcm8(ring.data(), 0, pcm);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(pcm[i], (want[i] >> 8) + 128)
                << c.value << " at " << c.entry << ", output " << i;
    }
}

struct PairCase {
    const char* name;
    void (*fn)(const float*, int32_t, uint8_t*);
    int n;
    int bytes;  // per sample
};

const PairCase kPairs[] = {
    {"window32_pair", synth_window32_pair, 32, 2},
    {"window16_pair", synth_window16_pair, 16, 2},
    {"window8_pair", synth_window8_pair, 8, 2},
    {"window32_pair_pcm8", synth_window32_pair_pcm8, 32, 1},
    {"window16_pair_pcm8", synth_window16_pair_pcm8, 16, 1},
    {"window8_pair_pcm8", synth_window8_pair_pcm8, 8, 1},
};

// A pair window writes samples 0, 2, 4, ... of its pointer and nothing in between or after.
TEST(PairWindow, WritesEverySecondSampleOnly) {
    std::vector<float> ring(512, 0.0f);  // zeros: every written 16-bit byte is 0, 8-bit is 128
    for (const auto& c : kPairs) {
        std::vector<uint8_t> pcm(2 * c.n * c.bytes + 8, 0xAA);
        c.fn(ring.data(), 0, pcm.data());
        for (size_t i = 0; i < pcm.size(); ++i) {
            const size_t sample = i / c.bytes;
            const bool written = sample % 2 == 0 && sample < size_t(2 * c.n);
            const uint8_t expect = written ? (c.bytes == 2 ? 0 : 128) : 0xAA;
            EXPECT_EQ(pcm[i], expect) << c.name << " byte " << i;
        }
    }
}

}  // namespace
