// Opening a MIDI file from the console with the real sequencer and reader: the file is read on
// the reader's thread while the console goes on answering, the open finishes through the task
// the reader posts, and a command that comes meanwhile decides what happens to it. A gate in
// front of the reader holds a read for as long as a case needs, so that nothing here depends on
// how fast a file is read. Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "console/ControlIds.h"
#include "console/DeviceTexts.h"
#include "console_fakes.h"
#include "platform/audio/sound_output.h"
#include "platform/midi/midi.h"
#include "platform/midi/midi_fixtures.h"
#include "tools/smf/smf_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane_test;
using orvane::midi::MidiMode;

// The real sequencer behind a gate: each Read waits until the gate is open or the read is told
// to give up, then reads with the real device (which sees the same flag); the files read, what
// each read gave and the files opened are logged.
class GatedSequencer final : public orvane::midi::MidiSequencer {
  public:
    explicit GatedSequencer(std::unique_ptr<orvane::midi::MidiSequencer> device)
        : device_(std::move(device)) {}

    void OpenGate() {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = true;
        wake_.notify_all();
    }
    // Waits until `n` reads have begun (a minute at most: only a fault gets that far).
    bool WaitForReads(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::minutes(1), [&] { return reads_.size() >= n; });
    }
    std::vector<std::string> Reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }
    std::vector<int32_t> Results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }
    std::vector<std::string> opened;  // the console's thread only

    int32_t Read(const std::string& path, std::shared_ptr<const orvane::midi::MidiFile>& file,
                 const std::atomic<bool>* cancel = nullptr) const override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            reads_.push_back(path);
            wake_.notify_all();
            // Nothing signals the flag: it is looked at every millisecond (for a minute at
            // most: only a fault gets that far).
            for (int looks = 0; !gateOpen_ && !(cancel && *cancel); ++looks) {
                if (looks == 60000) return orvane::midi::kMidiFileUnreadable;
                wake_.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
        const int32_t result = device_->Read(path, file, cancel);
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(result);
        return result;
    }
    int32_t OpenRead(const std::shared_ptr<const orvane::midi::MidiFile>& file,
                     uint32_t& id) override {
        opened.push_back(file->path);
        return device_->OpenRead(file, id);
    }
    int32_t Open(const std::string& path, uint32_t& id) override {
        opened.push_back(path);
        return device_->Open(path, id);
    }
    int32_t Close() override { return device_->Close(); }
    int32_t GetMode(MidiMode& mode) override { return device_->GetMode(mode); }
    int32_t LengthMs(uint32_t& ms) override { return device_->LengthMs(ms); }
    int32_t PositionMs(uint32_t& ms) override { return device_->PositionMs(ms); }
    int32_t PlayFrom(uint32_t ms) override { return device_->PlayFrom(ms); }
    int32_t Stop() override { return device_->Stop(); }
    int32_t SequenceName(std::string& name) override { return device_->SequenceName(name); }

  private:
    std::unique_ptr<orvane::midi::MidiSequencer> device_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    mutable std::vector<std::string> reads_;
    mutable std::vector<int32_t> results_;
    bool gateOpen_ = false;
};

// The files: two short tunes, a corrupt one (a header cut short), one that is not there, and a
// large one (a quarter of a million program changes, then one note a second later), made when
// first asked for.
struct Files {
    midi_test::ScratchDir dir;
    fs::path tune = dir / "tune.mid";
    fs::path other = dir / "other.mid";
    fs::path corrupt = dir / "corrupt.mid";
    fs::path missing = dir / "missing.mid";

