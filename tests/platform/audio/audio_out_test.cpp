// The output contract on each backend: blocks complete once each, in the order queued;
// "still playing" while queued; the WAV file holds exactly what was written.
#include "platform/audio/audio_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testdata.h"

using namespace orvane::audio;
namespace fs = std::filesystem;

namespace {

// Records the callback's messages.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<AudioMessage> messages;
    std::vector<AudioBlock*> done;

    static void proc(AudioOut*, AudioMessage msg, void* instance, AudioBlock* block) {
        auto* r = static_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> lock(r->m);
        r->messages.push_back(msg);
        if (msg == kAudioDone) r->done.push_back(block);
        r->cv.notify_all();
    }

    bool waitDone(size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, limit, [&] { return done.size() >= n; });
    }
};

struct Blocks {
    std::vector<std::vector<uint8_t>> bufs;
    std::vector<AudioBlock> blocks;
    // n blocks of the given sizes, each filled with its own byte pattern.
    explicit Blocks(const std::vector<uint32_t>& sizes) : bufs(sizes.size()), blocks(sizes.size()) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            bufs[i].resize(sizes[i]);
            for (uint32_t j = 0; j < sizes[i]; ++j) bufs[i][j] = static_cast<uint8_t>(i * 31 + j);
            blocks[i].data = bufs[i].data();
            blocks[i].length = sizes[i];
        }
    }
    std::vector<uint8_t> all() const {
        std::vector<uint8_t> v;
        for (auto& b : bufs) v.insert(v.end(), b.begin(), b.end());
        return v;
    }
};

uint32_t le(const std::vector<uint8_t>& v, size_t at, int bytes) {
    uint32_t x = 0;
    for (int i = 0; i < bytes; ++i) x |= uint32_t(v[at + i]) << (8 * i);
    return x;
}

fs::path temp_path(const char* name) {
    return fs::temp_directory_path() / (std::string("orvane-audio-") + name);
}

}  // namespace

// The file backends complete each block inside write(), in order, and the file holds a correct
// header (or none, raw) followed by exactly the bytes written; a zero-length block is legal.
TEST(FileAudioOut, WritesCompletesInOrderAndFinishesTheFile) {
    struct Case {
        PcmFormat format;
        bool raw;
    } cases[] = {{{2, 44100, 16}, false},
                 {{1, 22050, 16}, false},
                 {{2, 8000, 8}, false},
                 {{2, 48000, 16}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.channels << "ch " << c.format.sampleRate
                                        << " Hz " << c.format.bits << " bit raw " << c.raw);
        const fs::path path = temp_path("out.wav");
        auto out = MakeWavAudioOut(path.string(), c.raw);
        Recorder rec;
        ASSERT_EQ(out->Open(c.format, &Recorder::proc, &rec), kAudioOk);
        Blocks b({1000, 0, 4608, 7});
        for (auto& blk : b.blocks) {
            out->Prepare(&blk);
            ASSERT_EQ(out->Write(&blk), kAudioOk);
            EXPECT_EQ(rec.done.back(), &blk);  // completed before write() returned
            EXPECT_EQ(out->Unprepare(&blk), kAudioOk);
        }
        EXPECT_EQ(out->PlayedBytes(), 5615u);
        ASSERT_EQ(out->Close(), kAudioOk);
        EXPECT_EQ(rec.messages.front(), kAudioOpened);
        EXPECT_EQ(rec.messages.back(), kAudioClosed);
        EXPECT_EQ(rec.done.size(), 4u);

        const std::vector<uint8_t> file = orvane_test::read_file(path);
        const std::vector<uint8_t> pcm = b.all();
        const size_t head = c.raw ? 0 : 44;
        ASSERT_EQ(file.size(), head + pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + head));
        if (!c.raw) {
            EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
            EXPECT_EQ(le(file, 4, 4), 36 + pcm.size());
            EXPECT_EQ(le(file, 20, 2), 1u);
            EXPECT_EQ(le(file, 22, 2), uint32_t(c.format.channels));
            EXPECT_EQ(le(file, 24, 4), uint32_t(c.format.sampleRate));
            EXPECT_EQ(le(file, 28, 4), uint32_t(c.format.BytesPerSecond()));
            EXPECT_EQ(le(file, 32, 2), uint32_t(c.format.BlockAlign()));
            EXPECT_EQ(le(file, 34, 2), uint32_t(c.format.bits));
            EXPECT_EQ(le(file, 40, 4), pcm.size());
        }
        fs::remove(path);
    }
}

