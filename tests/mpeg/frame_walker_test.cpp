// The frame walker's rules on made-up frames: a variable-bitrate run is stepped over frame by
// frame, and each way a stream ends stops it at the right frame; the input window over a file
// finds the same frames after a leading tag, refilled a little at a time.
#include "mpeg/frame_walker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// An MPEG-1 frame of `layerBits` (1 Layer III, 2 Layer II) at 44100 Hz (or the rate index
// given), bitrate index `index`, stereo: its header, then filler without a sync.
std::vector<uint8_t> Frame(int index, bool padded, int layerBits = 1, int rateIndex = 0) {
    const uint8_t b1 = static_cast<uint8_t>(0xF8 | (layerBits << 1) | 1);
    const uint8_t b2 = static_cast<uint8_t>(index << 4 | rateIndex << 2 | (padded ? 2 : 0));
    std::vector<uint8_t> f = {0xFF, b1, b2, 0x44};
    MpegHeader h;
    int32_t offset = 0;
    MpegFrame size;
    const size_t bytes =
        mpa_parse_header(f.data(), 4, &h, &offset) && MpegFrameWalker::Size(h, &size)
            ? static_cast<size_t>(size.bytes)
            : 40;
    f.resize(bytes, 0x11);
    return f;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Three frames of a variable-bitrate run (128, 160 padded, 64 kbit/s).
std::vector<uint8_t> VbrRun() {
    std::vector<uint8_t> s;
    Append(s, Frame(9, false));
    Append(s, Frame(10, true));
    Append(s, Frame(5, false));
    return s;
}

int Walk(const std::vector<uint8_t>& bytes, int64_t* samples = nullptr) {
    MpegFrameWalker walker;
    int32_t offset = 0;
    if (!walker.Find(bytes.data(), bytes.size(), &offset)) return -1;
    int frames = 0;
    MpegFrame frame;
    for (size_t at = static_cast<size_t>(offset);
         walker.Step(bytes.data() + at, bytes.size() - at, &frame); at += frame.bytes) {
        ++frames;
        if (samples) *samples += frame.samples;
    }
    return frames;
}

TEST(MpegFrameWalker, StepsOverEachFrameOfTheStreamAndStopsWhereItEnds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        int frames;
    };
    std::vector<uint8_t> cut = Frame(9, false);
    cut.pop_back();
    const Case cases[] = {
        {"the run alone", {}, 3},
        {"a frame cut short", cut, 3},
        {"a Layer II frame", Frame(9, false, 2), 3},
        {"another sampling frequency", Frame(9, false, 1, 1), 3},
        {"free format", Frame(0, false), 3},
        {"bytes without a sync", std::vector<uint8_t>(600, 0x11), 3},
        {"one more frame", Frame(14, true), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = {0x00, 0x12, 0xFF, 0x00, 0x34};  // before the first sync
        Append(s, VbrRun());
        Append(s, c.tail);
        int64_t samples = 0;
        EXPECT_EQ(Walk(s, &samples), c.frames);
        EXPECT_EQ(samples, 1152 * c.frames);
    }
}

TEST(MpegFrameWalker, FindsTheFirstSyncAndTheLargestFrame) {
    std::vector<uint8_t> s = {0x00, 0x12, 0xFF, 0x00, 0x34};
    Append(s, VbrRun());
    MpegFrameWalker walker;
    int32_t offset = 0;
    ASSERT_TRUE(walker.Find(s.data(), s.size(), &offset));
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(walker.First().bitrate, 128);
    EXPECT_EQ(walker.LargestFrame(), 144000 * 320 / 44100 + 1);
    const std::vector<uint8_t> none(2000, 0x11);
    EXPECT_FALSE(walker.Find(none.data(), none.size(), &offset));
}

TEST(MpegInput, FindsTheFramesOfAFileAfterItsTagThroughASmallWindow) {
    // An ID3v2 tag of 300 bytes of body, then forty runs of three frames and a cut frame.
    std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 44};
    file.resize(file.size() + 300, 0xFF);  // false syncs inside the tag
    const size_t tag = file.size();
    for (int i = 0; i < 40; ++i) Append(file, VbrRun());
    std::vector<uint8_t> cut = Frame(9, false);
    cut.resize(cut.size() - 9);
    Append(file, cut);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), std::fclose);
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f.get()), file.size());
    std::rewind(f.get());

    MpegFrameWalker walker;
    MpegInput input;
    ASSERT_TRUE(input.Begin(f.get(), walker));
    EXPECT_EQ(input.Head().tagBytes, static_cast<int64_t>(tag));
    EXPECT_EQ(input.StreamOffset(), static_cast<int64_t>(tag));
    const size_t window = 2 * static_cast<size_t>(walker.LargestFrame());
    ASSERT_TRUE(input.Reserve(window));
    int frames = 0;
    MpegFrame frame;
    for (;;) {
        input.Refill(window / 2);
        if (!input.Skip(walker, &frame)) break;
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    EXPECT_TRUE(input.AtEnd());
    EXPECT_EQ(input.Held(), cut.size());  // the cut frame, not stepped over
}

}  // namespace
