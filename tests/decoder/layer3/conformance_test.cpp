// Every Layer III conformance stream that has a reference, decoded from memory and compared
// sample by sample with the reference PCM, raw and after both signals are limited to the band
// below the top subband. Output is truncated toward zero (the reference rounds), so the raw
// figures carry about 0.7 steps RMS; the band-limited figures must stay below 1.0 step RMS and
// 4 steps at most. Several references start a frame or two later than the decoder's output or
// end earlier: the whole-frame shift that fits best is found first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

orvane_test::PcmComparison compare_aligned(std::vector<int16_t> test,
                                           const std::vector<int16_t>& ref, int channels,
                                           long frame) {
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

INSTANTIATE_TEST_SUITE_P(Streams, Layer3Conformance,
                         testing::Values("l3-compl", "l3-he_32khz", "l3-he_44khz", "l3-he_48khz",
                                         "l3-hecommon", "l3-si", "l3-si_block", "l3-si_huff",
                                         "l3-sin1k0db", "l3-test45", "l3-test46",
                                         "M2L3_bitrate_16_all", "M2L3_bitrate_22_all",
                                         "M2L3_bitrate_24_all", "M2L3_compl24", "M2L3_noise"),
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
    const auto d = orvane_test::decode_memory(
        orvane_test::read_file(orvane_test::iso_dir() / "l3-he_free.bit"));
    EXPECT_FALSE(d.started);
    std::printf("| l3-he_free | - | - | refused (\"DecodeErr\") | | | |\n");
}

// The mode of every frame of a stream, walking it by the frames' own lengths.
std::vector<int> frame_modes(const std::vector<uint8_t>& file) {
    std::vector<int> modes;
    MpegHeader h;
    int32_t pos = 0;
    if (!mpa_parse_header(file.data(), static_cast<int32_t>(file.size()), &h, &pos)) return modes;
    while (static_cast<size_t>(pos) + 4 <= file.size()) {
        int32_t o = 0;
        DecodeInfo fi;
        if (!mpa_parse_header(file.data() + pos, 4, &h, &o) || !mpa_frame_info(&h, &fi)) break;
        modes.push_back(h.mode);
        pos += fi.frame_bytes + h.padding;
    }
    return modes;
}

// he_mode switches between single-channel and two-channel frames; its reference holds each
// frame with the frame's own channels (1152 one-channel samples or 1152 pairs). A player
// opening it at its start (a single-channel frame) outputs one channel: channel 0 of the
// two-channel frames. Opened at its first two-channel frame it outputs two channels, and the
// single-channel frames at its end go to both.
TEST(Layer3Conformance, ModeSwitches) {
    ORVANE_REQUIRE_ISO_DIR();
    const auto file = orvane_test::read_file(orvane_test::iso_dir() / "l3-he_mode.bit");
    const auto ref = orvane_test::read_pcm16(orvane_test::iso_dir() / "l3-he_mode.pcm");
    const std::vector<int> modes = frame_modes(file);
    ASSERT_EQ(modes.size(), 128u);
    const size_t frame = 1152;
    // The reference as one channel (channel 0 of two-channel frames) and as two channels
    // (single-channel frames in both).
    std::vector<int16_t> ref1, ref2;
    size_t p = 0;
    for (int m : modes) {
        for (size_t i = 0; i < frame; ++i) {
            const int16_t l = ref[p + (m == 3 ? i : 2 * i)];
            const int16_t r = m == 3 ? l : ref[p + 2 * i + 1];
            ref1.push_back(l);
            ref2.push_back(l);
            ref2.push_back(r);
        }
        p += m == 3 ? frame : 2 * frame;
    }
    ASSERT_EQ(p, ref.size());

    const auto mono = orvane_test::decode_memory(file);
    ASSERT_TRUE(mono.started);
    EXPECT_EQ(mono.channels, 1);
    const auto c1 = orvane_test::compare_pcm(mono.pcm, ref1, 1);
    report("l3-he_mode (opened at frame 0: one channel)", 1, c1);
    EXPECT_EQ(c1.frames, 128 * frame);
    EXPECT_LT(c1.band.rms, 1.0) << orvane_test::describe(c1);
    EXPECT_LE(c1.band.max, 4.0) << orvane_test::describe(c1);

    const int first = 10;  // the first two-channel frame
    ASSERT_EQ(modes[first - 1], 3);
    ASSERT_NE(modes[first], 3);
    const auto stereo = orvane_test::decode_memory(file, first);
    ASSERT_TRUE(stereo.started);
    ASSERT_EQ(stereo.channels, 2);
    ASSERT_EQ(stereo.pcm.size(), (modes.size() - first) * frame * 2);
    // The first frames are silent while the reservoir fills and the filters settle.
    const size_t settle = 4;
    const std::vector<int16_t> test(stereo.pcm.begin() + settle * frame * 2, stereo.pcm.end());
    const auto c2 = orvane_test::compare_pcm(test, ref2, 2, 31.0 / 32.0, (first + settle) * frame);
    report("l3-he_mode (opened at frame 10: two channels)", 2, c2);
    // The right channel of the first single-channel frame after two-channel ones comes out of
    // the right channel's own filter memory, so it differs there from a one-channel decode; the
    // band figure holds everywhere else.
    EXPECT_LT(c2.band.rms, 20.0) << orvane_test::describe(c2);
    size_t back = first;  // the first single-channel frame after the two-channel ones
    while (back < modes.size() && modes[back] != 3) ++back;
    ASSERT_LT(back, modes.size());
    back -= first;
    size_t mismatched = 0;
    for (size_t f = settle; f < modes.size() - first; ++f)
        for (size_t i = 0; i < frame; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const size_t k = (f * frame + i) * 2 + ch;
                const int d = stereo.pcm[k] - ref2[(first * frame) * 2 + k];
                if (d > 1 || d < -1) mismatched += (f == back && ch == 1) ? 0 : 1;
            }
    EXPECT_EQ(mismatched, 0u);
    for (size_t f = back + 1; f < modes.size() - first; ++f)
        for (size_t i = 0; i < frame; ++i)
            ASSERT_EQ(stereo.pcm[(f * frame + i) * 2], stereo.pcm[(f * frame + i) * 2 + 1])
                << "frame " << f;
}

}  // namespace
