// COrvaneConsole: the player console's behaviour, without a window. It keeps the console state
// and the view's members, drives the CD audio device and the MIDI sequencer through device ids,
// and the MP3 engine; every handler and step has its own method. What it shows goes through a
// CConsoleDisplay, whose lists it reads whenever a decision needs them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleDisplay.h"
#include "console/MciDevices.h"
#include "console/MidiReader.h"
#include "console/NowPlaying.h"
#include "console/PlayerState.h"
#include "mp3/id3.h"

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

class COrvaneConsole {
  public:
    static constexpr int kPathTableSlots = 200;
    // The CD's time line starts with a 2 s lead-in; the total time is counted from its end.
    static constexpr uint32_t kLeadInMs = 2001;
    // A MIDI resume starts this far before the point of the pause.
    static constexpr uint32_t kMidiResumeBackMs = 1001;

    COrvaneConsole(PlayerState& state, CConsoleDisplay& display, orvane::cdaudio::CdAudio& cd,
                   orvane::midi::MidiSequencer& sequencer, CMp3Player& mp3, CRandomSource& random);
    COrvaneConsole(const COrvaneConsole&) = delete;
    COrvaneConsole& operator=(const COrvaneConsole&) = delete;

    // Start-up and display.
    void OnInitialUpdate();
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

    // What plays now, from the devices and the console's state.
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
    void ShowMessage(const std::string& text, const std::string& caption = {},
                     CMessageIcon icon = CMessageIcon::Exclamation);
    void ShowCdMessage(const std::string& text);
    bool AddFile(int listId, std::vector<std::string>& table, const std::string& path,
                 const std::string& name);
    void SetMode(int32_t mode);
    void CheckOptionRadios();
    void ClearTimes(bool remainingToo);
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

    CConsoleDisplay& display_;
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
    // The last track the CD was told to stop after (0: it plays on), -1 when not told.
    int32_t cdPlayEnd_ = -1;
    // The names the lists show, by item.
    std::vector<std::string> midiNames_;
    std::vector<std::string> mp3Names_;
    // The MP3 file last asked about: its tags and length, read once.
    struct Mp3Facts {
        std::string path;
        Mp3Tags tags;
        int64_t lengthUs = 0;
    };
    Mp3Facts mp3Facts_;
};
