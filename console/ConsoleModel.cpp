// The console's model: its lists and their selections, told to the display; the snapshot of what
// is shown and plays, told to the listeners once per change; the MP3 files' facts, read off the
// console's thread.
#include "console/ControlIds.h"
#include "console/Mp3FactsReader.h"
#include "console/OrvaneConsole.h"

namespace {

// The display of a console that has none: it shows nothing, and what is posted to it is dropped.
class CNoDisplay final : public CConsoleDisplay {
  public:
    void Select(int, int) override {}
    void AddItem(int, const std::string&) override {}
    void ClearList(int) override {}
    void CheckRadio(int) override {}
    void ShowMessage(const std::string&, const std::string&, CMessageIcon) override {}
    void StartTimer(uint32_t) override {}
    void KillTimer() override {}
    void Post(std::function<void()>) override {}
};
CNoDisplay noDisplay;

constexpr int kListIds[] = {IDC_TRACK_LIST, IDC_PROGRAM_LIST, IDC_MIDI_LIST, IDC_MP3_LIST};

}  // namespace

COrvaneConsole::COrvaneConsole(PlayerState& playerState, orvane::cdaudio::CdAudio& cd,
                               orvane::midi::MidiSequencer& sequencer, CMp3Player& mp3,
                               CRandomSource& random)
    : COrvaneConsole(playerState, noDisplay, cd, sequencer, mp3, random) {}

COrvaneConsole::COrvaneConsole(PlayerState& playerState, CConsoleDisplay& display,
                               orvane::cdaudio::CdAudio& cd, orvane::midi::MidiSequencer& sequencer,
                               CMp3Player& mp3, CRandomSource& random)
    : state(playerState),
      midiPaths(kPathTableSlots),
      mp3Paths(kPathTableSlots),
      display_(&display),
      cdDevice_(cd),
      midiDevice_(sequencer),
      mp3_(mp3),
      random_(random) {
    for (int id : kListIds) lists_[id];
    for (int id : {IDC_TRACK_TEXT, IDC_ELAPSED, IDC_REMAINING, IDC_TOTAL, IDC_STATUS, IDC_MODE})
        boxes_[id];
    snapshot_.boxes = boxes_;
}

COrvaneConsole::~COrvaneConsole() {
    if (mp3Facts_) mp3Facts_->Stop();
}

void COrvaneConsole::AttachDisplay(CConsoleDisplay* display) {
    display_ = display ? display : &noDisplay;
    for (int id : kListIds) {
        const CConsoleList& list = lists_[id];
        display_->ClearList(id);
        for (const CListItem& item : list.items) display_->AddItem(id, item.name);
        display_->Select(id, list.selected);
    }
}

// The lists.

const CConsoleList& COrvaneConsole::List(int listId) const {
    static const CConsoleList none;
    const auto found = lists_.find(listId);
    return found != lists_.end() ? found->second : none;
}

CConsoleList& COrvaneConsole::ListData(int listId) {
    return lists_[listId];
}

void COrvaneConsole::SelectItem(int listId, int item) {
    CConsoleList& list = ListData(listId);
    if (item < 0 || item >= static_cast<int>(list.items.size())) return;
    list.selected = item;
    display_->Select(listId, item);
}

void COrvaneConsole::OnSelectItem(int listId, int item) {
    const CChange change(*this);
    if (lists_.count(listId) == 0) return;
    SelectItem(listId, item);
}

void COrvaneConsole::AppendItem(int listId, CListItem item) {
    CConsoleList& list = ListData(listId);
    display_->AddItem(listId, item.name);
    list.items.push_back(std::move(item));
}

void COrvaneConsole::ClearItems(int listId) {
    CConsoleList& list = ListData(listId);
    list.items.clear();
    list.selected = -1;
    display_->ClearList(listId);
}

// Listeners.

void COrvaneConsole::ShowText(int id, const std::string& text) {
    boxes_[id] = text;
}

int COrvaneConsole::AddListener(Listener listener) {
    listeners_[++lastListener_] = std::move(listener);
    return lastListener_;
}

void COrvaneConsole::RemoveListener(int id) {
    listeners_.erase(id);
}

void COrvaneConsole::NotifyChange() {
    if (notifying_ || destroyed_) return;
    ConsoleSnapshot next{Now(), boxes_};
    if (next == snapshot_) return;
    snapshot_ = std::move(next);
    notifying_ = true;
    // A listener may go while it is told (a window closing): the ids are taken first.
    std::vector<int> ids;
    for (const auto& [id, listener] : listeners_) ids.push_back(id);
    for (int id : ids)
        if (const auto found = listeners_.find(id); found != listeners_.end())
            found->second(snapshot_);
    notifying_ = false;
}

void COrvaneConsole::ShowEngineMessage(const std::string& text) {
    ShowMessage(text, {}, CMessageIcon::None);
}

// An MP3 file's tags and length are read once, when it joins its list, off the console's
// thread; they come back through the display's event loop.
void COrvaneConsole::ReadMp3Facts(int32_t slot) {
    if (!mp3Facts_) {
        mp3Facts_ = std::make_unique<CMp3FactsReader>([this](const std::string& path,
                                                             const Mp3Tags& tags,
                                                             int64_t lengthUs) {
            display_->Post([this, path, tags, lengthUs] { FinishMp3Facts(path, tags, lengthUs); });
        });
    }
    mp3Facts_->Read(mp3Paths[static_cast<size_t>(slot)]);
}

void COrvaneConsole::FinishMp3Facts(const std::string& path, const Mp3Tags& tags,
                                    int64_t lengthUs) {
    if (destroyed_) return;
    const CChange change(*this);
    for (CListItem& item : ListData(IDC_MP3_LIST).items) {
        if (item.path != path) continue;
        item.title = tags.title;
        item.artist = tags.artist;
        item.album = tags.album;
        item.lengthUs = lengthUs;
        item.facts = true;
    }
}
