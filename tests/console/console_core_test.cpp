// The console's behaviour without a window: handlers by source mode and state, the timer's time
// split and end detection, the automatic advance, the disc poll and the destroy handler, on
// fake devices, a fake engine and a fixed random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "console/DeviceTexts.h"
#include "console/MciDevices.h"
#include "console/OrvaneConsole.h"
#include "console_fakes.h"
#include "platform/cdaudio/fake_cdaudio.h"

using namespace orvane_test;
using orvane::cdaudio::CdMode;
using orvane::cdaudio::FakeCdAudio;

namespace {

// This builds the track list the console is expected to show for an n-track disc, from "Track 1"
// to "Track n".
std::vector<std::string> Tracks(int n) {
    std::vector<std::string> items;
    for (int t = 1; t <= n; ++t) items.push_back("Track " + std::to_string(t));
    return items;
}

struct Rig : ConsoleOnFakes {
    // Start-up with a disc of `tracks` tracks in a drive that reports `mode`.
    explicit Rig(int tracks = 10, CdMode mode = CdMode::Stop) {
        // The fake drive is set up before OnInitialUpdate because the start-up reads the disc: the
        // StartUp test expects the list filled at once.
        cd.trackCount = tracks;
        cd.mode = mode;
        console.OnInitialUpdate();
    }
    // The CD plays `track` (the drive reports play from now on).
    void PlayingCd(int track) {
        // The drive reports play from here on, so later status queries do not take the track as
        // ended. List rows are 0-based while tracks are 1-based, hence track − 1.
        cd.mode = CdMode::Play;
        console.OnSelectItem(IDC_TRACK_LIST, track - 1);
        console.OnPlay();
        // Clearing the recorded calls means CdPlays and later counts see only what follows this
        // play.
        cd.calls.clear();
    }
    std::vector<std::string> CdPlays() const {
        std::vector<std::string> plays;
        for (const auto& c : cd.calls)
            if (c.rfind("Play ", 0) == 0 || c == "Resume") plays.push_back(c);
        return plays;
    }
    void AddMidiFiles(int n) {
        // Later assertions compare against these exact paths and names, for example "/m/2.mid" and
        // "2.mid".
        for (int i = 1; i <= n; ++i)
            console.AddMidiFile("/m/" + std::to_string(i) + ".mid", std::to_string(i) + ".mid");
    }
    void AddMp3Files(int n) {
        for (int i = 1; i <= n; ++i)
            console.AddMp3File("/s/" + std::to_string(i) + ".mp3", std::to_string(i) + ".mp3");
    }
};

TEST(ConsoleCore, TimeSplitTruncatesTowardZeroWithTheSignOfTheValue) {
    const struct {
        int32_t ms;
        const char* shown;
    } cases[] = {
        {0, "0:0:0"},      {999, "0:0:0"},         {59999, "0:0:59"},    {3723500, "1:2:3"},
        {-1501, "0:0:-1"}, {-3723500, "-1:-2:-3"}, {36000000, "10:0:0"}, {-999, "0:0:0"},
    };
    // The value is cast to uint32_t, so negative cases arrive wrapped, and the expected texts show
    // they are read back as signed. For example, 3723500 ms is 3600000 + 120000 + 3500, shown as
    // 1:2:3. −1501 gives 0:0:−1 and −999 gives 0:0:0: there is truncation toward zero and no lone
    // minus sign.
    for (const auto& c : cases)
        EXPECT_EQ(COrvaneConsole::TimeText(COrvaneConsole::SplitTime(static_cast<uint32_t>(c.ms))),
                  c.shown)
            << c.ms;
}

TEST(ConsoleCore, StartUpFillsTheTrackListAndChecksTheDefaults) {
    Rig rig(12);
    // A 12-track disc fills the list with 12 entries, selects row 0 and names track 1 as the
    // current one.
    EXPECT_EQ(rig.display.lists[IDC_TRACK_LIST], Tracks(12));
    EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), 0);
    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track 1");
    EXPECT_EQ(rig.display.texts[IDC_STATUS], "STOP");
    EXPECT_EQ(rig.display.texts[IDC_MODE], "ＣＤ");
    for (int id : {IDC_ELAPSED, IDC_REMAINING, IDC_TOTAL})
        EXPECT_EQ(rig.display.texts[id], "0:0:0");
    EXPECT_EQ(rig.display.checked,
              std::vector<int>({IDC_REPEAT_NORMAL, IDC_ORDER_NORMAL, IDC_MODE_CD}));
    EXPECT_EQ(rig.state.deviceState, kDeviceCd);
    EXPECT_FALSE(rig.display.timerRunning);
    EXPECT_TRUE(rig.display.messages.empty());
}

TEST(ConsoleCore, RandomPicksSpreadOverTheTracks) {
    const struct {
        int rand;
        int tracks;
        int picked;
    } cases[] = {{0, 10, 1}, {16384, 10, 6}, {32767, 10, 10}, {32767, 1, 1}, {12345, 1, 1}};
    for (const auto& c : cases) {
        Rig rig(c.tracks);
        rig.state.playOption = kOrderRandom;
        rig.random.value = c.rand;
        rig.console.PickStartTrack();
        EXPECT_EQ(rig.console.currentTrack, c.picked) << c.rand << " on " << c.tracks;
        EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), c.picked - 1);
        EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track " + std::to_string(c.picked));
    }
}

