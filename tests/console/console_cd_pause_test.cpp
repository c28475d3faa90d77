// A disc image played by the console through the real image device into a recording output that
// the test paces itself: a pause anywhere in a track, also in its last sectors while the reader
// has already queued the next track's, resumes on the exact sample, and the console moves to the
// next track only once the last sample of the paused one has been heard.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/disc_image.h"
#include "console_fakes.h"
#include "platform/cdaudio/cd_test_util.h"

namespace fs = std::filesystem;
using namespace cd_test;

namespace {

constexpr size_t kFramesPerSecond = 44100;
// What the test lets the output take between two timer ticks: 50 ms, not a whole sector.
constexpr size_t kStepFrames = kFramesPerSecond / 20;

struct Rig {
    std::shared_ptr<orvane::audio::FakeSoundOutput> out = Manual();
    std::unique_ptr<orvane::cdaudio::CdAudio> cd;
    PlayerState state;
    orvane_test::FakeDisplay display;
    orvane_test::FakeSequencer sequencer;
    orvane_test::FakeMp3 mp3{state};
    orvane_test::FixedRandom random;
    std::unique_ptr<COrvaneConsole> console;
    size_t heard = 0;  // frames the output has taken
    // Per track the console went to: the frames heard when it did.
    std::vector<std::pair<int, size_t>> tracks;

    explicit Rig(const fs::path& cue) {
        cd = orvane::cdaudio::MakeImageCdAudio(*out, cue.string(), false);
        console = std::make_unique<COrvaneConsole>(state, display, *cd, sequencer, mp3, random);
        console->OnInitialUpdate();
    }
    void Note() {
        const int track = state.transport == kStopped ? 0 : console->currentTrack;
        if (tracks.empty() || tracks.back().first != track) tracks.emplace_back(track, heard);
    }
    void Tick() {
        console->OnTimer();
        Note();
    }
    // Lets the output take up to `frames` of what the player writes, a tick every step.
    void HearTo(size_t frames) {
        while (heard < frames && state.transport == kPlaying) {
            const size_t n = std::min(kStepFrames, frames - heard);
            ASSERT_TRUE(Take(*out, n)) << "the player wrote nothing at frame " << heard;
            heard += n;
            Tick();
        }
    }
    // Plays on until the console stops; only a fault runs past `limit` frames.
    void HearToTheEnd(size_t limit) {
        while (state.transport == kPlaying && heard < limit) {
            heard += out->TakeFrames(kStepFrames);
            Tick();
            std::this_thread::yield();
        }
    }
};

// Tracks of 2 s, 3 s and 1 s, each its own tone. Paused at 1.5 s into track 1 (the reader has
// not reached its end), 100 ms and 10 ms before its end and on its last frame (the reader has
// queued track 2 behind it): while paused the device says paused and the console stays on
// track 1; after the resume the recording is the disc, sample for sample, and track 2 is the
// current one from the first tick after track 1's last sample was heard, not before.
TEST(ConsoleCdPause, APauseNearATracksEndResumesOnTheExactSample) {
    const fs::path dir = orvane_test::FreshTempDir("cd-pause");
    const ImageSpec disc{{{150}, {225}, {75}}};
    const Image image = MakeImage(dir, "disc", disc);
    ASSERT_FALSE(image.cue.empty()) << "sox failed";
    const std::vector<uint8_t> expected = ExpectedFrom(image, disc, 1);
    const size_t track1 = image.trackPcm[0].size() / 4;
    const size_t track2 = image.trackPcm[1].size() / 4;
    const size_t all = expected.size() / 4;

    const struct {
        const char* what;
        size_t pauseAt;
    } cases[] = {
        {"1.5 s in", kFramesPerSecond * 3 / 2},
        {"100 ms before the end", track1 - kFramesPerSecond / 10},
        {"10 ms before the end", track1 - kFramesPerSecond / 100},
        {"on the last frame", track1 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(image.cue);
        rig.console->OnPlay();
        rig.Note();
        rig.HearTo(c.pauseAt);
        ASSERT_EQ(rig.heard, c.pauseAt);
        rig.console->OnPause();
        ASSERT_EQ(rig.state.transport, kPaused);
        // A pause of a few ticks, while the reader fills the output's queue behind it.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            rig.Tick();
        }
        orvane::cdaudio::CdMode mode{};
        EXPECT_EQ(rig.cd->GetMode(mode), orvane::cdaudio::kCdOk);
        EXPECT_EQ(mode, orvane::cdaudio::CdMode::Pause);
        int32_t track = 0;
        EXPECT_EQ(rig.cd->CurrentTrack(track), orvane::cdaudio::kCdOk);
        EXPECT_EQ(track, 1);
        EXPECT_EQ(rig.out->TakeFrames(kStepFrames), 0u) << "nothing sounds while paused";
        EXPECT_EQ(rig.state.transport, kPaused);
        EXPECT_EQ(rig.console->currentTrack, 1);

        rig.console->OnPlay();
        rig.Note();
        EXPECT_EQ(rig.state.transport, kPlaying);
        EXPECT_EQ(rig.console->currentTrack, 1) << "the resume plays on in track 1";
        rig.HearToTheEnd(all + kFramesPerSecond);
        EXPECT_EQ(rig.state.transport, kStopped);

        const std::vector<uint8_t> heard = Heard(*rig.out);
        EXPECT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected) << "what was heard differs from the disc";
        // Track 1, then track 2 from the first tick after track 1's last frame, then track 3,
        // then the stop at the disc's end.
        ASSERT_EQ(rig.tracks.size(), 4u);
        EXPECT_EQ(rig.tracks[0], std::make_pair(1, size_t{0}));
        EXPECT_EQ(rig.tracks[1].first, 2);
        EXPECT_GE(rig.tracks[1].second, track1);
        EXPECT_LT(rig.tracks[1].second, track1 + kStepFrames);
        EXPECT_EQ(rig.tracks[2].first, 3);
        EXPECT_GE(rig.tracks[2].second, track1 + track2);
        EXPECT_EQ(rig.tracks[3].first, 0);
    }
    fs::remove_all(dir);
}

}  // namespace
