// COrvaneConsole: the player console's behaviour, without a window. It keeps the console state,
// the view's members and the four lists (CD tracks, program, MIDI files, MP3 files) with their
// selections, drives the CD audio device and the MIDI sequencer through device ids, and the MP3
// engine; every handler and step has its own method. Decisions read the console's own data. It
// tells a CConsoleDisplay what the lists hold and shows, and after every command or tick that
// changed what is shown or plays it tells its listeners once, with a ConsoleSnapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleDisplay.h"
#include "console/MciDevices.h"
#include "console/MidiReader.h"
#include "console/NowPlaying.h"
#include "console/PlayerState.h"
#include "mpeg/id3.h"

namespace orvane::cdaudio {
class CdAudio;
}
namespace orvane::midi {
class MidiSequencer;
}

// rand() seeded by srand().
class CStdRandomSource final : public CRandomSource {
  public:
    void Seed(unsigned seed) override;
    int Next() override;
};

class CMp3FactsReader;

// What an item of a list is.
enum class CItemKind { Track, Midi, Mp3 };

// An item of one of the console's lists: a CD track (the track list, the program list) or a file.
struct CListItem {
    CItemKind kind = CItemKind::Track;
    std::string name;   // as the list shows it (UTF-8)
    std::string path;   // a file's, as the file system's bytes; empty for a track
    int32_t track = 0;  // a track's number
    // What the desktop is shown of it: a track's texts (sheet or CD-Text) and length, a file's
    // tags and length once they have been read (facts: read or given up).
    std::string title;
    std::string artist;
    std::string album;
    int64_t lengthUs = 0;
    bool facts = false;
};

// A list and its selection (-1: none).
struct CConsoleList {
    std::vector<CListItem> items;
    int selected = -1;
};

class COrvaneConsole {
  public:
    using Listener = std::function<void(const ConsoleSnapshot&)>;

    static constexpr int kPathTableSlots = 200;
    // The CD's time line starts with a 2 s lead-in; the total time is counted from its end.
    static constexpr uint32_t kLeadInMs = 2001;
    // A MIDI resume starts this far before the point of the pause.
    static constexpr uint32_t kMidiResumeBackMs = 1001;

    // Without a display, the console shows nothing until one is attached.
    COrvaneConsole(PlayerState& state, orvane::cdaudio::CdAudio& cd,
                   orvane::midi::MidiSequencer& sequencer, CMp3Player& mp3, CRandomSource& random);
    COrvaneConsole(PlayerState& state, CConsoleDisplay& display, orvane::cdaudio::CdAudio& cd,
                   orvane::midi::MidiSequencer& sequencer, CMp3Player& mp3, CRandomSource& random);
    ~COrvaneConsole();
    COrvaneConsole(const COrvaneConsole&) = delete;
    COrvaneConsole& operator=(const COrvaneConsole&) = delete;

    // The window that shows the console (nullptr: none any more). It is told the lists as they
    // are now.
    void AttachDisplay(CConsoleDisplay* display);

    // The lists, by control id (IDC_TRACK_LIST, IDC_PROGRAM_LIST, IDC_MIDI_LIST, IDC_MP3_LIST).
    const CConsoleList& List(int listId) const;
    // A selection made in the window (mouse, keys, a screen reader): item `item` of the list is
    // the selected one. The window is told it too; an item out of the list is ignored.
    void OnSelectItem(int listId, int item);

    // What is shown and plays as of the last command or tick; reading it touches no device.
    const ConsoleSnapshot& Snapshot() const { return snapshot_; }
    // `listener` is told every new snapshot, once per command or tick that changed it. Returns
    // the id that RemoveListener takes.
    int AddListener(Listener listener);
    void RemoveListener(int id);

    // A message of the MP3 engine (a stream that cannot start).
    void ShowEngineMessage(const std::string& text);

    // Start-up and display.
    void OnInitialUpdate();
    // The CD device's last open found no drive at all (not one that failed).
    bool NoCdDrive() const { return noCdDrive_; }
    // A new document: the console goes on as it is (nothing that plays stops, the program stays);
    // the window shows its options again.
    void OnNewDocument();
    // The CD device holds another disc (an image was loaded in its place): what plays from the
    // old disc stops, and the track list is read from the new one. Other sources play on.
    void OnDiscChanged();
    void ResetConsole();
    void UpdateTrackText();
    void ShowTimes();
    void StartStatusTimer();
    void KillStatusTimer();

    // CD.
    int OpenCdDevice();
    int UpdateCdStatus();
    int QueryTrackCount();
    int QueryCurrentTrack();
    int SetTmsfFormat();
    int PlayCdTrack(int32_t track);
    int PauseCd();
    int CloseDevice();
    void ShowMciError(int32_t code);
    void FillTrackList();
    void PickStartTrack();
    // Tells the CD device where the play must stop: at the end of the current track, unless the
    // automatic advance goes on to the disc's next track, which then follows without a gap.
    void UpdateCdPlayEnd();