// Every cell of the end-of-track table: repeat option by play order, with and without a
// program, before and at the end of the disc or the program.
TEST(ConsoleCore, AdvanceCdFollowsTheRepeatAndOrderOptions) {
    const struct {
        const char* name;
        int32_t repeat;
        int32_t order;
        std::vector<int> program;
        int programPosition;
        int track;  // the track that ends
        int rand;
        const char* played;  // "" when the console stops
        // programPosition is 1-based: the cases advance it from 1 to 2 after the first entry and
        // wrap it back to 1.
        int programPositionAfter;
    } cases[] = {
        {"normal, normal, before the end", kRepeatNormal, kOrderNormal, {}, 1, 2, 0, "Play 3", 1},
        {"normal, normal, last track", kRepeatNormal, kOrderNormal, {}, 1, 10, 0, "", 1},
        {"normal, program, next entry",
         kRepeatNormal,
         kOrderProgram,
         {7, 3, 9},
         1,
         7,
         0,
         "Play 3",
         2},
        {"normal, program, last entry", kRepeatNormal, kOrderProgram, {7, 3, 9}, 3, 9, 0, "", 1},
        {"normal, empty program, before the end",
         kRepeatNormal,
         kOrderProgram,
         {},
         1,
         4,
         0,
         "Play 5",
         1},
        {"normal, empty program, last track", kRepeatNormal, kOrderProgram, {}, 1, 10, 0, "", 1},
        {"normal, random", kRepeatNormal, kOrderRandom, {}, 1, 10, 16384, "Play 6", 1},
        {"one, normal", kRepeatOne, kOrderNormal, {}, 1, 4, 0, "Play 4", 1},
        {"one, program", kRepeatOne, kOrderProgram, {7, 3}, 2, 3, 0, "Play 3", 2},
        {"one, random", kRepeatOne, kOrderRandom, {}, 1, 10, 32767, "Play 10", 1},
        {"all, normal, before the end", kRepeatAll, kOrderNormal, {}, 1, 2, 0, "Play 3", 1},
        {"all, normal, last track wraps", kRepeatAll, kOrderNormal, {}, 1, 10, 0, "Play 1", 1},
        {"all, program, next entry", kRepeatAll, kOrderProgram, {7, 3, 9}, 1, 7, 0, "Play 3", 2},
        {"all, program, last entry wraps",
         kRepeatAll,
         kOrderProgram,
         {7, 3, 9},
         3,
         9,
         0,
         "Play 7",
         1},
        {"all, empty program", kRepeatAll, kOrderProgram, {}, 1, 10, 0, "Play 1", 1},
        {"all, random", kRepeatAll, kOrderRandom, {}, 1, 3, 0, "Play 1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        // Each case starts from a fresh console playing the ending track, then sets the options,
        // since PlayingCd itself plays with the defaults.
        rig.PlayingCd(c.track);
        ASSERT_EQ(rig.state.transport, kPlaying);
        ASSERT_EQ(rig.console.currentTrack, c.track);
        rig.state.repeatOption = c.repeat;
        rig.state.playOption = c.order;
        rig.random.value = c.rand;
        rig.Program(c.program, c.programPosition);
        // The device has stopped at the end of the track: whatever comes next is a new play.
        rig.cd.mode = CdMode::Stop;

        rig.console.AdvanceCd();

        // An empty played means the disc or program has ended. The console then stops and rewinds
        // to track 1, selecting row 0.
        if (*c.played) {
            EXPECT_EQ(rig.CdPlays(), std::vector<std::string>({c.played}));
            EXPECT_EQ(rig.state.transport, kPlaying);
            // c.played + 5 skips "Play " to read the track number, so "Play 10" gives 10.
            const int track = std::stoi(c.played + 5);
            EXPECT_EQ(rig.console.currentTrack, track);
            EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "Track " + std::to_string(track));
        } else {
            EXPECT_TRUE(rig.CdPlays().empty());
            EXPECT_EQ(rig.state.transport, kStopped);
            EXPECT_EQ(rig.console.currentTrack, 1) << "rewound";
            EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), 0);
        }
        EXPECT_EQ(rig.state.programPosition, c.programPositionAfter);
        // The program list's selection is only checked where a non-empty program is in use and
        // repeat-one is off. The selection is 0-based, so position 2 selects row 1.
        if (!c.program.empty() && c.order == kOrderProgram && c.repeat != kRepeatOne) {
            EXPECT_EQ(rig.display.Selected(IDC_PROGRAM_LIST), c.programPositionAfter - 1);
        }
        EXPECT_TRUE(rig.display.messages.empty());
    }
}

// A drive that already reports a stop at the end of the last track: the stop that ends the
// disc asks the drive's status again, which must not advance again from inside the advance.
TEST(ConsoleCore, StoppedDriveAtTheEndOfTheDiscStopsOnce) {
    Rig rig(3);
    // Track 3 is the last track of three, so the advance that UpdateCdStatus triggers ends in a
    // stop. The stop's own status query must not start another advance.
    rig.PlayingCd(3);
    rig.cd.mode = CdMode::Stop;
    rig.console.UpdateCdStatus();
    EXPECT_EQ(rig.state.transport, kStopped);
    EXPECT_TRUE(rig.CdPlays().empty());
    EXPECT_EQ(rig.display.texts[IDC_STATUS], "STOP");
}

