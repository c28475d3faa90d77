// Files as they come: encoder output with and without tags, a Japanese file name, a variable
// bitrate, three frames, trailing tags. Each plays completely through the engine (the test
// output records every byte it takes):
// every whole frame the file holds is decoded and all of its sound is heard (without the
// encoder's information frame, delay and padding where it recorded them), and a tag changes
// nothing of the sound.
#include <gtest/gtest.h>

#include <thread>

#include "common/testdata.h"
#include "engine_fixture.h"
#include "mpeg/duration.h"
#include "run_tool.h"

using namespace engine_test;
using orvane::audio::FakeSoundOutput;
namespace fs = std::filesystem;

namespace {

// Made once per run: a few seconds of a chord with a melody, encoded by `encoder`.
fs::path encoded(const std::string& name, const std::string& encoder) {
    const fs::path wav = temp_dir() / "source.wav", out = temp_dir() / name;
    if (fs::exists(out)) return out;
    if (!fs::exists(wav)) {
        EXPECT_TRUE(shell("sox -n -r 44100 -c 2 '" + wav.string() +
                          "' synth 4 pluck C4 pluck G4 synth 4 sine mix 880-220 vol 0.5"));
    }
    EXPECT_TRUE(shell(encoder + " '" + wav.string() + "' '" + out.string() + "' 2>/dev/null"));
    return out;
}

struct Played {
    int started = 0;
    std::vector<std::string> messages;
    std::vector<uint8_t> pcm;  // what reached the output
    int32_t outBytes = 0;
    int32_t sampleBytes = 0;  // one sample of every channel
    int64_t frames = 0;
    int64_t syncOffset = 0;
};

// An output that takes what comes as fast as it comes.
std::shared_ptr<FakeSoundOutput> fast_output() {
    return std::make_shared<FakeSoundOutput>(FakeSoundOutput::Options{.stepFrames = 16384});
}

Played play(const fs::path& file, bool gapless = true) {
    Played p;
    Console console;
    MessageLog log;
    const auto out = fast_output();
    Mp3Engine engine(*out, console.shared(), log);
    engine.SetGapless(gapless);
    p.started = engine.PlayMp3File(file.string());
    engine.WaitMp3Stream();
    p.outBytes = engine.Stream().info.out_bytes;
    p.sampleBytes = engine.Stream().format.BlockAlign();
    p.frames = engine.Stream().frames;
    p.syncOffset = engine.Stream().syncOffset;
    p.messages = log.texts;
    p.pcm = out->CurrentStats().pcm;
    EXPECT_EQ(engine.PlayedBytes(), p.pcm.size());
    return p;
}

// Plays `file` and checks that it was heard whole: as many frames as the file's duration counts
// (a walk over its headers, or its information frame), giving the duration's samples (with
// gapless off, one frame of PCM each).
Played expect_plays_whole(const fs::path& file, bool gapless = true) {
    SCOPED_TRACE(file.filename().string());
    Played p = play(file, gapless);
    EXPECT_EQ(p.started, 1) << testing::PrintToString(p.messages);
    Mp3Duration d;
    EXPECT_TRUE(MeasureMp3Duration(file.string().c_str(), &d, gapless));
    EXPECT_EQ(p.frames, d.frames);
    EXPECT_EQ(p.pcm.size(), size_t(d.samples) * size_t(p.sampleBytes));
    if (!gapless) {
        EXPECT_EQ(p.pcm.size(), size_t(d.frames) * size_t(p.outBytes));
    }
    return p;
}

}  // namespace

TEST(Mp3EngineRealFiles, EncoderOutputPlaysWhole) {
    for (const auto& [name, encoder] : std::vector<std::pair<std::string, std::string>>{
             {"cbr.mp3", "lame --quiet -b 128"},
             {"vbr.mp3", "lame --quiet -V 2"},
             {"mono22.mp3", "lame --quiet -m m --resample 22.05 -b 48"},
             {"layer2.mp2", "twolame --quiet -b 192"},
         }) {
        expect_plays_whole(encoded(name, encoder));
    }
}

// A picture tag in front changes nothing of the sound, nor does a Japanese name and folder.
TEST(Mp3EngineRealFiles, TagsAndNamesChangeNothing) {
    const fs::path plain = encoded("cbr.mp3", "lame --quiet -b 128");
    const Played base = expect_plays_whole(plain);
    ASSERT_FALSE(base.pcm.empty());

    std::vector<uint8_t> tagged = id3v2_tag(100 * 1024);
    const auto bytes = orvane_test::read_file(plain);
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    const fs::path picture = temp_dir() / "picture.mp3";
    write_file(picture, tagged);
    const fs::path japanese = temp_dir() / "音楽" / "さくら.mp3";
    write_file(japanese, bytes);

    for (const fs::path& f : {picture, japanese}) {
        const Played p = expect_plays_whole(f);
        EXPECT_TRUE(p.pcm == base.pcm) << f;
    }
    EXPECT_EQ(play(picture).syncOffset, 100 * 1024 + base.syncOffset);
}

