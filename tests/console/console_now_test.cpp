// What the console says plays now (for the desktop), and the seek within a CD track or a MIDI
// file, on fake devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/OrvaneConsole.h"
#include "console_fakes.h"

using namespace orvane_test;
using orvane::cdaudio::CdMode;
using orvane::cdaudio::CdText;

namespace {

struct NowRig : ConsoleOnFakes {
    NowRig() {
        cd.trackCount = 4;
        cd.trackLengthMs = 30000;
        console.OnInitialUpdate();
        for (int i = 1; i <= 3; ++i) {
            console.AddMidiFile("/m/" + std::to_string(i) + ".mid", "曲" + std::to_string(i));
            console.AddMp3File("/s/" + std::to_string(i) + ".mp3", "歌" + std::to_string(i));
        }
    }
    // CD track `track` plays, `heardMs` into it.
    void PlayCd(int track, uint32_t heardMs) {
        cd.mode = CdMode::Play;
        display.Select(IDC_TRACK_LIST, track - 1);
        cd.positionMs = 2000 + static_cast<uint32_t>(track - 1) * cd.trackLengthMs;
        console.OnPlay();
        cd.positionMs += heardMs;
        cd.calls.clear();
    }
};

TEST(ConsoleNow, CdTrackWithTheDiscsTextsOrItsNumber) {
    NowRig rig;
    NowPlaying now = rig.console.Now();
    EXPECT_EQ(now.device, kDeviceCd);
    EXPECT_EQ(now.track, 1);
    EXPECT_EQ(now.title, "Track 1");
    EXPECT_EQ(now.transport, kStopped);
    EXPECT_EQ(now.lengthUs, 30'000'000);
    EXPECT_EQ(now.positionUs, 0);
    EXPECT_TRUE(now.canPlay && now.canPause && now.canGoNext);
    EXPECT_FALSE(now.canGoPrevious) << "previous does nothing on track 1";
    EXPECT_FALSE(now.canSeek) << "nothing plays";

    rig.cd.texts = {{"盤の名", "盤の歌手"}, {}, {"二曲目", ""}, {"三曲目", "客演"}};
    const struct {
        int track;
        const char* title;
        const char* artist;
    } tracks[] = {{1, "Track 1", "盤の歌手"}, {2, "二曲目", "盤の歌手"}, {3, "三曲目", "客演"}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.track);
        rig.PlayCd(t.track, 1234);
        now = rig.console.Now();
        EXPECT_EQ(now.track, t.track);
        EXPECT_EQ(now.title, t.title);
        EXPECT_EQ(now.artist, t.artist);
        EXPECT_EQ(now.album, "盤の名");
        EXPECT_EQ(now.transport, kPlaying);
        EXPECT_EQ(now.positionUs, 1'234'000) << "heard since the track's start, in ms";
        EXPECT_EQ(now.lengthUs, 30'000'000) << "the track's length, not the disc's";
        EXPECT_TRUE(now.canSeek);
        EXPECT_EQ(now.canGoPrevious, t.track > 1);
    }
    // Past the end, before the tick moves on: held at the length.
    rig.cd.positionMs += 60000;
    EXPECT_EQ(rig.console.Now().positionUs, 30'000'000);
    rig.console.OnPause();
    EXPECT_EQ(rig.console.Now().transport, kPaused);
    EXPECT_TRUE(rig.console.Now().canSeek);
}

TEST(ConsoleNow, MidiFileBySequenceNameOrListName) {
    NowRig rig;
    rig.console.OnModeMidi();
    rig.display.Select(IDC_MIDI_LIST, 1);
    rig.console.OnPlay();
    rig.Settle();
    rig.sequencer.positionMs = 4321;
    NowPlaying now = rig.console.Now();
    EXPECT_EQ(now.device, kDeviceMidi);
    EXPECT_EQ(now.track, 2);
    EXPECT_EQ(now.path, "/m/2.mid");
    EXPECT_EQ(now.title, "曲2");
    EXPECT_EQ(now.lengthUs, 5'000'000);
    EXPECT_EQ(now.positionUs, 4'321'000);
    EXPECT_TRUE(now.canPause && now.canSeek);
    rig.sequencer.sequenceName = "Sequence";
    EXPECT_EQ(rig.console.Now().title, "Sequence");
    // Paused: it stands where the resume starts, a second before the pause.
    rig.console.OnPause();
    rig.sequencer.positionMs = 0;  // a stopped sequencer may say anything
    EXPECT_EQ(rig.console.Now().positionUs, 4'321'000 - 1'001'000);
    rig.console.OnStop();
    now = rig.console.Now();
    EXPECT_EQ(now.device, kDeviceNone) << "the file is closed";
    EXPECT_EQ(now.track, 0);
    EXPECT_FALSE(now.canSeek);
    EXPECT_TRUE(now.canPlay);
}

