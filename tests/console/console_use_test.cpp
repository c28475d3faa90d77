// The console as a person uses it: a disc heard once from end to end (the device plays on into
// the next track, or stops at the end of the one that ends), nothing the user built lost by a
// pause, a stop or a new document, each button acting on its own source, and the advance acting
// on the device whose track ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/OrvaneConsole.h"
#include "console_fakes.h"
#include "platform/cdaudio/fake_cdaudio.h"

using namespace orvane_test;
using orvane::cdaudio::CdMode;
using orvane::cdaudio::FakeCdAudio;

namespace {

struct Rig : ConsoleOnFakes {
    explicit Rig(int tracks = 10, bool disc = true) {
        cd.trackCount = tracks;
        cd.mediaPresent = disc;
        console.OnInitialUpdate();
    }
    void PlayingCd(int track) {
        cd.mode = CdMode::Play;
        console.OnSelectItem(IDC_TRACK_LIST, track - 1);
        console.OnPlay();
        cd.positionMs = console.trackStart;
    }
    // One tick with the device's position `ms` into the current track.
    void TickAt(uint32_t ms) {
        cd.positionMs = console.trackStart + ms;
        console.OnTimer();
    }
    std::vector<std::string> CdCalls(const char* prefix) const {
        std::vector<std::string> found;
        for (const auto& c : cd.calls)
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        return found;
    }
    void AddMidiFiles(int n) {
        for (int i = 1; i <= n; ++i)
            console.AddMidiFile("/m/" + std::to_string(i) + ".mid", std::to_string(i) + ".mid");
    }
    void PlayingMidi(int file) {
        state.sourceMode = kSourceMidi;
        console.OnSelectItem(IDC_MIDI_LIST, file - 1);
        console.OnPlay();
        Settle();
    }
};

}  // namespace

// Where the device is told to stop when a track starts: at the end of the disc when the advance
// goes on to the disc's next track, else at the end of the track itself.
TEST(ConsoleUse, TheCdIsToldWhereThePlayMustEnd) {
    const struct {
        const char* name;
        int32_t repeat;
        int32_t order;
        std::vector<int> program;
        int programPosition;
        int track;
        int playEnd;  // 0: plays on
    } cases[] = {
        {"normal order", kRepeatNormal, kOrderNormal, {}, 1, 2, 0},
        {"normal order, last track", kRepeatNormal, kOrderNormal, {}, 1, 10, 10},
        {"repeat all, last track (the first follows by a new play)",
         kRepeatAll,
         kOrderNormal,
         {},
         1,
         10,
         10},
        {"repeat one", kRepeatOne, kOrderNormal, {}, 1, 2, 2},
        {"random", kRepeatNormal, kOrderRandom, {}, 1, 2, 2},
        {"program, next entry is the next disc track",
         kRepeatNormal,
         kOrderProgram,
         {3, 4},
         1,
         3,
         0},
        {"program, next entry elsewhere", kRepeatNormal, kOrderProgram, {3, 7}, 1, 3, 3},
        {"program, last entry", kRepeatNormal, kOrderProgram, {3, 4}, 2, 4, 4},
        {"program, last entry wraps onto the next disc track",
         kRepeatAll,
         kOrderProgram,
         {5, 4},
         2,
         4,
         0},
        {"empty program plays in disc order", kRepeatNormal, kOrderProgram, {}, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        rig.state.repeatOption = c.repeat;
        rig.state.playOption = c.order;
        if (!c.program.empty()) rig.Program(c.program, c.programPosition);
        rig.random.value = ((c.track - 1) * 32768 + 9) / 10;
        rig.PlayingCd(c.track);
        ASSERT_EQ(rig.console.currentTrack, c.track);
        EXPECT_EQ(rig.cd.playEnd, c.playEnd);
    }
    // An option changed while a track plays moves the end at once.
    Rig rig(10);
    rig.PlayingCd(2);
    rig.console.OnRepeatOne();
    EXPECT_EQ(rig.cd.playEnd, 2);
    rig.console.OnRepeatNormal();
    EXPECT_EQ(rig.cd.playEnd, 0);
    rig.console.OnOrderRandom();
    EXPECT_EQ(rig.cd.playEnd, 2);
}

// The disc played through with the default options: at each boundary the device is already
// playing the next track, so the console only moves its boxes: no new play, nothing heard twice.
TEST(ConsoleUse, ADiscPlaysThroughWithoutANewPlayAtEachBoundary) {
    Rig rig(3);
    rig.cd.trackLengthMs = 4000;
    rig.PlayingCd(1);
    ASSERT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 1"}));
    for (int track = 2; track <= 3; ++track) {
        rig.TickAt(3950);
        EXPECT_EQ(rig.console.currentTrack, track - 1);
        rig.TickAt(4000);  // the boundary
        EXPECT_EQ(rig.console.currentTrack, track);
        EXPECT_EQ(rig.console.trackStart, 2000u + (track - 1) * 4000u);
        EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track " + std::to_string(track));
        EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), track - 1);
        rig.TickAt(1000);
        EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:1") << "the boxes follow the new track";
    }
    EXPECT_EQ(rig.cd.playEnd, 3) << "the last track ends the play";
    EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 1"}));
    // The last track plays to its end, not 300 ms less.
    rig.TickAt(3999);
    EXPECT_EQ(rig.state.transport, kPlaying);
    rig.cd.mode = CdMode::Stop;
    rig.TickAt(4000);
    EXPECT_EQ(rig.state.transport, kStopped);
    EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 1"}));
    EXPECT_TRUE(rig.display.messages.empty());
}

