// The window as the player, end to end: the real form (offscreen), a disc image played by the
// real CD device, MIDI files played by the real sequencer and MP3 files by the real engine, all
// sounding through one SDL output (the dummy driver in tests), driven by clicks and the status
// timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/disc_image.h"
#include "common/message_recorder.h"
#include "common/qt_test_env.h"
#include "console/FormTemplate.h"
#include "console/OrvaneView.h"
#include "mp3/mp3_engine.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"
#include "tools/smf/smf_writer.h"
#include "view_on_devices.h"

namespace fs = std::filesystem;

namespace {

// Made once for the program: a disc of three 2-second tracks, three MIDI files of 1.5 s and two
// MP3 files of 3 s.
struct Fixtures {
    fs::path dir;
    fs::path cue;
    std::vector<fs::path> midi;
    std::vector<fs::path> mp3;
    fs::path broken;  // the first MIDI file cut short: its track ends in the middle

    static const Fixtures& Get() {
        static const Fixtures f = Make();
        return f;
    }
    static Fixtures Make() {
        Fixtures f;
        f.dir = orvane_test::FreshTempDir("e2e");
        f.cue = orvane_test::MakeDiscImage(f.dir, "disc", {150, 150, 150});
        for (int i = 1; i <= 3; ++i) {
            orvane::smf::Song song;
            orvane::smf::Track track;
            track.Tempo(0, 500000);  // 120 per minute: 480 ticks make 0.5 s
            track.Note(0, 1400, 0, 60 + i * 4).End(1440);
            song.tracks.push_back(track);
            f.midi.push_back(f.dir / ("song" + std::to_string(i) + ".mid"));
            song.Write(f.midi.back());
        }
        f.broken = f.dir / "broken.mid";
        fs::copy_file(f.midi[0], f.broken);
        fs::resize_file(f.broken, 30);
        for (int i = 1; i <= 2; ++i) {
            const fs::path wav = f.dir / ("tone" + std::to_string(i) + ".wav");
            f.mp3.push_back(f.dir / ("tone" + std::to_string(i) + ".mp3"));
            const std::string command = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() +
                                        "' synth 3 sine " + std::to_string(300 * i) +
                                        " vol 0.3 && lame --quiet -b 128 '" + wav.string() + "' '" +
                                        f.mp3.back().string() + "'";
            if (std::system(command.c_str()) != 0) f.mp3.clear();
        }
        return f;
    }
};

// Only a hang waits this long: each wait for an event ends with it.
constexpr int kHangLimitMs = 60000;

// Counts the view's timer events: the status timer's ticks (the view runs no other timer).
class TickCounter : public QObject {
  public:
    int ticks = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++ticks;
        return false;
    }
};

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Fixtures& f = Fixtures::Get();
        ASSERT_FALSE(f.cue.empty());
        ASSERT_EQ(f.mp3.size(), 2u);
        // One sound output for the three sources, as the window has it.
        output = orvane::audio::MakeSdlOutput();
        cd = orvane::cdaudio::MakeImageCdAudio(*output, f.cue.string());
        sequencer = orvane::midi::MakeMidiSequencer(*output);
        orvane_test::ViewDevices devices;
        devices.sequencer = sequencer.get();
        devices.mp3Output = output;
        view = std::make_unique<orvane_test::ViewOnDevices>(state, *cd, std::move(devices));
        view->show();
        view->OnInitialUpdate();
        for (const fs::path& p : MidiFiles()) view->AddMidiFile(QString::fromStdString(p.string()));
        for (const fs::path& p : f.mp3) view->AddMp3File(QString::fromStdString(p.string()));
        view->installEventFilter(&ticks);
    }
    void TearDown() override { view.reset(); }
    virtual std::vector<fs::path> MidiFiles() const { return Fixtures::Get().midi; }

    void Click(int id) { qobject_cast<QAbstractButton*>(view->Control(id))->click(); }
    QString Text(int id) const { return qobject_cast<QLineEdit*>(view->Control(id))->text(); }
    QListWidget* List(int id) const { return qobject_cast<QListWidget*>(view->Control(id)); }
    COrvaneConsole& Console() { return view->Console(); }

    // Runs the window for `ms` (or until `done` holds), noting every change of what plays: "3"
    // while track or file 3 plays, "stopped 1" when the console stops with 1 chosen. With a
    // time alone it is a pause of the scenario (a track plays a while); a wait for an effect
    // is WatchUntil.
    std::vector<std::string> Watch(int ms, const std::function<bool()>& done = {}) {
        std::vector<std::string> seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            const int item = state.sourceMode == kSourceCd ? Console().currentTrack
                             : state.sourceMode == kSourceMidi
                                 ? List(IDC_MIDI_LIST)->currentRow() + 1
                                 : List(IDC_MP3_LIST)->currentRow() + 1;
            const std::string now = (state.transport == kPlaying  ? ""
                                     : state.transport == kPaused ? "paused "
                                                                  : "stopped ") +
                                    std::to_string(item);
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            const QString status = Text(IDC_STATUS);
            if (statuses.isEmpty() || statuses.back() != status) statuses << status;
            if (done && done()) break;
            QTest::qWait(20);
        }
        return seen;
    }
    // Runs the window until `done` holds; only a hang reaches the limit.
    std::vector<std::string> WatchUntil(const std::function<bool()>& done) {
        return Watch(kHangLimitMs, done);
    }
    // Runs the window until the status timer has ticked `n` more times.
    void WaitTicks(int n) {
        const int until = ticks.ticks + n;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.ticks >= until; }, kHangLimitMs));
    }

    orvane_test::MessageRecorder recorder;
    PlayerState state;
    std::shared_ptr<orvane::audio::SoundOutput> output;
    std::unique_ptr<orvane::cdaudio::CdAudio> cd;
    std::unique_ptr<orvane::midi::MidiSequencer> sequencer;
    std::unique_ptr<orvane_test::ViewOnDevices> view;
    QStringList statuses;
    TickCounter ticks;
};

