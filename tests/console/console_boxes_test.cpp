// The console's message boxes on fake devices: one box for one failed action, the timer and the
// automatic advance going on while a box waits for its answer, and a start-up without any CD
// drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/DeviceTexts.h"
#include "console/OrvaneConsole.h"
#include "console_fakes.h"
#include "platform/cdaudio/fake_cdaudio.h"

using namespace orvane_test;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each CD command that chains device calls gives one box when it fails: the first failure's
// text, and the reason and the failures that followed in its details.
TEST(ConsoleBoxes, AFailedCdCommandShowsOneBox) {
    using orvane::cdaudio::kCdBadTrack;
    using orvane::cdaudio::kCdNoDrive;
    const std::string noDrive = CdErrorText(kCdNoDrive);
    const struct {
        const char* name;
        int32_t openResult;  // of every open after the start
        int32_t playResult;
        void (COrvaneConsole::*command)();
        const char* text;
        std::vector<std::string> details;  // each is in the box's details
    } cases[] = {
        {"play, no drive",
         kCdNoDrive,
         0,
         &COrvaneConsole::OnPlay,
         "ＯＰＥＮＥＲＲ",
         {noDrive, "シークエラー", "プレイングエラー1"}},
        {"next, no drive", kCdNoDrive, 0, &COrvaneConsole::OnNext, "ＯＰＥＮＥＲＲ", {noDrive}},
        {"previous, no drive",
         kCdNoDrive,
         0,
         &COrvaneConsole::OnPrevious,
         "ＯＰＥＮＥＲＲ",
         {noDrive}},
        {"double-click, no drive",
         kCdNoDrive,
         0,
         &COrvaneConsole::OnDblclkTrackList,
         "ＯＰＥＮＥＲＲ",
         {noDrive}},
        {"play, bad track",
         0,
         kCdBadTrack,
         &COrvaneConsole::OnPlay,
         "プレイングエラー1",
         {CdErrorText(kCdBadTrack)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleOnFakes rig;
        rig.cd.trackCount = 3;
        rig.cd.openResult = c.openResult;
        rig.console.OnInitialUpdate();
        ASSERT_TRUE(rig.display.messages.empty()) << "no drive at all gives no box at start";
        rig.cd.playResult = c.playResult;
        (rig.console.*c.command)();
        ASSERT_EQ(rig.display.messages.size(), 1u);
        EXPECT_EQ(rig.display.messages[0].text, c.text);
        for (const std::string& part : c.details)
            EXPECT_TRUE(Has(rig.display.messages[0].details, part))
                << part << " in " << rig.display.messages[0].details;
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
    }
}

// A MIDI file that cannot resume gives one box too, with the device's reason in its details.
TEST(ConsoleBoxes, AFailedMidiResumeShowsOneBox) {
    ConsoleOnFakes rig;
    rig.console.OnInitialUpdate();
    rig.console.AddMidiFile("/m/1.mid", "1.mid");
    rig.console.OnModeMidi();
    rig.console.OnPlay();
    rig.Settle();
    rig.sequencer.positionMs = 2500;
    rig.console.OnPause();
    rig.sequencer.playResult = orvane::midi::kMidiCorrupt;
    rig.console.OnPlay();
    ASSERT_EQ(rig.display.messages.size(), 1u);
    EXPECT_EQ(rig.display.messages[0].text, "ＭＩＤＩファイルを再生できません2");
    EXPECT_TRUE(Has(rig.display.messages[0].details,
                    MciErrorText(kMciMidiErrorBase + orvane::midi::kMidiCorrupt)));
}

// No drive at all: no box at start, "NO_DISK", and the terminal says why once; a drive that is
// there but cannot be opened keeps its box.
TEST(ConsoleBoxes, NoDriveAtAllStartsWithoutABox) {
    using orvane::cdaudio::kCdDriveUnusable;
    using orvane::cdaudio::kCdNoDrive;
    {
        ConsoleOnFakes rig;
        rig.cd.openResult = kCdNoDrive;
        testing::internal::CaptureStderr();
        rig.console.OnInitialUpdate();
        rig.console.OnTimer();
        rig.console.OnModeMidi();
        rig.console.OnPlay();  // MIDI mode with no file: the CD is not asked again
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rig.display.messages.empty());
        EXPECT_EQ(rig.display.texts[IDC_STATUS], "NO_DISK");
        EXPECT_TRUE(rig.display.lists[IDC_TRACK_LIST].empty());
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
        EXPECT_TRUE(rig.console.NoCdDrive());
        EXPECT_EQ(Count(err, CdErrorText(kCdNoDrive)), 1u) << err;
    }
    {
        ConsoleOnFakes rig;
        rig.cd.openResult = kCdDriveUnusable;
        rig.console.OnInitialUpdate();
        ASSERT_EQ(rig.display.messages.size(), 1u);
        EXPECT_EQ(rig.display.messages[0].text, "ＯＰＥＮＥＲＲ");
        EXPECT_EQ(rig.display.messages[0].details, CdErrorText(kCdDriveUnusable));
        EXPECT_FALSE(rig.console.NoCdDrive());
    }
}

// Three MIDI files, the second corrupt, repeat all: the first plays to its end and the box opens;
// while it waits for its answer the timer goes on, the third plays and ends, the first plays
// again, and the second's failure the second time joins the open box: one box in all.
TEST(ConsoleBoxes, TheAdvanceGoesOnWhileABoxIsOpen) {
    ConsoleOnFakes rig;
    rig.console.OnInitialUpdate();
    for (int i = 1; i <= 3; ++i)
        rig.console.AddMidiFile("/m/" + std::to_string(i) + ".mid", std::to_string(i) + ".mid");
    rig.sequencer.openResults["/m/2.mid"] = orvane::midi::kMidiCorrupt;
    rig.console.OnRepeatAll();
    rig.console.OnModeMidi();
    rig.console.OnPlay();
    rig.Settle();
    ASSERT_EQ(rig.sequencer.path, "/m/1.mid");

    std::vector<std::string> heard;  // the file that plays at each step while the box is open
    const auto end = [&] {
        rig.sequencer.positionMs = rig.sequencer.lengthMs;
        rig.console.OnTimer();
        rig.Settle();
    };
    rig.display.whileShown = [&] {
        rig.Settle();
        heard.push_back(rig.state.transport == kPlaying ? rig.sequencer.path : "stopped");
        rig.sequencer.positionMs = 1500;
        rig.console.OnTimer();  // the times move while the box is open
        EXPECT_EQ(rig.display.texts[IDC_ELAPSED], "0:0:1");
        end();  // the third ends: the first plays
        heard.push_back(rig.sequencer.path);
        end();  // the first ends: the second fails again, the third plays
        heard.push_back(rig.sequencer.path);
        EXPECT_EQ(rig.display.opened, 1);
    };
    end();
    rig.display.whileShown = nullptr;

    EXPECT_EQ(heard, std::vector<std::string>({"/m/3.mid", "/m/1.mid", "/m/3.mid"}));
    ASSERT_EQ(rig.display.messages.size(), 1u) << "one box in all";
    EXPECT_EQ(rig.display.messages[0].text, "ＭＩＤＩファイルを読み込めませんでした");
    EXPECT_EQ(Count(rig.display.messages[0].details, "/m/2.mid"), 2u)
        << rig.display.messages[0].details;
    EXPECT_EQ(rig.state.transport, kPlaying);
}

// A box opens only once the command that failed has ended: a tick that comes while the box is
// open finds the console between commands.
TEST(ConsoleBoxes, ABoxOpensAfterTheCommand) {
    ConsoleOnFakes rig;
    rig.cd.trackCount = 3;
    rig.console.OnInitialUpdate();
    rig.cd.playResult = orvane::cdaudio::kCdBadTrack;
    int32_t deviceWhileShown = -1;
    rig.display.whileShown = [&] {
        deviceWhileShown = rig.state.deviceState;
        rig.console.OnTimer();
    };
    rig.console.OnPlay();
    EXPECT_EQ(deviceWhileShown, kDeviceNone) << "the play had ended when the box opened";
    EXPECT_EQ(rig.display.messages.size(), 1u);
}

}  // namespace
