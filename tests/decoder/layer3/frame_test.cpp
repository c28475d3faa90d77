// Whole Layer III frames through mpa_decode_frame: frame lengths of variable-bitrate streams,
// bounded input, the reservoir, region bounds and single-channel frames in two-channel streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decoder/layer3/frames.h"
#include "decoder/layer3/layer3.h"
#include "decoder/mpa.h"

using orvane_test::build_frame;
using orvane_test::ChannelSpec;
using orvane_test::FrameSpec;

// Every allocation of this test program is counted, so that a test can check a stretch of
// decoding for allocations.
static std::atomic<long> allocations{0};

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Starts a stream from the first frame's header; returns 0 when refused.
int start(const std::vector<uint8_t>& first) {
    mpa_init();
    MpegHeader h;
    int32_t offset = 0;
    if (!mpa_parse_header(first.data(), static_cast<int32_t>(first.size()), &h, &offset)) return 0;
    return mpa_decode_init(&h);
}

InOut decode(const std::vector<uint8_t>& frame, std::vector<uint8_t>& pcm, int32_t len = -1) {
    pcm.assign(static_cast<size_t>(mpa_info.out_bytes), 0x55);
    return mpa_decode_frame(frame.data(), len < 0 ? static_cast<int32_t>(frame.size()) : len,
                            pcm.data());
}

// One value pair (1, 0) in line 0, table 1: code "01", sign "0".
void put_tone(ChannelSpec& c) {
    c.big_values = 1;
    c.table_select[0] = 1;
    c.global_gain = 180;
    c.main.put_bits("010");
}

TEST(Layer3Frame, LargestFrameOfAStream) {
    struct Case {
        uint8_t b1, b2;
        int32_t bytes;
    };
    const Case cases[] = {
        {0xFB, 0x00, 1045},  // MPEG-1 Layer III 44100 Hz: 320 kbit/s
        {0xFB, 0x08, 1441},  // 32000 Hz
        {0xF3, 0x00, 523},   // MPEG-2 Layer III 22050 Hz: 160 kbit/s, half the factor
        {0xF3, 0x08, 721},   // 16000 Hz
        {0xFD, 0x04, 1153},  // MPEG-1 Layer II 48000 Hz: 384 kbit/s
        {0xFF, 0x00, 488},   // MPEG-1 Layer I 44100 Hz: 448 kbit/s
        {0xF9, 0x0C, 0},     // reserved layer
    };
    for (const Case& c : cases) {
        const uint8_t hdr[4] = {0xFF, c.b1, c.b2, 0x00};
        MpegHeader h;
        int32_t offset;
        ASSERT_EQ(mpa_parse_header(hdr, 4, &h, &offset), 1);
        EXPECT_EQ(mpa_max_frame_bytes(&h), c.bytes) << std::hex << int(c.b1) << " " << int(c.b2);
    }
}

// Each frame is as long as its own bitrate index and padding say; index 0 and 15 end the
// stream, and so does a frame that the bytes held do not cover.
TEST(Layer3Frame, VariableBitrateLengthsAndBoundedInput) {
    FrameSpec f;
    f.bitrate_index = 9;
    const std::vector<uint8_t> a = build_frame(f);
    f.bitrate_index = 14;
    f.padding = 1;
    const std::vector<uint8_t> b = build_frame(f);
    ASSERT_EQ(start(a), 1);
    std::vector<uint8_t> pcm;
    EXPECT_EQ(decode(a, pcm).in_bytes, 417);
    EXPECT_EQ(decode(b, pcm).in_bytes, 1045);
    EXPECT_EQ(decode(b, pcm).out_bytes, 4608);

    const InOut cut = decode(b, pcm, 1044);
    EXPECT_EQ(cut.in_bytes, 0);
    EXPECT_EQ(cut.out_bytes, 0);
    EXPECT_EQ(pcm[0], 0x55) << "a refused frame writes nothing";
    for (int index : {0, 15}) {
        std::vector<uint8_t> c = b;
        c[2] = static_cast<uint8_t>((c[2] & 0x0F) | (index << 4));
        const InOut r = decode(c, pcm);
        EXPECT_EQ(r.in_bytes, 0) << "bitrate index " << index;
        EXPECT_EQ(r.out_bytes, 0) << "bitrate index " << index;
    }
    EXPECT_EQ(decode(a, pcm, 3).in_bytes, 0);
}

// The first frame's back pointer reaches before any data held: a silent frame, whose main data
// still fills the reservoir for the next one.
TEST(Layer3Frame, ReservoirShortAtTheStart) {
    FrameSpec f;
    f.mode = 3;
    f.main_data_begin = 1;
    put_tone(f.ch[0][0]);
    const std::vector<uint8_t> a = build_frame(f);
    ASSERT_EQ(start(a), 1);
    std::vector<uint8_t> pcm;
    const InOut r = decode(a, pcm);
    EXPECT_EQ(r.in_bytes, 417);
    EXPECT_EQ(r.out_bytes, 2304);
    EXPECT_EQ(pcm, std::vector<uint8_t>(2304, 0));
    EXPECT_EQ(l3_frame.mainFill, 417 - 4 - 17);
}

