// The sequencer device: rendering times, chasing, stop, the end of the sequence, gain, the
// sequence's name and the thread's life, on shared outputs that write a WAV file or record what
// they take.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "midi_fixtures.h"
#include "platform/audio/fake_sound_output.h"
#include "platform/midi/midi.h"

using namespace orvane::midi;
using orvane::audio::FakeSoundOutput;
using orvane::smf::Song;
using orvane::smf::Track;
using Clock = std::chrono::steady_clock;

namespace {

midi_test::ScratchDir scratch;
constexpr double kFramesPerMs = 44.1;

// Paced like a sound device: each 1024-frame step takes its real time.
std::shared_ptr<FakeSoundOutput> RealTimeFake() {
    return std::make_shared<FakeSoundOutput>(
        FakeSoundOutput::Options{.stepFrames = 1024, .stepDelayUs = 23220});
}

// The device tests measure timing, with the small SoundFont when installed.
MidiOptions DeviceOptions() {
    return {midi_test::DeviceSoundFont().path};
}

std::vector<int16_t> Pcm(FakeSoundOutput& fake) {
    const auto bytes = fake.CurrentStats().pcm;
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// Frames the output has taken so far.
size_t Taken(FakeSoundOutput& fake) {
    return fake.CurrentStats().pcm.size() / 4;
}

bool WaitForStop(MidiSequencer& device, int timeoutMs = 30000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    MidiMode mode = MidiMode::Play;
    while (Clock::now() < until) {
        device.GetMode(mode);
        if (mode == MidiMode::Stop) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until the device has played up to `ms` (the first play waits for the SoundFont).
bool WaitForPosition(MidiSequencer& device, uint32_t ms) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    uint32_t position = 0;
    while (Clock::now() < until) {
        device.PositionMs(position);
        if (position >= ms) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string WriteSong(const Song& song, const std::string& name) {
    const auto path = scratch / name;
    EXPECT_TRUE(song.Write(path));
    return path.string();
}

// Renders a file from `fromMs` to its end into a WAV file with the SoundFont `sf`, as fast as
// it renders.
std::vector<int16_t> RenderWav(const std::string& midi, uint32_t fromMs, const std::string& sf,
                               uint32_t* lengthMs = nullptr) {
    const std::string wav = midi + "." + std::to_string(fromMs) + ".wav";
    auto output = orvane::audio::MakeWavOutput(wav);
    auto device = MakeMidiSequencer(*output, {sf});
    uint32_t id = 0, length = 0;
    EXPECT_EQ(device->Open(midi, id), kMidiOk);
    device->LengthMs(length);
    if (lengthMs) *lengthMs = length;
    EXPECT_EQ(device->PlayFrom(fromMs), kMidiOk);
    EXPECT_TRUE(WaitForStop(*device));
    uint32_t position = 0;
    device->PositionMs(position);
    EXPECT_EQ(position, length);
    device->Close();
    EXPECT_EQ(output->Close(), orvane::audio::kAudioOk) << output->Error();
    return midi_test::ReadWavSamples(wav);
}

// Wood-block clicks at uneven times (two tempo changes), 4 bars.
Song Clicks(std::vector<double>& timesMs) {
    Song s;
    s.division = 96;
    Track tempo, clicks;
    tempo.Tempo(0, 500000).Tempo(384, 375000).Tempo(768, 620000);
    for (uint32_t tick = 48; tick < 1200; tick += 96 + tick % 7) {
        clicks.Note(tick, 12, 9, 76, 127);
        timesMs.push_back(tick <= 384   ? tick * 500.0 / 96
                          : tick <= 768 ? 2000 + (tick - 384) * 375.0 / 96
                                        : 3500 + (tick - 768) * 620.0 / 96);
    }
    clicks.End(1300);
    s.tracks = {tempo, clicks};
    return s;
}

// The render tests run on each SoundFont Debian installs; one not installed is skipped.
class MidiRender : public testing::TestWithParam<midi_test::SoundFontFile> {
  protected:
    void SetUp() override {
        if (!midi_test::Installed(GetParam())) {
            GTEST_SKIP() << GetParam().path << " is not installed (package " << GetParam().package
                         << ")";
        }
    }
    std::vector<int16_t> Render(const std::string& midi, uint32_t fromMs = 0,
                                uint32_t* lengthMs = nullptr) {
        return RenderWav(midi, fromMs, GetParam().path, lengthMs);
    }
    // A file of its own for each SoundFont.
    std::string Write(const Song& song, const std::string& name) {
        return WriteSong(song, std::string(GetParam().name) + "-" + name);
    }
};

INSTANTIATE_TEST_SUITE_P(EachSoundFont, MidiRender, testing::ValuesIn(midi_test::kSoundFonts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MidiRender, LastsTheLengthPlusATailAndNotesStartOnTheirSample) {
    std::vector<double> times;
    const std::string midi = Write(Clicks(times), "clicks.mid");
    uint32_t length = 0;
    const auto pcm = Render(midi, 0, &length);
    const double renderedMs = pcm.size() / 2 / kFramesPerMs;
    EXPECT_GE(renderedMs, length);
    EXPECT_LE(renderedMs, length + 10000.0);
    // Each click starts the same time after its event (the sample's own attack, the same for
    // every click), give or take the synthesiser's 64-frame chunk.
    std::vector<double> delays;
    for (double t : times) {
        // The onset: the first sample above a tenth of the click's peak, near its time.
        const size_t from = static_cast<size_t>((t - 60) * kFramesPerMs);
        const size_t to = static_cast<size_t>((t + 60) * kFramesPerMs);
        int peak = 0;
        for (size_t f = from; f < to; ++f) peak = std::max(peak, std::abs(int{pcm[2 * f]}));
        ASSERT_GT(peak, 1000) << t;
        size_t onset = from;
        while (std::abs(int{pcm[2 * onset]}) < peak / 10) ++onset;
        delays.push_back(onset / kFramesPerMs - t);
    }
    const auto [least, most] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_GE(*least, -0.1);
    EXPECT_LE(*most - *least, 64 / kFramesPerMs + 0.1);
    EXPECT_LE(*most, 8.0);
}

// The sound after the last event rings until it falls below -80 dBFS (at most 10 s), then
// the render ends: a crash cymbal is not cut short.
TEST_P(MidiRender, TheTailRingsDownBelowMinus80DbFs) {
    Song s;
    Track t;
    t.Note(0, 48, 9, 49, 127).End(48);  // a crash cymbal, released at once
    s.tracks = {t};
    uint32_t length = 0;
    const auto pcm = Render(Write(s, "crash.mid"), 0, &length);
    const size_t frames = pcm.size() / 2;
    const size_t end = static_cast<size_t>(length * kFramesPerMs);
    ASSERT_GT(frames, end + 4410);
    EXPECT_LE(frames, end + 10 * 44100 + 4096);
    // The last 100 ms are below -80 dBFS (a fade would end louder, cut at once).
    EXPECT_LT(midi_test::PeakDb(pcm, frames - 4410, frames), -78.0);
    EXPECT_GT(midi_test::PeakDb(pcm, end, end + 4410), -60.0);
}

// A lead sound chosen before the position, heard after it.
Song ProgramBeforePosition() {
    Song s;
    Track t;
    t.ProgramChange(0, 0, 80).ControlChange(0, 0, 10, 20).PitchBend(0, 0, 8192 + 2000);
    t.Note(96, 192, 0, 60, 110);  // before the position (1000 ms)
    t.ProgramChange(500, 1, 40).Note(1200, 480, 0, 67, 110).Note(1440, 480, 1, 72, 100);
    s.tracks = {t};
    return s;
}

TEST_P(MidiRender, PlayFromMatchesTheFullRenderFromThere) {
    const std::string midi = Write(ProgramBeforePosition(), "chase.mid");
    const auto full = Render(midi, 0);
    // From a fresh device, and from one that has played the whole file already (its
    // synthesiser has sounded: reverb, chorus and its chunks have moved on).
    std::vector<std::vector<int16_t>> parts = {Render(midi, 1000)};
    {
        // Taken as fast as it renders.
        auto fake = std::make_shared<FakeSoundOutput>(FakeSoundOutput::Options{.stepFrames = 4096});
        auto device = MakeMidiSequencer(*fake, {GetParam().path});
        uint32_t id = 0;
        ASSERT_EQ(device->Open(midi, id), kMidiOk);
        size_t firstPlay = 0;
        for (uint32_t from : {0u, 1000u}) {
            ASSERT_EQ(device->PlayFrom(from), kMidiOk);
            ASSERT_TRUE(WaitForStop(*device));
            if (from == 0) firstPlay = Taken(*fake);
        }
        device->Close();
        const auto both = Pcm(*fake);
        parts.emplace_back(both.begin() + static_cast<long>(2 * firstPlay), both.end());
    }
    // The same sound at the same samples (chorus included); without the chased program, pan
    // and bend the difference is of the order of the signal. The release and reverb of the
    // note before the position are left out (they are in the full render only).
    // A synthesiser that has played keeps a trace of it below the cleared effects (TimGM6mb:
    // -29 dB).
    const size_t skip = static_cast<size_t>(200 * kFramesPerMs);
    for (const auto& part : parts) {
        const bool fresh = &part == &parts[0];
        const std::vector<int16_t> later(part.begin() + std::min(part.size(), 2 * skip),
                                         part.end());
        EXPECT_LT(midi_test::ErrorDb(full, later, static_cast<size_t>(1000 * kFramesPerMs) + skip),
                  fresh ? -30.0 : -25.0)
            << (fresh ? "a fresh device" : "a device that has played");
    }
}

// An SF3 (compressed) SoundFont plays; one beside the file with its base name is the one
// used; measured with FluidR3Mono_GM.sf3, which sounds unlike the default.
TEST(MidiSoundFont, Sf3PlaysAndOneBesideTheFileIsUsed) {
    const midi_test::SoundFontFile& sf3 = midi_test::kFluidR3Mono;
    if (!midi_test::Installed(sf3)) {
        GTEST_SKIP() << sf3.path << " is not installed (package " << sf3.package << ")";
    }
    Song s;
    Track t;
    t.ProgramChange(0, 0, 48).Note(0, 480, 0, 60, 110).Note(240, 480, 9, 38, 110);
    s.tracks = {t};
    const std::string midi = WriteSong(s, "sf3.mid");
    testing::internal::CaptureStderr();
    const auto withSf3 = RenderWav(midi, 0, sf3.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("cannot"), std::string::npos);
    EXPECT_GT(midi_test::PeakDb(withSf3, 0, withSf3.size() / 2), -30.0);

    // The same file beside its own SoundFont (song.mid and song.sf3), no SoundFont named.
    const auto beside = scratch / "own/song.mid";
    std::filesystem::create_directories(beside.parent_path());
    std::filesystem::copy_file(midi, beside);
    std::filesystem::create_symlink(sf3.path, scratch / "own/song.sf3");
    EXPECT_LT(midi_test::ErrorDb(withSf3, RenderWav(beside.string(), 0, "")), -60.0);
    // The default SoundFont sounds otherwise.
    EXPECT_GT(midi_test::ErrorDb(withSf3, RenderWav(midi, 0, "")), -10.0);
}

// GS and XG messages that turn channel 1 into a drum channel; GM system on, then the message.
struct DrumMessage {
    const char* name;
    std::vector<std::vector<uint8_t>> sysex;
    bool xgBank;  // bank select 127 after the messages (XG drums)
};

Song DrumNote(const DrumMessage* m, int channel, uint32_t noteTick = 480) {
    Song s;
    Track t;
    if (m) {
        uint32_t tick = 0;
        for (const auto& x : m->sysex) t.SysEx(tick += 24, x);
        if (m->xgBank) t.ControlChange(120, channel, 0, 127).ControlChange(120, channel, 32, 0);
        t.ProgramChange(120, channel, 0);
    }
    t.Note(noteTick, 240, channel, 38, 110).Note(noteTick + 240, 240, channel, 42, 100);
    s.tracks = {t};
    return s;
}

const std::vector<uint8_t> kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                    0x00, 0x7F, 0x00, 0x41, 0xF7};
// Part 1 (channel 1) used for rhythm part 1.
const std::vector<uint8_t> kGsRhythmPart1{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                          0x11, 0x15, 0x01, 0x19, 0xF7};
const std::vector<uint8_t> kXgSystemOn{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

std::vector<uint8_t> Broadcast(std::vector<uint8_t> m) {
    m[2] = 0x7F;
    return m;
}

TEST_P(MidiRender, GsAndXgDrumChannelsPlayDrums) {
    const auto drums = Render(Write(DrumNote(nullptr, 9), "drums.mid"));
    const auto piano = Render(Write(DrumNote(nullptr, 0), "piano.mid"));
    ASSERT_GT(midi_test::ErrorDb(drums, piano), -10.0) << "a piano and drums sound alike";
    const DrumMessage cases[] = {
        {"GS rhythm part", {kGsReset, kGsRhythmPart1}, false},
        {"GS rhythm part, broadcast", {Broadcast(kGsReset), Broadcast(kGsRhythmPart1)}, false},
        {"XG bank 127", {kXgSystemOn}, true},
        {"XG bank 127, broadcast", {Broadcast(kXgSystemOn)}, true},
    };
    for (const DrumMessage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string midi = Write(DrumNote(&c, 0), std::string(c.name) + ".mid");
        EXPECT_LT(midi_test::ErrorDb(drums, Render(midi)), -40.0);
        // Played from after the message, the chase sends it again.
        const std::string later = Write(DrumNote(&c, 0, 2400), std::string(c.name) + "2.mid");
        const auto fromThere = Render(later, 1000);
        const auto drumsLater = Render(Write(DrumNote(nullptr, 9, 2400), "drums2.mid"), 1000);
        EXPECT_LT(midi_test::ErrorDb(drumsLater, fromThere), -40.0);
    }
    // A GS message to another device is not for this one.
    std::vector<uint8_t> otherDevice = kGsRhythmPart1;
    otherDevice[2] = 0x11;
    const DrumMessage other{"other device", {kGsReset, otherDevice}, false};
    EXPECT_GT(midi_test::ErrorDb(drums, Render(Write(DrumNote(&other, 0), "other.mid"))), -10.0);
}

// All 16 channels at full volume, loud chords in many sounds.
Song LoudGm() {
    Song s;
    Track t;
    for (int ch = 0; ch < 16; ++ch) {
        t.ProgramChange(0, ch, ch * 8 % 128)
            .ControlChange(0, ch, 7, 127)
            .ControlChange(0, ch, 11, 127);
        for (uint32_t beat = 0; beat < 8; ++beat) {
            for (int k : {0, 4, 7, 12})
                t.Note(beat * 480, 400, ch, (ch == 9 ? 35 + beat : 48) + k, 127);
        }
    }
    s.tracks = {t};
    return s;
}

TEST_P(MidiRender, LoudFilePeaksBelowFullScaleButNotQuiet) {
    const auto pcm = Render(Write(LoudGm(), "loud.mid"));
    const double peak = midi_test::PeakDb(pcm, 0, pcm.size() / 2);
    EXPECT_GE(peak, -6.0);
    EXPECT_LE(peak, -0.5);
}

// One held organ chord over ten seconds.
Song HeldChord() {
    Song s;
    Track t;
    t.ProgramChange(0, 0, 19);
    for (int k : {48, 55, 60, 64}) t.Note(0, 9600, 0, k, 120);
    t.End(9600);
    s.tracks = {t};
    return s;
}

TEST(MidiDevice, StopIsSilentWithin300MsAndKeepsThePosition) {
    auto fake = RealTimeFake();
    auto device = MakeMidiSequencer(*fake, DeviceOptions());
    uint32_t id = 0;
    ASSERT_EQ(device->Open(WriteSong(HeldChord(), "held.mid"), id), kMidiOk);
    ASSERT_EQ(device->PlayFrom(0), kMidiOk);
    ASSERT_TRUE(WaitForPosition(*device, 600));
    ASSERT_EQ(device->Stop(), kMidiOk);
    uint32_t stoppedAt = 0, later = 0;
    device->PositionMs(stoppedAt);
    const size_t stopFrame = Taken(*fake);
    EXPECT_NEAR(stoppedAt, stopFrame / kFramesPerMs, 30.0);
    // What was queued at the stop and the fade after it (10 ms at least) play out, while the
    // position stays where the stop found it.
    ASSERT_TRUE(fake->WaitTaken((stopFrame + 441) * 4));
    device->PositionMs(later);
    EXPECT_EQ(later, stoppedAt);
    MidiMode mode;
    device->GetMode(mode);
    EXPECT_EQ(mode, MidiMode::Stop);
    // The close waits for the rest of the fade.
    EXPECT_EQ(device->Close(), kMidiOk);
    const auto pcm = Pcm(*fake);
    const size_t end = pcm.size() / 2;
    EXPECT_GT(midi_test::PeakDb(pcm, stopFrame - 4410, stopFrame), -20.0);
    // Sound ends within 300 ms of the stop, faded to silence: no click at its end.
    EXPECT_LE(end, stopFrame + static_cast<size_t>(300 * kFramesPerMs));
    EXPECT_GT(end, stopFrame + 441);
    EXPECT_LT(midi_test::PeakDb(pcm, end - 2, end), -50.0);
    // No step from one sample to the next is larger than the chord's own: the level falls,
    // it never jumps.
    auto largestStep = [&](size_t from, size_t to) {
        int step = 0;
        for (size_t f = from; f < to; ++f) {
            for (size_t c = 0; c < 2; ++c)
                step = std::max(step, std::abs(pcm[2 * f + c] - pcm[2 * f + c - 2]));
        }
        return step;
    };
    const int before = largestStep(stopFrame - 4410, stopFrame);
    EXPECT_LE(largestStep(stopFrame, end), before + before / 5) << "before the stop: " << before;
}

// After a stop (or none) and a play from a quiet place, nothing from before is heard.
TEST(MidiDevice, NoEarlierNoteSoundsAfterAPlayFromElsewhere) {
    Song song = HeldChord();
    song.tracks[0].Note(9000, 300, 0, 72, 100);  // something to come after the quiet stretch
    const std::string midi = WriteSong(song, "held2.mid");
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stop, then play" : "play while playing");
        auto fake = RealTimeFake();
        auto device = MakeMidiSequencer(*fake, DeviceOptions());
        uint32_t id = 0;
        ASSERT_EQ(device->Open(midi, id), kMidiOk);
        ASSERT_EQ(device->PlayFrom(0), kMidiOk);
        ASSERT_TRUE(WaitForPosition(*device, 400));
        if (stopFirst) device->Stop();
        const size_t takenBefore = Taken(*fake);
        ASSERT_EQ(device->PlayFrom(5000), kMidiOk);
        ASSERT_TRUE(WaitForPosition(*device, 5300));
        uint32_t position = 0;
        device->PositionMs(position);
        EXPECT_LT(position, 5800u);
        device->Close();
        const auto pcm = Pcm(*fake);
        // The old sound fades out after what was queued when the new play began (six blocks
        // of 1024 frames), the block being written then and its fade.
        const size_t quietFrom = takenBefore + 8192;
        ASSERT_GT(pcm.size() / 2, quietFrom + 4410);
        EXPECT_LT(midi_test::PeakDb(pcm, quietFrom, pcm.size() / 2), -60.0);
    }
}

TEST(MidiDevice, StopsByItselfAtTheEndWithThePositionAtTheLength) {
    Song s;
    Track t;
    t.Note(0, 240, 0, 60).Note(240, 240, 0, 64).End(960);  // one second
    s.tracks = {t};
    auto fake = RealTimeFake();
    auto device = MakeMidiSequencer(*fake, DeviceOptions());
    uint32_t id = 0, length = 0, position = 0;
    ASSERT_EQ(device->Open(WriteSong(s, "short.mid"), id), kMidiOk);
    device->LengthMs(length);
    ASSERT_EQ(length, 1000u);
    const auto start = Clock::now();
    ASSERT_EQ(device->PlayFrom(300), kMidiOk);
    ASSERT_TRUE(WaitForPosition(*device, 400));
    device->PositionMs(position);
    EXPECT_NEAR(position, 300 + Taken(*fake) / kFramesPerMs, 30.0);
    ASSERT_TRUE(WaitForStop(*device));
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_GT(took, 650.0);
    device->PositionMs(position);
    EXPECT_EQ(position, length);

    // A play from the length or past it ends at once.
    for (uint32_t from : {length, length + 5000}) {
        ASSERT_EQ(device->PlayFrom(from), kMidiOk);
        MidiMode mode;
        device->GetMode(mode);
        EXPECT_EQ(mode, MidiMode::Stop);
        device->PositionMs(position);
        EXPECT_EQ(position, length);
    }
    // And a fresh play starts from the beginning again.
    ASSERT_EQ(device->PlayFrom(0), kMidiOk);
    device->PositionMs(position);
    EXPECT_LT(position, 100u);
    EXPECT_EQ(device->Close(), kMidiOk);
    EXPECT_EQ(device->Close(), kMidiNotOpen);
}

// Another source that takes the shared output ends the play where it was heard; the next play
// takes the output back.
TEST(MidiDevice, APlayEndsWhenAnotherSourceTakesTheOutput) {
    auto fake = RealTimeFake();
    auto device = MakeMidiSequencer(*fake, DeviceOptions());
    uint32_t id = 0, length = 0, position = 0;
    ASSERT_EQ(device->Open(WriteSong(HeldChord(), "taken.mid"), id), kMidiOk);
    device->LengthMs(length);
    ASSERT_EQ(device->PlayFrom(0), kMidiOk);
    ASSERT_TRUE(WaitForPosition(*device, 300));
    orvane::audio::PcmFormat cd;
    cd.channels = 2;
    cd.sampleRate = 44100;
    cd.bits = 16;
    const orvane::audio::StreamId other = fake->Begin(cd, 16384);
    ASSERT_NE(other, orvane::audio::kNoStream);
    ASSERT_TRUE(WaitForStop(*device));
    device->PositionMs(position);
    EXPECT_GE(position, 300u);
    EXPECT_LT(position, length);
    fake->End(other);
    ASSERT_EQ(device->PlayFrom(5000), kMidiOk);
    ASSERT_TRUE(WaitForPosition(*device, 5100));
    EXPECT_EQ(device->Close(), kMidiOk);
}

TEST(MidiDevice, CallsWithoutAFileAndAMissingSoundFont) {
    const auto output = orvane::audio::MakeNullOutput();
    auto device = MakeMidiSequencer(*output);
    uint32_t ms = 0;
    MidiMode mode;
    EXPECT_EQ(device->PlayFrom(0), kMidiNotOpen);
    EXPECT_EQ(device->Stop(), kMidiNotOpen);
    EXPECT_EQ(device->PositionMs(ms), kMidiNotOpen);
    EXPECT_EQ(device->GetMode(mode), kMidiNotOpen);
    EXPECT_EQ(mode, MidiMode::NotReady);
    // A SoundFont that cannot be used is named, and the default plays instead.
    auto without = MakeMidiSequencer(*output, {"/nonexistent/none.sf2"});
    uint32_t id = 0;
    const std::string midi = WriteSong(HeldChord(), "held3.mid");
    testing::internal::CaptureStderr();
    EXPECT_EQ(without->Open(midi, id), kMidiOk);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "the SoundFont /nonexistent/none.sf2 cannot be used ("),
              std::string::npos);
    without->Close();

    // An output that cannot open fails the play itself; the device stays stopped and usable.
    auto refusing = std::make_shared<FakeSoundOutput>(FakeSoundOutput::Options{.refuseOpen = true});
    auto noOutput = MakeMidiSequencer(*refusing, DeviceOptions());
    ASSERT_EQ(noOutput->Open(midi, id), kMidiOk);
    EXPECT_EQ(noOutput->PlayFrom(0), kMidiOutputFailed);
    EXPECT_EQ(noOutput->GetMode(mode), kMidiOk);
    EXPECT_EQ(mode, MidiMode::Stop);
    EXPECT_EQ(noOutput->Close(), kMidiOk);
}

// Many quick commands in a row, for the thread sanitizer: the device must neither hang nor
// race, whatever order the commands arrive in.
TEST(MidiDevice, RapidOpenPlayStopPlayFromCloseCycles) {
    const std::string a = WriteSong(HeldChord(), "cycle_a.mid");
    const std::string b = WriteSong(ProgramBeforePosition(), "cycle_b.mid");
    auto fake = std::make_shared<FakeSoundOutput>(FakeSoundOutput::Options{.stepDelayUs = 500});
    auto device = MakeMidiSequencer(*fake, DeviceOptions());
    for (int i = 0; i < 200; ++i) {
        uint32_t id = 0, ms = 0;
        ASSERT_EQ(device->Open(i % 2 ? a : b, id), kMidiOk) << i;
        ASSERT_EQ(device->PlayFrom(0), kMidiOk);
        if (i % 3) std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
        device->Stop();
        device->PositionMs(ms);
        ASSERT_EQ(device->PlayFrom(static_cast<uint32_t>(i * 37 % 3000)), kMidiOk);
        if (i % 5 == 0) device->PlayFrom(i * 11);
        ASSERT_EQ(device->Close(), kMidiOk);
    }
    // One device open for every play: the output's stream changes, its format never does.
    EXPECT_EQ(fake->CurrentStats().opens, 1);
    EXPECT_EQ(fake->CurrentStats().closes, 0);
}

}  // namespace