// The tick's end detection: the end of the track by length and position (the last track too:
// it plays to its last sample), and a position below the track start.
TEST(ConsoleCore, TickFindsTheEndOfATrack) {
    const struct {
        const char* name;
        int track;
        // The track start is 150000 ms. The wrapped −1000 makes the position 149000, below the
        // start, which also counts as an end.
        uint32_t positionAfterStart;  // added to the track start (wraps below it)
        bool advances;
    } cases[] = {
        {"1 ms before the end", 2, 59999, false},
        {"at the end", 2, 60000, true},
        {"last track, 1 ms before the end", 10, 59999, false},
        {"last track, at the end", 10, 60000, true},
        {"before the track start", 2, static_cast<uint32_t>(-1000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        rig.cd.trackLengthMs = 60000;
        rig.cd.positionMs = 150000;
        rig.PlayingCd(c.track);
        ASSERT_EQ(rig.console.trackStart, 150000u);
        // Under repeat-one, an advance shows up as exactly one Play of the same track, which lets
        // each case count plays.
        rig.state.repeatOption = kRepeatOne;
        rig.cd.positionMs = rig.console.trackStart + c.positionAfterStart;
        rig.console.OnTimer();
        // At 60000 ms after the start the track has ended, while at 59999 ms it has not, including
        // on the last track.
        EXPECT_EQ(rig.CdPlays().size(), c.advances ? 1u : 0u);
    }
}

TEST(ConsoleCore, TickShowsTheTimesOfACdTrackAndAMidiFile) {
    {
        Rig rig(10);
        rig.cd.positionMs = 2000;
        rig.cd.trackLengthMs = 3723500 + 10000;
        rig.PlayingCd(1);
        // The track start is 2000 ms, so elapsed is 3723500 (1:2:3) and remaining is 10000 ms
        // (0:0:10). The total is the position less 2000 ms.
        rig.cd.positionMs = 2000 + 3723500;  // 1 h 2 min 3.5 s into the track
        rig.console.OnTimer();
        EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "1:2:3");
        EXPECT_EQ(rig.display.texts[IDC_REMAINING], "0:0:10");
        EXPECT_EQ(rig.display.texts[IDC_TOTAL], "1:2:3") << "from the end of the lead-in";
    }
    {
        // The sequencer's time line has no lead-in: 500 ms into a file is 0:0:0, not 0:0:-1.
        Rig rig(10);
        rig.AddMidiFiles(1);
        rig.state.sourceMode = kSourceMidi;
        rig.console.OnPlay();
        rig.Settle();
        ASSERT_EQ(rig.state.deviceState, kDeviceMidi);
        rig.sequencer.positionMs = 500;
        rig.console.OnTimer();
        EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:0");
        EXPECT_EQ(rig.display.texts[IDC_TOTAL], "0:0:0");
        // The MIDI times start at 0 with no offset. The remaining time is truncated like the
        // elapsed time.
        EXPECT_EQ(rig.display.texts[IDC_REMAINING], "0:0:4");
        rig.sequencer.positionMs = 2500;
        rig.console.OnTimer();
        EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:2");
        EXPECT_EQ(rig.display.texts[IDC_REMAINING], "0:0:2");
    }
}

// The end of a MIDI file by repeat option and order, with three files listed.
TEST(ConsoleCore, AdvanceMidiFollowsTheRepeatAndOrderOptions) {
    const struct {
        const char* name;
        int32_t repeat;
        int32_t order;
        int ending;  // the file that ends, 1-based
        int rand;
        int next;  // the file that plays next, 0 when the console stops
    } cases[] = {
        {"normal, normal, before the last", kRepeatNormal, kOrderNormal, 2, 0, 3},
        {"normal, normal, the last", kRepeatNormal, kOrderNormal, 3, 0, 0},
        {"normal, program, the last", kRepeatNormal, kOrderProgram, 3, 0, 0},
        {"normal, program, the first", kRepeatNormal, kOrderProgram, 1, 0, 2},
        {"normal, random", kRepeatNormal, kOrderRandom, 3, 16384, 2},
        {"one file", kRepeatOne, kOrderNormal, 2, 0, 2},
        {"one file, random", kRepeatOne, kOrderRandom, 2, 32767, 2},
        {"all, normal, the last wraps", kRepeatAll, kOrderNormal, 3, 0, 1},
        {"all, program, before the last", kRepeatAll, kOrderProgram, 1, 0, 2},
        {"all, random", kRepeatAll, kOrderRandom, 1, 32767, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        rig.AddMidiFiles(3);
        rig.state.sourceMode = kSourceMidi;
        // Selecting row ending − 1 before the play makes that file the one that plays.
        rig.console.OnSelectItem(IDC_MIDI_LIST, c.ending - 1);
        rig.console.OnPlay();
        rig.Settle();
        ASSERT_EQ(rig.sequencer.path, "/m/" + std::to_string(c.ending) + ".mid");
        rig.state.repeatOption = c.repeat;
        rig.state.playOption = c.order;
        rig.random.value = c.rand;
        rig.sequencer.calls.clear();
        // A position equal to the length is what the next tick takes as the file's end.
        rig.sequencer.positionMs = rig.sequencer.lengthMs;

        rig.console.OnTimer();
        rig.Settle();

        if (c.next == 0) {
            EXPECT_EQ(rig.state.transport, kStopped);
            EXPECT_FALSE(rig.sequencer.open);
            EXPECT_EQ(rig.state.deviceState, kDeviceNone);
        } else {
            EXPECT_EQ(rig.state.transport, kPlaying);
            EXPECT_EQ(rig.sequencer.path, "/m/" + std::to_string(c.next) + ".mid");
            EXPECT_EQ(rig.sequencer.calls.back(), "PlayFrom 0");
            EXPECT_EQ(rig.display.Selected(IDC_MIDI_LIST), c.next - 1);
            EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], std::to_string(c.next) + ".mid");
        }
        EXPECT_TRUE(rig.display.messages.empty());
    }
}