// The first three frames of a file play as the first three frames of the whole file (as
// decoded: the information frame the lame file begins with promises more frames than three, so
// it is not trusted, and the whole file is compared without gapless trimming too).
TEST(Mp3EngineRealFiles, ThreeFrames) {
    for (const auto& [name, encoder] : std::vector<std::pair<std::string, std::string>>{
             {"cbr.mp3", "lame --quiet -b 128"}, {"layer2.mp2", "twolame --quiet -b 192"}}) {
        const fs::path whole = encoded(name, encoder);
        const Played full = play(whole, false);
        // Frames of a constant bitrate are frame_bytes long, one more when padded: walk them.
        auto bytes = orvane_test::read_file(whole);
        size_t end = static_cast<size_t>(full.syncOffset);
        for (int i = 0; i < 3; ++i) {
            MpegHeader h;
            int32_t at = 0;
            ASSERT_TRUE(mpa_parse_header(bytes.data() + end, 4, &h, &at));
            DecodeInfo di;
            ASSERT_TRUE(mpa_frame_info(&h, &di));
            end += h.padding ? di.frame_bytes_max : di.frame_bytes;
        }
        bytes.resize(end);
        const fs::path three = temp_dir() / ("three-" + name);
        write_file(three, bytes);
        const Played p = expect_plays_whole(three);
        EXPECT_EQ(p.frames, 3);
        EXPECT_TRUE(p.pcm == expect_plays_whole(three, false).pcm);
        ASSERT_LE(p.pcm.size(), full.pcm.size());
        EXPECT_TRUE(std::equal(p.pcm.begin(), p.pcm.end(), full.pcm.begin()));
    }
}

// Tags at the end (ID3v1, APE), a leading ID3v2 tag, a lame VBR info frame: played whole, with
// gapless trimming and without.
TEST(Mp3EngineRealFiles, ConformanceOddities) {
    ORVANE_REQUIRE_ISO_DIR();
    for (const char* name :
         {"l3-nonstandard-id3v1.bit", "l3-nonstandard-apetag.bit",
          "l3-nonstandard-id3v1-apetag.bit", "l3-nonstandard-id3v2.bit",
          "l3-nonstandard-sin1k0db_lame_vbrtag.bit", "l2-test32.bit", "l1-fl1.bit"}) {
        expect_plays_whole(orvane_test::iso_dir() / name);
        expect_plays_whole(orvane_test::iso_dir() / name, false);
    }
}

// Every conformance stream: the engine's output (WAV) is byte for byte what the decode loop
// hands off, so the decoder-level checks of those streams hold for what the player plays; a
// stream the loop cannot start, the engine refuses with the same message.
TEST(Mp3EngineRealFiles, EveryConformanceStreamAsTheLoopDecodesIt) {
    ORVANE_REQUIRE_ISO_DIR();
    struct Collect : Mp3PcmSink {
        std::vector<uint8_t> pcm;
        void PcmBlock(const uint8_t* p, int32_t n) override { pcm.insert(pcm.end(), p, p + n); }
    };
    int streams = 0;
    for (const auto& e : fs::directory_iterator(orvane_test::iso_dir())) {
        if (e.path().extension() != ".bit") continue;
        SCOPED_TRACE(e.path().filename().string());
        Collect loopPcm;
        Mp3DecodeLoop loop;
        ASSERT_TRUE(loop.Open(e.path().string().c_str()));
        const Mp3Start started = loop.Start();
        if (started == Mp3Start::Ok) loop.Run(loopPcm);
        loop.Close();

        const Played p = play(e.path());
        if (started != Mp3Start::Ok) {
            EXPECT_EQ(p.started, 0);
            EXPECT_EQ(p.messages, std::vector<std::string>{Mp3StartMessage(started)});
            continue;
        }
        EXPECT_EQ(p.started, 1);
        EXPECT_TRUE(p.pcm == loopPcm.pcm) << p.pcm.size() << " against " << loopPcm.pcm.size();
        ++streams;
    }
    EXPECT_GT(streams, 40);
}

// Rapid start, stop, start on real files of each layer (run under ThreadSanitizer too).
TEST(Mp3EngineRealFiles, RapidStartStopCycles) {
    const fs::path files[] = {encoded("cbr.mp3", "lame --quiet -b 128"),
                              encoded("layer2.mp2", "twolame --quiet -b 192")};
    Console console;
    MessageLog log;
    const int fds = open_descriptors();
    {
        const auto output = orvane::audio::MakeNullOutput();
        Mp3Engine engine(*output, console.shared(), log);
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(engine.PlayMp3File(files[i % 2].string()), 1);
            if (i % 2) engine.StopMp3Stream();
        }
    }
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(console.transport, 0);
    EXPECT_EQ(open_descriptors(), fds);
}

