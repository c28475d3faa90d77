// The console's answer to "what plays now", and the seek within a CD track or MIDI file.
#include <algorithm>

#include "console/ControlIds.h"
#include "console/OrvaneConsole.h"
#include "platform/cdaudio/cdaudio.h"

namespace {

// The list's item for the file of `slot` (1-based), or nullptr.
const CListItem* SlotItem(const CConsoleList& list, int32_t slot) {
    if (slot < 1 || static_cast<size_t>(slot) > list.items.size()) return nullptr;
    return &list.items[static_cast<size_t>(slot) - 1];
}

// The name of the file at `path`: the list's, else the last part of the path.
std::string FileName(const CListItem* item, const std::string& path) {
    if (item && !item->name.empty()) return item->name;
    return path.substr(path.find_last_of('/') + 1);
}

// Milliseconds heard since `start`, held within the length.
int64_t HeardUs(uint32_t position, uint32_t start, uint32_t length) {
    const int64_t ms = static_cast<int64_t>(position) - start;
    return std::clamp<int64_t>(ms, 0, length) * 1000;
}

}  // namespace

NowPlaying COrvaneConsole::Now() {
    NowPlaying now;
    now.transport = state.transport;
    switch (state.deviceState) {
        case kDeviceCd:
            NowCd(now);
            break;
        case kDeviceMidi:
            NowMidi(now);
            break;
        case kDeviceMp3:
            NowMp3(now);
            break;
        default:
            break;
    }
    if (now.track > 0) now.device = state.deviceState;
    NowCapabilities(now);
    return now;
}

// The track the console is on, with the texts and length read with the disc, and what the last
// tick heard of it.
void COrvaneConsole::NowCd(NowPlaying& now) {
    if (state.noDisc == 1 || currentTrack < 1) return;
    now.track = currentTrack;
    const CConsoleList& tracks = List(IDC_TRACK_LIST);
    const CListItem* item = SlotItem(tracks, currentTrack);
    now.title =
        item && !item->title.empty() ? item->title : "Track " + std::to_string(currentTrack);
    now.artist = item && !item->artist.empty() ? item->artist : discPerformer_;
    now.album = discTitle_;
    now.lengthUs = item ? item->lengthUs : 0;
    if (state.transport != kStopped)
        now.positionUs = std::min<int64_t>(int64_t(cdHeardMs_) * 1000, now.lengthUs);
}

// The open file. A paused file stands where its play will resume.
void COrvaneConsole::NowMidi(NowPlaying& now) {
    const int32_t index = state.openMidiIndex;
    if (!midiDevice_.IsOpen() || index < 1 || static_cast<size_t>(index) >= midiPaths.size())
        return;
    now.track = index;
    now.path = midiPaths[static_cast<size_t>(index)];
    std::string name;
    midiDevice_.SequenceName(name);
    now.title = name.empty() ? FileName(SlotItem(List(IDC_MIDI_LIST), index), now.path) : name;
    uint32_t length = 0, position = 0;
    if (midiDevice_.Length(length) == kMciOk) now.lengthUs = int64_t(length) * 1000;
    if (state.transport == kPaused) {
        const uint32_t from =
            midiPausedPosition >= kMidiResumeBackMs ? midiPausedPosition - kMidiResumeBackMs : 0;
        now.positionUs = HeardUs(from, 0, length);
    } else if (state.transport == kPlaying && midiDevice_.Position(position) == kMciOk) {
        now.positionUs = HeardUs(position, 0, length);
    }
}

