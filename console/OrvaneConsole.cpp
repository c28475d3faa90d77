#include "console/OrvaneConsole.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/ControlIds.h"
#include "console/Mp3FactsReader.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"

void CStdRandomSource::Seed(unsigned seed) {
    std::srand(seed);
}
int CStdRandomSource::Next() {
    return std::rand() % 32768;
}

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

// One action, one box. A failure within a command does not open its box at once: the box waits
// until the outermost command has ended, so that a box, whose answer runs the window's event
// loop, never opens in the middle of a command (a tick or a file read that comes back while it
// is open finds the console in a whole state). The first failure of a command gives the box its
// text; each later one adds its text and reason to the box's details.
void COrvaneConsole::ShowMessage(const std::string& text, const std::string& caption,
                                 CMessageIcon icon, const std::string& details) {
    if (!message_.set) {
        message_ = {true, text, caption, icon, details};
    } else {
        std::string& all = message_.details;
        if (!all.empty()) all += "\n\n";
        all += text;
        if (!details.empty()) all += "\n" + details;
    }
    if (depth_ == 0) {
        NotifyChange();
        FlushMessages();
    }
}

// Shows the box of the command that has ended. While a box is open (a tick or a file read that
// came back while it waits for its answer), a further failure joins the open box's details; a
// display that cannot add to its box shows it once the open one has been answered. What was
// shown up to the box is drawn before it opens.
void COrvaneConsole::FlushMessages() {
    while (message_.set && !destroyed_) {
        PendingMessage message = std::move(message_);
        message_ = {};
        if (messageOpen_) {
            const std::string added =
                message.details.empty() ? message.text : message.text + "\n" + message.details;
            if (display_->AddToMessage(added)) continue;
            message_ = std::move(message);  // waits for the open box's answer
            return;
        }
        messageOpen_ = true;
        if (message.details.empty())
            display_->ShowMessage(message.text, message.caption, message.icon);
        else
            display_->ShowDetailedMessage(message.text, message.caption, message.icon,
                                          message.details);
        messageOpen_ = false;
    }
}

// A CD message keeps its fixed text; why the device failed (a disc image's file and the reason,
// else the text of the error code) goes to the box's detailed text, and the device's own detail
// to the terminal.
void COrvaneConsole::ShowCdMessage(const std::string& text, int32_t code) {
    const std::string detail = cdDevice_.ErrorDetail();
    if (!detail.empty()) std::fprintf(stderr, "orvane: %s\n", detail.c_str());
    ShowMessage(text, {}, CMessageIcon::Exclamation,
                !detail.empty()  ? detail
                : code != kMciOk ? MciErrorText(code)
                                 : std::string());
}

// Start-up and display.

void COrvaneConsole::OnInitialUpdate() {
    const CChange change(*this);
    startingUp_ = true;
    OpenCdDevice();
    startingUp_ = false;
    ResetConsole();
    random_.Seed(static_cast<unsigned>(std::time(nullptr)));
}

void COrvaneConsole::OnNewDocument() {
    const CChange change(*this);
    CheckOptionRadios();
    ShowText(IDC_MODE, ModeText(state.sourceMode));
}

void COrvaneConsole::OnDiscChanged() {
    const CChange change(*this);
    if (state.deviceState == kDeviceCd) {
        // What plays from the old disc ended with it, and its device has been closed with it:
        // nothing to report of this close.
        if (state.transport != kStopped) {
            state.transport = kStopped;
            ClearTimes(true);
        }
        Mci().Close();
        state.deviceState = kDeviceNone;
    }
    cdPlayEnd_ = -1;
    if (state.deviceState == kDeviceNone && midiOpening_.index == 0) {
        OpenCdDevice();
        ResetConsole();
        ShowPlayingTimes();  // nothing of the old disc is left in the boxes
        return;
    }
    // Another source plays on: the new disc's tracks are listed without taking the CD device
    // from it; the next CD play opens the device.
    currentTrack = 1;
    trackCount = 0;
    bool present = false;
    int32_t count = 0;
    const bool opened = cdDevice_.Open() == kMciOk;
    cdOpened_ = cdOpened_ || opened;
    if (opened && cdDevice_.MediaPresent(present) == kMciOk && present &&
        cdDevice_.TrackCount(count) == kMciOk) {
        trackCount = count;
        state.noDisc = 0;
        FillTrackList();
        state.discSeen = 1;
    } else {
        state.noDisc = 1;
        ClearItems(IDC_TRACK_LIST);
        ClearItems(IDC_PROGRAM_LIST);
        state.discSeen = 0;
    }
}

void COrvaneConsole::ResetConsole() {
    const CChange change(*this);
    currentTrack = 1;
    trackCount = 0;
    if (UpdateCdStatus() == 0) {
        QueryTrackCount();
        UpdateTrackText();
        FillTrackList();
        // The disc read here is the one the first poll finds: it must not rebuild the lists.
        state.discSeen = 1;
    }
    CheckOptionRadios();
    ShowText(IDC_ELAPSED, TimeText(state.elapsed));
    ShowText(IDC_REMAINING, TimeText(state.remaining));
    ShowText(IDC_TOTAL, TimeText(state.total));
    ShowText(IDC_MODE, ModeText(state.sourceMode));
}

