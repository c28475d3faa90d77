// The three sources on the process's one output, switched rapidly: a disc image's CD player,
// the MIDI device and the MP3 engine each start while another plays, with and without stopping
// it first, through formats that make the output reopen the device. Nothing hangs, each start
// is heard, and once all are stopped the output is free. Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "common/disc_image.h"
#include "common/testdata.h"
#include "mp3/mp3_engine.h"
#include "platform/audio/fake_sound_output.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"
#include "platform/midi/midi_fixtures.h"
#include "tools/smf/smf_writer.h"

namespace fs = std::filesystem;
using orvane::audio::FakeSoundOutput;

namespace {

struct QuietMessages : Mp3Messages {
    std::atomic<int> shown{0};
    void ShowMessage(const std::string&) override { ++shown; }
};

// A MIDI file of a note on every beat for eight seconds.
fs::path MidiFile(const fs::path& dir) {
    orvane::smf::Track t;
    for (uint32_t beat = 0; beat < 16; ++beat) t.Note(beat * 480, 400, 0, 60 + beat % 12);
    orvane::smf::Song song;
    song.tracks = {t};
    const fs::path path = dir / "beats.mid";
    return song.Write(path) ? path : fs::path();
}

}  // namespace

TEST(SourcesOnOneOutput, SwitchingRapidlyLeavesNothingBehind) {
    ORVANE_REQUIRE_ISO_DIR();  // the MP3 rounds play two of the conformance streams
    const fs::path dir = fs::temp_directory_path() / ("orvane-switch-" + std::to_string(getpid()));
    const fs::path cue = orvane_test::MakeDiscImage(dir, "disc", {150, 150});
    ASSERT_FALSE(cue.empty());
    const fs::path mid = MidiFile(dir);
    ASSERT_FALSE(mid.empty());
    const std::string mp3s[] = {(orvane_test::iso_dir() / "l3-si_huff.bit").string(),
                                (orvane_test::iso_dir() / "l2-fl12.bit").string()};  // 48 kHz

    // Paced a little faster than real time, so that each source has its queue full when the
    // next one starts.
    auto out = std::make_shared<FakeSoundOutput>(
        FakeSoundOutput::Options{.stepFrames = 2048, .stepDelayUs = 5000});

    auto cd = orvane::cdaudio::MakeImageCdAudio(*out, cue.string());
    uint32_t cdId = 0;
    ASSERT_EQ(cd->Open(cdId), orvane::cdaudio::kCdOk);

    orvane::midi::MidiOptions options;
    options.soundFont = midi_test::DeviceSoundFont().path;
    auto sequencer = orvane::midi::MakeMidiSequencer(*out, options);
    uint32_t midiId = 0;
    ASSERT_EQ(sequencer->Open(mid.string(), midiId), orvane::midi::kMidiOk);

    std::atomic<int32_t> stopRequest{0}, transport{0}, deviceState{0};
    QuietMessages messages;
    Mp3Engine engine(*out, {stopRequest, transport, deviceState}, messages);

    // Each round starts one source; every other round stops the one before first, as the
    // console does, and the rest let the new stream take the output from it.
    int source = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool stopFirst = round % 2 == 0;
        if (stopFirst) {
            cd->Pause();
            sequencer->Stop();
            engine.StopMp3Stream();
        }
        const size_t before = out->CurrentStats().pcm.size();
        switch (source) {
            case 0:
                ASSERT_EQ(cd->Play(1 + round % 2), orvane::cdaudio::kCdOk);
                break;
            case 1:
                ASSERT_EQ(sequencer->PlayFrom(static_cast<uint32_t>(round * 100)),
                          orvane::midi::kMidiOk);
                break;
            default:
                // The engine's start waits for the stream before it (asking it to stop).
                ASSERT_EQ(engine.PlayMp3File(mp3s[round % 2]), 1);
                break;
        }
        // The new source is heard.
        if (!out->WaitTaken(before + 8192)) {
            orvane::midi::MidiMode mode{};
            sequencer->GetMode(mode);
            uint32_t pos = 0;
            sequencer->PositionMs(pos);
            orvane::cdaudio::CdMode cdMode{};
            cd->GetMode(cdMode);
            FAIL() << "source " << source << " streaming " << out->CurrentStats().streaming
                   << " midi mode " << int(mode) << " pos " << pos << " cd mode " << int(cdMode)
                   << " mp3 running " << engine.Mp3StreamRunning() << " taken "
                   << out->CurrentStats().pcm.size() - before;
        }
        source = (source + 1) % 3;
    }
    cd->Close();
    sequencer->Close();
    engine.StopMp3Stream();
    EXPECT_EQ(messages.shown, 0);
    EXPECT_FALSE(out->CurrentStats().streaming);
    EXPECT_GE(out->CurrentStats().opens, 2);  // the 48 kHz streams reopened the device
    fs::remove_all(dir);
}
