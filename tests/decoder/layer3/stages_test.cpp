// Layer III stages on small hand-made inputs: requantisation and reordering, stereo processing,
// the hybrid filterbank against the standard's inverse MDCT, and whole frames through
// mpa_decode_frame for the frame-level rules (lengths, reservoir, region bounds, mode switches).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decoder/layer3/frames.h"
#include "decoder/layer3/layer3.h"
#include "decoder/mpa.h"
#include "decoder/synth/dispatch.h"

using orvane_test::build_frame;
using orvane_test::FrameSpec;

namespace {

// Prepares the decoder for a Layer III stream: MPEG-1 44100 Hz or MPEG-2 22050 Hz.
void start_stream(int id, int mode) {
    mpa_init();
    const uint8_t hdr[4] = {0xFF, static_cast<uint8_t>(id ? 0xFB : 0xF3), 0x90,
                            static_cast<uint8_t>(mode << 6)};
    MpegHeader h;
    int32_t offset = 0;
    ASSERT_EQ(mpa_parse_header(hdr, 4, &h, &offset), 1);
    ASSERT_EQ(mpa_decode_init(&h), 1);
}

// The standard's requantised value of x in PCM units (before the synthesis polarity).
double standard_value(int gain, int scale, int sf, int pretab, int x) {
    const double mag = std::pow(std::fabs(double(x)), 4.0 / 3.0) * (x < 0 ? -1 : 1);
    return 32768.0 * std::pow(2.0, (gain - 210) / 4.0) *
           std::pow(2.0, -0.5 * (scale + 1) * (sf + pretab)) * mag;
}

TEST(Layer3Requantize, LongBandValues) {
    start_stream(1, 0);
    struct Case {
        int gain, scale, sf, preflag, band, x;
        double expected;  // the standard's value, PCM units
    };
    const Case cases[] = {
        {210, 0, 0, 0, 0, 1, 32768.0},
        {210, 0, 0, 0, 0, -8, -524288.0},
        {210, 0, 0, 0, 3, -32, standard_value(210, 0, 0, 0, -32)},  // table
        {210, 0, 0, 0, 3, 32, standard_value(210, 0, 0, 0, 32)},    // computed
        {210, 0, 0, 0, 5, 8206, standard_value(210, 0, 0, 0, 8206)},
        {210, 1, 3, 0, 2, 1, 32768.0 / 8},
        {210, 0, 3, 0, 2, 1, 32768.0 * std::pow(2.0, -1.5)},
        {210, 0, 0, 1, 11, 1, 32768.0 * std::pow(2.0, -0.5)},  // pre-emphasis 1
        {210, 0, 0, 1, 17, 1, 32768.0 * std::pow(2.0, -1.5)},  // pre-emphasis 3
        {210, 0, 0, 1, 21, 1, 32768.0},                        // band 21 never lowered
        {150, 0, 0, 0, 0, 1, 32768.0 / 32768.0},
        {-6, 0, 0, 0, 0, 1, standard_value(-6, 0, 0, 0, 1)},  // lowest stored gain
    };
    for (const Case& c : cases) {
        std::vector<int32_t> in(576, 0);
        std::vector<float> line(576, 99.0f);
        int32_t sf[62] = {};
        sf[c.band] = c.sf;
        L3ChannelInfo info = {};
        info.global_gain = c.gain;
        info.scalefac_scale = c.scale;
        info.preflag = c.preflag;
        in[l3_stream.bands[c.band]] = c.x;
        int32_t nonzero = 576;
        L3BlockInfo block;
        l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
        const double got = line[l3_stream.bands[c.band]] * kL3Polarity;
        EXPECT_NEAR(got, c.expected, std::fabs(c.expected) * 2e-6)
            << "gain " << c.gain << " x " << c.x;
        EXPECT_EQ(block.last_band, c.band);
        EXPECT_EQ(nonzero, 576);
        for (int i = 0; i < 576; ++i) {
            if (i != l3_stream.bands[c.band]) {
                ASSERT_EQ(line[i], 0.0f) << "line " << i;
            }
        }
    }
}

TEST(Layer3Requantize, LastBandAndExtent) {
    start_stream(1, 0);
    L3ChannelInfo info = {};
    info.global_gain = 210;
    int32_t sf[62] = {};
    L3BlockInfo block;
    std::vector<float> line(576);
    std::vector<int32_t> in(576, 0);

    int32_t nonzero = 0;  // all zero: no last band
    l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
    EXPECT_EQ(block.last_band, -1);
    EXPECT_EQ(block.has_short, 0);
    EXPECT_EQ(block.first_short_band, 12);

    in[2] = 1;  // band 0 only
    nonzero = 4;
    l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
    EXPECT_EQ(block.last_band, 0);
    EXPECT_EQ(nonzero, 4);

    // A short block with nothing in it processes short band 0 of every window.
    info.window_switching = 1;
    info.block_type = 2;
    in[2] = 0;
    nonzero = 0;
    l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
    EXPECT_EQ(nonzero, 12);
    EXPECT_EQ(block.has_short, 1);
    EXPECT_EQ(block.first_short_band, 0);
    EXPECT_EQ(block.long_bands, 0);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(block.last_band_win[w], -1);
}

// The long bands' requantisation gives the same lines and last band in every build this CPU
// runs (portable, AVX2, AVX-512): random values of every size (table, computed, out of range),
// factors and nonzero extents, most of them not a multiple of a vector.
TEST(Layer3Requantize, EveryBuildGivesTheSameLines) {
    start_stream(1, 0);
    const bool avx2 = synthAvx2, avx512 = synthAvx512;
    std::mt19937 rng(2024);
    auto value = [&rng]() -> int32_t {
        const uint32_t kind = rng() % 100;
        const int32_t sign = (rng() & 1) ? -1 : 1;
        if (kind < 55) return 0;
        if (kind < 85) return sign * static_cast<int32_t>(rng() % 16);
        if (kind < 95) return sign * static_cast<int32_t>(rng() % 300);
        if (kind < 99) return sign * static_cast<int32_t>(rng() % 8207);
        return rng() % 2 ? INT32_MIN : sign * 9000;
    };
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int32_t> in(576, 0);
        const int32_t nz = static_cast<int32_t>(rng() % 577);
        // Sparse trials leave whole groups of lines empty.
        for (int32_t i = 0; i < nz; ++i) in[i] = trial % 4 == 0 && rng() % 8 ? 0 : value();
        int32_t sf[62] = {};
        for (int b = 0; b < 22; ++b) sf[b] = static_cast<int32_t>(rng() % 16);
        L3ChannelInfo info = {};
        info.global_gain = 100 + static_cast<int32_t>(rng() % 150);
        info.scalefac_scale = static_cast<int32_t>(rng() % 2);
        info.preflag = static_cast<int32_t>(rng() % 2);
        std::vector<std::vector<float>> lines;
        std::vector<int32_t> lastBands;
        for (int build = 0; build < 3; ++build) {
            if (build > 0 && !synth_allow_avx2(true)) break;
            if (build == 0) synth_allow_avx2(false);
            if (build > 0 && synth_allow_avx512(build == 2) != (build == 2)) break;
            std::vector<float> line(576, 99.0f);
            int32_t nonzero = nz;
            L3BlockInfo block;
            l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
            lines.push_back(line);
            lastBands.push_back(block.last_band);
        }
        for (size_t b = 1; b < lines.size(); ++b) {
            ASSERT_EQ(lines[b], lines[0]) << "trial " << trial << " build " << b;
            ASSERT_EQ(lastBands[b], lastBands[0]) << "trial " << trial << " build " << b;
        }
    }
    synth_allow_avx2(avx2);
    synth_allow_avx512(avx512);
}

