// The synthesis routines and their routing: every entry of both tables against the standard's
// filter, positions, set counts, channel handling and the impulse response.
#include "decoder/synth/synth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "decoder/synth/dispatch.h"
#include "reference.h"

namespace {

struct IndexCase {
    int32_t reduction, conversion, mode_or_channels, index;
};

TEST(SynthRouting, Layer12Index) {
    const IndexCase cases[] = {
        {0, 0, 3, 0},  {0, 0, 0, 1},   {0, 1, 1, 2},   {0, 2, 2, 3},   {0, 3, 0, 4},
        {0, 2, 3, 0},  {1, 0, 3, 5},   {1, 0, 0, 6},   {2, 1, 0, 12},  {2, 3, 3, 10},
        {0, 8, 0, 16}, {0, 11, 0, 19}, {0, 11, 3, 15}, {2, 11, 1, 29}, {1, 9, 0, 22},
    };
    for (const auto& c : cases) {
        const DecoderConfig cfg{c.reduction, c.conversion, 24000};
        EXPECT_EQ(synth_layer12_index(cfg, c.mode_or_channels), c.index)
            << c.reduction << " " << c.conversion << " " << c.mode_or_channels;
    }
}

TEST(SynthRouting, Layer3Index) {
    const IndexCase cases[] = {
        {0, 0, 1, 0}, {0, 0, 2, 1}, {1, 0, 1, 2}, {1, 0, 2, 3}, {2, 0, 1, 4},
        {2, 0, 2, 5}, {0, 8, 1, 6}, {0, 8, 2, 7}, {1, 9, 1, 8}, {2, 11, 2, 11},
    };
    for (const auto& c : cases) {
        const DecoderConfig cfg{c.reduction, c.conversion, 24000};
        EXPECT_EQ(synth_layer3_index(cfg, c.mode_or_channels), c.index)
            << c.reduction << " " << c.conversion << " " << c.mode_or_channels;
    }
}

// What a routing entry should produce.
struct Layout {
    int n;         // samples per set and channel
    int used;      // subbands that reach the output
    int channels;  // output channels
    int bytes;     // per sample
};

Layout layout(int reduction, int channels, bool pcm8) {
    const int n = 32 >> reduction;
    return {n, n == 16 ? 15 : n, channels, pcm8 ? 1 : 2};
}

int32_t sample_at(const std::vector<uint8_t>& pcm, size_t index, int bytes) {
    if (bytes == 1) return pcm[index];
    return static_cast<int16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
}

int32_t expected_sample(double sum, int bytes) {
    const int32_t v = synth_ref::to_pcm(-sum);
    return bytes == 1 ? (v >> 8) + 128 : v;
}

class SynthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mpa_init();
        d_ = synth_ref::read_window_table();
        if (d_.empty()) GTEST_SKIP() << "synth_window.txt not found in " ORVANE_TABLES_DIR;
        mpa_synth_reset();
    }

    // Feeds `sets` sets of subband samples (per output channel, 32 per set) to the standard
    // filters and checks the PCM written from sample `first` on; samples may differ by 1 where
    // float rounding moves a sum across an integer.
    void check_pcm(std::vector<synth_ref::StandardFilter>& filters,
                   const std::vector<std::vector<double>>& channel_sets, const Layout& l,
                   const std::vector<uint8_t>& pcm, const std::string& what) {
        const size_t sets = channel_sets[0].size() / 32;
        int bad = 0;
        for (size_t s = 0; s < sets; ++s) {
            for (int ch = 0; ch < l.channels; ++ch) {
                std::vector<double> set(channel_sets[ch].begin() + 32 * s,
                                        channel_sets[ch].begin() + 32 * s + 32);
                std::fill(set.begin() + l.used, set.end(), 0.0);
                const auto ref = filters[ch].run(set.data());
                for (int j = 0; j < l.n; ++j) {
                    const size_t index = (s * l.n + j) * l.channels + ch;
                    const int32_t got = sample_at(pcm, index, l.bytes);
                    const int32_t want = expected_sample(ref[j * (32 / l.n)], l.bytes);
                    if (std::abs(got - want) > 1 && bad++ < 5)
                        ADD_FAILURE() << what << " set " << s << " ch " << ch << " out " << j
                                      << ": " << got << " != " << want;
                }
            }
        }
    }

    std::vector<double> d_;
};

