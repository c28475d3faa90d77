// The shared output: streams that take it from one another, the queue's bound, pause, flush,
// volume, the heard count, and the WAV, null and SDL backends.
#include "platform/audio/sound_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testdata.h"
#include "platform/audio/fake_sound_output.h"

using namespace orvane::audio;
namespace fs = std::filesystem;

namespace {

constexpr PcmFormat kCd{2, 44100, 16};

std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

uint32_t Le(const std::vector<uint8_t>& v, size_t at, int bytes) {
    uint32_t x = 0;
    for (int i = 0; i < bytes; ++i) x |= uint32_t(v[at + i]) << (8 * i);
    return x;
}

fs::path TempPath(const char* name) {
    return fs::temp_directory_path() / (std::string("orvane-sound-") + name);
}

}  // namespace

// What is written is taken in order, and the queue's bound holds a writer (and one waiting for
// room) until the device has taken enough.
TEST(SoundOutput, QueuesInOrderAndHoldsAWriterWhileFull) {
    FakeSoundOutput out({.manual = true});
    const StreamId s = out.Begin(kCd, 4096);
    ASSERT_NE(s, kNoStream);
    const auto a = Pattern(4096, 1);
    const auto b = Pattern(1000, 2);
    ASSERT_TRUE(out.Write(s, a.data(), a.size()));
    EXPECT_EQ(out.QueuedFrames(s), 1024u);
    std::atomic<bool> written{false};
    std::atomic<int> room{-1};
    std::thread writer([&] { written = out.Write(s, b.data(), b.size()); });
    std::thread waiter([&] { room = out.WaitRoom(s, b.size()); });
    // The queue is full: the second write cannot have been taken in, nor room found for it.
    EXPECT_EQ(out.QueuedFrames(s), 1024u);
    EXPECT_FALSE(written);
    EXPECT_EQ(room, -1);
    EXPECT_EQ(out.TakeFrames(1024), 1024u);
    writer.join();
    waiter.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(room, 1);
    EXPECT_EQ(out.TakeFrames(1024), 250u);
    EXPECT_EQ(out.TakeFrames(1024), 0u);
    auto pcm = out.CurrentStats().pcm;
    std::vector<uint8_t> want = a;
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(pcm, want);
    EXPECT_EQ(out.HeardFrames(s), 1274u);
    const StreamEnd end = out.End(s);
    EXPECT_EQ(end.result, kAudioOk);
    EXPECT_EQ(end.heardFrames, 1274u);
}