// The file handed to the engine, with the tags and length read when it joined its list.
void COrvaneConsole::NowMp3(NowPlaying& now) {
    const int32_t index = state.selectedMp3Index;
    if (index < 1 || static_cast<size_t>(index) >= mp3Paths.size() ||
        mp3Paths[static_cast<size_t>(index)].empty())
        return;
    now.track = index;
    now.path = mp3Paths[static_cast<size_t>(index)];
    const CListItem* item = SlotItem(List(IDC_MP3_LIST), index);
    now.title = item && !item->title.empty() ? item->title : FileName(item, now.path);
    if (item) {
        now.artist = item->artist;
        now.album = item->album;
        now.lengthUs = item->lengthUs;
    }
    if (state.transport == kPlaying && mp3_.Mp3StreamRunning()) {
        now.positionUs = mp3_.HeardUs();
        if (now.lengthUs > 0) now.positionUs = std::min(now.positionUs, now.lengthUs);
    }
}

// What the buttons of the chosen mode would do. Pause holds a CD track or a MIDI file, never an
// MP3 stream; a seek needs the current track or file of that mode, playing or paused.
void COrvaneConsole::NowCapabilities(NowPlaying& now) {
    const bool going = state.transport != kStopped && now.lengthUs > 0;
    switch (state.sourceMode) {
        case kSourceCd: {
            const bool disc = state.noDisc == 0 && trackCount > 0;
            now.canPlay = now.canGoNext = disc;
            now.canGoPrevious = disc && (state.deviceState != kDeviceCd || currentTrack > 1);
            now.canPause = disc && state.deviceState != kDeviceMp3;
            now.canSeek = now.device == kDeviceCd && going;
            break;
        }
        case kSourceMidi:
            now.canPlay = now.canGoNext = now.canGoPrevious = ItemsIn(IDC_MIDI_LIST) > 0;
            now.canPause = now.canPlay && state.deviceState != kDeviceMp3;
            now.canSeek = now.device == kDeviceMidi && going;
            break;
        case kSourceMp3:
            now.canPlay = now.canGoNext = now.canGoPrevious = ItemsIn(IDC_MP3_LIST) > 0;
            break;
        default:
            break;
    }
}

bool COrvaneConsole::SeekTo(int64_t positionUs) {
    const CChange change(*this);
    const NowPlaying now = Now();
    if (!now.canSeek || positionUs < 0 || positionUs >= now.lengthUs) return false;
    const auto ms = static_cast<uint32_t>(positionUs / 1000);
    const bool moved = now.device == kDeviceCd ? SeekCd(ms) : SeekMidi(ms);
    // The boxes show the new position at once, also while paused.
    if (moved) ShowPlayingTimes();
    return moved;
}

// The current track plays from `ms` into it; a paused track is paused there again.
bool COrvaneConsole::SeekCd(uint32_t ms) {
    const bool paused = state.transport == kPaused;
    SetTmsfFormat();
    state.playParms.from = MciTmsfAt(static_cast<uint32_t>(currentTrack), ms);
    if (Mci().PlayFrom(state.playParms.from) != kMciOk) {
        ShowCdMessage("プレイングエラー1");
        state.deviceState = kDeviceNone;
        return false;
    }
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    Mci().TrackStart(currentTrack, trackStart);
    Mci().SetTimeFormat(kMciFormatTmsf);
    cdPlayEnd_ = -1;
    cdHeardMs_ = ms;
    state.transport = kPlaying;
    UpdateCdPlayEnd();
    if (paused) {
        PauseCd();
        state.transport = kPaused;
    }
    return true;
}

// A playing file plays from `ms`; a paused one resumes from there (the resume goes back by
// kMidiResumeBackMs from where it was held).
bool COrvaneConsole::SeekMidi(uint32_t ms) {
    if (state.transport == kPaused) {
        midiPausedPosition = ms + kMidiResumeBackMs;
        return true;
    }
    Mci().SetTimeFormat(kMciFormatMilliseconds);
    state.playParms.from = ms;
    if (const int32_t error = Mci().PlayFrom(ms); error != kMciOk) {
        ShowMessage("ＭＩＤＩファイルを再生できません2");
        ShowMciError(error);
        Mci().Close();
        state.deviceState = kDeviceNone;
        state.transport = kStopped;
        return false;
    }
    Mci().SetTimeFormat(kMciFormatTmsf);
    return true;
}
