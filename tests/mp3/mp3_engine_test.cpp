// The stream start and the decode-and-feed thread, driven with the stand-in decoder and the
// instrumented output: what is heard, how blocks are queued and completed, how a stream stops,
// hands over to the next, and fails to start without leaving anything behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine_fixture.h"

using namespace engine_test;
using orvane::audio::FakeAudioOut;
namespace fs = std::filesystem;

namespace {

const char kLoadFailed[] = "ＭＰ３ファイルがロードできませんでした";

struct Rig {
    Console console;
    MessageLog log;
    FakeAudioOut* out;  // owned by the engine
    std::unique_ptr<Mp3Engine> engine;

    explicit Rig(FakeAudioOut::Options options = {}, Mp3EngineHooks hooks = fake_hooks()) {
        auto fake = std::make_unique<FakeAudioOut>(options);
        out = fake.get();
        engine = std::make_unique<Mp3Engine>(std::move(fake), console.shared(), log, hooks);
    }

    static Mp3EngineHooks fake_hooks() {
        Mp3EngineHooks h;
        h.allocate = AllocCounter::allocate;
        h.release = AllocCounter::release;
        h.decodeInit = fake_decode_init;
        return h;
    }
};

void wait_until(const std::function<bool()>& ready) {
    for (int i = 0; i < 10000 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ready());
}

}  // namespace

// Every frame of the file is heard, in order, in blocks of six frames and a shorter last one;
// a leading ID3v2 tag is skipped however long it is and whatever syncs it holds; what follows
// the last whole frame (a cut frame, a tag) is dropped without noise.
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
        {"音楽/さくら.mp3", 0, 1, {}},
        {"three.mp3", 0, 3, {}},
        {"six.mp3", 0, 6, {}},
        {"seven.mp3", 0, 7, {}},
        {"many.mp3", 0, 121, {}},
        {"cut.mp3", 0, 40, cut},
        {"id3v1.mp3", 0, 10, id3v1},
        {"picture.mp3", 100 * 1024, 20, {}},
        {"small-tag.mp3", 20, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocCounter::reset();
        std::vector<uint8_t> bytes;
        if (c.tagBytes) bytes = id3v2_tag(c.tagBytes);
        const auto stream = fake_stream(c.frames, c.tail);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        const fs::path path = temp_dir() / c.name;
        write_file(path, bytes);

        Rig rig;
        rig.console.transport = 1;
        ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
        EXPECT_EQ(rig.console.deviceState, 3);
        EXPECT_EQ(rig.engine->stream().syncOffset, int64_t(c.tagBytes));
        rig.engine->WaitMp3Stream();

        const auto s = rig.out->stats();
        EXPECT_TRUE(rig.log.texts.empty());
        EXPECT_TRUE(s.pcm == fake_stream_pcm(c.frames)) << s.pcm.size() << " bytes heard";
        const size_t blocks = (c.frames + 5) / 6;
        ASSERT_EQ(s.writtenLengths.size(), blocks);
        for (size_t i = 0; i + 1 < blocks; ++i) EXPECT_EQ(s.writtenLengths[i], 6u * kPcmBytes);
        EXPECT_EQ(s.writtenLengths.back(), uint32_t((c.frames - 6 * (blocks - 1)) * kPcmBytes));
        EXPECT_EQ(s.completed, int32_t(blocks));
        EXPECT_LE(s.maxQueued, 4);
        EXPECT_EQ(s.faults, 0);
        EXPECT_EQ(s.opens, 1);
        EXPECT_EQ(s.closes, 1);
        EXPECT_EQ(rig.console.transport, 0);
        EXPECT_FALSE(rig.engine->Mp3StreamRunning());
        EXPECT_EQ(AllocCounter::live, 0);
    }
}