// A new stream takes the output from the one before: its queue is dropped, its waiting writer
// returns, its later calls do nothing; the device is reopened only for
// another format.
TEST(SoundOutput, ANewStreamTakesTheOutputAndReopensOnlyForAnotherFormat) {
    FakeSoundOutput out({.manual = true});
    const StreamId first = out.Begin(kCd, 1000);
    const auto pcm = Pattern(1000, 3);
    ASSERT_TRUE(out.Write(first, pcm.data(), pcm.size()));
    std::atomic<int> waiting{-1};
    std::thread writer([&] { waiting = out.Write(first, pcm.data(), pcm.size()); });
    const StreamId second = out.Begin(kCd, 1000);
    writer.join();
    EXPECT_EQ(waiting, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(out.TakeFrames(1000), 0u) << "the first stream's queue was dropped";
    EXPECT_FALSE(out.Holds(first));
    EXPECT_TRUE(out.Holds(second));
    EXPECT_FALSE(out.Write(first, pcm.data(), pcm.size()));
    EXPECT_FALSE(out.WaitRoom(first, 1));
    EXPECT_FALSE(out.Drain(first));
    EXPECT_EQ(out.QueuedFrames(second), 0u);
    EXPECT_EQ(out.CurrentStats().opens, 1);

    const StreamId third = out.Begin({2, 48000, 16}, 1000);
    ASSERT_NE(third, kNoStream);
    const auto stats = out.CurrentStats();
    EXPECT_EQ(stats.opens, 2);
    EXPECT_EQ(stats.closes, 1);
    EXPECT_EQ(stats.format.sampleRate, 48000);
    EXPECT_EQ(out.Format().sampleRate, 48000);
    EXPECT_EQ(out.End(third).result, kAudioOk);
    EXPECT_EQ(out.HeardFrames(third), 0u);
}

// A stream ended by the next stream's Begin keeps what had been heard of it readable (its
// source reads its position after it has lost the output), also after later streams have ended,
// and its own End() gives it.
TEST(SoundOutput, AStreamTakenOverKeepsWhatWasHeard) {
    FakeSoundOutput out({.manual = true});
    const StreamId first = out.Begin(kCd, 8000);
    const auto pcm = Pattern(4000, 1);
    ASSERT_TRUE(out.Write(first, pcm.data(), pcm.size()));
    EXPECT_EQ(out.TakeFrames(300), 300u);
    const StreamId second = out.Begin(kCd, 8000);
    EXPECT_EQ(out.HeardFrames(first), 300u);
    EXPECT_EQ(out.HeardFrames(second), 0u);
    ASSERT_TRUE(out.Write(second, pcm.data(), 400));
    EXPECT_EQ(out.TakeFrames(300), 100u);
    EXPECT_EQ(out.End(second).heardFrames, 100u);
    const StreamId third = out.Begin(kCd, 8000);
    EXPECT_EQ(out.End(third).heardFrames, 0u);
    EXPECT_EQ(out.HeardFrames(first), 300u);
    EXPECT_EQ(out.HeardFrames(second), 100u);
    const StreamEnd end = out.End(first);
    EXPECT_EQ(end.heardFrames, 300u);
    EXPECT_EQ(end.result, kAudioOk);
}

// Pause holds the queue and the position; resume goes on from there. Flush drops the queue and
// releases a waiting writer.
TEST(SoundOutput, PauseHoldsAndFlushDrops) {
    FakeSoundOutput out({.manual = true});
    const StreamId s = out.Begin(kCd, 8000);
    const auto pcm = Pattern(8000, 4);
    ASSERT_TRUE(out.Write(s, pcm.data(), pcm.size()));
    EXPECT_EQ(out.TakeFrames(500), 500u);
    out.Pause(s);
    EXPECT_EQ(out.TakeFrames(500), 0u);
    EXPECT_EQ(out.HeardFrames(s), 500u);
    out.Resume(s);
    EXPECT_EQ(out.TakeFrames(500), 500u);
    EXPECT_EQ(out.HeardFrames(s), 1000u);

    std::atomic<int> waiting{-1};
    std::thread writer([&] { waiting = out.Write(s, pcm.data(), pcm.size()); });
    out.Flush(s);
    writer.join();
    // The writer either was waiting (and was told) or came after the flush and was queued.
    if (waiting == 1) {
        EXPECT_EQ(out.QueuedFrames(s), 2000u);
    } else {
        EXPECT_EQ(waiting, 0);
        EXPECT_EQ(out.QueuedFrames(s), 0u);
    }
    EXPECT_EQ(out.End(s).result, kAudioOk);
    EXPECT_EQ(out.HeardFrames(s), 1000u);  // kept after the end
}

// The volume scales every sample before the device, in both sample sizes; at 100 % nothing
// changes.
TEST(SoundOutput, VolumeScalesEverySample) {
    struct Case {
        int32_t bits;
        int32_t volume;
        std::vector<uint8_t> in, want;
    } cases[] = {
        {16, 100, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}},
        // -32768, 32767, 1000 at half: -16384, 16384 (16383.5 rounds to even), 500.
        {16, 50, {0x00, 0x80, 0xFF, 0x7F, 0xE8, 0x03}, {0x00, 0xC0, 0x00, 0x40, 0xF4, 0x01}},
        {16, 0, {0x00, 0x80, 0xFF, 0x7F}, {0x00, 0x00, 0x00, 0x00}},
        // 8-bit unsigned around 128: 0 and 255 at half are 64 and 192 (191.5 to even).
        {8, 50, {0x00, 0xFF, 0x80, 0x90}, {0x40, 0xC0, 0x80, 0x88}},
        {8, 0, {0x00, 0xFF}, {0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bit at " << c.volume << " %");
        FakeSoundOutput out({.manual = true});
        out.SetVolume(c.volume);
        EXPECT_EQ(out.Volume(), c.volume);
        const StreamId s = out.Begin({1, 44100, c.bits}, 64);
        ASSERT_TRUE(out.Write(s, c.in.data(), c.in.size()));
        out.TakeFrames(64);
        EXPECT_EQ(out.CurrentStats().pcm, c.want);
        out.End(s);
    }
    FakeSoundOutput out;
    out.SetVolume(250);
    EXPECT_EQ(out.Volume(), 100);
}

// A device that has rested for its idle time is closed, so that the system's sound device is
// free; the next stream opens it again, and a stream that comes in time keeps it open.
TEST(SoundOutput, ADeviceRestingLongEnoughIsClosedAndReopened) {
    FakeSoundOutput out({.manual = true, .idleCloseMs = 50});
    const auto pcm = Pattern(400, 8);
    StreamId s = out.Begin(kCd, 4096);
    ASSERT_TRUE(out.Write(s, pcm.data(), pcm.size()));
    out.TakeFrames(100);
    out.End(s);
    ASSERT_TRUE(out.WaitStats([](const FakeSoundOutput::Stats& st) { return st.closes > 0; }));
    EXPECT_EQ(out.CurrentStats().closes, 1);
    s = out.Begin(kCd, 4096);
    EXPECT_EQ(out.CurrentStats().opens, 2);
    ASSERT_TRUE(out.Write(s, pcm.data(), pcm.size()));
    EXPECT_EQ(out.TakeFrames(100), 100u);
    // While a stream holds it, the device is never closed, however long it plays. No event
    // marks a close that does not come: the pause spans twice the idle time, and load only
    // lengthens it.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(out.CurrentStats().closes, 1);
    EXPECT_EQ(out.End(s).result, kAudioOk);
}

// With a device that sounds what it takes a while later, the heard count stays behind what was
// taken and reaches it once the device has played it out (Drain waits for that).
TEST(SoundOutput, HeardFollowsTheDevicesLatency) {
    FakeSoundOutput out({.stepFrames = 441, .stepDelayUs = 2000, .latencyFrames = 2048});
    const StreamId s = out.Begin(kCd, 1 << 20);
    const auto pcm = Pattern(44100 * 4 / 5, 5);  // 0.2 s
    ASSERT_TRUE(out.Write(s, pcm.data(), pcm.size()));
    ASSERT_TRUE(out.WaitTaken(4410 * 4));
    const uint64_t heard = out.HeardFrames(s);
    EXPECT_LE(heard, out.CurrentStats().pcm.size() / 4);
    ASSERT_TRUE(out.Drain(s));
    EXPECT_EQ(out.HeardFrames(s), pcm.size() / 4);
    EXPECT_EQ(out.End(s).result, kAudioOk);
}

// The file backends: the WAV file holds a right header (or none, raw) and exactly the bytes
// written, in order; streams of the same format follow one another in one file.
TEST(SoundOutputFile, WritesTheFileAndFinishesIt) {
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
        const fs::path path = TempPath("out.wav");
        auto out = MakeWavOutput(path.string(), c.raw);
        std::vector<uint8_t> all;
        for (int stream = 0; stream < 2; ++stream) {
            const StreamId s = out->Begin(c.format, 4096);
            ASSERT_NE(s, kNoStream);
            for (uint8_t seed : {1, 2, 3}) {
                const auto pcm = Pattern(static_cast<size_t>(c.format.BlockAlign()) * 701, seed);
                ASSERT_TRUE(out->Write(s, pcm.data(), pcm.size()));
                all.insert(all.end(), pcm.begin(), pcm.end());
            }
            EXPECT_TRUE(out->Drain(s));
            EXPECT_EQ(out->End(s).result, kAudioOk);
        }
        ASSERT_EQ(out->Close(), kAudioOk);
        const std::vector<uint8_t> file = orvane_test::read_file(path);
        const size_t head = c.raw ? 0 : 44;
        ASSERT_EQ(file.size(), head + all.size());
        EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin() + head));
        if (!c.raw) {
            EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
            EXPECT_EQ(Le(file, 4, 4), 36 + all.size());
            EXPECT_EQ(Le(file, 22, 2), uint32_t(c.format.channels));
            EXPECT_EQ(Le(file, 24, 4), uint32_t(c.format.sampleRate));
            EXPECT_EQ(Le(file, 28, 4), uint32_t(c.format.BytesPerSecond()));
            EXPECT_EQ(Le(file, 32, 2), uint32_t(c.format.BlockAlign()));
            EXPECT_EQ(Le(file, 34, 2), uint32_t(c.format.bits));
            EXPECT_EQ(Le(file, 40, 4), all.size());
        }
        fs::remove(path);
    }
}