    static const Files& Get() {
        static const Files files;
        return files;
    }
    Files() {
        orvane::smf::Track notes;
        for (uint32_t beat = 0; beat < 8; ++beat) notes.Note(beat * 480, 400, 0, 60 + beat);
        orvane::smf::Song song;
        song.tracks = {notes};
        song.Write(tune);
        song.Write(other);
        midi_test::WriteBytes(corrupt, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    }
    fs::path Large() const {
        const fs::path large = dir / "large.mid";
        if (fs::exists(large)) return large;
        orvane::smf::Track changes;
        for (int i = 0; i < 1 << 18; ++i) changes.ProgramChange(0, i % 16, i % 128);
        changes.Note(960, 480, 0, 60);
        orvane::smf::Song song;
        song.tracks = {changes};
        song.Write(large);
        return large;
    }
};

// The console on fakes for the window, the CD and the MP3 engine, with the real sequencer (the
// TimGM6mb SoundFont, a null output) behind the gate.
struct Rig {
    PlayerState state;
    FakeDisplay display;
    orvane::cdaudio::FakeCdAudio cd;
    std::shared_ptr<orvane::audio::SoundOutput> output = orvane::audio::MakeNullOutput();
    GatedSequencer sequencer{orvane::midi::MakeMidiSequencer(*output, {midi_test::kTimGm6mb.path})};
    FakeMp3 mp3{state};
    FixedRandom random;
    COrvaneConsole console{state, display, cd, sequencer, mp3, random};
    const int drawing = console.AddListener([this](const ConsoleSnapshot& s) { display.Draw(s); });

