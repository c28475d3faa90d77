// The stream start and the decode-and-feed thread, driven with the stand-in decoder and the
// instrumented shared output: what is heard, how blocks are queued and completed, how a stream
// stops, hands over to the next, gives way to another source, and fails to start without
// leaving anything behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "engine_fixture.h"

using namespace engine_test;
using orvane::audio::FakeSoundOutput;
using orvane::audio::StreamId;
namespace fs = std::filesystem;

namespace {

// The stand-in frames' PCM is 16-bit stereo: a frame of it is 1152 sample pairs, a block six.
constexpr uint64_t kFrameSamples = kPcmBytes / 4;
constexpr uint64_t kBlockSamples = 6 * kFrameSamples;

struct Rig {
    Console console;
    MessageLog log;
    std::shared_ptr<FakeSoundOutput> out;
    std::unique_ptr<Mp3Engine> engine;

    explicit Rig(FakeSoundOutput::Options options = {}, Mp3EngineHooks hooks = fake_hooks()) {
        out = std::make_shared<FakeSoundOutput>(options);
        engine = std::make_unique<Mp3Engine>(*out, console.shared(), log, hooks);
    }

    static Mp3EngineHooks fake_hooks() {
        Mp3EngineHooks h;
        h.decoderReady = use_fake_frame_routine;
        return h;
    }

    uint64_t Queued() { return out->QueuedFrames(engine->Stream().outStream); }

    // Waits until the stream holds `samples` queued at the output; on the way the output never
    // holds more than four blocks of it.
    ::testing::AssertionResult QueuedBecomes(uint64_t samples) {
        for (int i = 0; i < 20000; ++i) {
            const uint64_t now = Queued();
            if (now > 4 * kBlockSamples) {
                return ::testing::AssertionFailure() << now << " queued, more than four blocks";
            }
            if (now == samples) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ::testing::AssertionFailure() << Queued() << " queued, not " << samples;
    }

    // A manual output: takes what the stream queues until its thread has ended.
    void PlayOut() {
        while (engine->Mp3StreamRunning()) {
            if (out->TakeFrames(4096) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        engine->WaitMp3Stream();
    }
};

void wait_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 10000 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ready());
}

}  // namespace

// Every frame of the file is heard, in order, in blocks of six frames and a shorter last one,
// with at most four blocks queued at the output: a block is written only once one written
// before has been played whole. A leading ID3v2 tag is skipped however long it is and whatever
// syncs it holds; what follows the last whole frame (a cut frame, a tag) is dropped without
// noise.
TEST(Mp3Engine, PlaysTheWholeFile) {
    struct Case {
        const char* name;
        size_t tagBytes;
        int frames;
        std::vector<uint8_t> tail;
    };
    std::vector<uint8_t> id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAG", 3);
    std::vector<uint8_t> cut = fake_frame(99);
    cut.resize(200);
    const Case cases[] = {
        {"音楽/さくら.mp3", 0, 1, {}}, {"three.mp3", 0, 3, {}},
        {"six.mp3", 0, 6, {}},         {"seven.mp3", 0, 7, {}},
        {"many.mp3", 0, 121, {}},      {"cut.mp3", 0, 40, cut},
        {"id3v1.mp3", 0, 10, id3v1},   {"picture.mp3", 100 * 1024, 20, {}},
        {"small-tag.mp3", 20, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        if (c.tagBytes) bytes = id3v2_tag(c.tagBytes);
        const auto stream = fake_stream(c.frames, c.tail);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        const fs::path path = temp_dir() / c.name;
        write_file(path, bytes);

        Rig rig({.manual = true});
        rig.console.transport = 1;
        ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
        EXPECT_EQ(rig.console.deviceState, 3);
        EXPECT_EQ(rig.engine->Stream().syncOffset, int64_t(c.tagBytes));

        // The blocks the stream should write; each is taken whole, and the next is written.
        std::vector<uint64_t> blocks;
        for (int left = c.frames; left > 0; left -= 6) {
            blocks.push_back(uint64_t(std::min(left, 6)) * kFrameSamples);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto ahead = blocks.begin() + long(std::min(i + 4, blocks.size()));
            ASSERT_TRUE(rig.QueuedBecomes(std::accumulate(blocks.begin() + long(i), ahead, 0ull)))
                << "before block " << i;
            ASSERT_EQ(rig.out->TakeFrames(blocks[i]), blocks[i]);
        }
        rig.engine->WaitMp3Stream();

        const auto s = rig.out->CurrentStats();
        EXPECT_TRUE(rig.log.texts.empty());
        EXPECT_TRUE(s.pcm == fake_stream_pcm(c.frames)) << s.pcm.size() << " bytes heard";
        EXPECT_EQ(rig.engine->PlayedBytes(), s.pcm.size());
        EXPECT_EQ(s.opens, 1);
        EXPECT_EQ(s.format.sampleRate, 44100);
        EXPECT_EQ(s.format.channels, 2);
        EXPECT_EQ(rig.console.transport, 0);
        EXPECT_FALSE(rig.engine->Mp3StreamRunning());
        // The output was given up: the stream's id writes nothing more.
        const uint8_t byte = 0;
        EXPECT_FALSE(rig.out->Write(rig.engine->Stream().outStream, &byte, 1));
    }
}

// With the output holding four blocks, the thread waits; a stop request is obeyed once a block
// is free, and the blocks already queued play out before the stream gives up the output:
// exactly the four blocks queued at the request are heard, nothing after them.
TEST(Mp3Engine, StopLetsTheQueuedBlocksPlayOut) {
    const fs::path path = temp_dir() / "long.mp3";
    write_file(path, fake_stream(600));
    Rig rig({.manual = true});
    ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
    ASSERT_TRUE(rig.QueuedBecomes(4 * kBlockSamples));
    // Part of a block played frees nothing.
    ASSERT_EQ(rig.out->TakeFrames(kBlockSamples - 1), kBlockSamples - 1);
    EXPECT_EQ(rig.Queued(), 3 * kBlockSamples + 1);

    // No block has been played whole, so four are written. The test alone takes PCM and the
    // play-out takes all the stream ever writes: hearing exactly four blocks proves that none
    // was written while four were queued, nor after the request.
    rig.console.stopRequest = 1;
    rig.PlayOut();
    const auto s = rig.out->CurrentStats();
    const auto whole = fake_stream_pcm(600);
    ASSERT_EQ(s.pcm.size(), 4 * kBlockSamples * 4);
    EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.end(), whole.begin()));
    EXPECT_EQ(rig.engine->PlayedBytes(), s.pcm.size());
    EXPECT_EQ(rig.console.stopRequest, 0);  // lowered when obeyed
    EXPECT_EQ(rig.console.transport, 0);
}

