// Layer I frames built bit by bit: what the frame routine hands to the synthesis.
#include "decoder/layer1.h"

#include <gtest/gtest.h>

#include "layer12_frames.h"

using namespace layer12_test;

namespace {

// 32000 Hz, 448 kbit/s: 672-byte frames.
constexpr int kFrameBytes = 672;

void expect_near_rel(double got, double want) {
    EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-3);
}

}  // namespace

TEST(Layer1, DequantisesEveryAllocation) {
    struct Case {
        int alloc, scf;
        uint32_t code;
    } cases[] = {
        {1, 0, 0},    {1, 0, 3},      {2, 5, 5},      {4, 1, 17}, {7, 20, 0},
        {7, 20, 255}, {11, 62, 1000}, {14, 3, 32767}, {14, 3, 0}, {14, 63, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "alloc " << c.alloc << " scf " << c.scf << " code " << c.code);
        Header h;  // single channel
        ASSERT_EQ(start(h), 1);
        BitWriter w;
        put_header(w, h);
        w.put(c.alloc, 4);  // slot 0
        for (int sb = 1; sb < 32; ++sb) w.put(0, 4);
        w.put(c.scf, 6);
        for (int s = 0; s < 12; ++s) w.put(c.code, c.alloc + 1);
        const auto f = finish(w, kFrameBytes);
        std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
        const InOut r = mpa_decode_frame(f.data(), kFrameBytes, pcm.data());
        EXPECT_EQ(r.in_bytes, kFrameBytes);
        EXPECT_EQ(r.out_bytes, 768);
        const double want = requantised(c.code, c.alloc + 1, (1 << (c.alloc + 1)) - 1, c.scf);
        for (int s = 0; s < 12; ++s) expect_near_rel(sample(s, 0), want);
        EXPECT_EQ(sample(0, 1), 0.0f);
    }
}

// Joint stereo from subband 4 (mode_ext 0): one allocation and one sample per set shared by both
// channels of a subband, each channel with its own scale factor. Subband 31 lies above the
// decoding limit: its samples are passed over and its slots stay silent, while the samples read
// after it (the next set) still line up.
TEST(Layer1, JointStereoAndTheDecodingLimit) {
    Header h;
    h.mode = 1;
    h.mode_ext = 0;
    ASSERT_EQ(start(h), 1);
    EXPECT_EQ(mpa_l12.bandLimit, 62);
    BitWriter w;
    put_header(w, h);
    w.put(3, 4);  // subband 0 left
    w.put(0, 4);  // subband 0 right
    for (int sb = 1; sb < 4; ++sb) w.put(0, 8);
    for (int sb = 4; sb < 31; ++sb) w.put(sb == 5 ? 5 : 0, 4);  // subband 5: a joint pair
    w.put(13, 4);                                               // subband 31: a joint pair
    w.put(10, 6);                                               // scale factors: 0 left
    w.put(4, 6);                                                // 5 left
    w.put(7, 6);                                                // 5 right
    w.put(0, 6);                                                // 31 left
    w.put(0, 6);                                                // 31 right
    for (int s = 0; s < 12; ++s) {
        w.put(static_cast<uint32_t>(s), 4);       // subband 0 left
        w.put(static_cast<uint32_t>(60 - s), 6);  // subband 5, both channels
        w.put(0x3FFF, 14);                        // subband 31, passed over
    }
    const auto f = finish(w, kFrameBytes);
    std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
    ASSERT_EQ(mpa_decode_frame(f.data(), kFrameBytes, pcm.data()).in_bytes, kFrameBytes);
    for (int s = 0; s < 12; ++s) {
        SCOPED_TRACE(s);
        expect_near_rel(sample(s, 0), requantised(static_cast<uint32_t>(s), 4, 15, 10));
        EXPECT_EQ(sample(s, 1), 0.0f);
        expect_near_rel(sample(s, 10), requantised(static_cast<uint32_t>(60 - s), 6, 63, 4));
        expect_near_rel(sample(s, 11), requantised(static_cast<uint32_t>(60 - s), 6, 63, 7));
        EXPECT_EQ(sample(s, 62), 0.0f);
        EXPECT_EQ(sample(s, 63), 0.0f);
    }
}