    explicit Rig(const std::vector<fs::path>& files) {
        console.OnInitialUpdate();
        for (const fs::path& f : files) console.AddMidiFile(f.string(), f.filename().string());
        console.OnModeMidi();
    }
    // Runs what the reader posts until no open is under way.
    void Settle() {
        while (console.OpeningMidiIndex() != 0) ASSERT_TRUE(display.RunNextPosted());
    }
    MidiMode DeviceMode() {
        MidiMode mode = MidiMode::NotReady;
        sequencer.GetMode(mode);
        return mode;
    }
};

TEST(ConsoleMidiOpen, ALargeFileIsReadWhileTheConsoleAnswers) {
    const Files& f = Files::Get();
    const fs::path large = f.Large();
    Rig rig({large, f.tune});
    rig.console.OnPlay();
    // The read is held at the gate: the play has returned, and the console goes on.
    ASSERT_TRUE(rig.sequencer.WaitForReads(1));
    EXPECT_EQ(rig.console.OpeningMidiIndex(), 1);
    EXPECT_EQ(rig.state.deviceState, kDeviceNone);
    EXPECT_EQ(rig.console.Now().transport, kPlaying);
    rig.console.OnTimer();
    rig.console.AddMidiFile(f.tune.string(), "again.mid");
    EXPECT_EQ(rig.display.ItemCount(IDC_MIDI_LIST), 3);
    EXPECT_TRUE(rig.sequencer.opened.empty());

    rig.sequencer.OpenGate();
    rig.Settle();
    EXPECT_EQ(rig.sequencer.opened, std::vector<std::string>({large.string()}));
    EXPECT_EQ(rig.state.deviceState, kDeviceMidi);
    EXPECT_EQ(rig.state.transport, kPlaying);
    EXPECT_EQ(rig.DeviceMode(), MidiMode::Play);
    EXPECT_EQ(rig.display.texts[IDC_TRACK_TEXT], "large.mid");
    EXPECT_TRUE(rig.display.messages.empty());
}

// A command that comes while a file is read acts as it would on the file playing: stop, pause,
// a play in another mode or the window going drop the open (whether the file is good or not,
// nothing plays and nothing is shown); another file chosen replaces it; a mode's radio alone
// leaves it.
TEST(ConsoleMidiOpen, ACommandDuringTheReadDecidesWhatPlays) {
    const Files& f = Files::Get();
    const struct {
        const char* name;
        void (*command)(Rig&);
        const char* plays;  // the file opened in the end; "" for none
    } cases[] = {
        {"stop", [](Rig& r) { r.console.OnStop(); }, ""},
        {"pause", [](Rig& r) { r.console.OnPause(); }, ""},
        {"play in CD mode",
         [](Rig& r) {
             r.console.OnModeCd();
             r.console.OnPlay();
         },
         ""},
        {"play in MP3 mode",
         [](Rig& r) {
             r.console.OnModeMp3();
             r.console.OnPlay();
         },
         ""},
        // The reader's thread ends with the window, and the read under way gives up.
        {"the window closes",
         [](Rig& r) {
             r.console.OnDestroy();
             r.display.RunPosted();
         },
         ""},
        {"next", [](Rig& r) { r.console.OnNext(); }, "other.mid"},
        {"another file played",
         [](Rig& r) {
             r.console.OnSelectItem(IDC_MIDI_LIST, 1);
             r.console.OnPlay();
         },
         "other.mid"},
        {"the same file played again", [](Rig& r) { r.console.OnDblclkMidiList(); }, "first"},
        // As with a file that plays: the mode's radio alone changes nothing, and the buttons of
        // the CD mode leave the MIDI file alone.
        {"CD mode, next and stop",
         [](Rig& r) {
             r.console.OnModeCd();
             r.console.OnNext();
             r.console.OnStop();
         },
         "first"},
        {"MP3 mode", [](Rig& r) { r.console.OnModeMp3(); }, "first"},
        {"the tray button", [](Rig& r) { r.console.OnOpenTray(); }, "first"},
        {"another disc", [](Rig& r) { r.console.OnDiscChanged(); }, "first"},
    };
    // The read is held at the gate as long as the case needs: a short file serves.
    for (const fs::path& first : {f.tune, f.corrupt}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + first.filename().string());
            Rig rig({first, f.other});
            rig.console.OnPlay();
            ASSERT_TRUE(rig.sequencer.WaitForReads(1));
            c.command(rig);
            rig.sequencer.OpenGate();
            const std::string plays =
                std::string(c.plays) == "first" ? first.filename().string() : std::string(c.plays);
            if (plays.empty()) {
                // The read ends and its result comes back; it is thrown away.
                if (std::string(c.name) != "the window closes") {
                    ASSERT_TRUE(rig.display.RunNextPosted());
                }
                EXPECT_TRUE(rig.sequencer.opened.empty());
                EXPECT_NE(rig.DeviceMode(), MidiMode::Play);
                EXPECT_NE(rig.state.deviceState, kDeviceMidi);
                if (rig.state.deviceState != kDeviceCd) {
                    EXPECT_EQ(rig.state.transport, kStopped);
                }
                EXPECT_TRUE(rig.display.messages.empty());
                continue;
            }
            rig.Settle();
            if (plays == "corrupt.mid") {
                EXPECT_EQ(rig.display.messages.size(), 1u);
                EXPECT_EQ(rig.state.transport, kStopped);
                continue;
            }
            ASSERT_EQ(rig.sequencer.opened.size(), 1u);
            EXPECT_EQ(fs::path(rig.sequencer.opened[0]).filename(), plays);
            EXPECT_EQ(rig.DeviceMode(), MidiMode::Play);
            EXPECT_EQ(rig.state.deviceState, kDeviceMidi);
            EXPECT_EQ(rig.state.transport, kPlaying);
            EXPECT_TRUE(rig.display.messages.empty()) << "the replaced open says nothing";
        }
    }
}