// A start while a stream plays stops that stream, waits for its thread (its queued blocks play
// out), then plays the new one whole on the same open device; a stop request left over from
// before a start does not reach the new stream.
TEST(Mp3Engine, HandsOverToTheNextStream) {
    const fs::path longFile = temp_dir() / "long.mp3", shortFile = temp_dir() / "short.mp3";
    write_file(longFile, fake_stream(3000));
    write_file(shortFile, fake_stream(13));
    Rig rig({.stepDelayUs = 2000});
    ASSERT_EQ(rig.engine->PlayMp3File(longFile.string()), 1);
    ASSERT_TRUE(rig.out->WaitTaken(1));
    ASSERT_EQ(rig.engine->PlayMp3File(shortFile.string()), 1);
    rig.engine->WaitMp3Stream();
    auto s = rig.out->CurrentStats();
    const auto longPcm = fake_stream_pcm(3000), want = fake_stream_pcm(13);
    // The long stream's blocks, whole and in order, then the short stream.
    ASSERT_GT(s.pcm.size(), want.size());
    const size_t cutAt = s.pcm.size() - want.size();
    EXPECT_EQ(cutAt % (6 * kPcmBytes), 0u);
    EXPECT_LT(cutAt, longPcm.size());  // the long one was cut short
    EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.begin() + long(cutAt), longPcm.begin()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.pcm.begin() + long(cutAt)));
    EXPECT_EQ(rig.engine->PlayedBytes(), want.size());  // of the current stream
    EXPECT_EQ(s.opens, 1);
    EXPECT_EQ(s.closes, 0);

    rig.console.stopRequest = 1;  // raised while nothing plays
    ASSERT_EQ(rig.engine->PlayMp3File(shortFile.string()), 1);
    rig.engine->WaitMp3Stream();
    s = rig.out->CurrentStats();
    ASSERT_EQ(s.pcm.size(), cutAt + 2 * want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.pcm.end() - long(want.size())));
}