// Every Layer I/II entry, over two calls (36 and 12 sets) so that the ring carries over: the
// PCM of each output channel is the standard filter's output of the right input (the set's
// single channel, channel 0 or 1, or their average), at the entry's rate and width, and nothing
// is written past the frame's bytes.
TEST_F(SynthTest, EveryLayer12EntryFollowsTheStandardFilter) {
    for (int e = 0; e < 30; ++e) {
        const int variant = e % 5;  // single-channel stream, both, mix, left, right
        const Layout l = layout((e % 15) / 5, variant == 1 ? 2 : 1, e >= 15);
        mpa_synth_reset();
        std::vector<synth_ref::StandardFilter> filters(2, synth_ref::StandardFilter(d_));
        for (int call = 0; call < 2; ++call) {
            const int sets = call == 0 ? 36 : 12;
            const auto in = synth_ref::random_floats(64 * sets, 3000.0f, 100 * e + call);
            std::vector<std::vector<double>> chans(2, std::vector<double>(32 * sets));
            for (int s = 0; s < sets; ++s) {
                for (int sb = 0; sb < 32; ++sb) {
                    const double a = in[64 * s + 2 * sb], b = in[64 * s + 2 * sb + 1];
                    double x[5] = {in[64 * s + sb], a, (a + b) / 2, a, b};
                    chans[0][32 * s + sb] = x[variant];
                    chans[1][32 * s + sb] = b;
                }
            }
            const size_t bytes = size_t(sets) * l.n * l.channels * l.bytes;
            std::vector<uint8_t> pcm(bytes + 16, 0xAA);
            synthTableLayer12[e](in.data(), pcm.data(), sets);
            const std::string what = "entry " + std::to_string(e) + " call " + std::to_string(call);
            check_pcm(filters, chans, l, pcm, what);
            for (size_t i = bytes; i < pcm.size(); ++i) EXPECT_EQ(pcm[i], 0xAA) << what;
        }
        EXPECT_EQ(synth_state.pos[1], 0) << "entry " << e << " moved position B";
    }
}

// Every Layer III entry, two granules: two-channel entries take channel 0 then 1 into the same
// PCM block; one-channel entries give the same PCM whatever channel index they are told.
TEST_F(SynthTest, EveryLayer3EntryFollowsTheStandardFilter) {
    for (int e = 0; e < 12; ++e) {
        const Layout l = layout((e % 6) / 2, e % 2 + 1, e >= 6);
        mpa_synth_reset();
        std::vector<synth_ref::StandardFilter> filters(2, synth_ref::StandardFilter(d_));
        for (int granule = 0; granule < 2; ++granule) {
            std::vector<std::vector<float>> in;
            std::vector<std::vector<double>> chans;
            for (int ch = 0; ch < l.channels; ++ch) {
                in.push_back(
                    synth_ref::random_floats(576, 3000.0f, 1000 + 10 * e + 2 * granule + ch));
                chans.emplace_back(in.back().begin(), in.back().end());
            }
            const size_t bytes = size_t(18) * l.n * l.channels * l.bytes;
            std::vector<uint8_t> pcm(bytes + 16, 0xAA);
            const std::string what =
                "entry " + std::to_string(e) + " granule " + std::to_string(granule);
            for (int ch = 0; ch < l.channels; ++ch) {
                // One-channel entries are told channel 1: they must ignore it.
                synthTableLayer3[e](in[ch].data(), pcm.data(), l.channels == 1 ? 1 : ch);
                if (l.channels == 2 && ch == 0) {
                    // The left channel leaves every right sample as it was.
                    for (size_t i = l.bytes; i < bytes; i += 2 * l.bytes) {
                        EXPECT_EQ(pcm[i], 0xAA) << what << " byte " << i;
                        EXPECT_EQ(pcm[i + l.bytes - 1], 0xAA) << what << " byte " << i;
                    }
                }
            }
            check_pcm(filters, chans, l, pcm, what);
            for (size_t i = bytes; i < pcm.size(); ++i) EXPECT_EQ(pcm[i], 0xAA) << what;
        }
        // Each granule steps a channel's position back by 18 sets: 14 sets after two.
        const int32_t advanced = (-2 * 18 * l.n) & (16 * l.n - 1);
        EXPECT_EQ(synth_state.pos[0], advanced) << "entry " << e;
        EXPECT_EQ(synth_state.pos[1], l.channels == 2 ? advanced : 0) << "entry " << e;
    }
}