// Repeat one file: the replayed file plays whole, it does not restart on every tick, and it
// starts again at every end, also when each play was already under way when the console first
// looked (the device's position stops at the length).
TEST(ConsoleCore, RepeatOneMidiFilePlaysTheFileWholeAgain) {
    for (const uint32_t heardAtPlay : {0u, 40u}) {
        SCOPED_TRACE(heardAtPlay);
        Rig rig(10);
        rig.sequencer.heardAtPlay = heardAtPlay;
        rig.AddMidiFiles(1);
        rig.state.sourceMode = kSourceMidi;
        rig.state.repeatOption = kRepeatOne;
        rig.console.OnPlay();
        rig.Settle();
        for (int round = 0; round < 3; ++round) {
            rig.sequencer.calls.clear();
            // Positions 100, 1100, ... stay below the length, and no tick reaches the sequencer at
            // all before the end.
            for (uint32_t p = 100; p < rig.sequencer.lengthMs; p += 1000) {
                rig.sequencer.positionMs = p;
                rig.console.OnTimer();
            }
            EXPECT_TRUE(rig.sequencer.calls.empty()) << "round " << round;
            rig.sequencer.positionMs = rig.sequencer.lengthMs;
            rig.console.OnTimer();
            // At the end, the single tick asks for the mode and then restarts at 0 with trackStart
            // reset to 0. Each of the three rounds checks that the repeat re-arms.
            EXPECT_EQ(rig.sequencer.calls, std::vector<std::string>({"GetMode", "PlayFrom 0"}))
                << "round " << round;
            EXPECT_EQ(rig.console.trackStart, 0u);
        }
    }
}

TEST(ConsoleCore, MidiPauseAndResume) {
    const struct {
        uint32_t pausedAt;
        const char* resumedFrom;
    } cases[] = {{65000, "PlayFrom 63999"}, {1001, "PlayFrom 0"}, {500, "PlayFrom 0"}};
    for (const auto& c : cases) {
        Rig rig(10);
        rig.AddMidiFiles(2);
        rig.state.sourceMode = kSourceMidi;
        rig.console.OnPlay();
        rig.Settle();
        rig.sequencer.positionMs = c.pausedAt;
        rig.console.OnPause();
        EXPECT_EQ(rig.state.transport, kPaused);
        EXPECT_EQ(rig.console.midiPausedPosition, c.pausedAt);
        // A MIDI pause is sent to the sequencer as a Stop, yet the file stays open: the resume
        // does not reopen it.
        EXPECT_EQ(rig.sequencer.calls.back(), "Stop");
        rig.console.OnPlay();
        EXPECT_EQ(rig.sequencer.calls.back(), c.resumedFrom) << c.pausedAt;
        EXPECT_EQ(std::count(rig.sequencer.calls.begin(), rig.sequencer.calls.end(),
                             std::string("Open /m/1.mid")),
                  1)
            << "the paused file is not reopened";
        EXPECT_EQ(rig.state.transport, kPlaying);
    }
}

TEST(ConsoleCore, MidiNextAndPreviousMoveThroughTheList) {
    Rig rig(10);
    rig.AddMidiFiles(3);
    rig.state.sourceMode = kSourceMidi;
    const struct {
        void (COrvaneConsole::*command)();
        int selected;
    } steps[] = {
        {&COrvaneConsole::OnNext, 1},     {&COrvaneConsole::OnNext, 2},
        {&COrvaneConsole::OnNext, 0},     {&COrvaneConsole::OnPrevious, 0},
        {&COrvaneConsole::OnPrevious, 0},
    };
    // Stopped: only the selection moves.
    for (const auto& s : steps) {
        (rig.console.*s.command)();
        // With three files, Next from row 0 goes to rows 1 and 2 and then wraps to 0. Previous on
        // row 0 stays on row 0.
        EXPECT_EQ(rig.display.Selected(IDC_MIDI_LIST), s.selected);
    }
    EXPECT_TRUE(rig.sequencer.calls.empty());
    // Playing: the selected file plays.
    rig.console.OnPlay();
    rig.Settle();
    rig.console.OnNext();
    rig.Settle();
    EXPECT_EQ(rig.sequencer.path, "/m/2.mid");
    rig.console.OnPrevious();
    rig.Settle();
    EXPECT_EQ(rig.sequencer.path, "/m/1.mid");
    EXPECT_EQ(rig.sequencer.calls.back(), "PlayFrom 0");
    EXPECT_EQ(rig.state.transport, kPlaying);
}

