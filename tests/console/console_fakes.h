// Fakes for the console without a window: a display that keeps what it is told of the lists and
// draws the boxes from the console's snapshots, a scripted sequencer, an MP3 engine that logs,
// and a fixed random source.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "console/ConsoleDisplay.h"
#include "console/ControlIds.h"
#include "console/OrvaneConsole.h"
#include "console/PlayerState.h"
#include "platform/cdaudio/fake_cdaudio.h"
#include "platform/midi/midi.h"

namespace orvane_test {

class FakeDisplay final : public CConsoleDisplay {
  public:
    struct Message {
        std::string text;
        std::string caption;
        std::string details;
    };
    std::map<int, std::string> texts;
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> selected;
    std::vector<int> checked;
    std::vector<Message> messages;
    bool timerRunning = false;
    std::vector<std::string> statusHistory;  // every text the status box was drawn with
    std::vector<ConsoleSnapshot> snapshots;  // every snapshot drawn

  private:
    std::mutex postMutex_;
    std::condition_variable postWake_;
    std::deque<std::function<void()>> posted_;

  public:
    // The boxes as a snapshot has them.
    void Draw(const ConsoleSnapshot& snapshot) {
        snapshots.push_back(snapshot);
        for (const auto& [id, text] : snapshot.boxes) {
            if (id == IDC_STATUS && texts[id] != text) statusHistory.push_back(text);
            texts[id] = text;
        }
    }
    // What the lists show.
    int ItemCount(int listId) { return static_cast<int>(lists[listId].size()); }
    int Selected(int listId) {
        const auto it = selected.find(listId);
        return it == selected.end() ? -1 : it->second;
    }
    void Select(int listId, int item) override {
        if (item >= 0 && item < ItemCount(listId))
            selected[listId] = item;
        else
            selected.erase(listId);
    }
    void AddItem(int listId, const std::string& text) override { lists[listId].push_back(text); }
    void ClearList(int listId) override {
        lists[listId].clear();
        selected.erase(listId);
    }
    void CheckRadio(int id) override { checked.push_back(id); }
    void ShowMessage(const std::string& text, const std::string& caption, CMessageIcon) override {
        ShowDetailedMessage(text, caption, CMessageIcon::None, {});
    }
    // A box is modal: `whileShown` runs while it waits for its answer, as the window's event
    // loop would (ticks, files read that come back); further failures then join its details.
    void ShowDetailedMessage(const std::string& text, const std::string& caption, CMessageIcon,
                             const std::string& details) override {
        messages.push_back({text, caption, details});
        ++opened;
        showing = true;
        if (whileShown) whileShown();
        showing = false;
    }
    bool AddToMessage(const std::string& details) override {
        if (!showing) return false;
        std::string& all = messages.back().details;
        all += (all.empty() ? "" : "\n\n") + details;
        return true;
    }
    std::function<void()> whileShown;
    bool showing = false;
    int opened = 0;  // boxes opened
    void StartTimer(uint32_t) override { timerRunning = true; }
    void KillTimer() override { timerRunning = false; }

    // Posted tasks wait until the test runs them, as a window's event loop would.
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(task));
        postWake_.notify_all();
    }
    // Runs the tasks posted so far.
    void RunPosted() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(postMutex_);
                if (posted_.empty()) return;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }
    size_t PostedCount() {
        std::lock_guard<std::mutex> lock(postMutex_);
        return posted_.size();
    }
    // Waits for the next posted task and runs it; false when none came (a wait of a minute,
    // far beyond any read: only a fault gets there).
    bool RunNextPosted() {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(postMutex_);
            if (!postWake_.wait_for(lock, std::chrono::minutes(1),
                                    [this] { return !posted_.empty(); }))
                return false;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
        return true;
    }
};

class FakeSequencer final : public orvane::midi::MidiSequencer {
  public:
    int32_t openResult = orvane::midi::kMidiOk;
    int32_t playResult = orvane::midi::kMidiOk;
    uint32_t lengthMs = 5000;
    uint32_t positionMs = 0;
    // What a play has already played when its position is first read (a busy machine).
    uint32_t heardAtPlay = 0;
    // Stop: the device has played to its end (release tail included) or not started.
    orvane::midi::MidiMode mode = orvane::midi::MidiMode::Stop;
    bool open = false;
    std::string path;
    std::vector<std::string> calls;
    // Answers for particular files, over openResult and lengthMs.
    std::map<std::string, int32_t> openResults;
    std::map<std::string, uint32_t> lengths;

