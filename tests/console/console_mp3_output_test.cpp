// The console's MP3 streams on the process's one output, with the real engine: a file of another
// sampling frequency than the stream before reopens the device at its own rate, and what reaches
// the output is each file's decoded PCM, bit for bit (nothing resampled).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/disc_image.h"
#include "console/Mp3EnginePlayer.h"
#include "console_fakes.h"
#include "mp3/decode_loop.h"
#include "platform/audio/fake_sound_output.h"

namespace fs = std::filesystem;
using orvane::audio::FakeSoundOutput;

namespace {

// Two seconds of a chord, encoded by lame at `rate` kHz; empty when a tool failed.
fs::path Encoded(const fs::path& dir, const std::string& name, const std::string& rate) {
    const fs::path wav = dir / (name + ".wav"), mp3 = dir / (name + ".mp3");
    const std::string command = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() +
                                "' synth 2 sine 330 sine 440 vol 0.4 && lame --quiet --resample " +
                                rate + " '" + wav.string() + "' '" + mp3.string() + "'";
    return std::system(command.c_str()) == 0 ? mp3 : fs::path();
}

// The PCM the decode loop hands off for the whole file.
std::vector<uint8_t> Decoded(const fs::path& file) {
    struct Collect : Mp3PcmSink {
        std::vector<uint8_t> pcm;
        void PcmBlock(const uint8_t* p, int32_t n) override { pcm.insert(pcm.end(), p, p + n); }
    } sink;
    Mp3DecodeLoop loop;
    if (!loop.Open(file.string().c_str()) || loop.Start() != Mp3Start::Ok) return {};
    loop.Run(sink);
    return sink.pcm;
}

struct Rig {
    PlayerState state;
    orvane_test::FakeDisplay display;
    orvane::cdaudio::FakeCdAudio cd;
    orvane_test::FakeSequencer sequencer;
    std::shared_ptr<FakeSoundOutput> out =
        std::make_shared<FakeSoundOutput>(FakeSoundOutput::Options{.stepFrames = 4096});
    std::vector<std::string> messages;
    CMp3EnginePlayer mp3{state, *out, [this](const std::string& t) { messages.push_back(t); }};
    orvane_test::FixedRandom random;
    COrvaneConsole console{state, display, cd, sequencer, mp3, random};

    Rig() {
        cd.trackCount = 1;
        console.OnInitialUpdate();
    }
    void PlayItem(int item) {
        console.OnSelectItem(IDC_MP3_LIST, item);
        console.OnPlay();
    }
};

}  // namespace

// A 48 kHz file plays; while it plays, a 22.05 kHz file is chosen and played: the first
// stream's queued blocks play out, then the device is reopened at 22.05 kHz for the second,
// which is heard whole.
TEST(ConsoleMp3Output, AnotherRateReopensTheDeviceForTheNextStream) {
    const fs::path dir = orvane_test::FreshTempDir("mp3-rates");
    const fs::path a = Encoded(dir, "a48", "48"), b = Encoded(dir, "b22", "22.05");
    ASSERT_FALSE(a.empty() || b.empty()) << "sox or lame failed";
    const std::vector<uint8_t> pcmA = Decoded(a), pcmB = Decoded(b);
    ASSERT_FALSE(pcmA.empty() || pcmB.empty());

    Rig rig;
    rig.console.AddMp3File(a.string(), "a48.mp3");
    rig.console.AddMp3File(b.string(), "b22.mp3");
    rig.console.OnModeMp3();
    rig.PlayItem(0);
    ASSERT_EQ(rig.state.transport, kPlaying);
    ASSERT_TRUE(rig.out->WaitTaken(1));
    auto s = rig.out->CurrentStats();
    EXPECT_EQ(s.format.sampleRate, 48000);
    EXPECT_EQ(s.opens, 1);

    rig.PlayItem(1);
    EXPECT_EQ(rig.state.transport, kPlaying);
    EXPECT_EQ(rig.state.selectedMp3Index, 2);
    for (int i = 0; i < 20000 && rig.mp3.Mp3StreamRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rig.mp3.WaitMp3Stream();
    EXPECT_EQ(rig.state.transport, kStopped);  // the second stream ended by itself

    s = rig.out->CurrentStats();
    EXPECT_EQ(s.opens, 2);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.format.sampleRate, 22050);
    EXPECT_EQ(s.format.channels, 2);
    // The first file from its start up to where it was stopped, then the second file whole.
    ASSERT_GT(s.pcm.size(), pcmB.size());
    const size_t cutAt = s.pcm.size() - pcmB.size();
    ASSERT_LE(cutAt, pcmA.size());
    EXPECT_TRUE(std::equal(s.pcm.begin(), s.pcm.begin() + long(cutAt), pcmA.begin()));
    EXPECT_TRUE(std::equal(pcmB.begin(), pcmB.end(), s.pcm.begin() + long(cutAt)));
    EXPECT_EQ(rig.mp3.Engine().PlayedBytes(), pcmB.size());
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_TRUE(rig.display.messages.empty());
    std::filesystem::remove_all(dir);
}