// Frame length, CRC and truncation: a padded frame is four bytes longer, a protected frame's
// allocation starts after the CRC, and a frame longer than the bytes held is not decoded.
TEST(Layer1, FrameLengthCrcAndTruncation) {
    struct Case {
        int protection, padding, held_less;
        int32_t in_bytes;
    } cases[] = {{1, 0, 0, kFrameBytes}, {0, 0, 0, kFrameBytes}, {1, 1, 0, kFrameBytes + 4},
                 {1, 1, 1, 0},           {1, 0, 1, 0},           {0, 0, kFrameBytes - 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protection " << c.protection << " padding " << c.padding
                                        << " held less " << c.held_less);
        Header h;
        h.protection = c.protection;
        h.padding = c.padding;
        ASSERT_EQ(start(h), 1);
        BitWriter w;
        put_header(w, h);
        w.put(1, 4);
        for (int sb = 1; sb < 32; ++sb) w.put(0, 4);
        w.put(0, 6);
        for (int s = 0; s < 12; ++s) w.put(3, 2);
        const size_t size = static_cast<size_t>(kFrameBytes + 4 * c.padding);
        const auto f = finish(w, size);
        std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes), 0xAA);
        captured().clear();
        const InOut r =
            mpa_decode_frame(f.data(), static_cast<int32_t>(size) - c.held_less, pcm.data());
        EXPECT_EQ(r.in_bytes, c.in_bytes);
        if (c.in_bytes == 0) {
            EXPECT_EQ(r.out_bytes, 0);
            EXPECT_TRUE(captured().empty());
            EXPECT_EQ(pcm[0], 0xAA);
        } else {
            expect_near_rel(sample(11, 0), requantised(3, 2, 3, 0));
        }
    }
}

// Corrupt frames. The forbidden allocation 15 is read as 0 (no scale factor, no samples), so
// the frame decodes as if the slot were empty. A frame whose allocation claims more sample bits
// than the frame holds is played as silence.
TEST(Layer1, CorruptFramesStayWithinTheirBytes) {
    Header h;
    h.mode = 0;
    auto build = [&](int alloc_slot5) {
        BitWriter w;
        put_header(w, h);
        for (int slot = 0; slot < 64; ++slot) w.put(slot == 0 ? 2 : slot == 5 ? alloc_slot5 : 0, 4);
        w.put(9, 6);
        for (int s = 0; s < 12; ++s) w.put(static_cast<uint32_t>(s % 8), 3);
        return finish(w, kFrameBytes);
    };
    ASSERT_EQ(start(h), 1);
    std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
    const auto clean = build(0);
    mpa_decode_frame(clean.data(), kFrameBytes, pcm.data());
    const std::vector<float> want = captured();
    const auto corrupt = build(15);
    EXPECT_EQ(mpa_decode_frame(corrupt.data(), kFrameBytes, pcm.data()).in_bytes, kFrameBytes);
    EXPECT_EQ(captured(), want);
    EXPECT_NE(sample(10, 0), 0.0f);

    // 32 kbit/s: 48-byte frames, but every slot claims 15-bit samples.
    Header low = h;
    low.bitrate_index = 1;
    ASSERT_EQ(start(low), 1);
    BitWriter w;
    put_header(w, low);
    for (int slot = 0; slot < 64; ++slot) w.put(14, 4);
    for (int slot = 0; slot < 64; ++slot) w.put(1, 6);
    // Exactly the bytes the frame holds, so that a read past them shows under the sanitizer.
    std::vector<uint8_t> exact = w.bytes;
    exact.resize(48);
    std::vector<uint8_t> small(static_cast<size_t>(mpa_info.out_bytes));
    EXPECT_EQ(mpa_decode_frame(exact.data(), 48, small.data()).in_bytes, 48);
    for (float v : captured()) ASSERT_EQ(v, 0.0f);
}