void COrvaneConsole::UpdateTrackText() {
    const CChange change(*this);
    const auto selectedName = [this](int listId) -> std::string {
        const CConsoleList& list = List(listId);
        if (list.selected < 0 || list.selected >= static_cast<int>(list.items.size())) return {};
        return list.items[static_cast<size_t>(list.selected)].name;
    };
    switch (state.deviceState) {
        case kDeviceCd:
            ShowText(IDC_TRACK_TEXT,
                     state.noDisc ? std::string() : "Track " + std::to_string(currentTrack));
            break;
        case kDeviceMidi:
            ShowText(IDC_TRACK_TEXT, selectedName(IDC_MIDI_LIST));
            break;
        case kDeviceMp3:
            ShowText(IDC_TRACK_TEXT, selectedName(IDC_MP3_LIST));
            break;
        default:
            break;
    }
}

void COrvaneConsole::ShowTimes() {
    const CChange change(*this);
    ShowText(IDC_ELAPSED, TimeText(state.elapsed));
    ShowText(IDC_REMAINING, TimeText(state.remaining));
}

void COrvaneConsole::StartStatusTimer() {
    display_->StartTimer(PlayerState::timerInterval);
    state.timerId = 1;
}

void COrvaneConsole::KillStatusTimer() {
    display_->KillTimer();
}

void COrvaneConsole::ClearTimes(bool remainingToo) {
    cdHeardMs_ = 0;
    state.elapsed = {};
    if (remainingToo) {
        // Nothing of the track is left to show: the total goes with it.
        state.remaining = {};
        state.total = {};
        ShowText(IDC_TOTAL, TimeText(state.total));
    }
    ShowTimes();
}

// The three time boxes of a CD track or MIDI file at `position` on its device's time line, the
// track or file being `length` long.
void COrvaneConsole::ShowTimesAt(int32_t device, uint32_t length, uint32_t position) {
    state.elapsed = SplitTime(position - trackStart);
    // The CD's total counts from the end of its lead-in; the sequencer's time line has none.
    state.total = SplitTime(device == kDeviceCd ? position - kLeadInMs : position);
    state.remaining = SplitTime(length - (position - trackStart));
    ShowText(IDC_ELAPSED, TimeText(state.elapsed));
    ShowText(IDC_REMAINING, TimeText(state.remaining));
    ShowText(IDC_TOTAL, TimeText(state.total));
}

// The time boxes of what plays now, from what the console last heard of it: a CD track or MIDI
// file, playing or paused. An MP3 stream shows no time, and nothing playing shows none either:
// the boxes are cleared then, not left with another source's times.
void COrvaneConsole::ShowPlayingTimes() {
    const CChange change(*this);
    if (state.transport != kStopped && state.deviceState == kDeviceCd && state.noDisc == 0) {
        uint32_t length = 0;
        cdDevice_.TrackLengthMs(currentTrack, length);
        ShowTimesAt(kDeviceCd, length, trackStart + cdHeardMs_);
        return;
    }
    uint32_t length = 0, position = 0;
    if (state.transport != kStopped && state.deviceState == kDeviceMidi && midiDevice_.IsOpen() &&
        midiDevice_.Length(length) == kMciOk) {
        if (state.transport == kPaused)
            position = midiPausedPosition >= kMidiResumeBackMs
                           ? midiPausedPosition - kMidiResumeBackMs
                           : 0;
        else if (midiDevice_.Position(position) != kMciOk)
            position = 0;
        ShowTimesAt(kDeviceMidi, length, position);
        return;
    }
    cdHeardMs_ = 0;
    state.elapsed = state.remaining = state.total = {};
    ShowText(IDC_ELAPSED, TimeText(state.elapsed));
    ShowText(IDC_REMAINING, TimeText(state.remaining));
    ShowText(IDC_TOTAL, TimeText(state.total));
}

// CD.

int COrvaneConsole::OpenCdDevice() {
    const CChange change(*this);
    const int32_t error = cdDevice_.Open();
    if (error != kMciOk) {
        // No drive at all is the usual machine: at start-up that is said once on the terminal,
        // with no box, and the console starts without a disc. A drive that is there but fails,
        // and a CD command given later, show the box.
        const bool noDrive = error == orvane::cdaudio::kCdNoDrive;
        if (!noDrive || !noDriveTold_)
            std::fprintf(stderr, "orvane: CD device: %s\n", MciErrorText(error).c_str());
        noDriveTold_ = noDriveTold_ || noDrive;
        noCdDrive_ = noDrive;
        if (!noDrive || !startingUp_) ShowCdMessage("ＯＰＥＮＥＲＲ", error);
        state.deviceState = kDeviceNone;
        return -1;
    }
    noCdDrive_ = false;
    cdOpened_ = true;
    state.mciDeviceId = registry_.Register(cdDevice_);
    Mci().SetTimeFormat(kMciFormatTmsf);
    state.deviceState = kDeviceCd;
    return 0;
}

int COrvaneConsole::UpdateCdStatus() {
    const CChange change(*this);
    // While a MIDI file is being opened the sequencer has the output but no id yet: there is
    // no status to read, and the CD's is not asked for.
    if (midiOpening_.index != 0) return 0;
    bool present = false;
    Mci().MediaPresent(present);
    if (!present) {
        ShowText(IDC_STATUS, "NO_DISK");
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
                ShowText(IDC_STATUS, "PLAY_OK");
                break;
            case kMciModeStop:
                if (state.transport == kPlaying)
                    AdvanceCd();
                else
                    ShowText(IDC_STATUS, "STOP");
                break;
            case kMciModePlay:
                ShowText(IDC_STATUS, "PLAY");
                break;
            case kMciModePause:
                ShowText(IDC_STATUS, "PAUSE");
                break;
            case kMciModeOpen:
                ShowText(IDC_STATUS, "OPEN_TIME");
                break;
            default:
                break;
        }
    }
    state.noDisc = 0;
    return 0;
}