// Another source taking the output (its own Begin) drops the stream's queued blocks: the
// stream ends at once without waiting for them, releases everything, and its position stays at
// what had been heard.
TEST(Mp3Engine, AnotherSourceTakingTheOutputEndsTheStream) {
    const fs::path path = temp_dir() / "long.mp3";
    write_file(path, fake_stream(600));
    Rig rig({.manual = true});
    rig.console.transport = 1;
    ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
    ASSERT_TRUE(rig.QueuedBecomes(4 * kBlockSamples));
    ASSERT_EQ(rig.out->TakeFrames(1000), 1000u);
    EXPECT_EQ(rig.engine->PlayedBytes(), 4000u);

    const StreamId other = rig.out->Begin({2, 44100, 16}, 65536);
    ASSERT_NE(other, orvane::audio::kNoStream);
    wait_until([&] { return !rig.engine->Mp3StreamRunning(); });
    rig.engine->WaitMp3Stream();
    EXPECT_EQ(rig.console.transport, 0);
    EXPECT_EQ(rig.engine->Stream().end, Mp3End::Stopped);
    EXPECT_EQ(rig.engine->PlayedBytes(), 4000u);
    EXPECT_TRUE(rig.log.texts.empty());
    // The other source has the output to itself.
    const std::vector<uint8_t> pcm(400, 7);
    ASSERT_TRUE(rig.out->Write(other, pcm.data(), pcm.size()));
    EXPECT_EQ(rig.out->TakeFrames(1000), 100u);
    EXPECT_EQ(rig.out->CurrentStats().pcm.size(), 4400u);
    // Later streams begin and end: the stream's position is still what End() gave it.
    EXPECT_EQ(rig.out->End(other).heardFrames, 100u);
    for (int i = 0; i < 20; ++i) rig.out->End(rig.out->Begin({2, 44100, 16}, 4096));
    EXPECT_EQ(rig.engine->PlayedBytes(), 4000u);
}

// Rapid start, stop, start: every stream releases what it held (run under ThreadSanitizer too).
TEST(Mp3Engine, RapidStartStopCycles) {
    const fs::path path = temp_dir() / "cycle.mp3";
    write_file(path, fake_stream(40));
    const int fds = open_descriptors();
    {
        Rig rig;
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
            if (i % 3 == 1) rig.engine->StopMp3Stream();
            if (i % 3 == 2) rig.console.stopRequest = 1;  // raised without waiting
        }
        rig.engine->StopMp3Stream();
        const auto s = rig.out->CurrentStats();
        EXPECT_EQ(s.opens, 1);  // one format: the device stays open from stream to stream
        EXPECT_EQ(rig.console.transport, 0);
    }
    EXPECT_EQ(open_descriptors(), fds);
}

// The input buffer holds eight of the largest frames the stream's version, layer and sampling
// frequency allow (a variable-bitrate stream may change bitrate at any frame); the PCM buffer
// eight frames of output; the output opens with the stream's format.
TEST(Mp3Engine, SizesBuffersAndFormatFromTheStream) {
    struct Case {
        uint8_t header[4];
        int32_t inSize, outSize, channels, rate;
    } cases[] = {
        {{0xFF, 0xFD, 0xA0, 0x04}, 8 * 1254, 8 * 4608, 2, 44100},  // MPEG-1 II 44.1 kHz
        {{0xFF, 0xFD, 0x34, 0xC4}, 8 * 1153, 8 * 2304, 1, 48000},  // MPEG-1 II 48 kHz mono
        {{0xFF, 0xF5, 0x80, 0x44}, 8 * 1045, 8 * 4608, 2, 22050},  // MPEG-2 II 22.05 kHz
        {{0xFF, 0xFF, 0xE0, 0x04}, 8 * 488, 8 * 1536, 2, 44100},   // MPEG-1 I 44.1 kHz
        {{0xFF, 0xFB, 0x90, 0x64}, 8 * 1045, 8 * 4608, 2, 44100},  // MPEG-1 III 44.1 kHz
        {{0xFF, 0xF3, 0x80, 0x44}, 8 * 523, 8 * 2304, 2, 22050},   // MPEG-2 III 22.05 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.header[1]) << int(c.header[2]));
        std::vector<uint8_t> bytes(4000, 0);
        std::memcpy(bytes.data(), c.header, 4);
        const fs::path path = temp_dir() / "sizes.mp3";
        write_file(path, bytes);
        Rig rig({}, {});  // the real decoder: one frame of silence
        ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1) << rig.log.texts[0];
        EXPECT_EQ(rig.engine->Stream().inSize, c.inSize);
        EXPECT_EQ(rig.engine->Stream().outSize, c.outSize);
        const auto s = rig.out->CurrentStats();
        EXPECT_EQ(s.format.channels, c.channels);
        EXPECT_EQ(s.format.sampleRate, c.rate);
        EXPECT_EQ(s.format.bits, 16);
        rig.engine->StopMp3Stream();
    }
}