TEST(ConsoleNow, Mp3HasNoPauseAndNoSeek) {
    NowRig rig;
    rig.console.OnModeMp3();
    NowPlaying now = rig.console.Now();
    EXPECT_TRUE(now.canPlay && now.canGoNext && now.canGoPrevious);
    EXPECT_FALSE(now.canPause || now.canSeek);
    rig.display.Select(IDC_MP3_LIST, 2);
    rig.console.OnPlay();
    rig.mp3.heardUs = 1'500'250;
    now = rig.console.Now();
    EXPECT_EQ(now.device, kDeviceMp3);
    EXPECT_EQ(now.track, 3);
    EXPECT_EQ(now.path, "/s/3.mp3");
    EXPECT_EQ(now.title, "歌3") << "no tags: the list's name";
    EXPECT_EQ(now.positionUs, 1'500'250);
    EXPECT_EQ(now.transport, kPlaying);
    EXPECT_FALSE(now.canPause || now.canSeek);
    EXPECT_FALSE(rig.console.SeekTo(0));
    // In CD mode while the stream plays, pause has nothing to hold either.
    rig.console.OnModeCd();
    EXPECT_FALSE(rig.console.Now().canPause);
}

TEST(ConsoleNow, SeekWithinACdTrack) {
    NowRig rig;
    rig.PlayCd(3, 1000);
    const struct {
        int64_t us;
        bool done;
        const char* play;  // what the device was asked, "" for nothing
    } seeks[] = {
        {5'000'000, true, "Play 3 at 5000"},
        {2'500'000, true, "Play 3 at 2494"},  // 37 frames of 1/75 s: 2.4933 s
        {0, true, "Play 3"},
        {-1, false, ""},
        {30'000'000, false, ""},  // the end: nothing to play from there
        {31'000'000, false, ""},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.us);
        rig.cd.calls.clear();
        EXPECT_EQ(rig.console.SeekTo(s.us), s.done);
        std::string play;
        for (const std::string& call : rig.cd.calls)
            if (call.rfind("Play", 0) == 0 && call.rfind("PlayEnd", 0) != 0) play = call;
        EXPECT_EQ(play, s.play);
        EXPECT_EQ(rig.state.transport, kPlaying);
    }
    // The track's start is the base of the time heard.
    rig.console.SeekTo(5'000'000);
    rig.cd.positionMs = 2000 + 2 * 30000 + 5000;
    EXPECT_EQ(rig.console.Now().positionUs, 5'000'000);
    // A paused track is paused again at the new point.
    rig.console.OnPause();
    rig.cd.calls.clear();
    EXPECT_TRUE(rig.console.SeekTo(7'000'000));
    EXPECT_EQ(rig.cd.calls.back(), "Pause");
    EXPECT_EQ(rig.state.transport, kPaused);
    EXPECT_TRUE(rig.display.messages.empty());
}

TEST(ConsoleNow, SeekWithinAMidiFile) {
    NowRig rig;
    rig.console.OnModeMidi();
    rig.console.OnPlay();
    rig.Settle();
    rig.sequencer.calls.clear();
    EXPECT_TRUE(rig.console.SeekTo(2'000'000));
    EXPECT_EQ(rig.sequencer.calls, std::vector<std::string>{"PlayFrom 2000"});
    EXPECT_EQ(rig.console.Now().positionUs, 2'000'000);
    EXPECT_FALSE(rig.console.SeekTo(5'000'000)) << "the end";
    EXPECT_FALSE(rig.console.SeekTo(-5));
    // Paused: the resume plays from the new point.
    rig.console.OnPause();
    rig.sequencer.calls.clear();
    EXPECT_TRUE(rig.console.SeekTo(3'000'000));
    EXPECT_TRUE(rig.sequencer.calls.empty());
    EXPECT_EQ(rig.console.Now().positionUs, 3'000'000);
    rig.console.OnPlay();
    EXPECT_EQ(rig.sequencer.calls, std::vector<std::string>{"PlayFrom 3000"});
    EXPECT_EQ(rig.state.transport, kPlaying);
    // A MIDI file in CD mode: the CD's seek is not the file's.
    rig.console.OnModeCd();
    EXPECT_FALSE(rig.console.SeekTo(1'000'000));
}

}  // namespace