// Short lines are coded per band window by window and stored line by line, windows interleaved;
// a mixed block keeps its first 36 lines (8 long bands at 44100 Hz) in place.
TEST(Layer3Requantize, ShortAndMixedReordering) {
    start_stream(1, 0);
    for (int mixed = 0; mixed < 2; ++mixed) {
        L3ChannelInfo info = {};
        info.global_gain = 210;
        info.window_switching = 1;
        info.block_type = 2;
        info.mixed_block = mixed;
        info.subblock_gain[1] = 1;  // window 1 a quarter
        int32_t sf[62] = {};
        std::vector<int32_t> in(576, 0);
        const int s0 = mixed ? 36 : 0;
        const int first = mixed ? 3 : 0;
        for (int i = 0; i < s0; ++i) in[i] = 1;
        // Band `first`, four lines per window: window w's line k holds k + 1 (window 2: negated).
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 4; ++k) in[s0 + 4 * w + k] = (w == 2 ? -1 : 1) * (k + 1);
        int32_t nonzero = s0 + 12;
        L3BlockInfo block;
        std::vector<float> line(576);
        l3_requantize(in.data(), line.data(), &nonzero, sf, &info, &block, 8);
        EXPECT_EQ(block.first_short_band, first);
        EXPECT_EQ(block.long_bands, mixed ? 8 : 0);
        EXPECT_EQ(nonzero, s0 + 12);
        for (int i = 0; i < s0; ++i) EXPECT_FLOAT_EQ(line[i] * kL3Polarity, 32768.0f);
        for (int k = 0; k < 4; ++k)
            for (int w = 0; w < 3; ++w) {
                const double scale = w == 1 ? 0.25 : 1.0;
                const double expect =
                    (w == 2 ? -1 : 1) * 32768.0 * scale * std::pow(k + 1.0, 4.0 / 3.0);
                EXPECT_NEAR(line[s0 + 3 * k + w] * kL3Polarity, expect, 0.1)
                    << "mixed " << mixed << " k " << k << " w " << w;
            }
        for (int w = 0; w < 3; ++w) EXPECT_EQ(block.last_band_win[w], first);
    }
}