// Why a disc image cannot serve goes to the box's detailed text; the box's text stays.
TEST(ConsoleCore, CdFailuresGiveTheDevicesReason) {
    // The device's detail string reaches the box's details unchanged, both when the open fails and
    // when the play fails.
    const std::string why = "disc.cue line 1: \"a.flac\" not found (tried \"a.flac\")";
    Rig rig(3);
    rig.cd.openResult = orvane::cdaudio::kCdImageUnreadable;
    rig.cd.errorDetail = why;
    // This second OnInitialUpdate, after the one in Rig's constructor, runs with the failing open.
    rig.console.OnInitialUpdate();
    ASSERT_FALSE(rig.display.messages.empty());
    EXPECT_EQ(rig.display.messages[0].text, "ＯＰＥＮＥＲＲ");
    EXPECT_EQ(rig.display.messages[0].details, why);

    rig.display.messages.clear();
    rig.cd.openResult = orvane::cdaudio::kCdOk;
    rig.cd.playResult = orvane::cdaudio::kCdImageUnreadable;
    rig.console.OnPlay();
    ASSERT_FALSE(rig.display.messages.empty());
    EXPECT_EQ(rig.display.messages[0].text, "プレイングエラー1");
    EXPECT_EQ(rig.display.messages[0].details, why);
}

TEST(ConsoleCore, MidiFailuresShowTheirMessages) {
    Rig rig(10);
    rig.AddMidiFiles(1);
    rig.state.sourceMode = kSourceMidi;
    rig.sequencer.openResult = orvane::midi::kMidiFileNotFound;
    rig.console.OnPlay();
    rig.Settle();
    ASSERT_FALSE(rig.display.messages.empty());
    EXPECT_EQ(rig.display.messages[0].text,
              "ＭＩＤＩのデバイスエラー\nファイル名が違うか、もしくは別の場所を指定しています");
    EXPECT_EQ(rig.display.messages[0].caption, "デバイスエラー");
    EXPECT_EQ(rig.state.deviceState, kDeviceNone);
    // The failed open still records file 1 (1-based) as the open MIDI index, while the device
    // state returns to none.
    EXPECT_EQ(rig.state.openMidiIndex, 1);

    rig.display.messages.clear();
    rig.sequencer.openResult = orvane::midi::kMidiOk;
    rig.sequencer.playResult = orvane::midi::kMidiCorrupt;
    rig.console.OnPlay();
    rig.Settle();
    ASSERT_FALSE(rig.display.messages.empty());
    EXPECT_EQ(rig.display.messages.back().text, "ＭＩＤＩファイルを再生できません1");
    EXPECT_FALSE(rig.sequencer.open) << "a failed play closes the sequencer";
    EXPECT_EQ(rig.state.deviceState, kDeviceNone);
}