// Where the advance goes elsewhere, the device has stopped at the end of the track, and the
// chosen track is played anew.
TEST(ConsoleUse, AnAdvanceElsewherePlaysTheChosenTrackAnew) {
    Rig rig(10);
    rig.state.repeatOption = kRepeatOne;
    rig.PlayingCd(4);
    rig.cd.calls.clear();
    rig.cd.mode = CdMode::Stop;
    rig.TickAt(60000);
    EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 4"}));
    // A device that stopped although it was told to play on (its next track is a data track):
    // the next track is asked for by a new play.
    Rig stopped(10);
    stopped.PlayingCd(2);
    stopped.cd.calls.clear();
    stopped.cd.mode = CdMode::Stop;
    stopped.TickAt(60000);
    EXPECT_EQ(stopped.CdCalls("Play "), std::vector<std::string>({"Play 3"}));
}

// A pause keeps the program and the paused track: the first poll after start-up does not read
// the disc again, and play resumes where the pause was.
TEST(ConsoleUse, PauseKeepsTheProgramAndPlayResumesThePausedTrack) {
    Rig rig(3);
    rig.console.OnSelectItem(IDC_TRACK_LIST, 1);
    rig.console.OnAddToProgram();
    rig.console.OnSelectItem(IDC_TRACK_LIST, 0);
    rig.PlayingCd(1);
    rig.console.OnPause();
    ASSERT_EQ(rig.state.transport, kPaused);
    rig.cd.mode = CdMode::Pause;
    for (int tick = 0; tick < 3; ++tick) rig.console.OnTimer();
    EXPECT_EQ(rig.display.lists[IDC_PROGRAM_LIST], std::vector<std::string>({"Track 2"}));
    rig.cd.calls.clear();
    rig.console.OnPlay();
    EXPECT_TRUE(rig.CdCalls("Play ").empty());
    EXPECT_EQ(rig.CdCalls("Resume").size(), 1u);
    EXPECT_EQ(rig.console.currentTrack, 1);
    // A pause, then another track chosen: play starts that track.
    rig.console.OnPause();
    rig.console.OnSelectItem(IDC_TRACK_LIST, 2);
    rig.cd.calls.clear();
    rig.console.OnPlay();
    EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 3"}));
    EXPECT_TRUE(rig.CdCalls("Resume").empty());
}