// With the output holding four blocks, the thread waits; a stop request is obeyed once a block
// is free, and the blocks already queued play out before the stream releases the output.
TEST(Mp3Engine, StopLetsTheQueuedBlocksPlayOut) {
    AllocCounter::reset();
    const fs::path path = temp_dir() / "long.mp3";
    write_file(path, fake_stream(600));
    Rig rig({.manual = true});
    ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
    wait_until([&] { return rig.out->queued() == 4; });
    // Four queued: nothing more is written until one completes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.out->stats().writtenLengths.size(), 4u);

    rig.console.stopRequest = 1;
    const size_t writtenAtStop = rig.out->stats().writtenLengths.size();
    while (rig.engine->Mp3StreamRunning()) {
        if (!rig.out->completeNext()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rig.engine->WaitMp3Stream();
    const auto s = rig.out->stats();
    // Nothing is queued after the request, not even the block the thread was waiting to queue.
    EXPECT_EQ(s.writtenLengths.size(), writtenAtStop);
    EXPECT_EQ(s.completed, int32_t(s.writtenLengths.size()));
    EXPECT_LE(s.maxQueued, 4);
    EXPECT_EQ(s.faults, 0);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(rig.console.stopRequest, 0);  // lowered when obeyed
    EXPECT_EQ(rig.console.transport, 0);
    EXPECT_EQ(AllocCounter::live, 0);
}

// A start while a stream plays stops that stream, waits for its thread, then plays the new one
// whole; a stop request left over from before a start does not reach the new stream.
TEST(Mp3Engine, HandsOverToTheNextStream) {
    AllocCounter::reset();
    const fs::path longFile = temp_dir() / "long.mp3", shortFile = temp_dir() / "short.mp3";
    write_file(longFile, fake_stream(3000));
    write_file(shortFile, fake_stream(13));
    Rig rig({.blockDelayUs = 2000});
    ASSERT_EQ(rig.engine->PlayMp3File(longFile.string()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rig.engine->PlayMp3File(shortFile.string()), 1);
    rig.engine->WaitMp3Stream();
    auto s = rig.out->stats();
    const auto want = fake_stream_pcm(13);
    ASSERT_GE(s.pcm.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.pcm.end() - want.size()));
    EXPECT_LT(s.pcm.size(), 3000u * kPcmBytes);  // the long one was cut short
    EXPECT_EQ(s.opens, 2);
    EXPECT_EQ(s.closes, 2);
    EXPECT_EQ(s.completed, int32_t(s.writtenLengths.size()));
    EXPECT_EQ(s.faults, 0);

    rig.console.stopRequest = 1;  // raised while nothing plays
    ASSERT_EQ(rig.engine->PlayMp3File(shortFile.string()), 1);
    rig.engine->WaitMp3Stream();
    s = rig.out->stats();
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.pcm.end() - want.size()));
    EXPECT_EQ(s.pcm.size() % want.size(), (s.pcm.size() - 2 * want.size()) % want.size());
    EXPECT_EQ(AllocCounter::live, 0);
}

// Rapid start, stop, start: every stream releases what it held (run under ThreadSanitizer too).
TEST(Mp3Engine, RapidStartStopCycles) {
    AllocCounter::reset();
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
        const auto s = rig.out->stats();
        EXPECT_EQ(s.opens, 500);
        EXPECT_EQ(s.closes, 500);
        EXPECT_EQ(s.completed, int32_t(s.writtenLengths.size()));
        EXPECT_EQ(s.faults, 0);
        EXPECT_EQ(rig.console.transport, 0);
    }
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_EQ(AllocCounter::live, 0);
}