// What a file output cannot do is refused with the reason: a folder that does not exist, a
// second format in one file, a full disk.
TEST(SoundOutputFile, RefusesWithTheReason) {
    const std::string missing = (TempPath("no-such-dir") / "x.wav").string();
    auto out = MakeWavOutput(missing);
    EXPECT_EQ(out->Begin(kCd, 4096), kNoStream);
    EXPECT_NE(out->Error().find(missing), std::string::npos) << out->Error();

    const fs::path path = TempPath("one-format.wav");
    auto wav = MakeWavOutput(path.string());
    const StreamId s = wav->Begin(kCd, 4096);
    ASSERT_NE(s, kNoStream);
    wav->End(s);
    EXPECT_EQ(wav->Begin({1, 22050, 16}, 4096), kNoStream);
    EXPECT_NE(wav->Error().find("another format"), std::string::npos);
    EXPECT_EQ(wav->Close(), kAudioOk);
    fs::remove(path);

    auto full = MakeWavOutput("/dev/full");
    const StreamId f = full->Begin(kCd, 1 << 16);
    ASSERT_NE(f, kNoStream);
    const auto pcm = Pattern(1 << 16, 6);
    bool allWritten = true;
    for (int i = 0; i < 4; ++i) allWritten = full->Write(f, pcm.data(), pcm.size()) && allWritten;
    const int32_t ended = full->End(f).result;
    const int32_t closed = full->Close();
    EXPECT_TRUE(!allWritten || ended == kAudioWriteFailed || closed == kAudioWriteFailed);
    EXPECT_EQ(closed, kAudioWriteFailed);
    EXPECT_NE(full->Error().find("/dev/full"), std::string::npos) << full->Error();

    auto null = MakeNullOutput();
    const StreamId n = null->Begin({2, 8000, 8}, 16);
    EXPECT_TRUE(null->Write(n, pcm.data(), pcm.size()));
    EXPECT_EQ(null->HeardFrames(n), pcm.size() / 2);
    EXPECT_EQ(null->End(n).result, kAudioOk);
}

