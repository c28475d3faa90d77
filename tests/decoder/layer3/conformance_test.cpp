// Every Layer III conformance stream that has a reference, decoded from memory and compared
// sample by sample with the reference PCM, raw and after both signals are limited to the band
// below the top subband. Output is truncated toward zero (the reference rounds), so the raw
// figures carry about 0.7 steps RMS; the band-limited figures must stay below 1.0 step RMS and
// 4 steps at most. Several references start a frame or two later than the decoder's output or
// end earlier: the whole-frame shift that fits best is found first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/pcm_compare.h"
#include "common/testdata.h"
#include "decoder/layer3/decode_memory.h"

namespace {

// The whole-frame shift s (-2 .. 2 frames) for which ref[i + s] fits test[i] best.
long frame_shift(const std::vector<int16_t>& test, const std::vector<int16_t>& ref, int channels,
                 long frame) {
    long best = 0;
    double bestErr = -1;
    for (long s = -2; s <= 2; ++s) {
        double err = 0;
        long n = 0;
        for (long i = 0; i < static_cast<long>(test.size()) / channels; i += 3) {
            const long j = i + s * frame;
            if (j < 0 || j >= static_cast<long>(ref.size()) / channels) continue;
            for (int c = 0; c < channels; ++c) {
                const double d = test[i * channels + c] - ref[j * channels + c];
                err += d * d;
            }
            ++n;
        }
        if (n > 0 && (bestErr < 0 || err / n < bestErr)) {
            bestErr = err / n;
            best = s;
        }
    }
    return best;
}

orvane_test::PcmComparison compare_aligned(std::vector<int16_t> test, const std::vector<int16_t>& ref,
                                           int channels, long frame) {
    const long s = frame_shift(test, ref, channels, frame);
    size_t refOffset = 0;
    if (s >= 0)
        refOffset = static_cast<size_t>(s * frame);
    else
        test.erase(test.begin(), test.begin() + (-s * frame * channels));
    return orvane_test::compare_pcm(test, ref, channels, 31.0 / 32.0, refOffset);
}

void report(const std::string& name, int channels, const orvane_test::PcmComparison& c) {
    std::printf("| %s | %d | %zu | %.3f | %.0f | %.3f | %.2f |\n", name.c_str(), channels, c.frames,
                c.raw.rms, c.raw.max, c.band.rms, c.band.max);
}

class Layer3Conformance : public testing::TestWithParam<const char*> {};

TEST_P(Layer3Conformance, MatchesTheReference) {
    ORVANE_REQUIRE_ISO_DIR();
    const std::string name = GetParam();
    const auto dir = orvane_test::iso_dir();
    const auto d = orvane_test::decode_memory(orvane_test::read_file(dir / (name + ".bit")));
    ASSERT_TRUE(d.started);
    const auto ref = orvane_test::read_pcm16(dir / (name + ".pcm"));
    const long frame = mpa_header.id == 1 ? 1152 : 576;
    const auto c = compare_aligned(d.pcm, ref, d.channels, frame);
    report(name, d.channels, c);
    EXPECT_GT(c.frames, ref.size() / d.channels * 9 / 10);
    EXPECT_LT(c.band.rms, 1.0) << orvane_test::describe(c);
    EXPECT_LE(c.band.max, 4.0) << orvane_test::describe(c);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Layer3Conformance,
    testing::Values("l3-compl", "l3-he_32khz", "l3-he_44khz", "l3-he_48khz", "l3-hecommon", "l3-si",
                    "l3-si_block", "l3-si_huff", "l3-sin1k0db", "l3-test45", "l3-test46",
                    "M2L3_bitrate_16_all", "M2L3_bitrate_22_all", "M2L3_bitrate_24_all",
                    "M2L3_compl24", "M2L3_noise"),
    [](const testing::TestParamInfo<const char*>& p) {
        std::string n = p.param;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

// Free format has no frame length the decoder can compute: the stream is refused at start
// (the player reports "DecodeErr").
TEST(Layer3Conformance, FreeFormatIsRefused) {
    ORVANE_REQUIRE_ISO_DIR();
    const auto d = orvane_test::decode_memory(orvane_test::read_file(orvane_test::iso_dir() / "l3-he_free.bit"));
    EXPECT_FALSE(d.started);
    std::printf("| l3-he_free | - | - | refused (\"DecodeErr\") | | | |\n");
}

// he_mode begins with ten single-channel frames, so a player opening it at its start outputs
// one channel (channel 0 of the later two-channel frames). Its reference is two-channel: it is
// compared over the stream's two-channel part, decoded from the first two-channel frame up to
// the frame where the stream turns single-channel again. The first frames after the start are
// silent while the reservoir fills, and are left out.
TEST(Layer3Conformance, ModeSwitchesOverTheTwoChannelPart) {
    ORVANE_REQUIRE_ISO_DIR();
    const auto file = orvane_test::read_file(orvane_test::iso_dir() / "l3-he_mode.bit");
    const auto mono = orvane_test::decode_memory(file);
    ASSERT_TRUE(mono.started);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.frames, 128);

    const auto d = orvane_test::decode_memory(file, 10);
    ASSERT_TRUE(d.started);
    ASSERT_EQ(d.channels, 2);
    const long frame = 1152, skip = 3, twoChannelFrames = 100;
    std::vector<int16_t> test(d.pcm.begin() + skip * frame * 2, d.pcm.begin() + twoChannelFrames * frame * 2);
    const auto ref = orvane_test::read_pcm16(orvane_test::iso_dir() / "l3-he_mode.pcm");
    // The reference starts five frames before the first two-channel frame.
    const auto c = orvane_test::compare_pcm(test, ref, 2, 31.0 / 32.0, (skip + 5) * frame);
    report("l3-he_mode (two-channel part)", 2, c);
    EXPECT_LT(c.band.rms, 1.0) << orvane_test::describe(c);
    EXPECT_LE(c.band.max, 4.0) << orvane_test::describe(c);
}

}  // namespace