// The two-channel Layer III routine's AVX-512 form writes the AVX2 form's PCM and rings bit for
// bit, 16-bit and 8-bit, over granules loud enough to clip, through its routing-table entry.
TEST(SynthAvx512, TwoChannelGranulesMatchTheAvx2FormBitForBit) {
    if (!synthAvx2 || !synth_avx512_supported())
        GTEST_SKIP() << "needs the AVX2 build and a CPU with AVX-512";
    const bool chosen = synthAvx512;
    for (int pcm8 = 0; pcm8 < 2; ++pcm8) {
        std::vector<uint8_t> pcm[2];
        std::vector<float> rings[2];
        for (int avx512 = 0; avx512 < 2; ++avx512) {
            ASSERT_EQ(synth_allow_avx512(avx512 == 1), avx512 == 1);
            mpa_synth_reset();
            for (int granule = 0; granule < 5; ++granule) {
                const auto left = synth_ref::random_floats(576, 40000.0f, 77 + 2 * granule);
                const auto right = synth_ref::random_floats(576, 3000.0f, 78 + 2 * granule);
                std::vector<uint8_t> out(18 * 64 * (pcm8 ? 1 : 2));
                synthTableLayer3Pair[3 * pcm8](left.data(), right.data(), out.data());
                pcm[avx512].insert(pcm[avx512].end(), out.begin(), out.end());
            }
            rings[avx512].assign(&synth_state.ring[0][0], &synth_state.ring[0][0] + 2 * 1024);
        }
        EXPECT_EQ(pcm[0], pcm[1]) << (pcm8 ? "8-bit" : "16-bit");
        EXPECT_EQ(rings[0], rings[1]) << (pcm8 ? "8-bit" : "16-bit");
    }
    synth_allow_avx512(chosen);
}

// From a reset: a zero set writes silence and moves position A back one set; 16 sets bring it
// round; a set count of 0 or -1 writes nothing and moves nothing.
TEST_F(SynthTest, PositionsAndSetCounts) {
    const std::vector<float> zeros(64 * 16, 0.0f);
    for (int e = 0; e < 30; ++e) {
        const Layout l = layout((e % 15) / 5, e % 5 == 1 ? 2 : 1, e >= 15);
        const size_t set_bytes = size_t(l.n) * l.channels * l.bytes;
        mpa_synth_reset();
        std::vector<uint8_t> pcm(16 * set_bytes, 0xAA);
        synthTableLayer12[e](zeros.data(), pcm.data(), 1);
        EXPECT_EQ(synth_state.pos[0], 15 * l.n) << "entry " << e;
        for (size_t i = 0; i < set_bytes; ++i) EXPECT_EQ(pcm[i], l.bytes == 1 ? 128 : 0) << e;
        EXPECT_EQ(pcm[set_bytes], 0xAA) << "entry " << e;

        for (int32_t count : {0, -1}) {
            std::vector<uint8_t> untouched(16, 0xAA);
            synthTableLayer12[e](zeros.data(), untouched.data(), count);
            EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xAA)) << "entry " << e;
            EXPECT_EQ(synth_state.pos[0], 15 * l.n) << "entry " << e;
            EXPECT_EQ(synth_state.pos[1], 0) << "entry " << e;
        }
        synthTableLayer12[e](zeros.data(), pcm.data(), 15);
        EXPECT_EQ(synth_state.pos[0], 0) << "entry " << e;
    }
}

// A full-scale impulse in subband 0 through entry 0, sample for sample against the standard
// filter, with the values known for its first set and its loudest (eighth) set.
TEST_F(SynthTest, ImpulseResponse) {
    const int sets = 20;
    std::vector<float> in(64 * sets, 0.0f);
    in[0] = 32768.0f;
    std::vector<uint8_t> pcm(64 * sets);
    synthTableLayer12[0](in.data(), pcm.data(), sets);

    std::vector<int32_t> got(32 * sets);
    for (size_t i = 0; i < got.size(); ++i) got[i] = sample_at(pcm, i, 2);

    synth_ref::StandardFilter standard(d_);
    for (int s = 0; s < sets; ++s) {
        std::vector<double> set(32, 0.0);
        set[0] = s == 0 ? 32768.0 : 0.0;
        const auto ref = standard.run(set.data());
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(got[32 * s + j], synth_ref::to_pcm(-ref[j])) << "set " << s << " out " << j;
    }

    const std::vector<int32_t> first_tail = {-1, -1, -1, -2, -2, -3, -4, -5, -6, -7, -8};
    for (int j = 0; j < 21; ++j) EXPECT_EQ(got[j], 0) << j;
    for (int j = 21; j < 32; ++j) EXPECT_EQ(got[j], first_tail[j - 21]) << j;
    const int32_t* eighth = &got[32 * 7];
    EXPECT_EQ(eighth[16], -32009);
    EXPECT_EQ(eighth[17], -32605);
    for (int j = 18; j <= 25; ++j) EXPECT_EQ(eighth[j], -32768) << j;
    for (int s = 0; s < sets; ++s) {
        int32_t peak = 0;
        for (int j = 0; j < 32; ++j) peak = std::max(peak, std::abs(got[32 * s + j]));
        if (s >= 16) {
            EXPECT_EQ(peak, 0) << "set " << s;
        }
        if (s != 7) {
            EXPECT_LT(peak, 32768) << "set " << s;
        }
    }
}

}  // namespace