TEST(Layer3Stereo, MidSide) {
    float l[2] = {3.0f, -1.0f}, r[2] = {1.0f, 2.0f};
    l3_ms_stereo(l, r, 2);
    EXPECT_EQ(l[0], 4.0f);
    EXPECT_EQ(r[0], 2.0f);
    EXPECT_EQ(l[1], 1.0f);
    EXPECT_EQ(r[1], -3.0f);
}

// MPEG-1 intensity positions on a right channel that is zero everywhere (intensity from band
// 0); positions above 7 are treated as 7, with and without mid/side.
TEST(Layer3Stereo, Mpeg1IntensityPositions) {
    start_stream(1, 1);
    struct Case {
        int position, ms;
        float left, right;
    };
    const float root2 = std::sqrt(2.0f);
    const Case cases[] = {
        {3, 0, 4.0f, 4.0f},  {0, 0, 0.0f, 8.0f}, {6, 0, 8.0f, 0.0f},
        {7, 0, 8.0f, 0.0f},  {7, 1, 8.0f, 8.0f}, {3, 1, 4.0f * root2, 4.0f * root2},
        {12, 0, 8.0f, 0.0f}, {8, 0, 8.0f, 0.0f}, {15, 1, 8.0f, 8.0f},
    };
    for (const Case& c : cases) {
        float left[576] = {}, right[576] = {};
        for (int i = 0; i < 4; ++i) left[i] = 8.0f;
        int32_t sf[62] = {};
        sf[0] = c.position;
        L3BlockInfo blocks[2] = {};
        blocks[1].last_band = -1;
        l3_intensity_mpeg1(left, right, sf, blocks, 4, c.ms);
        EXPECT_NEAR(left[0], c.left, 1e-5) << "position " << c.position << " ms " << c.ms;
        EXPECT_NEAR(right[0], c.right, 1e-5) << "position " << c.position << " ms " << c.ms;
    }
}