// Each transport button acts on the source of its mode, whatever another source is doing.
TEST(ConsoleUse, ButtonsActOnTheirOwnSource) {
    {
        SCOPED_TRACE("MIDI pause with no disc (or no drive at all)");
        Rig rig(0, /*disc=*/false);
        rig.AddMidiFiles(2);
        rig.PlayingMidi(1);
        rig.sequencer.positionMs = 3000;
        rig.console.OnPause();
        EXPECT_EQ(rig.state.transport, kPaused);
        EXPECT_EQ(rig.sequencer.calls.back(), "Stop");
    }
    {
        SCOPED_TRACE("a paused MIDI file is stopped by stop");
        Rig rig(10);
        rig.AddMidiFiles(2);
        rig.PlayingMidi(1);
        rig.console.OnPause();
        rig.console.OnStop();
        EXPECT_FALSE(rig.sequencer.open);
        EXPECT_EQ(rig.state.transport, kStopped);
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
    }
    {
        SCOPED_TRACE("another file chosen while one is paused starts at its beginning");
        Rig rig(10);
        rig.AddMidiFiles(2);
        rig.PlayingMidi(1);
        rig.sequencer.positionMs = 30000;
        rig.console.OnPause();
        rig.console.OnSelectItem(IDC_MIDI_LIST, 1);
        rig.console.OnPlay();
        rig.Settle();
        EXPECT_EQ(rig.sequencer.path, "/m/2.mid");
        EXPECT_EQ(rig.sequencer.calls.back(), "PlayFrom 0");
        EXPECT_EQ(rig.state.transport, kPlaying);
    }
    {
        SCOPED_TRACE("a MIDI pause is not the CD's: CD play starts the selected track");
        Rig rig(10);
        rig.AddMidiFiles(1);
        rig.PlayingMidi(1);
        rig.console.OnPause();
        rig.console.OnModeCd();
        rig.console.OnSelectItem(IDC_TRACK_LIST, 0);
        rig.cd.calls.clear();
        rig.console.OnPlay();
        EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 1"}));
        EXPECT_TRUE(rig.CdCalls("Resume").empty());
        EXPECT_FALSE(rig.sequencer.open);
        EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track 1");
    }
    {
        SCOPED_TRACE("next and previous in CD mode while a MIDI file plays move the selection");
        Rig rig(10);
        rig.AddMidiFiles(1);
        rig.PlayingMidi(1);
        rig.console.OnModeCd();
        rig.cd.calls.clear();
        rig.console.OnNext();
        rig.console.OnNext();
        rig.console.OnPrevious();
        rig.console.OnStop();
        EXPECT_TRUE(rig.display.messages.empty());
        EXPECT_TRUE(rig.CdCalls("Play ").empty());
        EXPECT_TRUE(rig.sequencer.open);
        EXPECT_EQ(rig.state.deviceState, kDeviceMidi);
        EXPECT_EQ(rig.state.transport, kPlaying);
        EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), 1);
    }
    {
        SCOPED_TRACE("pause while stopped does nothing, so a later play starts the track");
        Rig rig(10);
        rig.console.OnPause();
        EXPECT_EQ(rig.state.transport, kStopped);
        rig.cd.calls.clear();
        rig.console.OnPlay();
        EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 1"}));
    }
}

// The end of a track or file is handled by the device it ended on, whatever mode is chosen.
TEST(ConsoleUse, TheAdvanceActsOnTheDeviceWhoseTrackEnded) {
    {
        SCOPED_TRACE("a MIDI file ends in MP3 mode");
        Rig rig(10);
        rig.AddMidiFiles(2);
        rig.console.AddMp3File("/s/1.mp3", "1.mp3");
        rig.console.AddMp3File("/s/2.mp3", "2.mp3");
        rig.PlayingMidi(1);
        rig.console.OnModeMp3();
        rig.sequencer.positionMs = rig.sequencer.lengthMs;
        rig.console.OnTimer();
        rig.Settle();
        EXPECT_EQ(rig.sequencer.path, "/m/2.mid");
        EXPECT_EQ(rig.display.Selected(IDC_MP3_LIST), 0) << "the MP3 selection stays";
        rig.sequencer.positionMs = rig.sequencer.lengthMs;
        for (int tick = 0; tick < 5; ++tick) {
            rig.console.OnTimer();
            rig.Settle();
        }
        EXPECT_EQ(rig.state.transport, kStopped) << "the last file ends the list";
        EXPECT_FALSE(rig.sequencer.open);
        EXPECT_EQ(rig.display.Selected(IDC_MP3_LIST), 0);
        EXPECT_TRUE(rig.mp3.calls.empty());
    }
    {
        SCOPED_TRACE("a CD track ends in MIDI mode");
        Rig rig(10);
        rig.AddMidiFiles(2);
        rig.PlayingCd(2);
        rig.console.OnModeMidi();
        rig.TickAt(60000);
        EXPECT_EQ(rig.console.currentTrack, 3);
        EXPECT_TRUE(rig.sequencer.calls.empty());
        EXPECT_EQ(rig.state.transport, kPlaying);
        // The last track ends: the CD stops, and no MIDI file is touched.
        rig.console.currentTrack = 10;
        rig.cd.mode = CdMode::Stop;
        rig.TickAt(60000);
        EXPECT_EQ(rig.state.transport, kStopped);
        EXPECT_TRUE(rig.sequencer.calls.empty());
    }
}

