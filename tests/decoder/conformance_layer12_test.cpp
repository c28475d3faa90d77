// Every Layer I and Layer II conformance stream that has a reference, decoded through the file
// loop and compared sample by sample with the reference PCM.
//
// Two differences are by design: output is truncated toward zero (the reference rounds), and
// the top subband is never decoded at full rate. So each stream is reported raw and after both
// signals are limited to the band below the top subband; the band-limited figures must stay
// below 1.0 step RMS and 4 steps at most.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/pcm_compare.h"
#include "common/testdata.h"
#include "common/vector_sink.h"
#include "mp3/decode_loop.h"

namespace {

using orvane_test::VectorSink;

class Conformance : public testing::TestWithParam<const char*> {};

TEST_P(Conformance, MatchesTheReferenceBelowTheTopSubband) {
    ORVANE_REQUIRE_ISO_DIR();
    const std::string name = GetParam();
    const auto dir = orvane_test::iso_dir();
    Mp3DecodeLoop loop;
    ASSERT_TRUE(loop.Open((dir / (name + ".bit")).c_str()));
    ASSERT_EQ(loop.Start(), Mp3Start::Ok);
    VectorSink sink;
    EXPECT_EQ(loop.Run(sink), Mp3End::EndOfFile);
    const int channels = loop.Info().channels;
    const auto ref = orvane_test::read_pcm16(dir / (name + ".pcm"));
    // Every frame of the file is decoded; the reference is padded beyond that, so only the
    // part the decoded output covers is compared.
    const size_t per_frame = loop.Header().layer_code == 3 ? 384 : 1152;
    EXPECT_EQ(sink.samples.size(), static_cast<size_t>(loop.Frames()) * per_frame * channels);
    ASSERT_LE(sink.samples.size(), ref.size());
    const auto c = orvane_test::compare_pcm(sink.samples, ref, channels);
    std::printf("| %s | %d | %zu | %.3f | %.0f | %.3f | %.2f |\n", name.c_str(), channels, c.frames,
                c.raw.rms, c.raw.max, c.band.rms, c.band.max);
    EXPECT_GT(c.frames, 0u);
    EXPECT_LT(c.band.rms, 1.0) << orvane_test::describe(c);
    EXPECT_LE(c.band.max, 4.0) << orvane_test::describe(c);
}

INSTANTIATE_TEST_SUITE_P(Layer12, Conformance,
                         testing::Values("l1-fl1", "l1-fl2", "l1-fl3", "l1-fl4", "l1-fl5", "l1-fl6",
                                         "l1-fl7", "l1-fl8", "l2-fl10", "l2-fl11", "l2-fl12",
                                         "l2-fl13", "l2-fl14", "l2-fl15", "l2-fl16", "l2-test32"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string n = p.param;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