// Every way a start can fail shows its message, returns 0, leaves deviceState alone, and holds
// nothing afterwards: no file descriptor, buffer, output or thread.
TEST(Mp3Engine, FailedStartsShowTheirMessageAndHoldNothing) {
    const fs::path dir = temp_dir() / "fail";
    fs::create_directories(dir / "a folder.mp3");
    auto file = [&](const char* name, std::vector<uint8_t> bytes) {
        write_file(dir / name, bytes);
        return (dir / name).string();
    };
    std::vector<uint8_t> noSync(3000, 0x55), lateSync(3000, 0);
    lateSync[1024] = 0xFF;
    lateSync[1025] = 0xFD;
    auto head = [](uint8_t b1, uint8_t b2, uint8_t b3) {
        std::vector<uint8_t> v(2000, 0);
        v[0] = 0xFF, v[1] = b1, v[2] = b2, v[3] = b3;
        return v;
    };
    auto tagOnly = id3v2_tag(3000);
    tagOnly.resize(1500);  // the tag claims more than the file holds

    struct Case {
        const char* what;
        std::string path;
        bool refuseDevice;
        const char* message;
    };
    const std::string good = file("good.mp3", fake_stream(30));
    const Case cases[] = {
        {"missing", (dir / "missing.mp3").string(), false, kMp3LoadFailedMessage},
        {"folder", (dir / "a folder.mp3").string(), false, kMp3LoadFailedMessage},
        {"read fails", "/proc/self/mem", false, "Readerr"},
        {"empty", file("empty.mp3", {}), false, "HeaderErr"},
        {"no sync", file("nosync.mp3", noSync), false, "HeaderErr"},
        {"sync after 1024", file("late.mp3", lateSync), false, "HeaderErr"},
        {"tag only", file("tag.mp3", tagOnly), false, "HeaderErr"},
        {"free format", file("free.mp3", head(0xFD, 0x00, 0x04)), false, "DecodeErr"},
        {"reserved layer", file("layer0.mp3", head(0xF9, 0x90, 0x04)), false, "DecodeErr"},
        {"reserved rate", file("rate.mp3", head(0xFD, 0x9C, 0x04)), false, "DecodeErr"},
        // Layer II forbids 32 kbit/s with two channels.
        {"refused by the decoder", file("l2pair.mp3", head(0xFD, 0x10, 0x04)), false, "StartNG"},
        {"device", good, true, "WaveDeviceNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fds = open_descriptors();
        {
            Rig rig({.refuseOpen = c.refuseDevice, .manual = true});
            const int threads = process_threads();
            EXPECT_EQ(rig.engine->PlayMp3File(c.path), 0);
            ASSERT_EQ(rig.log.texts.size(), 1u);
            EXPECT_EQ(rig.log.texts[0], c.message);
            EXPECT_EQ(rig.console.deviceState, 0);
            EXPECT_FALSE(rig.engine->Mp3StreamRunning());
            EXPECT_FALSE(rig.engine->Stream().decoder.has_value());  // file and buffers released
            // The output is not held: the stream (if one began) writes nothing more.
            const uint8_t byte = 0;
            EXPECT_FALSE(rig.out->Write(rig.engine->Stream().outStream, &byte, 1));
            EXPECT_TRUE(rig.out->CurrentStats().pcm.empty());
            EXPECT_EQ(open_descriptors(), fds);
            EXPECT_LE(process_threads_settled(threads), threads);

            // The same engine plays the next file (when its output opens).
            if (c.refuseDevice) continue;
            rig.log.texts.clear();
            ASSERT_EQ(rig.engine->PlayMp3File(good), 1);
            rig.PlayOut();
            EXPECT_TRUE(rig.log.texts.empty());
            EXPECT_EQ(rig.out->CurrentStats().pcm, fake_stream_pcm(30));
        }
        EXPECT_EQ(open_descriptors(), fds);
    }
}

// A file without read permission cannot be loaded. As root permissions do not apply, so the
// attempt runs in a child process that has given up root.
TEST(Mp3Engine, FileWithoutReadPermissionCannotBeLoaded) {
    const fs::path path = temp_dir() / "locked.mp3";
    write_file(path, fake_stream(10));
    fs::permissions(path, fs::perms::none);
    fs::permissions(temp_dir(), fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        Rig rig;
        const int result = rig.engine->PlayMp3File(path.string());
        const bool ok =
            result == 0 && rig.log.texts.size() == 1 && rig.log.texts[0] == kMp3LoadFailedMessage;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove(path);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