// Intensity starts above the right channel's last nonzero band; the last band (no scalefactor
// of its own) follows band 20 when that is in the intensity region and takes position 0 when it
// is not.
TEST(Layer3Stereo, IntensityRegionAndLastBand) {
    start_stream(1, 1);
    for (int lastRight : {5, 19, 20}) {
        float left[576], right[576] = {};
        for (float& v : left) v = 8.0f;
        int32_t sf[62] = {};
        for (int b = 0; b < 21; ++b) sf[b] = 3;  // equal split where intensity applies
        L3BlockInfo blocks[2] = {};
        blocks[1].last_band = lastRight;
        l3_intensity_mpeg1(left, right, sf, blocks, 576, 0);
        for (int b = 0; b <= 21; ++b) {
            const float expectL = b <= lastRight                 ? 8.0f
                                  : (b == 21 && lastRight == 20) ? 0.0f
                                                                 : 4.0f;
            const float expectR = b <= lastRight                 ? 0.0f
                                  : (b == 21 && lastRight == 20) ? 8.0f
                                                                 : 4.0f;
            EXPECT_NEAR(left[l3_stream.bands[b]], expectL, 1e-5)
                << "right ends at " << lastRight << ", band " << b;
            EXPECT_NEAR(right[l3_stream.bands[b]], expectR, 1e-5)
                << "right ends at " << lastRight << ", band " << b;
        }
    }
}

TEST(Layer3Stereo, Mpeg2IntensityPositions) {
    start_stream(0, 1);
    const float io = std::pow(2.0f, -0.25f);
    struct Case {
        int position;
        float left, right;
    };
    const Case cases[] = {{0, 8.0f, 8.0f},
                          {1, 8.0f * io, 8.0f},
                          {2, 8.0f, 8.0f * io},
                          {3, 8.0f * io * io, 8.0f},
                          {7, 8.0f, 0.0f}};
    for (const Case& c : cases) {
        float left[576] = {}, right[576] = {};
        for (int i = 0; i < 6; ++i) left[i] = 8.0f;
        int32_t sf[62] = {};
        sf[0] = c.position;
        L3BlockInfo blocks[2] = {};
        blocks[1].last_band = -1;
        const L3IntensityInfo is = {{7, 7, 7}, {3, 3, 3}, 0};
        l3_intensity_mpeg2(left, right, sf, blocks, &is, 6, 0);
        EXPECT_NEAR(left[0], c.left, 1e-5) << "position " << c.position;
        EXPECT_NEAR(right[0], c.right, 1e-5) << "position " << c.position;
    }
}

// In a mixed block the list of maxima begins with the six long bands: short band 3 takes entry 6
// (partition 1, width 3, so position 7 means no intensity), not entry 3 (partition 0, width 1).
TEST(Layer3Stereo, Mpeg2IntensityMixedBlockAlignment) {
    start_stream(0, 1);
    float left[576] = {}, right[576] = {};
    const int line = 3 * l3_stream.shortBound[3];  // short band 3, window 0, first line
    left[line] = 8.0f;
    int32_t sf[62] = {};
    sf[23 + 3] = 7;
    L3BlockInfo blocks[2] = {};
    blocks[0].has_short = blocks[1].has_short = 1;
    blocks[0].first_short_band = blocks[1].first_short_band = 3;
    for (int w = 0; w < 3; ++w) {
        blocks[0].last_band_win[w] = 11;
        blocks[1].last_band_win[w] = 2;  // nothing in the right channel's short part
    }
    const L3IntensityInfo is = {{6, 5, 4}, {1, 3, 2}, 0};
    l3_intensity_mpeg2(left, right, sf, blocks, &is, 576, 0);
    EXPECT_EQ(left[line], 8.0f);
    EXPECT_EQ(right[line], 0.0f);
}

// The standard's inverse MDCT with windowing and overlap-add, in double precision.
double window_value(int bt, int i) {
    const double ls = std::sin(M_PI / 36 * (i + 0.5));
    switch (bt) {
        case 0:
            return ls;
        case 1:
            return i < 18 ? ls : i < 24 ? 1 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0;
        case 2:
            return i < 12 ? std::sin(M_PI / 12 * (i + 0.5)) : 0;
        default:
            return i < 6 ? 0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : ls;
    }
}

