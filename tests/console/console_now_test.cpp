// What the console says plays now (for the desktop), and the seek within a CD track or a MIDI
// file, on fake devices.
#include <gtest/gtest.h>

#include <functional>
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
    // CD track `track` plays, and a tick has heard `heardMs` of it.
    void PlayCd(int track, uint32_t heardMs) {
        cd.mode = CdMode::Play;
        console.OnSelectItem(IDC_TRACK_LIST, track - 1);
        cd.positionMs = 2000 + static_cast<uint32_t>(track - 1) * cd.trackLengthMs;
        console.OnPlay();
        cd.positionMs += heardMs;
        console.OnTimer();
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

    // The texts are the disc's: read with it.
    rig.cd.texts = {{"盤の名", "盤の歌手"}, {}, {"二曲目", ""}, {"三曲目", "客演"}};
    rig.console.OnDiscChanged();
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
    // What the last tick heard, until the next one: reading it asks no device.
    rig.cd.positionMs += 500;
    EXPECT_EQ(rig.console.Now().positionUs, 1'234'000);
    EXPECT_TRUE(rig.cd.calls.empty());
    rig.console.OnTimer();
    EXPECT_EQ(rig.console.Now().positionUs, 1'734'000);
    rig.console.OnPause();
    EXPECT_EQ(rig.console.Now().transport, kPaused);
    EXPECT_TRUE(rig.console.Now().canSeek);
}

TEST(ConsoleNow, MidiFileBySequenceNameOrListName) {
    NowRig rig;
    rig.console.OnModeMidi();
    rig.console.OnSelectItem(IDC_MIDI_LIST, 1);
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
    rig.console.OnSelectItem(IDC_MP3_LIST, 2);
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
    std::vector<std::string> told;  // the commands, not the questions
    for (const std::string& call : rig.cd.calls)
        if (call != "TrackLengthMs" && call != "TrackStartMs") told.push_back(call);
    EXPECT_EQ(told.back(), "Pause");
    EXPECT_EQ(rig.state.transport, kPaused);
    // The boxes show the new point at once, not when the play goes on.
    EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:7");
    EXPECT_EQ(rig.display.texts[IDC_REMAINING], "0:0:23");
    EXPECT_EQ(rig.display.texts[IDC_TOTAL], "0:1:6") << "from the end of the lead-in";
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
    EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:3");
    EXPECT_EQ(rig.display.texts[IDC_REMAINING], "0:0:2");
    EXPECT_EQ(rig.display.texts[IDC_TOTAL], "0:0:3");
    rig.console.OnPlay();
    EXPECT_EQ(rig.sequencer.calls, std::vector<std::string>{"PlayFrom 3000"});
    EXPECT_EQ(rig.state.transport, kPlaying);
    // A MIDI file in CD mode: the CD's seek is not the file's.
    rig.console.OnModeCd();
    EXPECT_FALSE(rig.console.SeekTo(1'000'000));
}

}  // namespace

namespace {

// The listeners are told once for each command or tick that changed what is shown or plays, and
// not at all for one that changed nothing; what they are told is what Snapshot() answers.
TEST(ConsoleNow, OneSnapshotPerCommandOrTickThatChangedSomething) {
    NowRig rig;
    int told = 0;
    ConsoleSnapshot last;
    rig.console.AddListener([&](const ConsoleSnapshot& s) {
        ++told;
        last = s;
    });
    const auto step = [&](const char* what, const std::function<void()>& command, int expected) {
        SCOPED_TRACE(what);
        told = 0;
        command();
        EXPECT_EQ(told, expected);
        if (told > 0) {
            EXPECT_EQ(last, rig.console.Snapshot());
        }
    };
    // Stopped: a tick polls the disc and changes nothing, and so does a repeat option.
    step(
        "tick, stopped", [&] { rig.console.OnTimer(); }, 0);
    step(
        "tick, stopped, again", [&] { rig.console.OnTimer(); }, 0);
    step(
        "repeat option", [&] { rig.console.OnRepeatAll(); }, 0);
    // A selection is the console's; it shows nothing of what plays.
    step(
        "select track 3", [&] { rig.console.OnSelectItem(IDC_TRACK_LIST, 2); }, 0);
    EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), 2) << "the display is told the selection";
    step(
        "mode MIDI", [&] { rig.console.OnModeMidi(); }, 1);
    EXPECT_EQ(last.boxes.at(IDC_MODE), "ＭＩＤＩ");
    step(
        "mode CD", [&] { rig.console.OnModeCd(); }, 1);
    // Play: many steps inside (status, boxes, the device's state), one word.
    rig.cd.mode = CdMode::Play;
    step(
        "play", [&] { rig.console.OnPlay(); }, 1);
    EXPECT_EQ(last.now.track, 3);
    EXPECT_EQ(last.now.transport, kPlaying);
    EXPECT_EQ(last.boxes.at(IDC_TRACK_TEXT), "Track 3");
    // Playing, each tick hears more.
    rig.cd.positionMs += 250;
    step(
        "tick, playing", [&] { rig.console.OnTimer(); }, 1);
    EXPECT_EQ(last.now.positionUs, 250'000);
    step(
        "tick, nothing heard since", [&] { rig.console.OnTimer(); }, 0);
    step(
        "pause", [&] { rig.console.OnPause(); }, 1);
    EXPECT_EQ(last.now.transport, kPaused);
    step(
        "tick, paused", [&] { rig.console.OnTimer(); }, 0);
    step(
        "next, paused", [&] { rig.console.OnNext(); }, 1);
    EXPECT_EQ(last.now.track, 4);
    // Reading what plays asks no device and leaves the CD's time format as it was.
    rig.cd.calls.clear();
    (void)rig.console.Snapshot();
    (void)rig.console.Now();
    EXPECT_TRUE(rig.cd.calls.empty());
    uint32_t position = 0;
    EXPECT_EQ(rig.console.Mci().Position(position), kMciUnsupported)
        << "still in TMSF: positions are not read in it";
}

// An MP3 file's tags and length are read once, off the console's thread, when it joins its list:
// they come back through the display's event loop, with one word to the listeners.
TEST(ConsoleNow, Mp3FactsAreReadWhenTheFileJoins) {
    NowRig rig;
    int told = 0;
    rig.console.AddListener([&](const ConsoleSnapshot&) { ++told; });
    rig.console.OnModeMp3();
    rig.console.OnSelectItem(IDC_MP3_LIST, 0);
    rig.console.OnPlay();
    ASSERT_EQ(rig.console.Snapshot().now.track, 1);
    told = 0;
    const std::string missing = "/nowhere/missing.mp3";
    rig.console.AddMp3File(missing, "missing.mp3");
    const CListItem& item = rig.console.List(IDC_MP3_LIST).items.back();
    EXPECT_FALSE(item.facts) << "not read on the console's thread";
    while (!item.facts) ASSERT_TRUE(rig.display.RunNextPosted()) << "the reader gives its answer";
    EXPECT_EQ(item.lengthUs, 0) << "a file that cannot be read has no length";
    EXPECT_EQ(told, 0) << "nothing shown changed: the file does not play";
}

}  // namespace