// The window closing makes the read under way give up: a read of the large file, held at the
// gate (which never opens) when the stop comes, goes on into the real device with the flag set,
// which gives up at once; the reader's thread ends without a result. A newer request makes the
// read it replaces give up in the same way, and its own file plays.
TEST(ConsoleMidiOpen, AReadUnderWayGivesUpWhenNobodyWaitsForIt) {
    const Files& f = Files::Get();
    {
        Rig rig({f.Large()});
        rig.console.OnPlay();
        ASSERT_TRUE(rig.sequencer.WaitForReads(1));
        rig.console.OnDestroy();
        EXPECT_EQ(rig.sequencer.Results(), std::vector<int32_t>({orvane::midi::kMidiCancelled}));
        EXPECT_EQ(rig.display.PostedCount(), 0u) << "no result is given";
        EXPECT_TRUE(rig.sequencer.opened.empty());
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
        EXPECT_EQ(rig.state.transport, kStopped);
    }
    {
        Rig rig({f.Large(), f.tune});
        rig.console.OnPlay();
        ASSERT_TRUE(rig.sequencer.WaitForReads(1));
        rig.console.OnNext();
        // The second read begins once the first has returned.
        ASSERT_TRUE(rig.sequencer.WaitForReads(2));
        EXPECT_EQ(rig.sequencer.Results(), std::vector<int32_t>({orvane::midi::kMidiCancelled}));
        rig.sequencer.OpenGate();
        rig.Settle();
        EXPECT_EQ(rig.sequencer.opened, std::vector<std::string>({f.tune.string()}));
        EXPECT_EQ(rig.DeviceMode(), MidiMode::Play);
        EXPECT_TRUE(rig.display.messages.empty());
    }
}

// A file that cannot be read still gets its box, naming it and the reason, once the read is
// done; the console is stopped and the next play opens the file again.
TEST(ConsoleMidiOpen, AFileThatCannotBeReadGetsItsBox) {
    const Files& f = Files::Get();
    const struct {
        const fs::path* file;
        const char* text;
        std::string reason;
    } cases[] = {
        {&f.corrupt, "ＭＩＤＩファイルを読み込めませんでした",
         MidiErrorText(orvane::midi::kMidiNotMidi)},
        {&f.missing,
         "ＭＩＤＩのデバイスエラー\nファイル名が違うか、もしくは別の場所を指定しています",
         MidiErrorText(orvane::midi::kMidiFileNotFound)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file->string());
        Rig rig({*c.file});
        rig.sequencer.OpenGate();
        rig.console.OnPlay();
        rig.Settle();
        ASSERT_EQ(rig.display.messages.size(), 1u);
        EXPECT_EQ(rig.display.messages[0].text, c.text);
        EXPECT_EQ(rig.display.messages[0].caption, "デバイスエラー");
        EXPECT_NE(rig.display.messages[0].details.find(c.file->string()), std::string::npos);
        EXPECT_NE(rig.display.messages[0].details.find(c.reason), std::string::npos);
        EXPECT_EQ(rig.state.transport, kStopped);
        EXPECT_EQ(rig.state.deviceState, kDeviceNone);
        rig.console.OnPlay();
        rig.Settle();
        EXPECT_EQ(rig.sequencer.Reads().size(), 2u);
        EXPECT_EQ(rig.display.messages.size(), 2u);
    }
}

// At the end of a file the advance reads the next files one after another: each bad one gets
// its box once and is passed over, and the next good one plays.
TEST(ConsoleMidiOpen, TheAdvancePassesOverBadFilesOnce) {
    const Files& f = Files::Get();
    Rig rig({f.tune, f.corrupt, f.missing, f.tune});
    rig.sequencer.OpenGate();
    rig.console.OnPlay();
    rig.Settle();
    ASSERT_EQ(rig.DeviceMode(), MidiMode::Play);
    rig.console.AdvanceMidi();
    EXPECT_EQ(rig.state.transport, kPlaying) << "while the next file is read";
    rig.Settle();
    EXPECT_EQ(rig.sequencer.Reads(),
              std::vector<std::string>(
                  {f.tune.string(), f.corrupt.string(), f.missing.string(), f.tune.string()}));
    EXPECT_EQ(rig.display.messages.size(), 2u);
    EXPECT_EQ(rig.display.Selected(IDC_MIDI_LIST), 3);
    EXPECT_EQ(rig.DeviceMode(), MidiMode::Play);
    EXPECT_EQ(rig.state.transport, kPlaying);
    // From the last file the list ends.
    rig.console.AdvanceMidi();
    rig.Settle();
    EXPECT_EQ(rig.state.transport, kStopped);
    EXPECT_EQ(rig.sequencer.Reads().size(), 4u);
}

}  // namespace