// The input buffer holds eight of the largest frames the stream's version, layer and sampling
// frequency allow (a variable-bitrate stream may change bitrate at any frame); the PCM buffer
// eight frames of output; the output opens with the stream's format.
TEST(Mp3Engine, SizesBuffersAndFormatFromTheStream) {
    struct Case {
        uint8_t header[4];
        int32_t inSize, outSize, channels, rate;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 8 * 1045, 8 * 4608, 2, 44100},  // MPEG-1 III 44.1 kHz
        {{0xFF, 0xFB, 0x14, 0xC4}, 8 * 961, 8 * 2304, 1, 48000},   // MPEG-1 III 48 kHz mono
        {{0xFF, 0xF3, 0x80, 0x44}, 8 * 523, 8 * 2304, 2, 22050},   // MPEG-2 III 22.05 kHz
        {{0xFF, 0xFD, 0xA0, 0x04}, 8 * 1254, 8 * 4608, 2, 44100},  // MPEG-1 II 44.1 kHz
        {{0xFF, 0xFF, 0xE0, 0x04}, 8 * 488, 8 * 1536, 2, 44100},   // MPEG-1 I 44.1 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.header[1]) << int(c.header[2]));
        std::vector<uint8_t> bytes(4000, 0);
        std::memcpy(bytes.data(), c.header, 4);
        const fs::path path = temp_dir() / "sizes.mp3";
        write_file(path, bytes);
        Rig rig;
        ASSERT_EQ(rig.engine->PlayMp3File(path.string()), 1);
        EXPECT_EQ(rig.engine->stream().inSize, c.inSize);
        EXPECT_EQ(rig.engine->stream().outSize, c.outSize);
        const auto s = rig.out->stats();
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
    lateSync[1025] = 0xFB;
    auto head = [](uint8_t b1, uint8_t b2, uint8_t b3) {
        std::vector<uint8_t> v(2000, 0);
        v[0] = 0xFF, v[1] = b1, v[2] = b2, v[3] = b3;
        return v;
    };
    auto tagOnly = id3v2_tag(3000);
    tagOnly.resize(1500);  // the tag claims more than the file holds

    enum Open { Path, AsFile };
    struct Case {
        const char* what;
        std::string path;
        Open open;
        int failAllocation;
        bool refuseDevice;
        bool refuseDecoder;
        const char* message;
    };
    const std::string good = file("good.mp3", fake_stream(30));
    const Case cases[] = {
        {"missing", (dir / "missing.mp3").string(), Path, 0, false, false, kLoadFailed},
        {"folder", (dir / "a folder.mp3").string(), Path, 0, false, false, kLoadFailed},
        {"unreadable stream", (dir / "a folder.mp3").string(), AsFile, 0, false, false, "Readerr"},
        {"empty", file("empty.mp3", {}), Path, 0, false, false, "HeaderErr"},
        {"no sync", file("nosync.mp3", noSync), Path, 0, false, false, "HeaderErr"},
        {"sync after 1024", file("late.mp3", lateSync), Path, 0, false, false, "HeaderErr"},
        {"tag only", file("tag.mp3", tagOnly), Path, 0, false, false, "HeaderErr"},
        {"free format", file("free.mp3", head(0xFB, 0x00, 0x64)), Path, 0, false, false,
         "DecodeErr"},
        {"reserved layer", file("layer0.mp3", head(0xF9, 0x90, 0x64)), Path, 0, false, false,
         "DecodeErr"},
        {"reserved rate", file("rate.mp3", head(0xFB, 0x9C, 0x64)), Path, 0, false, false,
         "DecodeErr"},
        {"decoder refuses", good, Path, 0, false, true, "StartNG"},
        {"input buffer", good, Path, 1, false, false, "MemoryNG"},
        {"PCM buffer", good, Path, 2, false, false, "MemoryNG"},
        {"device", good, Path, 0, true, false, "WaveDeviceNG"},
        {"semaphore", good, Path, 3, false, false, "SemaphoNG"},
        {"block 1", good, Path, 4, false, false, "MemoryNG"},
        {"block 3", good, Path, 6, false, false, "MemoryNG"},
        {"block 4", good, Path, 7, false, false, "MemoryNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllocCounter::reset(c.failAllocation);
        Mp3EngineHooks hooks = Rig::fake_hooks();
        if (c.refuseDecoder) hooks.decodeInit = [](const MpegHeader*) { return 0; };
        const int fds = open_descriptors();
        const int threads = process_threads();
        {
            Rig rig({.refuseOpen = c.refuseDevice, .manual = true}, hooks);
            const int result = c.open == Path
                                   ? rig.engine->PlayMp3File(c.path)
                                   : rig.engine->StartMp3Stream(std::fopen(c.path.c_str(), "rb"));
            EXPECT_EQ(result, 0);
            ASSERT_EQ(rig.log.texts.size(), 1u);
            EXPECT_EQ(rig.log.texts[0], c.message);
            EXPECT_EQ(rig.console.deviceState, 0);
            EXPECT_FALSE(rig.engine->Mp3StreamRunning());
            const auto s = rig.out->stats();
            EXPECT_EQ(s.opens, s.closes);
            EXPECT_TRUE(s.writtenLengths.empty());
            EXPECT_EQ(AllocCounter::live, 0);
            EXPECT_EQ(open_descriptors(), fds);
            EXPECT_EQ(process_threads(), threads);

            // The engine is left ready for the next stream.
            AllocCounter::reset();
            rig.log.texts.clear();
            Rig ok;
            ASSERT_EQ(ok.engine->PlayMp3File(good), 1);
            ok.engine->WaitMp3Stream();
            EXPECT_TRUE(ok.log.texts.empty());
        }
        EXPECT_EQ(AllocCounter::live, 0);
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
        const bool ok = result == 0 && rig.log.texts.size() == 1 && rig.log.texts[0] == kLoadFailed;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove(path);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
