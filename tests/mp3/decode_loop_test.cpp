// The file decode loop: buffer sizes, hand-offs of six frames, the end of the file, a lost sync
// and a stop request.
#include "mp3/decode_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testdata.h"

namespace fs = std::filesystem;

namespace {

class BlockSink : public Mp3PcmSink {
  public:
    std::vector<int32_t> blocks;  // bytes of each hand-off
    int stop_after = -1;          // ask to stop once this many blocks have arrived
    void PcmBlock(const uint8_t*, int32_t bytes) override { blocks.push_back(bytes); }
    bool StopRequested() override {
        return stop_after >= 0 && static_cast<int>(blocks.size()) >= stop_after;
    }
};

class DecodeLoopTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvane-loop-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The first `frames` frames of a conformance stream with fixed-length frames, then `tail`.
    fs::path make(const char* stream, int frames, int32_t frame_bytes,
                  const std::string& tail = "") {
        const auto data = orvane_test::read_file(orvane_test::iso_dir() / stream);
        const fs::path p = dir_ / "s.bit";
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()),
                static_cast<long>(frames) * frame_bytes);
        f << tail;
        return p;
    }

    fs::path dir_;
};

}  // namespace

// Buffers hold eight of the largest frames the stream may carry and eight frames of PCM; the
// input is refilled at six or fewer largest frames and the PCM handed off at six frames.
TEST_F(DecodeLoopTest, BufferSizes) {
    ORVANE_REQUIRE_ISO_DIR();
    struct Expect {
        const char* stream;
        int32_t largest;
    } expect[] = {
        {"l2-fl12.bit", 1153},   // 48000 Hz Layer II: 384 kbit/s gives 1152 + 1 bytes
        {"l1-fl6.bit", 488},     // 44100 Hz Layer I: 448 kbit/s gives 484 + 4 bytes
        {"l2-test32.bit", 961},  // 24000 Hz Layer II: 160 kbit/s gives 960 + 1 bytes
    };
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.stream);
        Mp3DecodeLoop loop;
        ASSERT_TRUE(loop.Open((orvane_test::iso_dir() / e.stream).c_str()));
        ASSERT_EQ(loop.Start(), Mp3Start::Ok);
        EXPECT_EQ(mpa_max_frame_bytes(&loop.Header()), e.largest);
        EXPECT_EQ(loop.InSize(), 8 * e.largest);
        EXPECT_EQ(loop.InRefillAt(), 6 * e.largest);
        EXPECT_EQ(loop.OutSize(), 8 * loop.Info().out_bytes);
        EXPECT_EQ(loop.OutHandoffAt(), 6 * loop.Info().out_bytes);
    }
}

// Every frame of the file is decoded and handed off in blocks of six frames, the rest in a
// last, shorter block; a file shorter than the refill threshold is decoded whole.
TEST_F(DecodeLoopTest, HandOffsAndTheEndOfTheFile) {
    ORVANE_REQUIRE_ISO_DIR();
    // l2-fl10: 32000 Hz stereo, 864-byte frames without padding.
    for (int frames : {1, 5, 6, 7, 13, 30, 49}) {
        SCOPED_TRACE(frames);
        Mp3DecodeLoop loop;
        ASSERT_TRUE(loop.Open(make("l2-fl10.bit", frames, 864).c_str()));
        ASSERT_EQ(loop.Start(), Mp3Start::Ok);
        BlockSink sink;
        EXPECT_EQ(loop.Run(sink), Mp3End::EndOfFile);
        EXPECT_EQ(loop.Frames(), frames);
        const int32_t frame_pcm = loop.Info().out_bytes;
        ASSERT_EQ(sink.blocks.size(), static_cast<size_t>((frames + 5) / 6));
        for (size_t i = 0; i + 1 < sink.blocks.size(); ++i)
            EXPECT_EQ(sink.blocks[i], 6 * frame_pcm);
        EXPECT_EQ(sink.blocks.back(), (frames % 6 ? frames % 6 : 6) * frame_pcm);
    }
}

// Data without a sync where the next frame should begin ends the stream there: the frames
// before it are all played, whatever follows is not.
TEST_F(DecodeLoopTest, LostSyncEndsTheStream) {
    ORVANE_REQUIRE_ISO_DIR();
    const std::string tag = "TAG" + std::string(20000, 'x') + std::string("\xFF\xFD\x94\x00", 4);
    Mp3DecodeLoop loop;
    ASSERT_TRUE(loop.Open(make("l2-fl10.bit", 20, 864, tag).c_str()));
    ASSERT_EQ(loop.Start(), Mp3Start::Ok);
    BlockSink sink;
    EXPECT_EQ(loop.Run(sink), Mp3End::NoSync);
    EXPECT_EQ(loop.Frames(), 20);
    EXPECT_EQ(sink.blocks.size(), 4u);
    EXPECT_EQ(sink.blocks.back(), 2 * loop.Info().out_bytes);
}

// A stop request ends the loop before the next frame; the PCM gathered since the last hand-off
// is dropped.
TEST_F(DecodeLoopTest, StopRequest) {
    ORVANE_REQUIRE_ISO_DIR();
    Mp3DecodeLoop loop;
    ASSERT_TRUE(loop.Open((orvane_test::iso_dir() / "l2-fl10.bit").c_str()));
    ASSERT_EQ(loop.Start(), Mp3Start::Ok);
    BlockSink sink;
    sink.stop_after = 2;
    EXPECT_EQ(loop.Run(sink), Mp3End::Stopped);
    EXPECT_EQ(sink.blocks.size(), 2u);
    EXPECT_EQ(loop.Frames(), 12);
}

// The stream start positions the file on the first header, wherever it lies in the first 1024
// bytes.
TEST_F(DecodeLoopTest, StartsOnTheFirstHeader) {
    ORVANE_REQUIRE_ISO_DIR();
    const auto data = orvane_test::read_file(orvane_test::iso_dir() / "l2-fl10.bit");
    const fs::path p = dir_ / "lead.bit";
    {
        std::ofstream f(p, std::ios::binary);
        f << std::string(417, '\0');
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }
    Mp3DecodeLoop loop;
    ASSERT_TRUE(loop.Open(p.c_str()));
    ASSERT_EQ(loop.Start(), Mp3Start::Ok);
    EXPECT_EQ(loop.SyncOffset(), 417);
    BlockSink sink;
    EXPECT_EQ(loop.Run(sink), Mp3End::EndOfFile);
    EXPECT_EQ(loop.Frames(), 49);
}
