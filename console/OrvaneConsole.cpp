#include "console/OrvaneConsole.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/ControlIds.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"

void CStdRandomSource::Seed(unsigned seed) {
    std::srand(seed);
}
int CStdRandomSource::Next() {
    return std::rand() % 32768;
}

COrvaneConsole::COrvaneConsole(PlayerState& playerState, CConsoleDisplay& display,
                               orvane::cdaudio::CdAudio& cd, orvane::midi::MidiSequencer& sequencer,
                               CMp3Player& mp3, CRandomSource& random)
    : state(playerState),
      midiPaths(kPathTableSlots),
      mp3Paths(kPathTableSlots),
      display_(display),
      cdDevice_(cd),
      midiDevice_(sequencer),
      mp3_(mp3),
      random_(random) {}

// Texts and times.

TimeFields COrvaneConsole::SplitTime(uint32_t ms) {
    const int32_t x = static_cast<int32_t>(ms);
    return {x / 3600000, (x / 60000) % 60, (x / 1000) % 60};
}

std::string COrvaneConsole::TimeText(const TimeFields& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%d:%d:%d", t.hours, t.minutes, t.seconds);
    return text;
}

std::string COrvaneConsole::ModeText(int32_t sourceMode) {
    switch (sourceMode) {
        case kSourceCd:
            return "ＣＤ";
        case kSourceMidi:
            return "ＭＩＤＩ";
        case kSourceMp3:
            return "ＭＰ３";
        default:
            return {};
    }
}

void COrvaneConsole::ShowMessage(const std::string& text, const std::string& caption,
                                 CMessageIcon icon) {
    display_.ShowMessage(text, caption, icon);
}

// Start-up and display.

void COrvaneConsole::OnInitialUpdate() {
    OpenCdDevice();
    ResetConsole();
    random_.Seed(static_cast<unsigned>(std::time(nullptr)));
}

void COrvaneConsole::ResetConsole() {
    currentTrack = 1;
    trackCount = 0;
    if (UpdateCdStatus() == 0) {
        QueryTrackCount();
        UpdateTrackText();
        FillTrackList();
    }
    for (int id : {IDC_REPEAT_NORMAL, IDC_ORDER_NORMAL, IDC_MODE_CD}) display_.CheckRadio(id);
    display_.SetText(IDC_ELAPSED, TimeText(state.elapsed));
    display_.SetText(IDC_REMAINING, TimeText(state.remaining));
    display_.SetText(IDC_TOTAL, TimeText(state.total));
    display_.SetText(IDC_MODE, ModeText(state.sourceMode));
}

void COrvaneConsole::UpdateTrackText() {
    const auto selectedName = [this](int listId) -> std::string {
        if (display_.ItemCount(listId) == 0) return {};
        const int item = display_.Selected(listId);
        return item < 0 ? std::string() : display_.ItemText(listId, item);
    };
    switch (state.deviceState) {
        case kDeviceCd:
            display_.SetText(IDC_TRACK_TEXT, state.noDisc
                                                 ? std::string()
                                                 : "Track " + std::to_string(currentTrack));
            break;
        case kDeviceMidi:
            display_.SetText(IDC_TRACK_TEXT, selectedName(IDC_MIDI_LIST));
            break;
        case kDeviceMp3:
            display_.SetText(IDC_TRACK_TEXT, selectedName(IDC_MP3_LIST));
            break;
        default:
            break;
    }
}

void COrvaneConsole::ShowTimes() {
    display_.SetText(IDC_ELAPSED, TimeText(state.elapsed));
    display_.SetText(IDC_REMAINING, TimeText(state.remaining));
}

void COrvaneConsole::StartStatusTimer() {
    display_.StartTimer(PlayerState::timerInterval);
    state.timerId = 1;
}

void COrvaneConsole::KillStatusTimer() {
    display_.KillTimer();
}

void COrvaneConsole::ClearTimes(bool remainingToo) {
    state.elapsed = {};
    if (remainingToo) state.remaining = {};
    ShowTimes();
}

// CD.