// The sound device under SDL's dummy driver: played in real time, drained, reopened for another
// format; a device name SDL does not list plays on the default, and is named with its control
// characters escaped.
TEST(SoundOutputSdl, PlaysDrainsAndReopensUnderTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static std::vector<std::string> notices;
    notices.clear();
    SetAudioNoticeHandler([](const char* text) { notices.emplace_back(text); });
    auto out = MakeSdlOutput("no such device\x1b]0;owned\x07");
    const StreamId s = out->Begin(kCd, 1 << 20);
    SetAudioNoticeHandler(nullptr);
    ASSERT_NE(s, kNoStream) << out->Error();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("no sound device named \"no such device\\x1b]0;owned\\x07\""),
              std::string::npos)
        << notices[0];
    const auto pcm = Pattern(44100 * 4 / 5, 7);  // 0.2 s
    ASSERT_TRUE(out->Write(s, pcm.data(), pcm.size()));
    ASSERT_TRUE(out->Drain(s));
    EXPECT_EQ(out->HeardFrames(s), pcm.size() / 4);
    EXPECT_EQ(out->End(s).result, kAudioOk);
    const StreamId t = out->Begin({1, 22050, 8}, 4096);
    ASSERT_NE(t, kNoStream);
    ASSERT_TRUE(out->Write(t, pcm.data(), 2205));
    ASSERT_TRUE(out->Drain(t));
    EXPECT_EQ(out->HeardFrames(t), 2205u);
    EXPECT_EQ(out->End(t).result, kAudioOk);
    EXPECT_EQ(out->Close(), kAudioOk);
}