// A MIDI file ends once its release tail has rung out: at its length the device still plays
// (the tail), and the next file follows when it has stopped.
TEST(ConsoleUse, AMidiFileEndsAfterItsTail) {
    Rig rig(10);
    rig.AddMidiFiles(2);
    rig.PlayingMidi(1);
    rig.sequencer.mode = orvane::midi::MidiMode::Play;
    rig.sequencer.positionMs = rig.sequencer.lengthMs;
    rig.console.OnTimer();
    rig.Settle();
    EXPECT_EQ(rig.sequencer.path, "/m/1.mid") << "the tail still sounds";
    rig.sequencer.mode = orvane::midi::MidiMode::Stop;
    rig.console.OnTimer();
    rig.Settle();
    EXPECT_EQ(rig.sequencer.path, "/m/2.mid");
}

// A file that cannot be read gets one box naming it with the reader's reason, and the advance
// goes on to the next file; files with nothing to play are passed over once, and a list of only
// such files stops.
TEST(ConsoleUse, BadMidiFilesInTheAdvance) {
    {
        Rig rig(10);
        rig.AddMidiFiles(3);
        rig.sequencer.openResults["/m/2.mid"] = orvane::midi::kMidiCorrupt;
        rig.PlayingMidi(1);
        rig.sequencer.positionMs = rig.sequencer.lengthMs;
        rig.console.OnTimer();
        rig.Settle();
        ASSERT_EQ(rig.display.messages.size(), 1u);
        EXPECT_EQ(rig.display.messages[0].text, "ＭＩＤＩファイルを読み込めませんでした");
        EXPECT_NE(rig.display.messages[0].details.find("/m/2.mid"), std::string::npos);
        EXPECT_NE(rig.display.messages[0].details.find(
                      MciErrorText(kMciMidiErrorBase + orvane::midi::kMidiCorrupt)),
                  std::string::npos);
        EXPECT_EQ(rig.sequencer.path, "/m/3.mid");
        EXPECT_EQ(rig.state.transport, kPlaying);
    }
    {
        Rig rig(10);
        rig.AddMidiFiles(3);
        rig.state.repeatOption = kRepeatAll;
        for (int i = 1; i <= 3; ++i) rig.sequencer.lengths["/m/" + std::to_string(i) + ".mid"] = 0;
        rig.PlayingMidi(1);
        for (int tick = 0; tick < 20; ++tick) {
            rig.console.OnTimer();
            rig.Settle();
        }
        EXPECT_EQ(rig.state.transport, kStopped);
        EXPECT_LE(std::count_if(rig.sequencer.calls.begin(), rig.sequencer.calls.end(),
                                [](const std::string& c) { return c.rfind("Open", 0) == 0; }),
                  4);
    }
}

// A new document goes on with what plays and what the user built; the radios show the options
// the console keeps.
TEST(ConsoleUse, NewDocumentKeepsPlaybackProgramAndOptions) {
    Rig rig(10);
    rig.Program({3, 5});
    rig.console.OnRepeatAll();
    rig.console.OnOrderProgram();
    rig.PlayingCd(3);
    rig.cd.calls.clear();
    rig.display.checked.clear();
    rig.console.OnNewDocument();
    EXPECT_TRUE(rig.CdCalls("Play ").empty());
    EXPECT_TRUE(rig.CdCalls("Open").empty());
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 2);
    EXPECT_EQ(rig.state.transport, kPlaying);
    EXPECT_EQ(rig.display.checked,
              std::vector<int>({IDC_REPEAT_ALL, IDC_ORDER_PROGRAM, IDC_MODE_CD}));
}

// The tray button toggles: pressed while the tray is open, it closes it and the disc is read.
TEST(ConsoleUse, TrayButtonTogglesTheTray) {
    Rig rig(5);
    rig.console.OnOpenTray();
    EXPECT_EQ(rig.CdCalls("OpenDoor").size(), 1u);
    rig.cd.mode = CdMode::Open;
    rig.cd.mediaPresent = false;
    rig.console.OnTimer();
    EXPECT_EQ(rig.display.ItemCount(IDC_TRACK_LIST), 0);
    rig.cd.calls.clear();
    rig.console.OnOpenTray();
    ASSERT_FALSE(rig.cd.calls.empty());
    EXPECT_EQ(rig.CdCalls("CloseDoor").size(), 1u);
    EXPECT_TRUE(rig.CdCalls("OpenDoor").empty());
    rig.cd.mode = CdMode::Stop;
    rig.cd.mediaPresent = true;
    rig.console.OnTimer();
    EXPECT_EQ(rig.display.ItemCount(IDC_TRACK_LIST), 5);
}