    // MIDI. The sequencer is opened in two steps, so that a large file does not hold the
    // console's thread: the file of slot `index` is read on the reader's thread, then opened
    // here once the window's event loop hands the result back; `then` carries on with whether
    // it opened (a failure has shown its box). Meanwhile the console plays, with no device open,
    // and answers as it does while a MIDI file plays: a command that would stop the file (stop
    // or pause in MIDI mode, a play in any mode, the window closing) drops the open, another
    // file chosen replaces it, and a result that comes back for an open dropped is thrown away.
    void OpenMidiDevice(int32_t index, std::function<void(bool opened)> then);
    // The 1-based index of the MIDI file being opened; 0 when none is.
    int32_t OpeningMidiIndex() const { return midiOpening_.index; }
    int PlayMidiFile();
    int StopMidi();
    // Stops and closes the open sequencer, paused or playing.
    void CloseMidi();

    // MP3: the engine plays the file of slot `index` (1 when it plays, 0 when not).
    int PlayMp3File(int32_t index);

    // The files of the two lists: `path` as the file system's bytes, `name` as the list shows
    // it. A full table refuses the file (false).
    bool AddMidiFile(const std::string& path, const std::string& name);
    bool AddMp3File(const std::string& path, const std::string& name);

    // Transport and option commands.
    void OnPlay();
    void OnPause();
    void OnPrevious();
    void OnNext();
    void StepNext();
    void OnStop();
    void OnAddToProgram();
    void OnClearProgram();
    void OnRepeatNormal();
    void OnRepeatOne();
    void OnRepeatAll();
    void OnOrderNormal();
    void OnOrderProgram();
    void OnOrderRandom();
    void OnModeCd();
    void OnModeMidi();
    void OnModeMp3();
    void OnCloseTray();
    void OnOpenTray();
    void OnDblclkTrackList();
    void OnDblclkMidiList();
    void OnDblclkMp3List();
    void OnDblclkProgramList() {}
    void OnSelchangeTrackList() {}

    // Steps of several handlers.
    void RewindCd();
    void LeaveCd();
    void GoToCdTrack(bool remainingToo);
    void StopMp3Stream();
    void SelectPreviousFile(int listId);
    void SelectNextFile(int listId);
    void PlaySelectedMidiIfPlaying();

    // Status timer and automatic advance.
    void OnTimer();
    void UpdatePlaybackTime();
    void AdvanceCd();
    void AdvanceMidi();
    void PollDisc();
    void OnDestroy();

    // What plays now, from the console's state, the lists and what it last read of the devices
    // (the MIDI file's and the MP3 stream's positions are read as they are now). Switches no
    // device's time format and reads no file.
    NowPlaying Now();
    // Plays the current CD track or MIDI file from `positionUs` into it (a paused one stays
    // paused there). False, and nothing done, when it cannot seek (see NowPlaying::canSeek) or
    // the position is negative or not before the end.
    bool SeekTo(int64_t positionUs);

    // A time in milliseconds as hours, minutes and seconds (the value taken as signed).
    static TimeFields SplitTime(uint32_t ms);
    static std::string TimeText(const TimeFields& t);
    static std::string ModeText(int32_t sourceMode);

    // The device that mciDeviceId names.
    CMciDevice& Mci() { return registry_.Find(state.mciDeviceId); }

    PlayerState& state;
    int32_t currentTrack = 1;
    int32_t trackCount = 0;
    uint32_t trackStart = 0;
    uint32_t midiPausedPosition = 0;
    // Full paths (bytes) of the listed files; list item i is slot i + 1, slot 0 is never used.
    std::vector<std::string> midiPaths;
    std::vector<std::string> mp3Paths;

