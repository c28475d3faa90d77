// Layer II: table choice, frames built bit by bit and what the frame routine hands to the
// synthesis.
#include "decoder/layer2.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "layer12_frames.h"

using namespace layer12_test;

namespace {

void expect_near_rel(double got, double want) {
    EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-3);
}

Header l2(int id, int mode, int sr, int br) {
    Header h;
    h.id = id;
    h.layer_code = 2;
    h.mode = mode;
    h.sample_rate_index = sr;
    h.bitrate_index = br;
    return h;
}

// One slot of a frame: allocation code, scale-factor selection with its indices, and the sample
// codes (one grouped code or three codes per granule) of `bits` bits each.
struct SlotData {
    int code;
    int scfsi;
    std::vector<int> scf;
    int bits;
    bool grouped;
    std::function<uint32_t(int granule, int j)> value;
};

// A frame without joint coding: `width(slot)` gives the allocation field width of each of the
// `slots` transmitted slots; the slots not in `layout` carry no allocation.
std::vector<uint8_t> build(const Header& h, int slots, const std::function<int(int)>& width,
                           const std::map<int, SlotData>& layout, size_t size) {
    BitWriter w;
    put_header(w, h);
    for (int s = 0; s < slots; ++s) w.put(layout.count(s) ? layout.at(s).code : 0, width(s));
    for (auto& [s, x] : layout) w.put(x.scfsi, 2);
    for (auto& [s, x] : layout)
        for (int k : x.scf) w.put(k, 6);
    for (int g = 0; g < 12; ++g)
        for (auto& [s, x] : layout)
            for (int j = 0; j < (x.grouped ? 1 : 3); ++j) w.put(x.value(g, j), x.bits);
    return finish(w, size);
}

// Field widths of table 0 (11172-3 Table 3-B.2a) and of the lower-sampling-frequency table.
int width_table0_mono(int sb) {
    return sb < 11 ? 4 : sb < 23 ? 3 : 2;
}
int width_table0_stereo(int slot) {
    return width_table0_mono(slot / 2);
}
int width_lsf_mono(int sb) {
    return sb < 4 ? 4 : sb < 11 ? 3 : 2;
}

std::vector<uint8_t> decode(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
    const InOut r = mpa_decode_frame(f.data(), static_cast<int32_t>(f.size()), pcm.data());
    EXPECT_EQ(r.out_bytes, mpa_info.out_bytes);
    return pcm;
}

}  // namespace

TEST(Layer2, ChoosesTheAllocationTableOrRefuses) {
    struct Case {
        int id, mode, sr, br, reduction;
        int ok, slots, limit;
    } cases[] = {
        {1, 0, 0, 8, 0, 1, 54, 54},   // 44100 Hz, 128 kbit/s stereo: table a, 27 subbands
        {1, 1, 1, 10, 0, 1, 54, 54},  // 48000 Hz, 192 kbit/s: table a
        {1, 2, 0, 10, 0, 1, 60, 60},  // 44100 Hz, 192 kbit/s: table b, 30 subbands
        {1, 0, 2, 4, 0, 1, 24, 24},   // 32000 Hz, 64 kbit/s: table d, 12 subbands
        {1, 0, 0, 4, 0, 1, 16, 16},   // 44100 Hz, 64 kbit/s: table c, 8 subbands
        {1, 3, 0, 10, 0, 1, 30, 30},  // single channel 192 kbit/s: table b
        {1, 3, 1, 3, 0, 1, 27, 27},   // single channel 56 kbit/s: table a
        {1, 0, 0, 10, 1, 1, 60, 30},  // half rate: 15 subbands decoded
        {1, 0, 0, 10, 2, 1, 60, 16},  // quarter rate: 8 subbands
        {0, 0, 1, 8, 0, 1, 60, 60},   // 24000 Hz: the lower-sampling-frequency table
        {0, 3, 2, 1, 0, 1, 30, 30},   // 16000 Hz, 8 kbit/s single channel
        {1, 0, 0, 3, 0, 0, 0, 0},     // stereo 56 kbit/s is not allowed
        {1, 1, 1, 5, 0, 0, 0, 0},     // joint stereo 80 kbit/s neither
        {1, 3, 2, 13, 0, 0, 0, 0},    // nor single channel 320 kbit/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " mode " << c.mode << " sr " << c.sr
                                        << " br " << c.br << " reduction " << c.reduction);
        ASSERT_EQ(start(l2(c.id, c.mode, c.sr, c.br), {c.reduction, 0, 24000}), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(mpa_l12.slotCount, c.slots);
        EXPECT_EQ(mpa_l12.bandLimit, c.limit);
    }
}