TEST(FileAudioOut, RefusesWhatItCannotDo) {
    Recorder rec;
    auto out = MakeWavAudioOut((temp_path("no-such-dir") / "x.wav").string());
    EXPECT_EQ(out->Open({2, 44100, 16}, &Recorder::proc, &rec), kAudioOpenFailed);
    EXPECT_TRUE(rec.messages.empty());

    auto null = MakeNullAudioOut();
    AudioBlock blk;
    EXPECT_EQ(null->Write(&blk), kAudioNotOpen);
    ASSERT_EQ(null->Open({2, 44100, 16}, &Recorder::proc, &rec), kAudioOk);
    EXPECT_EQ(null->Write(&blk), kAudioUnprepared);  // never prepared
    EXPECT_EQ(null->Close(), kAudioOk);
}

// The device under SDL's dummy driver: real-time paced, blocks complete in order, each once,
// and a block reads "still playing" until then.
TEST(SdlAudioOut, CompletesQueuedBlocksInOrderUnderTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto out = MakeSdlAudioOut();
    Recorder rec;
    const PcmFormat format{2, 44100, 16};
    ASSERT_EQ(out->Open(format, &Recorder::proc, &rec), kAudioOk);
    // 0.2 s, 0.1 s, a few bytes, 0.1 s.
    Blocks b({35280, 17640, 8, 17640});
    for (auto& blk : b.blocks) {
        out->Prepare(&blk);
        ASSERT_EQ(out->Write(&blk), kAudioOk);
    }
    EXPECT_EQ(out->Unprepare(&b.blocks[3]), kStillPlaying);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rec.waitDone(4, std::chrono::seconds(10)));
    const auto took = std::chrono::steady_clock::now() - start;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rec.done[i], &b.blocks[i]);
    for (auto& blk : b.blocks) EXPECT_EQ(out->Unprepare(&blk), kAudioOk);
    EXPECT_GE(out->PlayedBytes(), 70568u);
    // Paced, not instantaneous: 0.4 s of sound takes a good part of 0.4 s.
    EXPECT_GT(took, std::chrono::milliseconds(200));
    ASSERT_EQ(out->Close(), kAudioOk);
    EXPECT_EQ(rec.done.size(), 4u);
    EXPECT_EQ(rec.messages.back(), kAudioClosed);
    // The same output opens again for the next stream.
    ASSERT_EQ(out->Open({1, 22050, 8}, &Recorder::proc, &rec), kAudioOk);
    EXPECT_EQ(out->Close(), kAudioOk);
}

// A pause stops the device taking from the queue at once; the restart plays on from there and
// nothing is lost.
TEST(SdlAudioOut, PauseHoldsTheQueueUntilRestart) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto out = MakeSdlAudioOut();
    EXPECT_EQ(out->Pause(), kAudioNotOpen);
    Recorder rec;
    ASSERT_EQ(out->Open({2, 44100, 16}, &Recorder::proc, &rec), kAudioOk);
    Blocks b({88200, 88200});  // 0.5 s each
    for (auto& blk : b.blocks) {
        out->Prepare(&blk);
        ASSERT_EQ(out->Write(&blk), kAudioOk);
    }
    ASSERT_EQ(out->Pause(), kAudioOk);
    const uint64_t played = out->PlayedBytes();
    size_t done = 0;
    {
        std::lock_guard<std::mutex> lock(rec.m);
        done = rec.done.size();
    }
    EXPECT_LT(played, 88200u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(out->PlayedBytes(), played);
    {
        std::lock_guard<std::mutex> lock(rec.m);
        EXPECT_EQ(rec.done.size(), done);
    }
    ASSERT_EQ(out->Restart(), kAudioOk);
    ASSERT_TRUE(rec.waitDone(2, std::chrono::seconds(10)));
    EXPECT_EQ(rec.done[0], &b.blocks[0]);
    EXPECT_EQ(rec.done[1], &b.blocks[1]);
    EXPECT_GE(out->PlayedBytes(), 176400u);
    EXPECT_EQ(out->Close(), kAudioOk);
    EXPECT_EQ(out->Restart(), kAudioNotOpen);
}