int COrvaneConsole::QueryTrackCount() {
    const CChange change(*this);
    int32_t count = 0;
    if (const int32_t error = Mci().TrackCount(count); error != kMciOk) {
        ShowCdMessage(MciErrorText(error));
        state.deviceState = kDeviceNone;
        return -1;
    }
    trackCount = count;
    return 0;
}

int COrvaneConsole::QueryCurrentTrack() {
    const CChange change(*this);
    int32_t track = 0;
    if (Mci().CurrentTrack(track) != kMciOk) {
        ShowMessage("カレントトラック取得エラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::SetTmsfFormat() {
    const CChange change(*this);
    state.setParms.timeFormat = kMciFormatTmsf;
    if (const int32_t error = Mci().SetTimeFormat(state.setParms.timeFormat); error != kMciOk) {
        ShowMessage("シークエラー", {}, CMessageIcon::Exclamation, MciErrorText(error));
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::PlayCdTrack(int32_t track) {
    const CChange change(*this);
    if (state.deviceState == kDeviceNone) OpenCdDevice();
    SetTmsfFormat();
    if (state.transport == kPaused) {
        if (const int32_t error = Mci().Resume(); error != kMciOk) {
            ShowCdMessage("プレイングエラー2", error);
            state.deviceState = kDeviceNone;
            return -1;
        }
    } else {
        state.playParms.from = MciMakeTmsf(static_cast<uint32_t>(track), 0, 0, 0);
        if (const int32_t error = Mci().PlayFrom(state.playParms.from); error != kMciOk) {
            ShowCdMessage("プレイングエラー1", error);
            state.deviceState = kDeviceNone;
            return -1;
        }
        Mci().SetTimeFormat(kMciFormatMilliseconds);
        Mci().Position(trackStart);
        Mci().SetTimeFormat(kMciFormatTmsf);
        cdPlayEnd_ = -1;
        cdPositionMs_ = trackStart;
        cdHeardMs_ = 0;
    }
    state.transport = kPlaying;
    state.deviceState = kDeviceCd;
    StartStatusTimer();
    UpdateCdPlayEnd();
    ShowPlayingTimes();
    return 0;
}

// The track the automatic advance goes to after the current one is the disc's next track: the
// device then plays on into it, and only the boxes change at the boundary.
bool COrvaneConsole::NextTrackFollowsOnDisc() {
    if (currentTrack >= trackCount || state.repeatOption == kRepeatOne) return false;
    const int n = ItemsIn(IDC_PROGRAM_LIST);
    switch (state.playOption) {
        case kOrderRandom:
            return false;
        case kOrderProgram:
            if (n == 0) return true;
            if (state.programPosition < n)
                return state.programList[static_cast<size_t>(state.programPosition) + 1] ==
                       currentTrack + 1;
            return state.repeatOption == kRepeatAll && state.programList[1] == currentTrack + 1;
        default:
            return true;
    }
}

void COrvaneConsole::UpdateCdPlayEnd() {
    const CChange change(*this);
    if (state.deviceState != kDeviceCd || state.transport != kPlaying) return;
    const int32_t end = NextTrackFollowsOnDisc() ? 0 : currentTrack;
    if (end == cdPlayEnd_) return;
    if (Mci().SetPlayEnd(end) == kMciOk) cdPlayEnd_ = end;
}

// The advance to `track` when the device already plays on into it: it becomes the current
// track without a new play, so that nothing is heard twice and no gap opens.
bool COrvaneConsole::ContinueIntoTrack(int32_t track) {
    if (state.deviceState != kDeviceCd || state.transport != kPlaying) return false;
    if (cdPlayEnd_ != 0 || track != currentTrack + 1) return false;
    int32_t mode = 0;
    if (Mci().Mode(mode) != kMciOk || mode != kMciModePlay) return false;
    uint32_t start = 0;
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    const bool known = Mci().TrackStart(track, start) == kMciOk;
    Mci().SetTimeFormat(kMciFormatTmsf);
    if (!known) return false;
    currentTrack = track;
    trackStart = start;
    cdHeardMs_ = cdPositionMs_ > start ? cdPositionMs_ - start : 0;
    UpdateCdPlayEnd();
    ShowPlayingTimes();  // in the same change as the track's text
    return true;
}

int COrvaneConsole::PauseCd() {
    const CChange change(*this);
    if (Mci().Pause() != kMciOk) {
        ShowMessage("ストップエラー");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

int COrvaneConsole::CloseDevice() {
    const CChange change(*this);
    const int32_t error = Mci().Close();
    if (error != kMciOk) ShowMessage("クローズエラー");
    state.deviceState = kDeviceNone;
    return error != kMciOk ? -1 : 0;
}

void COrvaneConsole::ShowMciError(int32_t code) {
    ShowMessage(MciErrorText(code), {}, CMessageIcon::Exclamation);
}

void COrvaneConsole::FillTrackList() {
    const CChange change(*this);
    ClearItems(IDC_TRACK_LIST);
    ClearItems(IDC_PROGRAM_LIST);
    state.programPosition = 1;
    // The disc's and each track's texts and lengths are read once here, for the desktop.
    orvane::cdaudio::CdText disc;
    cdDevice_.TrackText(0, disc);
    discTitle_ = disc.title;
    discPerformer_ = disc.performer;
    for (int track = 1; track <= trackCount; ++track) {
        CListItem item;
        item.kind = CItemKind::Track;
        item.name = "Track " + std::to_string(track);
        item.track = track;
        orvane::cdaudio::CdText text;
        cdDevice_.TrackText(track, text);
        item.title = text.title;
        item.artist = text.performer;
        uint32_t length = 0;
        if (cdDevice_.TrackLengthMs(track, length) == kMciOk)
            item.lengthUs = int64_t(length) * 1000;
        item.facts = true;
        AppendItem(IDC_TRACK_LIST, std::move(item));
    }
    SelectItem(IDC_TRACK_LIST, 0);
}

// 1 to trackCount from a random number of 0 to 32767.
int32_t COrvaneConsole::RandomTrack() {
    const uint32_t r = static_cast<uint32_t>(random_.Next());
    return static_cast<int32_t>((r * static_cast<uint32_t>(trackCount)) >> 15) + 1;
}

void COrvaneConsole::PickStartTrack() {
    const CChange change(*this);
    if (chosenTrack_ > 0) {
        currentTrack = chosenTrack_;
        SelectItem(IDC_TRACK_LIST, currentTrack - 1);
        UpdateTrackText();
        return;
    }
    switch (state.playOption) {
        case kOrderNormal:
            currentTrack = CurrentItem(IDC_TRACK_LIST) + 1;
            SelectItem(IDC_TRACK_LIST, currentTrack - 1);
            UpdateTrackText();
            break;
        case kOrderProgram:
            if (ItemsIn(IDC_PROGRAM_LIST) > 0) {
                state.programPosition = CurrentItem(IDC_PROGRAM_LIST) + 1;
                if (state.programPosition < 1) state.programPosition = 1;
                currentTrack = state.programList[state.programPosition];
                SelectItem(IDC_PROGRAM_LIST, state.programPosition - 1);
                UpdateTrackText();
            }
            break;
        case kOrderRandom:
            currentTrack = RandomTrack();
            SelectItem(IDC_TRACK_LIST, currentTrack - 1);
            UpdateTrackText();
            break;
        default:
            break;
    }
}

// MIDI.

void COrvaneConsole::OpenMidiDevice(int32_t index, std::function<void(bool opened)> then) {
    const CChange change(*this);
    state.openMidiIndex = index;
    state.transport = kPlaying;
    midiOpening_ = {++midiTickets_, index, std::move(then)};
    if (!midiReader_) {
        midiReader_ = std::make_unique<CMidiReader>(
            midiDevice_, [this](uint64_t ticket, int32_t error,
                                std::shared_ptr<const orvane::midi::MidiFile> file) {
                display_->Post([this, ticket, error, file = std::move(file)]() mutable {
                    FinishMidiOpen(ticket, error, std::move(file));
                });
            });
    }
    const bool inTable = index >= 1 && static_cast<size_t>(index) < midiPaths.size();
    midiReader_->Read(midiOpening_.ticket,
                      inTable ? midiPaths[static_cast<size_t>(index)] : std::string());
}

// The file read for an open comes back. The open that was dropped or replaced meanwhile is
// not the console's any more: its file is let go, without a word.
void COrvaneConsole::FinishMidiOpen(uint64_t ticket, int32_t error,
                                    std::shared_ptr<const orvane::midi::MidiFile> file) {
    const CChange change(*this);
    if (destroyed_ || midiOpening_.index == 0 || ticket != midiOpening_.ticket) return;
    const MidiOpening opening = std::move(midiOpening_);
    midiOpening_ = {};
    if (error == kMciOk) error = midiDevice_.Open(file);
    if (error != kMciOk) {
        state.deviceState = kDeviceNone;
        state.transport = kStopped;
        ShowMidiOpenError(opening.index, error);
        // A command that came while the box was open (from the desktop) has its way.
        if (midiTickets_ == opening.ticket) opening.then(false);
        return;
    }
    // Open, not yet playing: what follows plays it from its start.
    state.deviceState = kDeviceMidi;
    state.transport = kStopped;
    state.mciDeviceId = registry_.Register(midiDevice_);
    opening.then(true);
}

// A command that asks for something else than the file being opened: nothing of it plays.
void COrvaneConsole::DropMidiOpen() {
    ++midiTickets_;
    if (midiOpening_.index == 0) return;
    midiOpening_ = {};
    state.transport = kStopped;
}

// One box: a file that is missing keeps the text that says so; a file that is there but cannot
// be read or played says that, with the reader's reason and the path in the details.
void COrvaneConsole::ShowMidiOpenError(int32_t index, int32_t code) {
    const bool inTable = index >= 1 && static_cast<size_t>(index) < midiPaths.size();
    const std::string path = inTable ? midiPaths[static_cast<size_t>(index)] : std::string();
    const std::string details = path + "\n" + MciErrorText(code);
    const int32_t midiCode = code - kMciMidiErrorBase;
    std::string text;
    if (midiCode == orvane::midi::kMidiFileNotFound)
        text = "ＭＩＤＩのデバイスエラー\nファイル名が違うか、もしくは別の場所を指定しています";
    else if (midiCode == orvane::midi::kMidiNotMidi || midiCode == orvane::midi::kMidiCorrupt ||
             midiCode == orvane::midi::kMidiFileUnreadable)
        text = "ＭＩＤＩファイルを読み込めませんでした";
    else
        text = "ＭＩＤＩファイルを開けませんでした";
    ShowMessage(text, "デバイスエラー", CMessageIcon::None, details);
}

int COrvaneConsole::PlayMidiFile() {
    const CChange change(*this);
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
        // The elapsed time counts from the file's start, also for a file replayed after its
        // end. It is not read back from the device: by then the play may already be under way,
        // and a base past the start would hide the file's end (the position stops at the length).
        trackStart = 0;
        Mci().SetTimeFormat(kMciFormatTmsf);
    }
    UpdateTrackText();
    StartStatusTimer();
    state.transport = kPlaying;
    ShowPlayingTimes();
    return 0;
}

int COrvaneConsole::StopMidi() {
    const CChange change(*this);
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    Mci().Position(midiPausedPosition);
    if (Mci().Stop() != kMciOk) {
        ShowMessage("ストップエラーMIDI");
        state.deviceState = kDeviceNone;
        return -1;
    }
    return 0;
}

void COrvaneConsole::CloseMidi() {
    const CChange change(*this);
    if (state.transport == kPlaying) StopMidi();
    CloseDevice();
    state.transport = kStopped;
    ShowPlayingTimes();
}

// MP3.

int COrvaneConsole::PlayMp3File(int32_t index) {
    const CChange change(*this);
    const bool inTable = index >= 1 && static_cast<size_t>(index) < mp3Paths.size();
    return mp3_.PlayMp3File(inTable ? mp3Paths[static_cast<size_t>(index)] : std::string());
}

// Ends the running stream (if any), then marks the console playing before the new stream's
// thread starts, so that a stream ending at once still leaves the console stopped; a stream
// that cannot start leaves it stopped too.
void COrvaneConsole::PlaySelectedMp3() {
    if (mp3_.Mp3StreamRunning()) StopMp3Stream();
    state.selectedMp3Index = CurrentItem(IDC_MP3_LIST) + 1;
    state.transport = kPlaying;
    if (PlayMp3File(state.selectedMp3Index) != 1) state.transport = kStopped;
    UpdateTrackText();
    ShowPlayingTimes();
}

void COrvaneConsole::StopMp3Stream() {
    const CChange change(*this);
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
    const CChange change(*this);
    const size_t slot = static_cast<size_t>(ItemsIn(listId)) + 1;
    if (table.size() <= slot) table.resize(slot + 1);
    table[slot] = path;
    CListItem item;
    item.kind = listId == IDC_MIDI_LIST ? CItemKind::Midi : CItemKind::Mp3;
    item.name = name;
    item.path = path;
    AppendItem(listId, std::move(item));
    SelectItem(listId, 0);
    if (listId == IDC_MP3_LIST) ReadMp3Facts(static_cast<int32_t>(slot));
    return true;
}

// Steps of several handlers.

// Play on MIDI or MP3 while the CD device is open: the CD is rewound (when a disc is in) and
// its device closed.
void COrvaneConsole::LeaveCd() {
    const CChange change(*this);
    if (state.deviceState != kDeviceCd) return;
    UpdateCdStatus();
    if (state.noDisc == 0) RewindCd();
    CloseDevice();
}

void COrvaneConsole::RewindCd() {
    const CChange change(*this);
    state.transport = kStopped;
    if (state.deviceState == kDeviceCd) {
        PauseCd();
        UpdateCdStatus();
    }
    currentTrack = 1;
    state.programPosition = 1;
    UpdateTrackText();
    SelectItem(IDC_TRACK_LIST, 0);
    ClearTimes(true);
}

void COrvaneConsole::SelectPreviousFile(int listId) {
    const CChange change(*this);
    if (ItemsIn(listId) == 0) return;
    const int item = CurrentItem(listId);
    SelectItem(listId, item > 0 ? item - 1 : 0);
}

void COrvaneConsole::SelectNextFile(int listId) {
    const CChange change(*this);
    const int count = ItemsIn(listId);
    if (count == 0) return;
    const int item = CurrentItem(listId);
    SelectItem(listId, item + 1 != count && item + 1 < count ? item + 1 : 0);
}

// While a MIDI file plays (or is being opened), a new selection plays at once: the sequencer
// is reopened on it.
void COrvaneConsole::PlaySelectedMidiIfPlaying() {
    const CChange change(*this);
    if (state.transport != kPlaying) return;
    if (midiOpening_.index == 0) CloseDevice();  // a file being opened has no device yet
    OpenMidiDevice(CurrentItem(IDC_MIDI_LIST) + 1, [this](bool opened) {
        if (opened) PlayMidiFile();
    });
}

// Opens and plays the file of slot `index` for the automatic advance; `done` is told whether it
// plays. It does not when it cannot be opened or has nothing to play (a sequence of length 0):
// the advance then goes past it.
void COrvaneConsole::OpenAndPlayMidi(int32_t index, std::function<void(bool played)> done) {
    if (state.deviceState == kDeviceMidi) CloseDevice();
    state.transport = kStopped;
    OpenMidiDevice(
        index, [this, done = std::move(done)](bool opened) { done(opened && PlayOpenedMidi()); });
}

bool COrvaneConsole::PlayOpenedMidi() {
    uint32_t length = 0;
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    if (Mci().Length(length) != kMciOk || length == 0) {
        CloseDevice();
        state.transport = kStopped;
        return false;
    }
    if (PlayMidiFile() != 0) return false;
    UpdateTrackText();
    return true;
}

// The next file of the MIDI list at the end of one: files that cannot play are passed over, each
// once (`tries` counts those passed); past the last, the list starts again when `wrap`, else the
// MIDI file stops.
void COrvaneConsole::NextMidiFileAtEnd(bool wrap, int tries) {
    const int n = ItemsIn(IDC_MIDI_LIST);
    int item = CurrentItem(IDC_MIDI_LIST) + 1;
    if (tries < n && (item < n || wrap)) {
        if (item >= n) item = 0;
        SelectItem(IDC_MIDI_LIST, item);
        state.selectedMidiIndex = item + 1;
        OpenAndPlayMidi(item + 1, [this, wrap, tries](bool played) {
            if (!played) NextMidiFileAtEnd(wrap, tries + 1);
        });
        return;
    }
    if (state.deviceState == kDeviceMidi) CloseMidi();
    state.transport = kStopped;
}

// Transport commands.

// A paused CD resumes when the track chosen in the lists is still the paused one; a random
// order resumes whatever it picked.
bool COrvaneConsole::PausedTrackStillChosen() {
    switch (state.playOption) {
        case kOrderNormal:
            return CurrentItem(IDC_TRACK_LIST) + 1 == currentTrack;
        case kOrderProgram: {
            if (ItemsIn(IDC_PROGRAM_LIST) == 0) return true;
            const int item = CurrentItem(IDC_PROGRAM_LIST);
            return item >= 0 && state.programList[static_cast<size_t>(item) + 1] == currentTrack;
        }
        default:
            return true;
    }
}

void COrvaneConsole::OnPlay() {
    const CChange change(*this);
    switch (state.sourceMode) {
        case kSourceCd:
            DropMidiOpen();
            if (state.deviceState == kDeviceMidi) CloseMidi();
            if (state.deviceState == kDeviceMp3) {
                OpenCdDevice();
                StartStatusTimer();
                StopMp3Stream();
            }
            // Only a paused CD resumes; the pause of another source is not the CD's.
            if (state.transport == kPaused &&
                (state.deviceState != kDeviceCd || !PausedTrackStillChosen()))
                state.transport = kStopped;
            if (state.transport != kPaused) PickStartTrack();
            PlayCdTrack(currentTrack);
            UpdateTrackText();  // the box showed the source before when the CD was not open
            UpdateCdStatus();
            break;
        case kSourceMidi: {
            LeaveCd();
            if (state.deviceState == kDeviceMp3) {
                StopMp3Stream();
                state.deviceState = kDeviceNone;
            }
            if (ItemsIn(IDC_MIDI_LIST) == 0) return;
            state.selectedMidiIndex = CurrentItem(IDC_MIDI_LIST) + 1;
            // The file being opened plays once it is open; another file replaces it.
            if (midiOpening_.index == state.selectedMidiIndex) {
                state.transport = kPlaying;
                return;
            }
            DropMidiOpen();
            if (state.deviceState == kDeviceMidi && state.openMidiIndex != state.selectedMidiIndex)
                CloseMidi();  // another file starts from its beginning
            if (state.deviceState != kDeviceMidi) {
                state.transport = kStopped;
                OpenMidiDevice(state.selectedMidiIndex, [this](bool opened) {
                    if (opened) PlayMidiFile();
                });
                return;
            }
            PlayMidiFile();
            break;
        }
        case kSourceMp3: {
            DropMidiOpen();
            LeaveCd();
            if (state.deviceState == kDeviceMidi) CloseMidi();
            const int n = ItemsIn(IDC_MP3_LIST);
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

// Pause holds the source of the chosen mode when it plays; a MIDI file pauses whether or not a
// disc is in.
void COrvaneConsole::OnPause() {
    const CChange change(*this);
    // A file still being opened has nothing to hold yet: it is not played.
    if (state.sourceMode == kSourceMidi && midiOpening_.index != 0) {
        DropMidiOpen();
        return;
    }
    if (state.transport != kPlaying) return;
    if (state.sourceMode == kSourceCd && state.deviceState == kDeviceCd && state.noDisc == 0) {
        PauseCd();
        state.transport = kPaused;
        UpdateCdStatus();
    } else if (state.sourceMode == kSourceMidi && state.deviceState == kDeviceMidi) {
        StopMidi();
        state.transport = kPaused;
    }
}

// A MIDI file (also one being opened) or an MP3 stream has the output, not the CD.
bool COrvaneConsole::OtherSourceHasOutput() const {
    return state.deviceState == kDeviceMidi || state.deviceState == kDeviceMp3 ||
           midiOpening_.index != 0;
}

// Previous and next in CD mode while a MIDI file or an MP3 stream has the output: the CD's
// selection moves, and nothing else happens until the CD plays.
void COrvaneConsole::MoveCdSelection(int step) {
    const int count = ItemsIn(IDC_TRACK_LIST);
    if (count == 0) return;
    int item = std::max(0, CurrentItem(IDC_TRACK_LIST)) + step;
    if (item < 0) return;
    if (item >= count) item = 0;
    SelectItem(IDC_TRACK_LIST, item);
    currentTrack = item + 1;
}

void COrvaneConsole::OnPrevious() {
    const CChange change(*this);
    switch (state.sourceMode) {
        case kSourceCd:
            if (OtherSourceHasOutput()) {
                MoveCdSelection(-1);
                return;
            }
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
    const CChange change(*this);
    SetTmsfFormat();
    SelectItem(IDC_TRACK_LIST, currentTrack - 1);
    if (state.transport == kPlaying) {
        PlayCdTrack(currentTrack);
    } else {
        if (state.transport == kPaused) state.transport = kStopped;
        ClearTimes(remainingToo);
    }
}

void COrvaneConsole::OnNext() {
    const CChange change(*this);
    if (state.sourceMode == kSourceCd) {
        if (OtherSourceHasOutput()) {
            MoveCdSelection(1);
            return;
        }
        if (state.deviceState == kDeviceNone) OpenCdDevice();
        UpdateCdStatus();
    }
    StepNext();
}

void COrvaneConsole::StepNext() {
    const CChange change(*this);
    switch (state.sourceMode) {
        case kSourceCd:
            if (state.noDisc == 1) return;
            QueryTrackCount();
            QueryCurrentTrack();
            if (currentTrack == trackCount) {
                currentTrack = 1;
                SetTmsfFormat();
                SelectItem(IDC_TRACK_LIST, 0);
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
    const CChange change(*this);
    switch (state.sourceMode) {
        case kSourceCd:
            // The CD is not what plays: nothing of it to stop.
            if (OtherSourceHasOutput()) return;
            UpdateCdStatus();
            if (state.noDisc == 1) return;
            RewindCd();
            break;
        case kSourceMidi:
            DropMidiOpen();
            if (state.deviceState == kDeviceMidi && state.transport != kStopped) CloseMidi();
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
    const CChange change(*this);
    const int n = ItemsIn(IDC_PROGRAM_LIST);
    if (n >= PlayerState::programCapacity) return;
    const int selected = CurrentItem(IDC_TRACK_LIST);
    if (selected < 0) return;  // no track to add
    CListItem entry = List(IDC_TRACK_LIST).items.at(static_cast<size_t>(selected));
    AppendItem(IDC_PROGRAM_LIST, std::move(entry));
    state.programList[static_cast<size_t>(n) + 1] = selected + 1;
    SelectItem(IDC_PROGRAM_LIST, 0);
    UpdateCdPlayEnd();
}

void COrvaneConsole::OnClearProgram() {
    const CChange change(*this);
    ClearItems(IDC_PROGRAM_LIST);
    state.programPosition = 1;
    UpdateCdPlayEnd();
}

// Options.

void COrvaneConsole::OnRepeatNormal() {
    const CChange change(*this);
    state.repeatOption = kRepeatNormal;
    UpdateCdPlayEnd();
}
void COrvaneConsole::OnRepeatOne() {
    const CChange change(*this);
    state.repeatOption = kRepeatOne;
    UpdateCdPlayEnd();
}
void COrvaneConsole::OnRepeatAll() {
    const CChange change(*this);
    state.repeatOption = kRepeatAll;
    UpdateCdPlayEnd();
}
void COrvaneConsole::OnOrderNormal() {
    const CChange change(*this);
    state.playOption = kOrderNormal;
    UpdateCdPlayEnd();
}
void COrvaneConsole::OnOrderProgram() {
    const CChange change(*this);
    state.playOption = kOrderProgram;
    UpdateCdPlayEnd();
}
void COrvaneConsole::OnOrderRandom() {
    const CChange change(*this);
    state.playOption = kOrderRandom;
    UpdateCdPlayEnd();
}
void COrvaneConsole::CheckOptionRadios() {
    static constexpr int repeatIds[] = {IDC_REPEAT_NORMAL, IDC_REPEAT_ONE, IDC_REPEAT_ALL};
    static constexpr int orderIds[] = {IDC_ORDER_NORMAL, IDC_ORDER_PROGRAM, IDC_ORDER_RANDOM};
    static constexpr int modeIds[] = {IDC_MODE_CD, IDC_MODE_MIDI, IDC_MODE_MP3};
    const auto check = [this](const int(&ids)[3], int32_t option) {
        if (option >= 1 && option <= 3) display_->CheckRadio(ids[option - 1]);
    };
    check(repeatIds, state.repeatOption);
    check(orderIds, state.playOption);
    check(modeIds, state.sourceMode);
}

// The radio shows the mode too: a mode chosen from the desktop is checked as a click checks it.
void COrvaneConsole::SetMode(int32_t mode) {
    static constexpr int modeIds[] = {IDC_MODE_CD, IDC_MODE_MIDI, IDC_MODE_MP3};
    state.sourceMode = mode;
    ShowText(IDC_MODE, ModeText(mode));
    if (mode >= kSourceCd && mode <= kSourceMp3) display_->CheckRadio(modeIds[mode - 1]);
}
void COrvaneConsole::OnModeCd() {
    const CChange change(*this);
    SetMode(kSourceCd);
}
void COrvaneConsole::OnModeMidi() {
    const CChange change(*this);
    SetMode(kSourceMidi);
}
void COrvaneConsole::OnModeMp3() {
    const CChange change(*this);
    SetMode(kSourceMp3);
}

// The tray.

void COrvaneConsole::OnCloseTray() {
    const CChange change(*this);
    if (state.transport != kStopped) return;
    Mci().SetDoor(false);
    OpenCdDevice();
    ResetConsole();
}

// The tray button toggles: pressed while the tray is open, it closes it and the disc is read.
void COrvaneConsole::OnOpenTray() {
    const CChange change(*this);
    int32_t mode = 0;
    if (cdOpened_ && cdDevice_.Mode(mode) == kMciOk && mode == kMciModeOpen) {
        if (state.deviceState == kDeviceCd) OnCloseTray();
        return;
    }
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
        SelectItem(IDC_TRACK_LIST, 0);
        ClearTimes(true);
    }
    Mci().SetDoor(true);
    // The window shows the open tray at once, also before the first play has started the
    // status timer; from now on the timer watches for a disc.
    if (state.deviceState == kDeviceCd) {
        StartStatusTimer();
        UpdateCdStatus();
        PollDisc();
    }
}

// Double-clicks. A double-click on an item chooses its list's mode (the radio shows it) and
// plays that item from its start: what played before ends as a play in that mode ends it.

void COrvaneConsole::PlayFromList(int32_t mode) {
    SetMode(mode);
    state.transport = kStopped;
    OnPlay();
}

void COrvaneConsole::OnDblclkTrackList() {
    const CChange change(*this);
    // The clicked track plays, whatever the play order would pick.
    chosenTrack_ = CurrentItem(IDC_TRACK_LIST) + 1;
    PlayFromList(kSourceCd);
    chosenTrack_ = 0;
}

void COrvaneConsole::OnDblclkMidiList() {
    const CChange change(*this);
    PlayFromList(kSourceMidi);
}

void COrvaneConsole::OnDblclkMp3List() {
    const CChange change(*this);
    PlayFromList(kSourceMp3);
}

// Status timer.

// The timer goes on while a box is open: the times move and the automatic advance goes on (a
// failure then joins the open box). Boxes open only between commands, so a tick does not find
// the console inside one; should a tick come while a command is under way all the same (an
// event loop run from inside it), it is skipped, and the next tick does its work.
void COrvaneConsole::OnTimer() {
    if (depth_ > 0) return;
    const CChange change(*this);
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
    const CChange change(*this);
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
            cdPositionMs_ = position;
            const int64_t heard = int64_t(position) - trackStart;
            cdHeardMs_ = static_cast<uint32_t>(std::clamp<int64_t>(heard, 0, length));
        }
        ShowTimesAt(device, length, position);

        if (device == kDeviceCd && length <= position - trackStart) AdvanceCd();
        // A MIDI file has ended once its release tail has rung out too: the sequencer stops by
        // itself then, its position held at the length.
        int32_t mode = kMciModeStop;
        if (state.deviceState == kDeviceMidi && length <= position - trackStart &&
            (Mci().Mode(mode) != kMciOk || mode != kMciModePlay))
            AdvanceMidi();
    }
    Mci().SetTimeFormat(kMciFormatTmsf);
}

void COrvaneConsole::ProgramStep() {
    const int32_t track = state.programList[static_cast<size_t>(state.programPosition)];
    if (!ContinueIntoTrack(track)) {
        currentTrack = track;
        SetTmsfFormat();
        PlayCdTrack(currentTrack);
    }
    UpdateTrackText();
    SelectItem(IDC_PROGRAM_LIST, state.programPosition - 1);
}

// The disc's next track at the end of one, or the first after the last: the device plays on
// into the next when it was told to.
void COrvaneConsole::NextCdTrackAtEnd() {
    if (state.noDisc == 1) return;
    QueryTrackCount();
    const int32_t next = currentTrack >= trackCount ? 1 : currentTrack + 1;
    if (!ContinueIntoTrack(next)) {
        currentTrack = next;
        SetTmsfFormat();
        PlayCdTrack(currentTrack);
    }
    SelectItem(IDC_TRACK_LIST, currentTrack - 1);
    UpdateTrackText();
}

void COrvaneConsole::RandomCdPick() {
    currentTrack = RandomTrack();
    SelectItem(IDC_TRACK_LIST, currentTrack - 1);
    SetTmsfFormat();
    PlayCdTrack(currentTrack);
    UpdateTrackText();
}

// The end of the current CD track. Not entered again while it runs: the stop and next commands
// it calls read the device's status, and a drive that reports a stop while the console still
// plays would otherwise advance again from inside the advance, without end.
void COrvaneConsole::AdvanceCd() {
    const CChange change(*this);
    if (advancing_) return;
    advancing_ = true;
    const int n = ItemsIn(IDC_PROGRAM_LIST);
    const bool last = currentTrack == trackCount;
    switch (state.repeatOption) {
        case kRepeatNormal:
            if (state.playOption == kOrderProgram && n > 0) {
                if (state.programPosition < n) {
                    ++state.programPosition;
                    ProgramStep();
                } else {
                    if (state.noDisc == 0) RewindCd();
                    SelectItem(IDC_PROGRAM_LIST, state.programPosition - 1);
                }
            } else if (state.playOption == kOrderRandom) {
                RandomCdPick();
            } else if (last) {
                if (state.noDisc == 0) RewindCd();
            } else {
                NextCdTrackAtEnd();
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
                NextCdTrackAtEnd();
            }
            break;
        default:
            break;
    }
    advancing_ = false;
}

// The end of the current MIDI file. It acts on the MIDI list whatever mode is chosen.
void COrvaneConsole::AdvanceMidi() {
    const CChange change(*this);
    const int n = ItemsIn(IDC_MIDI_LIST);
    const auto randomPick = [this, n] {
        const int k = static_cast<int>((static_cast<int64_t>(random_.Next()) * n) / 32768);
        state.selectedMidiIndex = k + 1;
        SelectItem(IDC_MIDI_LIST, k);
        OpenAndPlayMidi(state.selectedMidiIndex, [this](bool played) {
            if (!played) NextMidiFileAtEnd(true);
        });
    };
    switch (state.repeatOption) {
        case kRepeatNormal:
            if (state.playOption == kOrderRandom)
                randomPick();
            else if (state.openMidiIndex == n)
                CloseMidi();
            else
                NextMidiFileAtEnd(false);
            break;
        case kRepeatOne:
            PlayMidiFile();
            state.transport = kPlaying;
            break;
        case kRepeatAll:
            if (state.playOption == kOrderRandom)
                randomPick();
            else
                NextMidiFileAtEnd(true);
            break;
        default:
            break;
    }
}

void COrvaneConsole::PollDisc() {
    const CChange change(*this);
    bool present = false;
    Mci().MediaPresent(present);
    if (!present) {
        ShowText(IDC_STATUS, "NO_DISK");
        UpdateTrackText();
        state.noDisc = 1;
        ClearItems(IDC_TRACK_LIST);
        ClearItems(IDC_PROGRAM_LIST);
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
    DropMidiOpen();
    if (midiReader_) midiReader_->Stop();
    if (mp3Facts_) mp3Facts_->Stop();
    if (mp3_.Mp3StreamRunning()) StopMp3Stream();
    if (midiDevice_.IsOpen()) midiDevice_.Close();
    if (cdOpened_) {
        cdDevice_.Pause();
        cdDevice_.Close();
    }
    state.deviceState = kDeviceNone;
}