    int32_t Open(const std::string& p, uint32_t& id) override {
        calls.push_back("Open " + p);
        const auto result = openResults.find(p);
        const int32_t answer = result != openResults.end() ? result->second : openResult;
        if (answer != orvane::midi::kMidiOk) return answer;
        open = true;
        path = p;
        positionMs = 0;
        id = ++lastId_;
        return answer;
    }
    int32_t Close() override {
        calls.push_back("Close");
        open = false;
        return orvane::midi::kMidiOk;
    }
    int32_t GetMode(orvane::midi::MidiMode& m) override {
        calls.push_back("GetMode");
        m = mode;
        return open ? orvane::midi::kMidiOk : orvane::midi::kMidiNotOpen;
    }
    int32_t LengthMs(uint32_t& ms) override {
        const auto length = lengths.find(path);
        ms = length != lengths.end() ? length->second : lengthMs;
        return open ? orvane::midi::kMidiOk : orvane::midi::kMidiNotOpen;
    }
    int32_t PositionMs(uint32_t& ms) override {
        ms = positionMs;
        return open ? orvane::midi::kMidiOk : orvane::midi::kMidiNotOpen;
    }
    int32_t PlayFrom(uint32_t ms) override {
        calls.push_back("PlayFrom " + std::to_string(ms));
        if (!open) return orvane::midi::kMidiNotOpen;
        if (playResult == orvane::midi::kMidiOk) positionMs = std::min(ms + heardAtPlay, lengthMs);
        return playResult;
    }
    int32_t Stop() override {
        calls.push_back("Stop");
        return open ? orvane::midi::kMidiOk : orvane::midi::kMidiNotOpen;
    }
    int32_t SequenceName(std::string& name) override {
        name = open ? sequenceName : std::string();
        return open ? orvane::midi::kMidiOk : orvane::midi::kMidiNotOpen;
    }
    std::string sequenceName;

  private:
    uint32_t lastId_ = 100;
};

// Logs "play PATH" and "wait"; a play can end its stream at once (the thread sets transport to
// 0 before the play returns) or fail.
class FakeMp3 final : public CMp3Player {
  public:
    explicit FakeMp3(PlayerState& state) : state_(state) {}
    enum class Next { Plays, EndsAtOnce, Fails };
    Next next = Next::Plays;
    bool running = false;
    std::vector<std::string> calls;
    std::vector<int32_t> transportAtPlay;

    int PlayMp3File(const std::string& path) override {
        calls.push_back("play " + path);
        transportAtPlay.push_back(state_.transport);
        if (next == Next::Fails) return 0;
        state_.stopRequest = 0;
        state_.deviceState = kDeviceMp3;
        running = next == Next::Plays;
        if (next == Next::EndsAtOnce) state_.transport = kStopped;
        return 1;
    }
    void WaitMp3Stream() override {
        calls.push_back("wait");
        if (running && state_.stopRequest == 1) {
            state_.stopRequest = 0;
            state_.transport = kStopped;
            running = false;
        }
    }
    bool Mp3StreamRunning() const override { return running; }
    int64_t HeardUs() const override { return heardUs; }
    int64_t heardUs = 0;

  private:
    PlayerState& state_;
};

class FixedRandom final : public CRandomSource {
  public:
    int value = 0;
    void Seed(unsigned) override {}
    int Next() override { return value; }
};

// A console on the fakes above; the tests' rigs start it as their case needs.
struct ConsoleOnFakes {
    PlayerState state;
    FakeDisplay display;
    orvane::cdaudio::FakeCdAudio cd;
    FakeSequencer sequencer;
    FakeMp3 mp3{state};
    FixedRandom random;
    COrvaneConsole console{state, display, cd, sequencer, mp3, random};
    const int drawing = console.AddListener([this](const ConsoleSnapshot& s) { display.Draw(s); });

    // The program of `tracks` with `position` chosen, as a person makes it: each track chosen in
    // the CD list and added (the CD list's selection is kept).
    void Program(const std::vector<int>& tracks, int position = 1) {
        const int chosen = console.List(IDC_TRACK_LIST).selected;
        console.OnClearProgram();
        for (int track : tracks) {
            console.OnSelectItem(IDC_TRACK_LIST, track - 1);
            console.OnAddToProgram();
        }
        console.OnSelectItem(IDC_TRACK_LIST, chosen);
        console.OnSelectItem(IDC_PROGRAM_LIST, position - 1);
        state.programPosition = position;
    }

    // Lets the MIDI file being opened (if any) finish opening, and what follows it (a file that
    // fails passes the advance on to the next) until no open is under way.
    void Settle() {
        while (console.OpeningMidiIndex() != 0)
            if (!display.RunNextPosted()) return;
    }
};

}  // namespace orvane_test