// region0_count + region1_count + 2 beyond the band table is clamped to 22: region 2 is then
// empty, and the table-0 region does not overwrite what region 0 decoded.
TEST(Layer3Frame, RegionIndexIsClamped) {
    FrameSpec f;
    f.mode = 3;
    for (int g = 0; g < 2; ++g) {
        ChannelSpec& c = f.ch[g][0];
        c.big_values = 100;
        c.region0_count = 15;
        c.region1_count = 7;
        c.table_select[0] = 1;
        c.table_select[1] = 1;
        c.table_select[2] = 0;
        for (int p = 0; p < 100; ++p) c.main.put_bits("00000");  // (1, 1), both positive
    }
    const std::vector<uint8_t> a = build_frame(f);
    ASSERT_EQ(start(a), 1);
    std::vector<uint8_t> pcm;
    ASSERT_EQ(decode(a, pcm).in_bytes, 417);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(l3_signal.quantized[0][i], 1) << "line " << i;
}

// A single-channel frame in a stream that began with two channels writes its samples to both
// output channels, and the next two-channel frame continues from it.
TEST(Layer3Frame, SingleChannelFrameInATwoChannelStream) {
    FrameSpec stereo;
    const std::vector<uint8_t> a = build_frame(stereo);
    FrameSpec mono;
    mono.mode = 3;
    put_tone(mono.ch[0][0]);
    put_tone(mono.ch[1][0]);
    const std::vector<uint8_t> b = build_frame(mono);
    ASSERT_EQ(start(a), 1);
    ASSERT_EQ(mpa_info.channels, 2);
    std::vector<uint8_t> pcm;
    ASSERT_EQ(decode(a, pcm).out_bytes, 4608);
    ASSERT_EQ(decode(b, pcm).out_bytes, 4608);
    const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
    int nonzero = 0;
    for (int i = 0; i < 1152; ++i) {
        ASSERT_EQ(s[2 * i], s[2 * i + 1]) << "sample " << i;
        nonzero += s[2 * i] != 0;
    }
    EXPECT_GT(nonzero, 100);

    // The following silent stereo frame plays out the same tail in both channels.
    ASSERT_EQ(decode(a, pcm).out_bytes, 4608);
    for (int i = 0; i < 1152; ++i) ASSERT_EQ(s[2 * i], s[2 * i + 1]) << "sample " << i;
}

// A two-channel frame in a stream that began single-channel outputs channel 0.
TEST(Layer3Frame, TwoChannelFrameInASingleChannelStream) {
    FrameSpec mono;
    mono.mode = 3;
    const std::vector<uint8_t> a = build_frame(mono);
    FrameSpec stereo;
    put_tone(stereo.ch[0][1]);  // right channel only
    put_tone(stereo.ch[1][1]);
    const std::vector<uint8_t> b = build_frame(stereo);
    ASSERT_EQ(start(a), 1);
    ASSERT_EQ(mpa_info.channels, 1);
    std::vector<uint8_t> pcm;
    decode(a, pcm);
    ASSERT_EQ(decode(b, pcm).out_bytes, 2304);
    EXPECT_EQ(pcm, std::vector<uint8_t>(2304, 0));
}

// Start-up aside, decoding allocates nothing: frames of every kind, one after another.
TEST(Layer3Frame, DecodingAllocatesNothing) {
    std::vector<std::vector<uint8_t>> frames;
    FrameSpec stereo;
    put_tone(stereo.ch[0][0]);
    put_tone(stereo.ch[1][1]);
    frames.push_back(build_frame(stereo));
    FrameSpec mono;
    mono.mode = 3;
    put_tone(mono.ch[0][0]);
    frames.push_back(build_frame(mono));
    FrameSpec joint;
    joint.mode = 1;
    joint.mode_ext = 3;
    joint.ch[0][0].window_switching = joint.ch[0][1].window_switching = 1;
    joint.ch[0][0].block_type = joint.ch[0][1].block_type = 2;
    frames.push_back(build_frame(joint));
    ASSERT_EQ(start(frames[0]), 1);
    std::vector<uint8_t> pcm(static_cast<size_t>(mpa_info.out_bytes));
    const long before = allocations.load();
    for (int k = 0; k < 60; ++k) {
        const std::vector<uint8_t>& f = frames[static_cast<size_t>(k % 3)];
        ASSERT_GT(mpa_decode_frame(f.data(), static_cast<int32_t>(f.size()), pcm.data()).in_bytes,
                  0);
    }
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