// The devices give codes; the texts the window shows for them are the console's, each code its
// own, an unknown code naming its number; a MIDI code reaches its text through the id's range.
TEST(ConsoleCore, DeviceErrorsHaveTheConsolesTexts) {
    using namespace orvane::cdaudio;
    using namespace orvane::midi;
    const struct {
        std::string text, want;
    } cases[] = {
        {CdErrorText(kCdNoDrive), "CD ドライブが見つかりません。"},
        {CdErrorText(kCdImageUnreadable), "ディスクイメージ (CUE/BIN) を読み込めません。"},
        {CdErrorText(kCdNoAudioOutput), "音声出力デバイスを開けません。"},
        {CdErrorText(kCdDataTrack), "指定されたトラックはデータトラックです。"},
        {CdErrorText(99), "CD デバイスのエラーです (コード 99)。"},
        {MidiErrorText(kMidiNotMidi), "MIDIファイルではありません"},
        {MidiErrorText(kMidiNoSoundFont),
         "サウンドフォントがありません (timgm6mb-soundfont をインストールしてください)"},
        {MidiErrorText(kMidiCancelled), "読み込みを中止しました"},
        {MidiErrorText(42), "不明なエラーです (42)"},
        {MciErrorText(kMciMidiErrorBase + kMidiCorrupt), "MIDIファイルが壊れています"},
        {MciErrorText(kCdNotAudio), "ディスクにオーディオトラックがありません。"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
    std::set<std::string> cd, midi;
    // Every code from kCdOk to kCdDataTrack, and from kMidiOk to kMidiCancelled, must map to a
    // text no other code has. insert().second is false on a duplicate.
    for (int32_t code = kCdOk; code <= kCdDataTrack; ++code)
        EXPECT_TRUE(cd.insert(CdErrorText(code)).second) << "CD code " << code;
    for (int32_t code = kMidiOk; code <= kMidiCancelled; ++code)
        EXPECT_TRUE(midi.insert(MidiErrorText(code)).second) << "MIDI code " << code;
}

// The console's commands reach the device the current id names: the sequencer while a MIDI
// file is open, which refuses the CD's time format.
TEST(ConsoleCore, CommandsGoToTheDeviceTheIdNames) {
    Rig rig(10);
    const uint32_t cdId = rig.state.mciDeviceId;
    EXPECT_NE(cdId, 0u);
    EXPECT_EQ(rig.console.Mci().SetTimeFormat(kMciFormatTmsf), kMciOk);
    rig.AddMidiFiles(1);
    rig.state.sourceMode = kSourceMidi;
    rig.console.OnPlay();
    rig.Settle();
    EXPECT_NE(rig.state.mciDeviceId, cdId);
    // While a MIDI file is open, Mci() reaches the sequencer, which refuses TMSF but accepts
    // milliseconds.
    EXPECT_NE(rig.console.Mci().SetTimeFormat(kMciFormatTmsf), kMciOk);
    EXPECT_EQ(rig.console.Mci().SetTimeFormat(kMciFormatMilliseconds), kMciOk);

    rig.sequencer.calls.clear();
    rig.state.sourceMode = kSourceCd;
    // The source and transport are switched by hand while the sequencer's id stays current. The
    // status update then asks only the sequencer for its mode, returns 0 and shows STOP.
    rig.state.transport = kStopped;
    EXPECT_EQ(rig.console.UpdateCdStatus(), 0);
    EXPECT_EQ(rig.display.texts[IDC_STATUS], "STOP");
    EXPECT_EQ(rig.sequencer.calls, std::vector<std::string>({"GetMode"}));

    // An id naming no device makes every Mci() call fail with kMciBadDeviceId.
    rig.state.mciDeviceId = 9999;  // an id that names no device
    uint32_t position = 0;
    EXPECT_EQ(rig.console.Mci().Position(position), kMciBadDeviceId);
}

TEST(ConsoleCore, CdPreviousAndNextByTransportState) {
    const struct {
        const char* name;
        bool next;
        int track;
        int32_t transport;
        int trackAfter;
        int32_t transportAfter;
        const char* played;
    } cases[] = {
        {"previous while playing", false, 3, kPlaying, 2, kPlaying, "Play 2"},
        {"previous on track 1", false, 1, kPlaying, 1, kPlaying, ""},
        {"previous while paused", false, 3, kPaused, 2, kStopped, ""},
        {"next while playing", true, 3, kPlaying, 4, kPlaying, "Play 4"},
        {"next on the last track wraps", true, 10, kPlaying, 1, kPlaying, "Play 1"},
        {"next while paused", true, 4, kPaused, 5, kStopped, ""},
        {"next on the last track while paused", true, 10, kPaused, 1, kPaused, ""},
        {"next while stopped", true, 4, kStopped, 5, kStopped, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        rig.PlayingCd(c.track);
        // Paused is reached through the console's own handler, while stopped is set directly in
        // the state.
        if (c.transport == kPaused) rig.console.OnPause();
        if (c.transport == kStopped) rig.state.transport = kStopped;
        rig.cd.calls.clear();
        if (c.next)
            rig.console.OnNext();
        else
            rig.console.OnPrevious();
        EXPECT_EQ(rig.console.currentTrack, c.trackAfter);
        EXPECT_EQ(rig.display.Selected(IDC_TRACK_LIST), c.trackAfter - 1);
        EXPECT_EQ(rig.state.transport, c.transportAfter);
        // Only a playing transport starts a play. Paused moves the track and stops, except on the
        // last track, where Next wraps to track 1 and stays paused.
        EXPECT_EQ(rig.CdPlays(),
                  *c.played ? std::vector<std::string>({c.played}) : std::vector<std::string>());
    }
    // Pause and play resume where paused.
    Rig rig(10);
    rig.PlayingCd(4);
    rig.console.OnPause();
    EXPECT_EQ(rig.cd.calls.front(), "Pause");
    rig.cd.calls.clear();
    rig.console.OnPlay();
    // A resume after a pause is sent as "Resume", not as a new Play.
    EXPECT_EQ(rig.CdPlays(), std::vector<std::string>({"Resume"}));
    EXPECT_EQ(rig.state.transport, kPlaying);
}

TEST(ConsoleCore, ProgramListTakesTheSelectedTrackUpToOneHundred) {
    Rig rig(10);
    rig.console.OnSelectItem(IDC_TRACK_LIST, 6);
    rig.console.OnAddToProgram();
    rig.console.OnSelectItem(IDC_TRACK_LIST, 2);
    rig.console.OnAddToProgram();
    EXPECT_EQ(rig.display.lists[IDC_PROGRAM_LIST],
              std::vector<std::string>({"Track 7", "Track 3"}));
    // Row 6 is track 7. programList is indexed from 1.
    EXPECT_EQ(rig.state.programList[1], 7);
    EXPECT_EQ(rig.state.programList[2], 3);
    EXPECT_EQ(rig.display.Selected(IDC_PROGRAM_LIST), 0);

    // The first two adds plus 98 more make 100 entries. The 101st add is refused.
    for (int i = 2; i < 100; ++i) rig.console.OnAddToProgram();
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 100);
    rig.console.OnSelectItem(IDC_TRACK_LIST, 9);
    rig.console.OnAddToProgram();
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 100) << "the 101st is refused";

    rig.console.OnClearProgram();
    rig.console.OnAddToProgram();
    // The clear resets the position to 1, and the next add takes the still-selected row 9, which
    // is track 10.
    EXPECT_EQ(rig.state.programList[1], 10);
    EXPECT_EQ(rig.state.programPosition, 1);

    // With no track selected (no disc) nothing is added.
    rig.cd.mediaPresent = false;
    // The poll of an empty drive clears the track list, leaving no selection, so an add has no
    // track to take.
    rig.console.PollDisc();
    ASSERT_EQ(rig.console.List(IDC_TRACK_LIST).selected, -1);
    rig.console.OnClearProgram();
    rig.console.OnAddToProgram();
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 0);
}