// Every kind of sample code against the standard's requantisation: grouped codes of 3, 5 and 9
// levels, 7 levels in 3 bits, and ungrouped codes read with each refill pattern (up to 8, 9 to
// 12 and 13 to 16 bits), in table a and in the lower-sampling-frequency table.
TEST(Layer2, DequantisesGroupedAndUngroupedCodes) {
    struct Case {
        int id, subband, code, levels, bits;
        bool grouped;
    } cases[] = {
        {1, 0, 1, 3, 5, true},       {1, 3, 2, 5, 7, true},        {1, 3, 4, 9, 10, true},
        {1, 0, 2, 7, 3, false},      {1, 1, 3, 15, 4, false},      {1, 2, 8, 511, 9, false},
        {1, 0, 12, 8191, 13, false}, {1, 0, 15, 65535, 16, false}, {1, 12, 7, 65535, 16, false},
        {1, 24, 2, 5, 7, true},      {0, 20, 3, 9, 10, true},      {0, 2, 15, 16383, 14, false},
        {0, 6, 5, 31, 5, false},
    };
    const int scf = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "id " << c.id << " subband " << c.subband << " levels " << c.levels);
        // 48000 Hz 192 kbit/s single channel (table a), or 24000 Hz 160 kbit/s.
        const Header h = c.id ? l2(1, 3, 1, 10) : l2(0, 3, 1, 14);
        ASSERT_EQ(start(h), 1);
        const uint32_t span =
            c.grouped ? static_cast<uint32_t>(c.levels * c.levels * c.levels) : (1u << c.bits) - 1u;
        // Codes spread over the whole range, the largest among them.
        auto value = [&](int g, int j) {
            return g == 11 ? span - (c.grouped ? 1 : j) : (span / 37u) * (3u * g + j) % span;
        };
        SlotData s{c.code, 2, {scf}, c.bits, c.grouped, value};
        const auto f = build(h, c.id ? 27 : 30, c.id ? width_table0_mono : width_lsf_mono,
                             {{c.subband, s}}, static_cast<size_t>(mpa_info.frame_bytes));
        decode(f);
        int n = 0;
        while ((1 << n) <= c.levels) ++n;  // bits of one digit
        if (!c.grouped) n = c.bits;
        for (int g = 0; g < 12; ++g) {
            for (int j = 0; j < 3; ++j) {
                uint32_t digit = value(g, c.grouped ? 0 : j);
                if (c.grouped) {
                    for (int k = 0; k < j; ++k) digit /= static_cast<uint32_t>(c.levels);
                    digit %= static_cast<uint32_t>(c.levels);
                }
                expect_near_rel(sample(3 * g + j, c.subband),
                                requantised(digit, n, c.levels, scf, c.grouped));
            }
        }
    }
}

// Which scale factor each of the twelve granules uses, for every scale-factor selection.
TEST(Layer2, ScaleFactorSelection) {
    const int a = 3, b = 9, c = 15;
    struct Case {
        int scfsi;
        std::vector<int> sent;
        int part[3];
    } cases[] = {{0, {a, b, c}, {a, b, c}},
                 {1, {a, c}, {a, a, c}},
                 {2, {b}, {b, b, b}},
                 {3, {a, b}, {a, b, b}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scfsi);
        const Header h = l2(1, 3, 1, 10);
        ASSERT_EQ(start(h), 1);
        // Subband 1 with 7 levels and the code 6 throughout; subband 4 after it with 3 levels
        // shows that the right number of indices was read.
        SlotData s7{2, k.scfsi, k.sent, 3, false, [](int, int) { return 6u; }};
        SlotData s3{1, 2, {20}, 5, true, [](int, int) { return 26u; }};
        decode(build(h, 27, width_table0_mono, {{1, s7}, {4, s3}},
                     static_cast<size_t>(mpa_info.frame_bytes)));
        for (int g = 0; g < 12; ++g) {
            expect_near_rel(sample(3 * g + 2, 1), requantised(6, 3, 7, k.part[g / 4]));
            expect_near_rel(sample(3 * g, 4), requantised(2, 2, 3, 20, true));
        }
    }
}