// 36 windowed time values of one subband; `x` in the reordered layout for short windows.
void reference_subband(const float* x, int bt, double* z) {
    for (int i = 0; i < 36; ++i) z[i] = 0.0;
    if (bt != 2) {
        for (int i = 0; i < 36; ++i) {
            double a = 0;
            for (int k = 0; k < 18; ++k)
                a += x[k] * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
            z[i] = a * window_value(bt, i);
        }
        return;
    }
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 12; ++i) {
            double a = 0;
            for (int k = 0; k < 6; ++k)
                a += x[3 * k + w] * std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1));
            z[6 + 6 * w + i] += a * window_value(2, i);
        }
}

// Block type, mixed flag and long lines of a granule, with the window each subband takes.
TEST(Layer3Hybrid, MatchesTheStandardTransformWithOverlap) {
    start_stream(1, 0);
    struct Case {
        int bt, mixed;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 1}, {1, 1}, {3, 1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    for (const Case& c : cases) {
        std::vector<float> line(576), overlap(576), out(576, 5.0f);
        for (float& v : line) v = u(rng);
        for (float& v : overlap) v = u(rng);
        const std::vector<float> input = line, tail = overlap;
        const int longLines = c.bt != 2 ? 576 : c.mixed ? 36 : 0;
        const int32_t e =
            l3_hybrid(line.data(), overlap.data(), out.data(), c.bt, c.mixed, longLines, 576, 576);
        EXPECT_EQ(e, 576);
        double worst = 0;
        for (int sb = 0; sb < 32; ++sb) {
            const bool isLong = sb < (longLines + 17) / 18;
            const int bt = isLong ? ((c.bt == 2 || (c.mixed && sb < 2)) ? 0 : c.bt) : 2;
            double z[36];
            reference_subband(&input[18 * sb], bt, z);
            for (int t = 0; t < 18; ++t) {
                // Odd time slots of odd subbands come out with the opposite sign.
                const double sign = (sb & t & 1) ? -1.0 : 1.0;
                worst = std::max(worst,
                                 std::fabs(out[32 * t + sb] - sign * (tail[32 * t + sb] + z[t])));
                worst = std::max(worst, std::fabs(overlap[32 * t + sb] - z[18 + t]));
            }
        }
        EXPECT_LT(worst, 0.02) << "block type " << c.bt << " mixed " << c.mixed;
    }
}

// l3_hybrid and l3_hybrid_add give the same output and tail, bit for bit, in every build this
// CPU runs (portable, AVX2, AVX-512): every block type, mixed blocks, and extents that end
// inside a vector of subbands.
TEST(Layer3Hybrid, EveryBuildGivesTheSameOutput) {
    start_stream(1, 0);
    const bool avx2 = synthAvx2, avx512 = synthAvx512;
    struct Case {
        int bt, mixed, lines, prevLines;
        bool add;
    };
    const Case cases[] = {
        {0, 0, 576, 576, false}, {0, 0, 450, 300, false}, {0, 0, 90, 400, false},
        {1, 0, 300, 576, false}, {3, 0, 576, 18, false},  {2, 0, 576, 576, false},
        {2, 1, 400, 576, false}, {1, 1, 500, 200, false}, {0, 0, 306, 306, true},
        {2, 1, 576, 576, true},  {3, 0, 17, 100, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3000.0f, 3000.0f);
    for (const Case& c : cases) {
        std::vector<float> line(576), overlap(576), out(576);
        for (int i = 0; i < 576; ++i) line[i] = i < c.lines ? u(rng) : 0.0f;
        // The tail is zero above the previous granule's extent, as l3_hybrid leaves it.
        const int prevSubbands = (c.prevLines + 17) / 18;
        for (int i = 0; i < 576; ++i) overlap[i] = i % 32 < prevSubbands ? u(rng) : 0.0f;
        for (float& v : out) v = u(rng);
        const int longLines = c.bt != 2 ? c.lines : c.mixed ? 36 : 0;
        std::vector<std::vector<float>> results;
        for (int build = 0; build < 3; ++build) {
            if (build > 0 && !synth_allow_avx2(true)) break;
            if (build == 0) synth_allow_avx2(false);
            if (build > 0 && synth_allow_avx512(build == 2) != (build == 2)) break;
            std::vector<float> l = line, o = overlap, y = out;
            if (c.add)
                l3_hybrid_add(l.data(), o.data(), y.data(), c.bt, c.mixed, longLines, c.lines);
            else
                l3_hybrid(l.data(), o.data(), y.data(), c.bt, c.mixed, longLines, c.lines,
                          c.prevLines);
            y.insert(y.end(), o.begin(), o.end());
            results.push_back(y);
        }
        for (size_t b = 1; b < results.size(); ++b)
            EXPECT_EQ(results[b], results[0]) << "block type " << c.bt << " mixed " << c.mixed
                                              << " lines " << c.lines << " build " << b;
    }
    synth_allow_avx2(avx2);
    synth_allow_avx512(avx512);
}

// Subbands above this granule's extent output the previous granule's tail alone (frequency-
// inverted) and leave a zero tail; above both extents they are cleared.
TEST(Layer3Hybrid, ExtentsOfThisAndThePreviousGranule) {
    start_stream(1, 0);
    std::vector<float> line(576, 0.0f), overlap(576, 0.0f), out(576, 5.0f);
    for (int i = 0; i < 90; ++i) line[i] = 1.0f;
    for (int t = 0; t < 18; ++t)
        for (int sb = 0; sb < 20; ++sb) overlap[32 * t + sb] = 2.0f;
    EXPECT_EQ(l3_hybrid(line.data(), overlap.data(), out.data(), 0, 0, 90, 90, 360), 360);
    for (int t = 0; t < 18; ++t) {
        for (int sb = 5; sb < 20; ++sb) {
            EXPECT_EQ(out[32 * t + sb], (sb & t & 1) ? -2.0f : 2.0f) << t << " " << sb;
            EXPECT_EQ(overlap[32 * t + sb], 0.0f) << t << " " << sb;
        }
        for (int sb = 20; sb < 32; ++sb) EXPECT_EQ(out[32 * t + sb], 0.0f) << t << " " << sb;
    }
}

TEST(Layer3Hybrid, Antialias) {
    start_stream(1, 0);
    std::vector<float> line(576, 0.0f);
    line[17] = 1.0f;  // last line of subband 0
    line[18] = 2.0f;  // first line of subband 1
    l3_antialias(line.data(), 1);
    const double c = -0.6, cs = 1 / std::sqrt(1 + c * c), ca = c / std::sqrt(1 + c * c);
    EXPECT_NEAR(line[17], 1.0 * cs - 2.0 * ca, 1e-6);
    EXPECT_NEAR(line[18], 2.0 * cs + 1.0 * ca, 1e-6);
}

TEST(Layer3Hybrid, DctCoresMatchTheirDefinitions) {
    mpa_init();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    float v[18], w[18];
    for (int k = 0; k < 18; ++k) v[k] = w[k] = u(rng);
    double ref18[18], ref6[18];
    for (int i = 0; i < 18; ++i) {
        ref18[i] = 0;
        for (int k = 0; k < 18; ++k)
            ref18[i] += v[k] * std::cos(M_PI / 72 * (2 * i + 1) * (2 * k + 1));
    }
    for (int win = 0; win < 3; ++win)
        for (int j = 0; j < 6; ++j) {
            ref6[6 * win + j] = 0;
            for (int m = 0; m < 6; ++m)
                ref6[6 * win + j] +=
                    w[3 * m + win] * std::cos(M_PI / 24 * (2 * j + 1) * (2 * m + 1));
        }
    l3_dct4_18(v);
    l3_dct4_6x3(w);
    for (int i = 0; i < 18; ++i) {
        EXPECT_NEAR(v[i], ref18[i], 2e-3) << i;
        EXPECT_NEAR(w[i], ref6[i], 2e-3) << i;
    }
}

}  // namespace
