// The window with disc images of sound files (a single-file FLAC rip, WAVE files per track with
// pregaps, MP3 files per track): to the console they are discs like a BIN. The track list has
// every track, play and next move through them, and the disc stops at its end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QtTest/QTest>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "platform/cdaudio/cd_test_util.h"
#include "platform/cdaudio/cdaudio.h"
#include "view_on_devices.h"

namespace fs = std::filesystem;
using cd_test::Encode;
using cd_test::Tone;

namespace {

using Seen = std::vector<int>;

// Three tracks of 40, 40 and 60 sectors in the form `kind` names. Empty when a tool failed.
fs::path MakeSoundImage(const fs::path& dir, const std::string& kind) {
    std::vector<std::vector<uint8_t>> tones;
    for (int t = 0; t < 3; ++t) tones.push_back(Tone(dir, t == 2 ? 60 : 40, t + 1));
    std::string sheet;
    if (kind == "flac") {
        std::vector<uint8_t> all;
        for (const auto& t : tones) all.insert(all.end(), t.begin(), t.end());
        if (!Encode(all, dir / "rip.flac")) return {};
        sheet =
            "FILE \"rip.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "INDEX 00 00:00:30\nINDEX 01 00:00:40\nTRACK 03 AUDIO\nINDEX 01 00:01:05\n";
    } else {
        const std::string ext = kind == "wav" ? ".wav" : ".mp3";
        const std::string type = kind == "wav" ? "WAVE" : "MP3";
        for (int t = 0; t < 3; ++t) {
            const std::string name = "track" + std::to_string(t + 1) + ext;
            if (!Encode(tones[static_cast<size_t>(t)], dir / name)) return {};
            sheet +=
                "FILE \"" + name + "\" " + type + "\nTRACK 0" + std::to_string(t + 1) + " AUDIO\n";
            // WAVE: the last 10 sectors of each file are the next track's pregap.
            if (kind == "wav" && t > 0) sheet += "INDEX 00 00:00:00\nINDEX 01 00:00:10\n";
            if (kind != "wav" || t == 0) sheet += "INDEX 01 00:00:00\n";
        }
    }
    std::ofstream(dir / "disc.cue") << sheet;
    return dir / "disc.cue";
}

class SoundImageWindowTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { dir = orvane_test::FreshTempDir(std::string("window-") + GetParam()); }
    void TearDown() override {
        view.reset();
        fs::remove_all(dir);
    }

    void Click(int id) { qobject_cast<QAbstractButton*>(view->Control(id))->click(); }
    QListWidget* List(int id) const { return qobject_cast<QListWidget*>(view->Control(id)); }

    // The tracks played in turn until the console stops (0 for the stop); only a hang reaches
    // `ms`.
    Seen Watch(int ms, int nextAfterTrack = 0) {
        Seen seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            const int now = state.transport == kStopped ? 0 : view->Console().currentTrack;
            if (seen.empty() || seen.back() != now) {
                seen.push_back(now);
                if (now == nextAfterTrack) Click(IDC_NEXT);
            }
            if (now == 0) break;
            QTest::qWait(20);
        }
        return seen;
    }

    fs::path dir;
    orvane_test::MessageRecorder recorder;
    PlayerState state;
    // What the disc image plays through, as the application's one output.
    std::shared_ptr<orvane::audio::SoundOutput> output = orvane::audio::MakeSdlOutput();
    std::unique_ptr<orvane::cdaudio::CdAudio> cd;
    std::unique_ptr<orvane_test::ViewOnDevices> view;
};

TEST_P(SoundImageWindowTest, PlaysLikeABin) {
    const fs::path cue = MakeSoundImage(dir, GetParam());
    ASSERT_FALSE(cue.empty()) << "an encoder failed";
    cd = orvane::cdaudio::MakeImageCdAudio(*output, cue.string());
    view = std::make_unique<orvane_test::ViewOnDevices>(state, *cd, orvane_test::ViewDevices{});
    view->show();
    view->OnInitialUpdate();
    ASSERT_EQ(List(IDC_TRACK_LIST)->count(), 3);
    EXPECT_EQ(List(IDC_TRACK_LIST)->item(2)->text(), "Track 3");
    Click(IDC_PLAY);
    // Next during track 1 goes to track 2; the disc then plays on to its end and stops.
    EXPECT_EQ(Watch(60000, 1), Seen({1, 2, 3, 0}));
    EXPECT_TRUE(recorder.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Images, SoundImageWindowTest, ::testing::Values("flac", "wav", "mp3"));

}  // namespace