using Seen = std::vector<std::string>;

TEST_F(PlayerTest, DiscPlaysThroughAndStopsAtItsEnd) {
    Click(IDC_PLAY);
    const Seen seen = WatchUntil([&] { return state.transport == kStopped; });
    EXPECT_EQ(seen, Seen({"1", "2", "3", "stopped 1"}));
    EXPECT_EQ(statuses, QStringList({"PLAY", "STOP"})) << "the disc played to its end";
    EXPECT_EQ(List(IDC_TRACK_LIST)->currentRow(), 0);
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "Track 1");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(PlayerTest, DiscRepeatsAllOneTrackAndTheProgram) {
    const struct {
        const char* name;
        int repeat;
        int order;
        std::vector<int> program;
        int start;
        Seen expected;
    } cases[] = {
        {"repeat all wraps", IDC_REPEAT_ALL, IDC_ORDER_NORMAL, {}, 3, {"3", "1"}},
        {"repeat one", IDC_REPEAT_ONE, IDC_ORDER_NORMAL, {}, 2, {"2"}},
        {"program 3, 1", IDC_REPEAT_NORMAL, IDC_ORDER_PROGRAM, {3, 1}, 1, {"3", "1", "stopped 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.repeat);
        Click(c.order);
        Click(IDC_CLEAR_PROGRAM);
        for (int track : c.program) {
            List(IDC_TRACK_LIST)->setCurrentRow(track - 1);
            Click(IDC_ADD_TO_PROGRAM);
        }
        List(IDC_TRACK_LIST)->setCurrentRow(c.start - 1);
        Click(IDC_PLAY);
        int plays = 0;
        uint32_t last = 0;
        // Until the wrap to track 1, the track's second start, or the stop.
        const Seen seen = WatchUntil([&] {
            uint32_t position = 0;
            cd->PositionMs(position);
            if (position + 500 < last) ++plays;  // back to the track's start
            last = position;
            if (c.repeat == IDC_REPEAT_ALL && Console().currentTrack == 1) return true;
            if (c.repeat == IDC_REPEAT_ONE && plays >= 1) return true;
            return state.transport == kStopped;
        });
        EXPECT_EQ(seen, c.expected);
        if (c.repeat == IDC_REPEAT_ONE) {
            EXPECT_GE(plays, 1) << "the track started again";
        }
        Click(IDC_STOP);
    }
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(PlayerTest, TimesMoveWhileATrackPlaysAndPauseResumesWherePaused) {
    List(IDC_TRACK_LIST)->setCurrentRow(2);  // the last track: the disc ends with it
    Click(IDC_PLAY);
    QStringList elapsed, remaining;
    WatchUntil([&] {
        if (elapsed.isEmpty() || elapsed.back() != Text(IDC_ELAPSED)) elapsed << Text(IDC_ELAPSED);
        if (remaining.isEmpty() || remaining.back() != Text(IDC_REMAINING))
            remaining << Text(IDC_REMAINING);
        return state.transport == kStopped;
    });
    EXPECT_TRUE(elapsed.contains("0:0:1")) << elapsed.join(" ").toStdString();
    EXPECT_TRUE(remaining.contains("0:0:0")) << remaining.join(" ").toStdString();

    if (const char* shot = std::getenv("ORVANE_SCREENSHOT")) {
        List(IDC_TRACK_LIST)->setCurrentRow(1);
        Click(IDC_PLAY);
        Watch(1300);
        view->window()->grab().save(QString::fromLocal8Bit(shot), "PNG");
        Click(IDC_STOP);
    }

    List(IDC_TRACK_LIST)->setCurrentRow(0);
    Click(IDC_PLAY);
    Watch(800);
    Click(IDC_PAUSE);
    uint32_t paused = 0;
    cd->PositionMs(paused);
    Watch(400);
    // What plays between the resume and the reading of the position is bounded by the time
    // that reading took, however slow the machine.
    const auto resumedAt = std::chrono::steady_clock::now();
    Click(IDC_PLAY);
    uint32_t resumed = 0;
    cd->PositionMs(resumed);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - resumedAt);
    EXPECT_LT(resumed - paused, 300u + static_cast<uint32_t>(took.count()))
        << "resumed at the paused position, not the track start";
    EXPECT_EQ(state.transport, kPlaying);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(PlayerTest, TrayOpenedWhileStoppedEmptiesTheListsAndClosingRefillsThem) {
    // The status timer runs from the first play on; its first poll takes the disc in.
    Click(IDC_PLAY);
    WaitTicks(2);
    Click(IDC_STOP);
    WaitTicks(2);
    Click(IDC_ADD_TO_PROGRAM);
    ASSERT_EQ(List(IDC_PROGRAM_LIST)->count(), 1);

    Click(IDC_OPEN_TRAY);
    WatchUntil([&] { return Text(IDC_STATUS) == "NO_DISK"; });
    EXPECT_EQ(Text(IDC_STATUS), "NO_DISK");
    EXPECT_EQ(List(IDC_TRACK_LIST)->count(), 0);
    EXPECT_EQ(List(IDC_PROGRAM_LIST)->count(), 0);

    Click(IDC_CLOSE_TRAY);  // hidden in the window, but it works
    WatchUntil([&] { return List(IDC_TRACK_LIST)->count() > 0; });
    WaitTicks(3);  // each tick that polls the disc again would fill the list again
    EXPECT_EQ(List(IDC_TRACK_LIST)->count(), 3) << "filled once, not twice";
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "Track 1");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(PlayerTest, MidiFilesAdvanceRepeatAndResume) {
    Click(IDC_MODE_MIDI);
    // Next and previous while playing.
    Click(IDC_PLAY);
    Click(IDC_NEXT);
    EXPECT_EQ(state.openMidiIndex, 2);
    Click(IDC_PREVIOUS);
    EXPECT_EQ(state.openMidiIndex, 1);
    // The automatic advance through the list, then the stop after the last file.
    const Seen seen = WatchUntil([&] { return state.transport == kStopped; });
    EXPECT_EQ(seen, Seen({"1", "2", "3", "stopped 3"}));

    // Repeat one file: it plays whole each time.
    Click(IDC_REPEAT_ONE);
    List(IDC_MIDI_LIST)->setCurrentRow(1);
    Click(IDC_PLAY);
    // Until it has started again twice: the two rounds before played on past one second each.
    std::vector<uint32_t> rounds;  // the furthest position of each round before it started again
    uint32_t peak = 0, last = 0;
    std::string trace;  // each change of the position and the device's mode, for a failure
    WatchUntil([&] {
        uint32_t p = 0;
        sequencer->PositionMs(p);
        orvane::midi::MidiMode mode{};
        sequencer->GetMode(mode);
        // The console's transport and device beside the sequencer's, for a failure.
        const std::string step =
            std::to_string(p) + (mode == orvane::midi::MidiMode::Play ? " play" : " stop") + " t" +
            std::to_string(state.transport) + " d" + std::to_string(state.deviceState);
        if (trace.size() < step.size() ||
            trace.compare(trace.size() - step.size(), step.size(), step) != 0)
            trace += (trace.empty() ? "" : ", ") + step;
        if (p + 500 < last) {
            rounds.push_back(peak);
            peak = 0;
        }
        peak = std::max(peak, p);
        last = p;
        return rounds.size() >= 2 || state.transport == kStopped;
    });
    ASSERT_EQ(rounds.size(), 2u) << "the file started again; seen: "
                                 << trace.substr(trace.size() > 600 ? trace.size() - 600 : 0);
    for (uint32_t round : rounds) EXPECT_GE(round, 1000u) << "each round plays the file whole";

    // Pause at t, play resumes at t - 1001 ms.
    Click(IDC_REPEAT_NORMAL);
    Watch(300);
    Click(IDC_PAUSE);
    const uint32_t pausedAt = Console().midiPausedPosition;
    Click(IDC_PLAY);
    EXPECT_EQ(state.playParms.from, pausedAt >= 1001 ? pausedAt - 1001 : 0);
    EXPECT_EQ(state.transport, kPlaying);
    EXPECT_TRUE(recorder.messages.empty());
}

// Each mode's buttons act on their own source: a MIDI pause gives way to an MP3 play, CD mode's
// next leaves a MIDI file playing, and a MIDI file that ends in another mode advances through
// the MIDI list, not the mode's.
TEST_F(PlayerTest, EachModesButtonsLeaveTheOtherSourcesAlone) {
    Click(IDC_MODE_MIDI);
    Click(IDC_PLAY);
    Watch(300);
    Click(IDC_PAUSE);
    EXPECT_EQ(state.transport, kPaused);
    Click(IDC_MODE_MP3);
    Click(IDC_PLAY);
    EXPECT_EQ(state.deviceState, kDeviceMp3);
    EXPECT_TRUE(view->Mp3()->Mp3StreamRunning());
    Click(IDC_STOP);
    WatchUntil([&] { return !view->Mp3()->Mp3StreamRunning(); });

    Click(IDC_MODE_MIDI);
    List(IDC_MIDI_LIST)->setCurrentRow(0);
    Click(IDC_PLAY);
    Click(IDC_MODE_CD);
    Click(IDC_NEXT);
    Click(IDC_STOP);
    Watch(3000, [&] { return state.deviceState == kDeviceMidi; });  // the file is read and opened
    EXPECT_TRUE(recorder.messages.empty()) << testing::PrintToString(recorder.messages);
    EXPECT_EQ(state.deviceState, kDeviceMidi);
    EXPECT_EQ(state.transport, kPlaying);
    EXPECT_EQ(List(IDC_TRACK_LIST)->currentRow(), 1);

    Click(IDC_MODE_MP3);
    WatchUntil([&] { return state.transport == kStopped; });
    EXPECT_EQ(state.transport, kStopped);
    EXPECT_EQ(state.openMidiIndex, 3) << "the MIDI list played through";
    EXPECT_EQ(List(IDC_MP3_LIST)->currentRow(), 0) << "the MP3 list did not move";
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(PlayerTest, Mp3ListPlaysOneStreamAtATime) {
    // A CD track plays on while the mode changes.
    Click(IDC_PLAY);
    Click(IDC_MODE_MP3);
    WaitTicks(2);  // the status timer shows what plays
    EXPECT_EQ(state.transport, kPlaying);
    EXPECT_EQ(state.deviceState, kDeviceCd);
    EXPECT_EQ(Text(IDC_STATUS), "PLAY");

    Click(IDC_PLAY);  // the CD is rewound and closed, the stream starts
    EXPECT_EQ(state.deviceState, kDeviceMp3);
    EXPECT_TRUE(view->Mp3()->Mp3StreamRunning());
    Watch(300);
    Click(IDC_STOP);
    WatchUntil([&] { return !view->Mp3()->Mp3StreamRunning(); });
    EXPECT_FALSE(view->Mp3()->Mp3StreamRunning());
    EXPECT_EQ(state.transport, kStopped);

    // A double-click on the MP3 list while a stream plays: the stream ends first.
    Click(IDC_PLAY);
    List(IDC_MP3_LIST)->setCurrentRow(1);
    const auto started = std::chrono::steady_clock::now();
    view->Console().OnDblclkMp3List();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(state.selectedMp3Index, 2);
    EXPECT_TRUE(view->Mp3()->Mp3StreamRunning());
    EXPECT_EQ(Text(IDC_TRACK_TEXT), "tone2.mp3");
    EXPECT_EQ(qobject_cast<QLineEdit*>(view->Control(IDC_TRACK_TEXT))->cursorPosition(), 0)
        << "the box shows the start of the name";
    const Seen seen = WatchUntil([&] { return state.transport == kStopped; });
    EXPECT_EQ(seen, Seen({"2", "stopped 2"})) << "the stream ends by itself";
    EXPECT_TRUE(recorder.messages.empty());
}

// A MIDI list with its second and its last file corrupt.
class BrokenFileTest : public PlayerTest {
  protected:
    std::vector<fs::path> MidiFiles() const override {
        const Fixtures& f = Fixtures::Get();
        return {f.midi[0], f.broken, f.midi[2], f.broken};
    }
};

// The real message box, repeat normal: the first file plays to its end and the box opens; while
// it waits for its answer the status timer goes on, the advance passes over the corrupt file and
// the third plays, and when the third ends the last file's failure joins the open box's details.
// One box in all.
TEST_F(BrokenFileTest, TheMusicGoesOnWhileABoxIsOpen) {
    SetMessageSink({});  // the real box in place of the recorder (which restores itself)
    const QString broken = QString::fromStdString(Fixtures::Get().broken.string());
    std::set<QMessageBox*> boxes;
    QStringList elapsedInBox;  // the elapsed times shown while the third plays in the box
    QString details;           // the box's details as it was answered
    bool answered = false;
    QElapsedTimer opened;  // since the box opened
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        boxes.insert(box);
        const bool thirdPlays = state.deviceState == kDeviceMidi && state.transport == kPlaying &&
                                state.openMidiIndex == 3;
        if (thirdPlays && (elapsedInBox.isEmpty() || elapsedInBox.back() != Text(IDC_ELAPSED)))
            elapsedInBox << Text(IDC_ELAPSED);
        if (!opened.isValid()) opened.start();
        // Answered once the second failure has joined it; a box whose music stopped is answered
        // after a while all the same, so that the test fails rather than hangs.
        if (box->detailedText().count(broken) == 2 || opened.elapsed() > 20000) {
            details = box->detailedText();
            answered = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    watcher.start(20);
    Click(IDC_MODE_MIDI);
    List(IDC_MIDI_LIST)->setCurrentRow(0);
    Click(IDC_PLAY);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, kHangLimitMs))
        << "boxes: " << boxes.size()
        << ", times while the third played in the box: " << elapsedInBox.join(' ').toStdString();
    watcher.stop();
    EXPECT_EQ(details.count(broken), 2) << "the second failure joined the open box";
    EXPECT_EQ(boxes.size(), 1u) << "one box in all";
    EXPECT_GE(elapsedInBox.size(), 2) << "the third played, and its time moved, in the box";
    EXPECT_EQ(state.transport, kStopped) << "the list ended with the box open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Closing the window (destroying the view) while each source plays ends everything at once:
// no thread of the player is left.
TEST(PlayerClose, ClosingWhilePlayingEndsEverythingAtOnce) {
    const Fixtures& f = Fixtures::Get();
    ASSERT_EQ(f.mp3.size(), 2u);
    const struct {
        const char* name;
        int mode;
    } cases[] = {{"CD", IDC_MODE_CD}, {"MIDI", IDC_MODE_MIDI}, {"MP3", IDC_MODE_MP3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_test::MessageRecorder recorder;
        PlayerState state;
        // One output for the three sources, as the window has it.
        const auto output = orvane::audio::MakeSdlOutput();
        auto cd = orvane::cdaudio::MakeImageCdAudio(*output, f.cue.string());
        auto sequencer = orvane::midi::MakeMidiSequencer(*output);
        const int threadsBefore = ThreadCount();
        orvane_test::ViewDevices devices;
        devices.sequencer = sequencer.get();
        devices.mp3Output = output;
        auto view = std::make_unique<orvane_test::ViewOnDevices>(state, *cd, std::move(devices));
        view->OnInitialUpdate();
        view->AddMidiFile(QString::fromStdString(f.midi[0].string()));
        view->AddMp3File(QString::fromStdString(f.mp3[0].string()));
        qobject_cast<QAbstractButton*>(view->Control(c.mode))->click();
        qobject_cast<QAbstractButton*>(view->Control(IDC_PLAY))->click();
        // Until the source is heard: its thread runs and sound flows.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view->Console().Now().positionUs > 0; }, kHangLimitMs));
        ASSERT_EQ(state.transport, kPlaying);

        const auto started = std::chrono::steady_clock::now();
        view.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
        // The output is its owner's (the application closes it as it quits).
        EXPECT_EQ(output->Close(), orvane::audio::kAudioOk);
        EXPECT_LE(ThreadCount(), threadsBefore) << "every playback thread has ended";
        EXPECT_TRUE(recorder.messages.empty());
    }
}

}  // namespace