// Another disc in the device: what played from the old one stops and the lists are read anew;
// a MIDI file that plays goes on.
TEST(ConsoleUse, AnotherDiscIsReadInPlaceOfTheOld) {
    Rig rig(5);
    rig.PlayingCd(2);
    rig.cd.trackCount = 3;
    rig.console.OnDiscChanged();
    EXPECT_EQ(rig.state.transport, kStopped);
    EXPECT_EQ(rig.display.ItemCount(IDC_TRACK_LIST), 3);
    EXPECT_EQ(rig.state.deviceState, kDeviceCd);

    Rig midi(5);
    midi.AddMidiFiles(1);
    midi.PlayingMidi(1);
    midi.cd.trackCount = 7;
    midi.console.OnDiscChanged();
    EXPECT_EQ(midi.state.deviceState, kDeviceMidi);
    EXPECT_EQ(midi.state.transport, kPlaying);
    EXPECT_TRUE(midi.sequencer.open);
    EXPECT_EQ(midi.display.ItemCount(IDC_TRACK_LIST), 7);
}

// A double-click on an item chooses its list's mode and plays that item, whatever mode was
// chosen and whatever played: what played before ends as a play in the new mode ends it.
TEST(ConsoleUse, ADoubleClickPlaysWhatWasClicked) {
    enum class Before { Nothing, Cd, Midi, Mp3 };
    const struct {
        int list;
        int32_t mode;
        int radio;
    } lists[] = {{IDC_TRACK_LIST, kSourceCd, IDC_MODE_CD},
                 {IDC_MIDI_LIST, kSourceMidi, IDC_MODE_MIDI},
                 {IDC_MP3_LIST, kSourceMp3, IDC_MODE_MP3}};
    for (const auto& l : lists) {
        for (Before before : {Before::Nothing, Before::Cd, Before::Midi, Before::Mp3}) {
            SCOPED_TRACE("list " + std::to_string(l.list) + ", before " +
                         std::to_string(static_cast<int>(before)));
            Rig rig(5);
            rig.AddMidiFiles(3);
            for (int i = 1; i <= 3; ++i)
                rig.console.AddMp3File("/s/" + std::to_string(i) + ".mp3",
                                       std::to_string(i) + ".mp3");
            rig.state.playOption = kOrderRandom;  // a CD track clicked plays all the same
            rig.random.value = 0;
            switch (before) {
                case Before::Nothing:
                    // Another mode is chosen than the list's.
                    rig.console.OnModeMp3();
                    if (l.mode == kSourceMp3) rig.console.OnModeMidi();
                    break;
                case Before::Cd:
                    rig.PlayingCd(4);
                    break;
                case Before::Midi:
                    rig.PlayingMidi(3);
                    break;
                case Before::Mp3:
                    rig.state.sourceMode = kSourceMp3;
                    rig.console.OnSelectItem(IDC_MP3_LIST, 2);
                    rig.console.OnPlay();
                    break;
            }
            rig.cd.calls.clear();
            rig.mp3.calls.clear();
            rig.sequencer.calls.clear();
            rig.console.OnSelectItem(l.list, 1);
            if (l.list == IDC_TRACK_LIST) rig.cd.mode = CdMode::Play;
            rig.console.OnDblclkTrackList();
            if (l.list == IDC_MIDI_LIST) rig.console.OnDblclkMidiList();
            if (l.list == IDC_MP3_LIST) rig.console.OnDblclkMp3List();
            rig.Settle();

            EXPECT_EQ(rig.state.sourceMode, l.mode);
            EXPECT_EQ(rig.display.checked.back(), l.radio);
            EXPECT_EQ(rig.display.texts[IDC_MODE], COrvaneConsole::ModeText(l.mode));
            EXPECT_EQ(rig.state.transport, kPlaying);
            switch (l.mode) {
                case kSourceCd:
                    EXPECT_EQ(rig.CdCalls("Play "), std::vector<std::string>({"Play 2"}));
                    EXPECT_EQ(rig.console.currentTrack, 2);
                    EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), 1);
                    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track 2");
                    break;
                case kSourceMidi:
                    EXPECT_TRUE(rig.sequencer.open);
                    EXPECT_EQ(rig.sequencer.path, "/m/2.mid");
                    EXPECT_EQ(rig.sequencer.calls.back(), "PlayFrom 0");
                    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "2.mid");
                    break;
                case kSourceMp3:
                    EXPECT_EQ(rig.mp3.calls.back(), "play /s/2.mp3");
                    EXPECT_TRUE(rig.mp3.running);
                    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "2.mp3");
                    break;
            }
            EXPECT_EQ(rig.state.deviceState, l.mode) << "the list's source has the output";
            if (before == Before::Cd && l.mode != kSourceCd) {
                EXPECT_FALSE(rig.CdCalls("Pause").empty()) << "the CD was rewound";
            }
            if (before == Before::Midi && l.mode != kSourceMidi) {
                EXPECT_FALSE(rig.sequencer.open);
            }
            if (before == Before::Mp3 && l.mode != kSourceMp3) {
                EXPECT_FALSE(rig.mp3.running);
                EXPECT_EQ(rig.mp3.calls.front(), "wait") << "the stream was ended and joined";
            }
            EXPECT_TRUE(rig.display.messages.empty());
        }
    }
}