int COrvaneConsole::OpenCdDevice() {
    const int32_t error = cdDevice_.Open();
    if (error != kMciOk) {
        std::fprintf(stderr, "orvane: CD device: %s\n", MciErrorText(error).c_str());
        ShowMessage("ＯＰＥＮＥＲＲ");
        state.deviceState = kDeviceNone;
        return -1;
    }
    cdOpened_ = true;
    state.mciDeviceId = registry_.Register(cdDevice_);
    Mci().SetTimeFormat(kMciFormatTmsf);
    state.deviceState = kDeviceCd;
    return 0;
}

int COrvaneConsole::UpdateCdStatus() {
    bool present = false;
    Mci().MediaPresent(present);
    if (!present) {
        display_.SetText(IDC_STATUS, "NO_DISK");
        StartStatusTimer();
        state.noDisc = 1;
        return -1;
    }
    int32_t mode = 0;
    if (Mci().Mode(mode) != kMciOk) {
        ShowMessage("パラメータ取得エラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    if (state.sourceMode == kSourceCd) {
        switch (mode) {
            case kMciModeNotReady:
                display_.SetText(IDC_STATUS, "PLAY_OK");
                break;
            case kMciModeStop:
                if (state.transport == kPlaying)
                    AdvanceCd();
                else
                    display_.SetText(IDC_STATUS, "STOP");
                break;
            case kMciModePlay:
                display_.SetText(IDC_STATUS, "PLAY");
                break;
            case kMciModePause:
                display_.SetText(IDC_STATUS, "PAUSE");
                break;
            case kMciModeOpen:
                display_.SetText(IDC_STATUS, "OPEN_TIME");
                break;
            default:
                break;
        }
    }
    state.noDisc = 0;
    return 0;
}

int COrvaneConsole::QueryTrackCount() {
    int32_t count = 0;
    if (const int32_t error = Mci().TrackCount(count); error != kMciOk) {
        ShowMciError(error);
        state.deviceState = kDeviceNone;
        return -1;
    }
    trackCount = count;
    return 0;
}

int COrvaneConsole::QueryCurrentTrack() {
    int32_t track = 0;
    if (Mci().CurrentTrack(track) != kMciOk) {
        ShowMessage("カレントトラック取得エラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::SetTmsfFormat() {
    state.setParms.timeFormat = kMciFormatTmsf;
    if (Mci().SetTimeFormat(state.setParms.timeFormat) != kMciOk) {
        ShowMessage("シークエラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::PlayCdTrack(int32_t track) {
    if (state.deviceState == kDeviceNone) OpenCdDevice();
    SetTmsfFormat();
    if (state.transport == kPaused) {
        if (Mci().Resume() != kMciOk) {
            ShowMessage("プレイングエラー2");
            state.deviceState = kDeviceNone;
            return -1;
        }
    } else {
        state.playParms.from = MciMakeTmsf(static_cast<uint32_t>(track), 0, 0, 0);
        if (Mci().PlayFrom(state.playParms.from) != kMciOk) {
            ShowMessage("プレイングエラー1");
            state.deviceState = kDeviceNone;
            return -1;
        }
        Mci().SetTimeFormat(kMciFormatMilliseconds);
        Mci().Position(trackStart);
        Mci().SetTimeFormat(kMciFormatTmsf);
    }
    state.transport = kPlaying;
    state.deviceState = kDeviceCd;
    StartStatusTimer();
    return 0;
}

int COrvaneConsole::PauseCd() {
    if (Mci().Pause() != kMciOk) {
        ShowMessage("ストップエラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::CloseDevice() {
    const int32_t error = Mci().Close();
    if (error != kMciOk) ShowMessage("クローズエラー");
    state.deviceState = kDeviceNone;
    return error != kMciOk ? -1 : 0;
}

void COrvaneConsole::ShowMciError(int32_t code) {
    ShowMessage(MciErrorText(code), {}, CMessageIcon::Exclamation);
}

void COrvaneConsole::FillTrackList() {
    display_.ClearList(IDC_TRACK_LIST);
    display_.ClearList(IDC_PROGRAM_LIST);
    state.programPosition = 1;
    for (int track = 1; track <= trackCount; ++track)
        display_.AddItem(IDC_TRACK_LIST, "Track " + std::to_string(track));
    display_.Select(IDC_TRACK_LIST, 0);
}

// 1 to trackCount from a random number of 0 to 32767.
int32_t COrvaneConsole::RandomTrack() {
    const uint32_t r = static_cast<uint32_t>(random_.Next());
    return static_cast<int32_t>((r * static_cast<uint32_t>(trackCount)) >> 15) + 1;
}

void COrvaneConsole::PickStartTrack() {
    switch (state.playOption) {
        case kOrderNormal:
            currentTrack = display_.Selected(IDC_TRACK_LIST) + 1;
            display_.Select(IDC_TRACK_LIST, currentTrack - 1);
            UpdateTrackText();
            break;
        case kOrderProgram:
            if (display_.ItemCount(IDC_PROGRAM_LIST) > 0) {
                state.programPosition = display_.Selected(IDC_PROGRAM_LIST) + 1;
                if (state.programPosition < 1) state.programPosition = 1;
                currentTrack = state.programList[state.programPosition];
                display_.Select(IDC_PROGRAM_LIST, state.programPosition - 1);
                UpdateTrackText();
            }
            break;
        case kOrderRandom:
            currentTrack = RandomTrack();
            display_.Select(IDC_TRACK_LIST, currentTrack - 1);
            UpdateTrackText();
            break;
        default:
            break;
    }
}

// MIDI.

int COrvaneConsole::OpenMidiDevice(int32_t index) {
    state.openMidiIndex = index;
    const bool inTable = index >= 1 && static_cast<size_t>(index) < midiPaths.size();
    if (!inTable || midiDevice_.Open(midiPaths[static_cast<size_t>(index)]) != kMciOk) {
        ShowMessage(
            "ＭＩＤＩのデバイスエラー\nファイル名が違うか、もしくは別の場所を指定しています",
            "デバイスエラー", CMessageIcon::None);
        state.deviceState = kDeviceNone;
        return -1;
    }
    state.deviceState = kDeviceMidi;
    state.mciDeviceId = registry_.Register(midiDevice_);
    return 0;
}

int COrvaneConsole::PlayMidiFile() {
    if (state.transport == kPaused) {
        // A pause within the first second resumes from the start of the file.
        state.playParms.from =
            midiPausedPosition >= kMidiResumeBackMs ? midiPausedPosition - kMidiResumeBackMs : 0;
        if (const int32_t error = Mci().PlayFrom(state.playParms.from); error != kMciOk) {
            ShowMessage("ＭＩＤＩファイルを再生できません2");
            ShowMciError(error);
            Mci().Close();
            state.deviceState = kDeviceNone;
            return -1;
        }
    } else {
        Mci().SetTimeFormat(kMciFormatMilliseconds);
        state.playParms.from = 0;
        if (Mci().PlayFrom(0) != kMciOk) {
            ShowMessage("ＭＩＤＩファイルを再生できません1");
            Mci().Close();
            state.deviceState = kDeviceNone;
            return -1;
        }
        // The base of the elapsed time is read once the play has started, so that a file
        // replayed after its end counts from its start again.
        Mci().Position(trackStart);
        Mci().SetTimeFormat(kMciFormatTmsf);
    }
    UpdateTrackText();
    StartStatusTimer();
    state.transport = kPlaying;
    return 0;
}

int COrvaneConsole::StopMidi() {
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    Mci().Position(midiPausedPosition);
    if (Mci().Stop() != kMciOk) {
        ShowMessage("ストップエラーMIDI");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

// MP3.

int COrvaneConsole::PlayMp3File(int32_t index) {
    const bool inTable = index >= 1 && static_cast<size_t>(index) < mp3Paths.size();
    return mp3_.PlayMp3File(inTable ? mp3Paths[static_cast<size_t>(index)] : std::string());
}

// Ends the running stream (if any), then marks the console playing before the new stream's
// thread starts, so that a stream ending at once still leaves the console stopped; a stream
// that cannot start leaves it stopped too.
void COrvaneConsole::PlaySelectedMp3() {
    if (mp3_.Mp3StreamRunning()) StopMp3Stream();
    state.selectedMp3Index = display_.Selected(IDC_MP3_LIST) + 1;
    state.transport = kPlaying;
    if (PlayMp3File(state.selectedMp3Index) != 1) state.transport = kStopped;
    UpdateTrackText();
}

void COrvaneConsole::StopMp3Stream() {
    state.stopRequest = 1;
    mp3_.WaitMp3Stream();
}

// Files.

bool COrvaneConsole::AddMidiFile(const std::string& path, const std::string& name) {
    return AddFile(IDC_MIDI_LIST, midiPaths, path, name);
}
bool COrvaneConsole::AddMp3File(const std::string& path, const std::string& name) {
    return AddFile(IDC_MP3_LIST, mp3Paths, path, name);
}

// The k-th file of a list has its path in slot k; a table that is full grows by one slot.
bool COrvaneConsole::AddFile(int listId, std::vector<std::string>& table, const std::string& path,
                             const std::string& name) {
    const size_t slot = static_cast<size_t>(display_.ItemCount(listId)) + 1;
    if (table.size() <= slot) table.resize(slot + 1);
    table[slot] = path;
    display_.AddItem(listId, name);
    display_.Select(listId, 0);
    return true;
}

// Steps of several handlers.

// Play on MIDI or MP3 while the CD device is open: the CD is rewound (when a disc is in) and
// its device closed.
void COrvaneConsole::LeaveCd() {
    if (state.deviceState != kDeviceCd) return;
    UpdateCdStatus();
    if (state.noDisc == 0) RewindCd();
    CloseDevice();
}

void COrvaneConsole::RewindCd() {
    state.transport = kStopped;
    if (state.deviceState == kDeviceCd) {
        PauseCd();
        UpdateCdStatus();
    }
    currentTrack = 1;
    state.programPosition = 1;
    UpdateTrackText();
    display_.Select(IDC_TRACK_LIST, 0);
    ClearTimes(true);
}

void COrvaneConsole::SelectPreviousFile(int listId) {
    if (display_.ItemCount(listId) == 0) return;
    const int item = display_.Selected(listId);
    display_.Select(listId, item > 0 ? item - 1 : 0);
}

void COrvaneConsole::SelectNextFile(int listId) {
    const int count = display_.ItemCount(listId);
    if (count == 0) return;
    const int item = display_.Selected(listId);
    display_.Select(listId, item + 1 != count && item + 1 < count ? item + 1 : 0);
}

// While a MIDI file plays, a new selection plays at once: the sequencer is reopened on it.
void COrvaneConsole::PlaySelectedMidiIfPlaying() {
    if (state.transport != kPlaying) return;
    CloseDevice();
    OpenMidiDevice(display_.Selected(IDC_MIDI_LIST) + 1);
    PlayMidiFile();
}

// Transport commands.

void COrvaneConsole::OnPlay() {
    switch (state.sourceMode) {
        case kSourceCd:
            if (state.deviceState == kDeviceMidi) {
                StopMidi();
                CloseDevice();
            }
            if (state.deviceState == kDeviceMp3) {
                OpenCdDevice();
                StartStatusTimer();
                StopMp3Stream();
            }
            PickStartTrack();
            PlayCdTrack(currentTrack);
            UpdateCdStatus();
            break;
        case kSourceMidi: {
            LeaveCd();
            if (state.deviceState == kDeviceMp3) {
                StopMp3Stream();
                state.deviceState = kDeviceNone;
            }
            if (display_.ItemCount(IDC_MIDI_LIST) == 0) return;
            state.selectedMidiIndex = display_.Selected(IDC_MIDI_LIST) + 1;
            if (state.deviceState == kDeviceNone) {
                OpenMidiDevice(state.selectedMidiIndex);
            } else if (state.openMidiIndex != state.selectedMidiIndex) {
                CloseDevice();
                OpenMidiDevice(state.selectedMidiIndex);
            }
            PlayMidiFile();
            break;
        }
        case kSourceMp3: {
            LeaveCd();
            if (state.deviceState == kDeviceMidi) {
                StopMidi();
                CloseDevice();
            }
            const int n = display_.ItemCount(IDC_MP3_LIST);
            StartStatusTimer();
            if (n > 0 && (state.transport == kStopped || state.transport == kPlaying)) {
                if (state.transport == kPlaying) StopMp3Stream();
                PlaySelectedMp3();
            }
            break;
        }
        default:
            break;
    }
}

void COrvaneConsole::OnPause() {
    if (state.transport != kPaused && state.noDisc == 0 && state.sourceMode == kSourceCd) {
        PauseCd();
        state.transport = kPaused;
        UpdateCdStatus();
    }
    if (state.transport != kPaused && state.noDisc == 0 && state.sourceMode == kSourceMidi) {
        StopMidi();
        state.transport = kPaused;
    }
}

void COrvaneConsole::OnPrevious() {
    switch (state.sourceMode) {
        case kSourceCd:
            if (state.deviceState == kDeviceNone) OpenCdDevice();
            UpdateCdStatus();
            if (state.noDisc == 1) return;
            QueryCurrentTrack();
            if (currentTrack == 1) return;
            --currentTrack;
            GoToCdTrack(false);
            UpdateTrackText();
            break;
        case kSourceMidi:
            SelectPreviousFile(IDC_MIDI_LIST);
            PlaySelectedMidiIfPlaying();
            break;
        case kSourceMp3:
            SelectPreviousFile(IDC_MP3_LIST);
            break;
        default:
            break;
    }
}

// The step previous and next share once they have chosen the track: it is selected and played
// when a track plays; otherwise a paused CD is stopped and the times are cleared.
void COrvaneConsole::GoToCdTrack(bool remainingToo) {
    SetTmsfFormat();
    display_.Select(IDC_TRACK_LIST, currentTrack - 1);
    if (state.transport == kPlaying) {
        PlayCdTrack(currentTrack);
    } else {
        if (state.transport == kPaused) state.transport = kStopped;
        ClearTimes(remainingToo);
    }
}

void COrvaneConsole::OnNext() {
    if (state.sourceMode == kSourceCd) {
        if (state.deviceState == kDeviceNone) OpenCdDevice();
        UpdateCdStatus();
    }
    StepNext();
}

void COrvaneConsole::StepNext() {
    switch (state.sourceMode) {
        case kSourceCd:
            if (state.noDisc == 1) return;
            QueryTrackCount();
            QueryCurrentTrack();
            if (currentTrack == trackCount) {
                currentTrack = 1;
                SetTmsfFormat();
                display_.Select(IDC_TRACK_LIST, 0);
                if (state.transport == kPlaying)
                    PlayCdTrack(1);
                else
                    ClearTimes(true);  // a paused CD stays paused
            } else {
                ++currentTrack;
                GoToCdTrack(true);
            }
            UpdateTrackText();
            break;
        case kSourceMidi:
            SelectNextFile(IDC_MIDI_LIST);
            PlaySelectedMidiIfPlaying();
            break;
        case kSourceMp3:
            SelectNextFile(IDC_MP3_LIST);
            break;
        default:
            break;
    }
}

void COrvaneConsole::OnStop() {
    switch (state.sourceMode) {
        case kSourceCd:
            UpdateCdStatus();
            if (state.noDisc == 1) return;
            RewindCd();
            break;
        case kSourceMidi:
            if (state.transport == kPlaying) {
                StopMidi();
                CloseDevice();
                state.transport = kStopped;
            }
            break;
        case kSourceMp3:
            state.stopRequest = 1;
            break;
        default:
            break;
    }
}

// Program list.

void COrvaneConsole::OnAddToProgram() {
    const int n = display_.ItemCount(IDC_PROGRAM_LIST);
    if (n >= PlayerState::programCapacity) return;
    const int selected = display_.Selected(IDC_TRACK_LIST);
    if (selected < 0) return;  // no track to add
    display_.AddItem(IDC_PROGRAM_LIST, display_.ItemText(IDC_TRACK_LIST, selected));
    state.programList[static_cast<size_t>(n) + 1] = selected + 1;
    display_.Select(IDC_PROGRAM_LIST, 0);
}

void COrvaneConsole::OnClearProgram() {
    display_.ClearList(IDC_PROGRAM_LIST);
    state.programPosition = 1;
}

// Options.

void COrvaneConsole::OnRepeatNormal() {
    state.repeatOption = kRepeatNormal;
}
void COrvaneConsole::OnRepeatOne() {
    state.repeatOption = kRepeatOne;
}
void COrvaneConsole::OnRepeatAll() {
    state.repeatOption = kRepeatAll;
}
void COrvaneConsole::OnOrderNormal() {
    state.playOption = kOrderNormal;
}
void COrvaneConsole::OnOrderProgram() {
    state.playOption = kOrderProgram;
}
void COrvaneConsole::OnOrderRandom() {
    state.playOption = kOrderRandom;
}
void COrvaneConsole::SetMode(int32_t mode) {
    state.sourceMode = mode;
    display_.SetText(IDC_MODE, ModeText(mode));
}
void COrvaneConsole::OnModeCd() {
    SetMode(kSourceCd);
}
void COrvaneConsole::OnModeMidi() {
    SetMode(kSourceMidi);
}
void COrvaneConsole::OnModeMp3() {
    SetMode(kSourceMp3);
}

// The tray.

void COrvaneConsole::OnCloseTray() {
    if (state.transport != kStopped) return;
    Mci().SetDoor(false);
    OpenCdDevice();
    ResetConsole();
}

void COrvaneConsole::OnOpenTray() {
    UpdateCdStatus();
    if (state.transport != kStopped) return;
    if (state.noDisc == 0) {
        state.transport = kStopped;
        if (state.deviceState == kDeviceCd) {
            PauseCd();
            UpdateCdStatus();
        }
        currentTrack = 1;
        UpdateTrackText();
        display_.Select(IDC_TRACK_LIST, 0);
        ClearTimes(true);
    }
    Mci().SetDoor(true);
}

// Double-clicks. In MP3 mode the play that follows starts a stream: the running one ends first.

void COrvaneConsole::OnDblclkTrackList() {
    if (state.sourceMode == kSourceMp3 && mp3_.Mp3StreamRunning()) StopMp3Stream();
    state.transport = kStopped;
    OnPlay();
    PickStartTrack();
    UpdateCdStatus();
}

void COrvaneConsole::OnDblclkMidiList() {
    if (state.sourceMode == kSourceMp3 && mp3_.Mp3StreamRunning()) StopMp3Stream();
    state.transport = kStopped;
    OnPlay();
}

// Status timer.

void COrvaneConsole::OnTimer() {
    switch (state.deviceState) {
        case kDeviceCd:
            if (state.noDisc == 0 && state.transport == kPlaying) {
                UpdatePlaybackTime();
                UpdateCdStatus();
            } else {
                PollDisc();
            }
            break;
        case kDeviceMidi:
        case kDeviceMp3:
            if (state.transport == kPlaying) UpdatePlaybackTime();
            break;
        default:
            break;
    }
}

void COrvaneConsole::UpdatePlaybackTime() {
    const int32_t device = state.deviceState;
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    uint32_t length = 0;
    uint32_t position = 0;
    if (device == kDeviceCd)
        Mci().TrackLength(currentTrack, length);
    else if (device == kDeviceMidi)
        Mci().Length(length);
    if (device != kDeviceMp3) Mci().Position(position);

    if (device == kDeviceCd || device == kDeviceMidi) {
        if (device == kDeviceCd) {
            state.elapsed = SplitTime(position - trackStart);
            state.total = SplitTime(position - kLeadInMs);
        } else {
            // The sequencer's time line has no lead-in.
            state.elapsed = SplitTime(position - trackStart);
            state.total = SplitTime(position);
        }
        state.remaining = SplitTime(length - (position - trackStart));
        display_.SetText(IDC_ELAPSED, TimeText(state.elapsed));
        display_.SetText(IDC_REMAINING, TimeText(state.remaining));
        display_.SetText(IDC_TOTAL, TimeText(state.total));

        // The last track ends up to 300 ms early: its end may not be seen otherwise.
        const uint32_t left = length - (position - trackStart);
        if (currentTrack == trackCount && left <= PlayerState::timerInterval + 200)
            position = trackStart + length;

        if (device == kDeviceCd && length <= position - trackStart) AdvanceCd();
        if (state.deviceState == kDeviceMidi && length <= position - trackStart) AdvanceMidi();
    }
    Mci().SetTimeFormat(kMciFormatTmsf);
}

void COrvaneConsole::ProgramStep() {
    currentTrack = state.programList[static_cast<size_t>(state.programPosition)];
    SetTmsfFormat();
    PlayCdTrack(currentTrack);
    UpdateTrackText();
    display_.Select(IDC_PROGRAM_LIST, state.programPosition - 1);
}

void COrvaneConsole::RandomCdPick() {
    currentTrack = RandomTrack();
    display_.Select(IDC_TRACK_LIST, currentTrack - 1);
    SetTmsfFormat();
    PlayCdTrack(currentTrack);
    UpdateTrackText();
}

// The end of the current CD track. Not entered again while it runs: the stop and next commands
// it calls read the device's status, and a drive that reports a stop while the console still
// plays would otherwise advance again from inside the advance, without end.
void COrvaneConsole::AdvanceCd() {
    if (advancing_) return;
    advancing_ = true;
    const int n = display_.ItemCount(IDC_PROGRAM_LIST);
    const bool last = currentTrack == trackCount;
    switch (state.repeatOption) {
        case kRepeatNormal:
            if (state.playOption == kOrderProgram && n > 0) {
                if (state.programPosition < n) {
                    ++state.programPosition;
                    ProgramStep();
                } else {
                    OnStop();
                    display_.Select(IDC_PROGRAM_LIST, state.programPosition - 1);
                }
            } else if (state.playOption == kOrderRandom) {
                RandomCdPick();
            } else if (last) {
                OnStop();
            } else {
                OnNext();
            }
            break;
        case kRepeatOne:
            PlayCdTrack(currentTrack);
            state.transport = kPlaying;
            break;
        case kRepeatAll:
            if (state.playOption == kOrderProgram && n > 0) {
                state.programPosition = state.programPosition < n ? state.programPosition + 1 : 1;
                ProgramStep();
            } else if (state.playOption == kOrderRandom) {
                RandomCdPick();
            } else {
                OnNext();
            }
            break;
        default:
            break;
    }
    advancing_ = false;
}

void COrvaneConsole::AdvanceMidi() {
    const int n = display_.ItemCount(IDC_MIDI_LIST);
    const auto randomPick = [this, n] {
        const int k = static_cast<int>((static_cast<int64_t>(random_.Next()) * n) / 32768);
        state.selectedMidiIndex = k + 1;
        display_.Select(IDC_MIDI_LIST, k);
        CloseDevice();
        OpenMidiDevice(state.selectedMidiIndex);
        PlayMidiFile();
        UpdateTrackText();
    };
    switch (state.repeatOption) {
        case kRepeatNormal:
            if (state.playOption == kOrderRandom)
                randomPick();
            else if (state.openMidiIndex == n)
                OnStop();
            else
                OnNext();
            break;
        case kRepeatOne:
            PlayMidiFile();
            state.transport = kPlaying;
            break;
        case kRepeatAll:
            if (state.playOption == kOrderRandom)
                randomPick();
            else
                OnNext();
            break;
        default:
            break;
    }
}

void COrvaneConsole::PollDisc() {
    bool present = false;
    Mci().MediaPresent(present);
    if (!present) {
        display_.SetText(IDC_STATUS, "NO_DISK");
        UpdateTrackText();
        state.noDisc = 1;
        display_.ClearList(IDC_TRACK_LIST);
        display_.ClearList(IDC_PROGRAM_LIST);
        state.discSeen = 0;
        state.transport = kStopped;
        return;
    }
    if (state.discSeen == 0) {
        UpdateCdStatus();
        state.noDisc = 0;
        QueryTrackCount();
        UpdateTrackText();
        FillTrackList();
    }
    state.discSeen = 1;
}

// The window is going away. Everything that plays is ended here, while the devices and the
// engine still exist: a running MP3 stream is stopped and its thread joined, an open sequencer
// and the CD are closed. Nothing is shown any more: a failure here has no window to report to.
void COrvaneConsole::OnDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    KillStatusTimer();
    if (mp3_.Mp3StreamRunning()) StopMp3Stream();
    if (midiDevice_.IsOpen()) midiDevice_.Close();
    if (cdOpened_) {
        cdDevice_.Pause();
        cdDevice_.Close();
    }
    state.deviceState = kDeviceNone;
}
