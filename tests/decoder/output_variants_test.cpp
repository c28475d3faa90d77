// The decoder's output variants against what they must equal: half and quarter rate are every
// second and fourth sample of the full-rate output decoded with the same subbands, and the mono
// mix is the average of the two channels. (Left, right and 8-bit output are checked end to end
// in the orvane-decode tests.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testdata.h"
#include "common/vector_sink.h"
#include "mp3/decode_loop.h"

namespace {

using orvane_test::VectorSink;

std::vector<int16_t> decode(const std::string& name, DecoderConfig cfg, int* rate = nullptr) {
    Mp3DecodeLoop loop;
    EXPECT_TRUE(loop.Open((orvane_test::iso_dir() / (name + ".bit")).c_str()));
    EXPECT_EQ(loop.Start(&cfg), Mp3Start::Ok);
    VectorSink sink;
    loop.Run(sink);
    if (rate) *rate = loop.Header().sample_rate;
    return sink.samples;
}

// A frequency limit that leaves exactly `subbands` subbands decoded at full rate.
int32_t limit_for(int subbands, int rate) {
    return subbands * rate / 64;
}

class OutputVariants : public testing::TestWithParam<const char*> {};

TEST_P(OutputVariants, ReducedRatesAndMonoMix) {
    ORVANE_REQUIRE_ISO_DIR();
    const std::string name = GetParam();
    int rate = 0;
    const auto full = decode(name, {0, 0, 24000}, &rate);
    ASSERT_FALSE(full.empty());

    struct Reduced {
        int reduction, subbands;
    } reduced[] = {{1, 15}, {2, 8}};
    for (const Reduced& r : reduced) {
        SCOPED_TRACE(r.reduction);
        const auto limited = decode(name, {0, 0, limit_for(r.subbands, rate)});
        const auto low = decode(name, {r.reduction, 0, 24000});
        const size_t step = static_cast<size_t>(1) << r.reduction;
        ASSERT_EQ(low.size() * step, limited.size());
        int worst = 0;
        for (size_t f = 0; f < low.size() / 2; ++f)
            for (size_t c = 0; c < 2; ++c)
                worst = std::max(worst, std::abs(low[2 * f + c] - limited[2 * f * step + c]));
        EXPECT_LE(worst, 1);
    }

    const auto mix = decode(name, {0, 1, 24000});
    ASSERT_EQ(mix.size() * 2, full.size());
    double worst = 0;
    for (size_t i = 0; i < mix.size(); ++i)
        worst = std::max(worst, std::abs(mix[i] - (full[2 * i] + full[2 * i + 1]) / 2.0));
    EXPECT_LE(worst, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputVariants, testing::Values("l2-fl11", "l1-fl2", "l2-test32"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string n = p.param;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