// Joint stereo (bound subband 4): subband 5 carries one allocation and one set of samples for
// both channels, with a scale-factor selection and scale factors per channel.
TEST(Layer2, JointStereoPair) {
    Header h = l2(1, 1, 1, 10);
    h.mode_ext = 0;
    ASSERT_EQ(start(h), 1);
    BitWriter w;
    put_header(w, h);
    for (int slot = 0; slot < 8; ++slot) w.put(slot == 1 ? 1 : 0, 4);  // subband 0 right: 3 levels
    for (int sb = 4; sb < 27; ++sb) w.put(sb == 5 ? 5 : 0, width_table0_mono(sb));  // 15 levels
    w.put(2, 2);  // scfsi: subband 0 right
    w.put(2, 2);  // subband 5 left
    w.put(0, 2);  // subband 5 right
    w.put(11, 6);
    w.put(4, 6);
    w.put(1, 6);
    w.put(2, 6);
    w.put(3, 6);
    for (int g = 0; g < 12; ++g) {
        w.put(5, 5);  // 1, 0, -1
        for (int j = 0; j < 3; ++j) w.put(static_cast<uint32_t>(g + j), 4);
    }
    decode(finish(w, static_cast<size_t>(mpa_info.frame_bytes)));
    const int right_scf[3] = {1, 2, 3};
    for (int g = 0; g < 12; ++g)
        for (int j = 0; j < 3; ++j) {
            const int set = 3 * g + j;
            EXPECT_EQ(sample(set, 0), 0.0f);
            expect_near_rel(sample(set, 1),
                            requantised(static_cast<uint32_t>(2 - j), 2, 3, 11, true));
            expect_near_rel(sample(set, 10), requantised(static_cast<uint32_t>(g + j), 4, 15, 4));
            expect_near_rel(sample(set, 11),
                            requantised(static_cast<uint32_t>(g + j), 4, 15, right_scf[g / 4]));
        }
}

// At half rate subbands from 15 on are passed over with one skip per granule; subband 0 must
// still read right in every granule, and the slots above the limit stay silent.
TEST(Layer2, SkipsSamplesAboveTheLimit) {
    const Header h = l2(1, 0, 1, 10);
    ASSERT_EQ(start(h, {1, 0, 24000}), 1);
    SlotData low{6, 0,     {1, 2, 3},
                 7, false, [](int g, int j) { return static_cast<uint32_t>(g * 10 + j); }};
    SlotData high{3, 2, {0}, 3, false, [](int, int j) { return static_cast<uint32_t>(j + 4); }};
    SlotData grouped{2, 2, {0}, 7, true, [](int g, int) { return static_cast<uint32_t>(100 + g); }};
    decode(build(h, 54, width_table0_stereo, {{0, low}, {41, high}, {50, grouped}},
                 static_cast<size_t>(mpa_info.frame_bytes)));
    for (int g = 0; g < 12; ++g)
        for (int j = 0; j < 3; ++j) {
            expect_near_rel(sample(3 * g + j, 0),
                            requantised(static_cast<uint32_t>(g * 10 + j), 7, 127, 1 + g / 4));
            EXPECT_EQ(sample(3 * g + j, 41), 0.0f);
            EXPECT_EQ(sample(3 * g + j, 50), 0.0f);
        }
}

// The padding rule: a frame not flagged as padded counts one byte more when no sync follows it,
// looking only at the bytes held; a frame longer than the bytes held is not decoded.
TEST(Layer2, PaddingRuleAndTruncation) {
    struct Case {
        int padding;
        std::vector<uint8_t> after;
        int32_t in_bytes, padding_after;
    } cases[] = {
        {0, {0xFF, 0xFD}, 576, 0},
        {0, {0x00, 0xFF, 0xFD}, 577, 1},
        {0, {0xFF, 0x00}, 577, 1},
        {0, {}, 576, 0},
        {0, {0xFF}, 576, 0},
        {0, {0x12}, 577, 1},
        {1, {0xAA, 0xFF, 0xFD}, 577, 1},
        {1, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "padding " << c.padding << " bytes after " << c.after.size());
        Header h = l2(1, 0, 1, 10);
        h.padding = c.padding;
        ASSERT_EQ(start(h), 1);
        auto f = build(h, 54, width_table0_stereo, {}, 576);
        f.insert(f.end(), c.after.begin(), c.after.end());
        std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
        EXPECT_EQ(mpa_decode_frame(f.data(), static_cast<int32_t>(f.size()), pcm.data()).in_bytes,
                  c.in_bytes);
        EXPECT_EQ(mpa_header.padding, c.padding_after);
    }
}

// A frame whose allocation claims more sample bits than it holds is played as silence, and is
// read only within its own bytes.
TEST(Layer2, OverclaimingFrameIsSilent) {
    const Header h = l2(1, 3, 1, 1);  // 48000 Hz, 32 kbit/s single channel: 96 bytes, table c
    ASSERT_EQ(start(h), 1);
    SlotData full{15, 0, {5, 5, 5}, 15, false, [](int, int) { return 0x7FFFu; }};
    std::map<int, SlotData> layout;
    for (int sb = 0; sb < 8; ++sb) layout[sb] = full;
    layout[2].code = 7;
    auto f = build(
        h, 8, [](int sb) { return sb < 2 ? 4 : 3; }, layout, 96);
    f.resize(96);
    decode(f);
    for (float v : captured()) ASSERT_EQ(v, 0.0f);
}