// The same with sequences of files, stopped while the feeder thread may be starting the next
// file: every file of a sequence that ran to its end has begun, and nothing is left held.
TEST(Mp3EngineRealFiles, RapidStartStopOfSequences) {
    const std::string a = encoded("cbr.mp3", "lame --quiet -b 128").string();
    const std::string b = encoded("vbr.mp3", "lame --quiet -V 2").string();
    Console console;
    MessageLog log;
    const int fds = open_descriptors();
    {
        const auto output = orvane::audio::MakeNullOutput();
        Mp3Engine engine(*output, console.shared(), log);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(engine.PlayMp3Files({a, b, a}), 1);
            if (i % 2) {
                engine.StopMp3Stream();
                continue;
            }
            engine.WaitMp3Stream();
            ASSERT_EQ(engine.NextMp3File(), 3u);
            EXPECT_GT(engine.Mp3FileStartByte(2), engine.Mp3FileStartByte(1));
        }
    }
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(console.transport, 0);
    EXPECT_EQ(open_descriptors(), fds);
}

// Under SDL's dummy driver (paced like a sound card): a stop request during playback lets at
// most the four queued blocks play before the stream ends (besides what the device had taken but
// not yet sounded, less than a block), and transport becomes 0.
TEST(Mp3EngineRealFiles, StopUnderTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path file = encoded("layer2.mp2", "twolame --quiet -b 192");
    Console console;
    MessageLog log;
    const auto output = orvane::audio::MakeSdlOutput();
    Mp3Engine engine(*output, console.shared(), log);
    ASSERT_EQ(engine.PlayMp3File(file.string()), 1);
    console.transport = 1;
    const uint64_t block = uint64_t(engine.Stream().outHandoffAt);
    // The output tells nobody what it has played: its count is read until a block has been
    // heard (20 s only when nothing plays).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.PlayedBytes() < block && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(engine.Mp3StreamRunning());
    // The count is read after the request: whatever was heard between the two only makes the
    // part heard after it look smaller, so a slow reader cannot fail the bound below.
    console.stopRequest = 1;
    const uint64_t atStop = engine.PlayedBytes();
    engine.WaitMp3Stream();
    EXPECT_EQ(console.transport, 0);
    EXPECT_GE(atStop, block);
    EXPECT_LE(engine.PlayedBytes() - atStop, 5 * block);
    EXPECT_EQ(console.stopRequest, 0);
    EXPECT_TRUE(log.texts.empty());
}

// A sequence whose second file has another sampling frequency (48 kHz, then 22.05 kHz) ends
// before it; the next stream, on the same output, reopens the device at that file's own rate.
// What reaches the output is each file's decoded PCM, bit for bit: nothing is resampled.
TEST(Mp3EngineRealFiles, AnotherRateReopensTheOutputForTheNextStream) {
    const fs::path a = encoded("rate48.mp3", "lame --quiet -b 128 --resample 48");
    const fs::path b = encoded("rate22.mp3", "lame --quiet -b 64 --resample 22.05");
    struct Collect : Mp3PcmSink {
        std::vector<uint8_t> pcm;
        void PcmBlock(const uint8_t* p, int32_t n) override { pcm.insert(pcm.end(), p, p + n); }
    };
    std::vector<uint8_t> want;
    for (const fs::path& f : {a, b}) {
        Collect c;
        Mp3DecodeLoop loop;
        ASSERT_TRUE(loop.Open(f.string().c_str()));
        ASSERT_EQ(loop.Start(), Mp3Start::Ok);
        loop.Run(c);
        want.insert(want.end(), c.pcm.begin(), c.pcm.end());
    }

    Console console;
    MessageLog log;
    const auto out = fast_output();
    Mp3Engine engine(*out, console.shared(), log);
    ASSERT_EQ(engine.PlayMp3Files({a.string(), b.string()}), 1);
    engine.WaitMp3Stream();
    EXPECT_EQ(engine.NextMp3File(), 1u);
    auto s = out->CurrentStats();
    EXPECT_EQ(s.opens, 1);
    EXPECT_EQ(s.format.sampleRate, 48000);
    const size_t first = s.pcm.size();

    ASSERT_EQ(engine.PlayMp3Files({b.string()}), 1);
    engine.WaitMp3Stream();
    s = out->CurrentStats();
    EXPECT_EQ(s.opens, 2);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.format.sampleRate, 22050);
    EXPECT_EQ(s.format.channels, 2);
    EXPECT_EQ(engine.PlayedBytes(), s.pcm.size() - first);
    EXPECT_TRUE(s.pcm == want) << s.pcm.size() << " bytes against " << want.size();
    EXPECT_TRUE(log.texts.empty());
}