TEST(ConsoleCore, OptionRadiosSetTheirFieldOnly) {
    Rig rig(10);
    rig.PlayingCd(2);
    const struct {
        void (COrvaneConsole::*handler)();
        int32_t PlayerState::*field;
        int32_t value;
    } cases[] = {
        {&COrvaneConsole::OnRepeatOne, &PlayerState::repeatOption, 2},
        {&COrvaneConsole::OnRepeatAll, &PlayerState::repeatOption, 3},
        {&COrvaneConsole::OnRepeatNormal, &PlayerState::repeatOption, 1},
        {&COrvaneConsole::OnOrderProgram, &PlayerState::playOption, 2},
        {&COrvaneConsole::OnOrderRandom, &PlayerState::playOption, 3},
        {&COrvaneConsole::OnOrderNormal, &PlayerState::playOption, 1},
    };
    for (const auto& c : cases) {
        (rig.console.*c.handler)();
        EXPECT_EQ(rig.state.*c.field, c.value);
    }
    const struct {
        void (COrvaneConsole::*handler)();
        int32_t mode;
        const char* text;
    } modes[] = {{&COrvaneConsole::OnModeMidi, 2, "ＭＩＤＩ"},
                 {&COrvaneConsole::OnModeMp3, 3, "ＭＰ３"},
                 {&COrvaneConsole::OnModeCd, 1, "ＣＤ"}};
    for (const auto& m : modes) {
        (rig.console.*m.handler)();
        EXPECT_EQ(rig.state.sourceMode, m.mode);
        EXPECT_EQ(rig.display.texts[IDC_MODE], m.text);
    }
    // Switching the source mode while the CD plays neither stops nor restarts anything.
    EXPECT_TRUE(rig.CdPlays().empty()) << "nothing is stopped or started";
    EXPECT_EQ(std::count(rig.cd.calls.begin(), rig.cd.calls.end(), std::string("Pause")), 0);
    EXPECT_EQ(rig.state.transport, kPlaying);
}

TEST(ConsoleCore, Mp3PlayStopAndOneStreamAtATime) {
    Rig rig(10);
    rig.AddMp3Files(2);
    rig.state.sourceMode = kSourceMp3;
    rig.console.OnPlay();
    EXPECT_EQ(rig.mp3.calls, std::vector<std::string>({"play /s/1.mp3"}));
    // transportAtPlay records the transport at the moment the fake stream starts. The console
    // marks itself playing first, so a stream that ends at once is not overwritten back to
    // playing.
    EXPECT_EQ(rig.mp3.transportAtPlay, std::vector<int32_t>({kPlaying}))
        << "marked playing before the stream's thread can end it";
    EXPECT_EQ(rig.state.transport, kPlaying);
    EXPECT_EQ(rig.state.deviceState, kDeviceMp3);
    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "1.mp3");
    EXPECT_TRUE(rig.display.timerRunning);
    EXPECT_EQ(rig.cd.calls.back(), "Close") << "the CD device was closed";

    // Play again while playing: the running stream ends (and is waited for) first.
    rig.mp3.calls.clear();
    rig.console.OnSelectItem(IDC_MP3_LIST, 1);
    rig.console.OnPlay();
    // A play while a stream runs first waits for the running stream, so two streams never run
    // together.
    EXPECT_EQ(rig.mp3.calls, std::vector<std::string>({"wait", "play /s/2.mp3"}));
    EXPECT_EQ(rig.state.selectedMp3Index, 2);

    // A double-click on the MP3 list ends the running stream first.
    rig.mp3.calls.clear();
    rig.console.OnSelectItem(IDC_MP3_LIST, 0);
    rig.console.OnDblclkMp3List();
    EXPECT_EQ(rig.mp3.calls, std::vector<std::string>({"wait", "play /s/1.mp3"}));

    // Stop raises the request without waiting.
    rig.mp3.calls.clear();
    rig.console.OnStop();
    // Stop only raises stopRequest for the stream to act on. The console does not wait here.
    EXPECT_EQ(rig.state.stopRequest, 1);
    EXPECT_TRUE(rig.mp3.calls.empty());

    // Previous and next only move the selection; pause does nothing.
    rig.console.OnNext();
    EXPECT_EQ(rig.display.Selected(IDC_MP3_LIST), 1);
    rig.console.OnPause();
    EXPECT_TRUE(rig.mp3.calls.empty());
}

TEST(ConsoleCore, Mp3StreamThatEndsAtOnceOrFailsLeavesTheConsoleStopped) {
    for (FakeMp3::Next next : {FakeMp3::Next::EndsAtOnce, FakeMp3::Next::Fails}) {
        Rig rig(10);
        rig.AddMp3Files(1);
        rig.state.sourceMode = kSourceMp3;
        rig.mp3.next = next;
        rig.console.OnPlay();
        // Both a stream that ends at once and one that fails leave the transport stopped, and the
        // next play still starts a new stream.
        EXPECT_EQ(rig.state.transport, kStopped);
        rig.mp3.next = FakeMp3::Next::Plays;
        rig.console.OnPlay();
        EXPECT_EQ(rig.mp3.calls.back(), "play /s/1.mp3") << "the next play starts a stream";
        EXPECT_EQ(rig.state.transport, kPlaying);
    }
}

TEST(ConsoleCore, SourceChangesHandTheDevicesOver) {
    // A paused MIDI file, then MP3 mode and play: the sequencer closes and the MP3 plays.
    Rig rig(10);
    rig.AddMidiFiles(1);
    rig.AddMp3Files(1);
    rig.state.sourceMode = kSourceMidi;
    rig.console.OnPlay();
    rig.Settle();
    rig.console.OnPause();
    rig.console.OnModeMp3();
    rig.console.OnPlay();
    // The MIDI device is closed when the MP3 plays, even though the MIDI file was only paused.
    EXPECT_FALSE(rig.sequencer.open);
    EXPECT_EQ(rig.mp3.calls, std::vector<std::string>({"play /s/1.mp3"}));
    EXPECT_EQ(rig.state.transport, kPlaying);

    // An MP3 stream, then CD mode and play: the stream ends before the CD plays.
    Rig cd(10);
    cd.AddMp3Files(1);
    cd.state.sourceMode = kSourceMp3;
    cd.console.OnPlay();
    cd.console.OnModeCd();
    cd.cd.mode = CdMode::Play;
    cd.cd.calls.clear();
    cd.console.OnPlay();
    EXPECT_EQ(cd.mp3.calls.back(), "wait");
    EXPECT_FALSE(cd.mp3.running);
    // cd.cd is the second rig's fake drive. The running MP3 stream is waited for before the CD's
    // Play 1.
    EXPECT_EQ(cd.CdPlays(), std::vector<std::string>({"Play 1"}));
    EXPECT_EQ(cd.state.deviceState, kDeviceCd);
}