  private:
    friend class CChange;
    // The lists' data, told to the display.
    CConsoleList& ListData(int listId);
    int ItemsIn(int listId) const { return static_cast<int>(List(listId).items.size()); }
    int CurrentItem(int listId) const { return List(listId).selected; }
    void SelectItem(int listId, int item);
    void AppendItem(int listId, CListItem item);
    void ClearItems(int listId);
    void ShowText(int id, const std::string& text);
    // Tells the listeners the snapshot when it changed.
    void NotifyChange();
    void ReadMp3Facts(int32_t slot);
    void FinishMp3Facts(const std::string& path, const Mp3Tags& tags, int64_t lengthUs);
    // A failure's box. Within a command it waits for the command's end, and the failures after
    // the first join its details: one action, one box (see FlushMessages).
    void ShowMessage(const std::string& text, const std::string& caption = {},
                     CMessageIcon icon = CMessageIcon::Exclamation,
                     const std::string& details = {});
    // A CD failure's box, with why the device failed (`code`'s text when the device says no
    // more) in its details.
    void ShowCdMessage(const std::string& text, int32_t code = 0);
    void FlushMessages();
    bool AddFile(int listId, std::vector<std::string>& table, const std::string& path,
                 const std::string& name);
    void SetMode(int32_t mode);
    void PlayFromList(int32_t mode);
    void CheckOptionRadios();
    void ClearTimes(bool remainingToo);
    void ShowTimesAt(int32_t device, uint32_t length, uint32_t position);
    void ShowPlayingTimes();
    bool NextTrackFollowsOnDisc();
    bool ContinueIntoTrack(int32_t track);
    void NextCdTrackAtEnd();
    bool PausedTrackStillChosen();
    bool OtherSourceHasOutput() const;
    void MoveCdSelection(int step);
    void FinishMidiOpen(uint64_t ticket, int32_t error,
                        std::shared_ptr<const orvane::midi::MidiFile> file);
    void DropMidiOpen();
    void OpenAndPlayMidi(int32_t index, std::function<void(bool played)> done);
    bool PlayOpenedMidi();
    void NextMidiFileAtEnd(bool wrap, int tries = 0);
    void ShowMidiOpenError(int32_t index, int32_t code);
    int32_t RandomTrack();
    void ProgramStep();
    void RandomCdPick();
    void PlaySelectedMp3();
    void NowCd(NowPlaying& now);
    void NowMidi(NowPlaying& now);
    void NowMp3(NowPlaying& now);
    void NowCapabilities(NowPlaying& now);
    bool SeekCd(uint32_t ms);
    bool SeekMidi(uint32_t ms);

    CConsoleDisplay* display_;
    CCdMciDevice cdDevice_;
    CMidiMciDevice midiDevice_;
    CMciRegistry registry_;
    CMp3Player& mp3_;
    CRandomSource& random_;
    // The open under way (index 0: none). Every open and every drop takes a new ticket, so that
    // a result that comes back for an older one is known.
    struct MidiOpening {
        uint64_t ticket = 0;
        int32_t index = 0;
        std::function<void(bool)> then;
    };
    MidiOpening midiOpening_;
    uint64_t midiTickets_ = 0;
    std::unique_ptr<CMidiReader> midiReader_;
    bool advancing_ = false;  // AdvanceCd is running
    bool destroyed_ = false;
    bool cdOpened_ = false;  // the CD device has been opened once
    // The last open found no CD drive at all; the terminal has been told so; the start-up's open
    // is under way.
    bool noCdDrive_ = false;
    bool noDriveTold_ = false;
    bool startingUp_ = false;
    // The track a double-click chose: the play that follows starts it (0: none).
    int32_t chosenTrack_ = 0;
    // The last track the CD was told to stop after (0: it plays on), -1 when not told.
    int32_t cdPlayEnd_ = -1;
    // The lists, by control id; the disc's texts (title and performer).
    std::map<int, CConsoleList> lists_;
    std::string discTitle_;
    std::string discPerformer_;
    // What the CD has been heard of the current track, as last read (ms).
    uint32_t cdHeardMs_ = 0;
    uint32_t cdPositionMs_ = 0;  // the device's position at the last tick
    // The texts of the boxes, as last shown.
    std::map<int, std::string> boxes_;
    // Notification: how deep in commands the console is, the last snapshot told, the listeners.
    int depth_ = 0;
    bool notifying_ = false;
    ConsoleSnapshot snapshot_;
    std::map<int, Listener> listeners_;
    int lastListener_ = 0;
    // The box of the command under way (set: a failure to show), and whether a box is open.
    struct PendingMessage {
        bool set = false;
        std::string text;
        std::string caption;
        CMessageIcon icon = CMessageIcon::Exclamation;
        std::string details;
    };
    PendingMessage message_;
    bool messageOpen_ = false;
    // Reads the MP3 files' tags and lengths off the console's thread.
    std::unique_ptr<CMp3FactsReader> mp3Facts_;
};

// Held by every command and step that may change what is shown or plays: when the outermost one
// ends, the listeners are told the new snapshot (once, and only when it changed), and then the
// command's box, if it failed, is shown.
class CChange {
  public:
    explicit CChange(COrvaneConsole& console) : console_(console) { ++console_.depth_; }
    ~CChange() {
        if (--console_.depth_ == 0) {
            console_.NotifyChange();
            console_.FlushMessages();
        }
    }
    CChange(const CChange&) = delete;
    CChange& operator=(const CChange&) = delete;

  private:
    COrvaneConsole& console_;
};