// Every time box shows the source that plays, or is cleared when nothing plays (an MP3 stream
// shows no time).
TEST(ConsoleUse, TheTimeBoxesShowTheSourceThatPlays) {
    const auto times = [](Rig& r) {
        return r.display.texts[IDC_ELAPSED] + " " + r.display.texts[IDC_REMAINING] + " " +
               r.display.texts[IDC_TOTAL];
    };
    const std::string cleared = "0:0:0 0:0:0 0:0:0";
    {
        SCOPED_TRACE("a MIDI file, then MP3 mode and play; then the MIDI file stopped");
        Rig rig(5);
        rig.AddMidiFiles(1);
        rig.console.AddMp3File("/s/1.mp3", "1.mp3");
        rig.PlayingMidi(1);
        rig.sequencer.positionMs = 2000;
        rig.console.OnTimer();
        EXPECT_EQ(times(rig), "0:0:2 0:0:3 0:0:2");
        rig.console.OnModeMp3();
        rig.console.OnPlay();
        EXPECT_EQ(rig.state.deviceState, kDeviceMp3);
        EXPECT_EQ(times(rig), cleared);

        Rig stopped(5);
        stopped.AddMidiFiles(1);
        stopped.PlayingMidi(1);
        stopped.sequencer.positionMs = 2000;
        stopped.console.OnTimer();
        stopped.console.OnStop();
        EXPECT_EQ(times(stopped), cleared);
    }
    {
        SCOPED_TRACE("a CD track, then another disc; a CD track stopped");
        Rig rig(5);
        rig.PlayingCd(3);
        rig.TickAt(5000);
        EXPECT_EQ(times(rig), "0:0:5 0:0:55 0:0:4");
        rig.cd.trackCount = 2;
        rig.console.OnDiscChanged();
        EXPECT_EQ(times(rig), cleared);

        Rig stopped(5);
        stopped.PlayingCd(3);
        stopped.TickAt(5000);
        stopped.console.OnStop();
        EXPECT_EQ(times(stopped), cleared);
    }
    {
        SCOPED_TRACE("a boundary into the disc's next track");
        Rig rig(3);
        rig.PlayingCd(1);
        rig.TickAt(59950);
        rig.display.snapshots.clear();
        rig.TickAt(60000);
        ASSERT_EQ(rig.console.currentTrack, 2);
        ASSERT_FALSE(rig.display.snapshots.empty());
        for (const ConsoleSnapshot& s : rig.display.snapshots) {
            if (s.boxes.at(IDC_TRACK_TEXT) != "Track 2") continue;
            EXPECT_EQ(s.boxes.at(IDC_ELAPSED), "0:0:0");
            EXPECT_EQ(s.boxes.at(IDC_REMAINING), "0:1:0");
            EXPECT_EQ(s.boxes.at(IDC_TOTAL), "0:0:59");
        }
        EXPECT_EQ(rig.display.snapshots.back().boxes.at(IDC_TRACK_TEXT), "Track 2");
    }
}