TEST(ConsoleCore, DiscTakenOutAndPutBack) {
    Rig rig(5);
    rig.PlayingCd(2);
    rig.console.OnStop();
    EXPECT_EQ(rig.state.transport, kStopped);
    // The timer keeps running while stopped, since it also polls for the disc.
    EXPECT_TRUE(rig.display.timerRunning);
    rig.Program({2});

    rig.console.OnTimer();  // the disc read at start-up is not taken in again
    rig.console.OnTimer();
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 1);

    rig.cd.mediaPresent = false;
    rig.console.OnTimer();
    EXPECT_EQ(rig.display.texts[IDC_STATUS], "NO_DISK");
    EXPECT_EQ(rig.display.ItemCount(IDC_TRACK_LIST), 0);
    EXPECT_EQ(rig.display.ItemCount(IDC_PROGRAM_LIST), 0);
    // With the disc gone, the track and program lists empty and noDisc is set to 1.
    EXPECT_EQ(rig.state.noDisc, 1);

    rig.cd.mediaPresent = true;
    rig.cd.trackCount = 3;
    rig.cd.calls.clear();
    rig.console.OnTimer();
    rig.console.OnTimer();
    EXPECT_EQ(rig.display.lists[IDC_TRACK_LIST], Tracks(3));
    // After the disc returns, two ticks read its track count only once.
    EXPECT_EQ(std::count(rig.cd.calls.begin(), rig.cd.calls.end(), std::string("TrackCount")), 1)
        << "the disc is read once";
    EXPECT_EQ(rig.state.noDisc, 0);
}

TEST(ConsoleCore, OpenTrayWhileStoppedOnly) {
    Rig rig(5);
    rig.PlayingCd(3);
    rig.console.OnOpenTray();
    // The tray does not open while a track plays. It opens once the console is stopped, and the
    // console rewinds to track 1.
    EXPECT_EQ(std::count(rig.cd.calls.begin(), rig.cd.calls.end(), std::string("OpenDoor")), 0);

    rig.console.OnStop();
    rig.console.OnOpenTray();
    EXPECT_EQ(std::count(rig.cd.calls.begin(), rig.cd.calls.end(), std::string("OpenDoor")), 1);
    EXPECT_EQ(rig.console.currentTrack, 1);

    rig.cd.calls.clear();
    rig.console.OnCloseTray();
    EXPECT_EQ(rig.cd.calls.front(), "CloseDoor");
    // Closing the tray opens the device again and refills the list from the disc.
    EXPECT_EQ(rig.cd.calls[1], "Open");
    EXPECT_EQ(rig.display.lists[IDC_TRACK_LIST], Tracks(5));
}

TEST(ConsoleCore, DestroyEndsEverythingThatPlays) {
    const struct {
        const char* name;
        int32_t source;
    } cases[] = {{"CD", kSourceCd}, {"MIDI", kSourceMidi}, {"MP3", kSourceMp3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(5);
        rig.AddMidiFiles(1);
        rig.AddMp3Files(1);
        rig.state.sourceMode = c.source;
        rig.cd.mode = CdMode::Play;
        rig.console.OnPlay();
        rig.Settle();
        ASSERT_EQ(rig.state.transport, kPlaying);
        rig.cd.calls.clear();
        rig.console.OnDestroy();
        EXPECT_FALSE(rig.display.timerRunning);
        EXPECT_FALSE(rig.mp3.running);
        EXPECT_FALSE(rig.sequencer.open);
        // Whatever the source, destroy stops the timer, ends any MP3 stream, closes the sequencer,
        // closes the CD device and leaves no device current.
        EXPECT_NE(std::find(rig.cd.calls.begin(), rig.cd.calls.end(), "Close"), rig.cd.calls.end());
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
        rig.console.OnDestroy();  // a second time does nothing more
    }
}

TEST(ConsoleCore, CdFailuresShowTheirMessages) {
    Rig rig(5);
    rig.cd.playResult = orvane::cdaudio::kCdBadTrack;
    rig.console.OnPlay();
    ASSERT_FALSE(rig.display.messages.empty());
    EXPECT_EQ(rig.display.messages[0].text, "プレイングエラー1");
    // A failed play closes the device and stops, so the following play must call Open again before
    // it can play.
    EXPECT_EQ(rig.state.deviceState, kDeviceNone);
    EXPECT_EQ(rig.state.transport, kStopped);

    // The next play opens the device again.
    rig.cd.playResult = orvane::cdaudio::kCdOk;
    rig.cd.calls.clear();
    rig.console.OnPlay();
    EXPECT_NE(std::find(rig.cd.calls.begin(), rig.cd.calls.end(), "Open"), rig.cd.calls.end());
    EXPECT_EQ(rig.state.transport, kPlaying);
}

}  // namespace
