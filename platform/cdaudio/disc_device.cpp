/*
 * Implements the CD device calls that the drive and the disc image share, on top of four hooks
 * each subclass supplies and one CdPlayer. Open checks the source and drops any held disc. The
 * track queries and the play calls go through LoadDisc, which reads the layout once through
 * ReadDisc and keeps it until ForgetDisc, Open or Close drops it. Each play opens a fresh sector
 * reader and gives the player a start and an end sector taken from the layout. currentTrack_
 * records the track last played from and stands in for the position while the player holds none.
 */
#include "disc_device.h"

#include <algorithm>

namespace orvane::cdaudio {

DiscDevice::DiscDevice(audio::SoundOutput& output) : player_(output) {}

DiscDevice::~DiscDevice() = default;

void DiscDevice::ForgetDisc() {
    player_.Forget();
    loaded_ = false;
    disc_ = DiscLayout{};
    text_.clear();
    currentTrack_ = 0;
}

// The source is checked before ForgetDisc, so a failed open leaves the held state as it was. Each
// successful open takes the next id from nextId_, starting at 1.
int32_t DiscDevice::Open(uint32_t& deviceId) {
    if (int32_t error = CheckSource(); error != kCdOk) return error;
    ForgetDisc();
    open_ = true;
    deviceId = nextId_++;
    return kCdOk;
}

int32_t DiscDevice::Close() {
    if (!open_) return kCdNotOpen;
    ForgetDisc();
    open_ = false;
    return kCdOk;
}

int32_t DiscDevice::LoadDisc() {
    if (!open_) return kCdNotOpen;
    // A failed read leaves loaded_ false, so the next call reads the disc again.
    if (loaded_) return kCdOk;
    DiscLayout disc;
    std::vector<CdText> text;
    if (int32_t error = ReadDisc(disc, text); error != kCdOk) return error;
    // A disc with no tracks counts as no medium, and one with only data tracks is refused, so a
    // loaded layout has at least one audio track.
    if (disc.tracks.empty()) return kCdNoMedium;
    if (std::none_of(disc.tracks.begin(), disc.tracks.end(), [](auto& t) { return t.audio; })) {
        return kCdNotAudio;
    }
    disc_ = std::move(disc);
    text_ = std::move(text);
    loaded_ = true;
    currentTrack_ = 0;
    return kCdOk;
}

int32_t DiscDevice::GetMode(CdMode& mode) {
    if (!open_) return kCdNotOpen;
    if (MechanismMode(mode)) return kCdOk;
    switch (player_.GetState()) {
        case CdPlayer::State::Playing:
            mode = CdMode::Play;
            break;
        case CdPlayer::State::Paused:
            mode = CdMode::Pause;
            break;
        case CdPlayer::State::Idle:
            mode = CdMode::Stop;
            break;
    }
    return kCdOk;
}

int32_t DiscDevice::TrackCount(int32_t& count) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    count = static_cast<int32_t>(disc_.tracks.size());
    return kCdOk;
}

int32_t DiscDevice::CurrentTrack(int32_t& track) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    // The track of the sector last heard: at the end of the disc, the last one played.
    int32_t lsn = 0;
    // The lsn - 1 names the track of the sector just heard. The max keeps the answer from falling
    // before the track played from: if track 3 starts at 1000 and the player is at 1000, lsn - 1 =
    // 999 would give track 2, but max gives 1000 and so track 3.
    const int32_t start = disc_.tracks[currentTrack_].startLsn;
    const size_t t =
        player_.PositionLsn(lsn) ? disc_.TrackAt(std::max(start, lsn - 1)) : currentTrack_;
    track = static_cast<int32_t>(t) + 1;
    return kCdOk;
}

int32_t DiscDevice::TrackLengthMs(int32_t track, uint32_t& ms) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (track < 1 || track > static_cast<int32_t>(disc_.tracks.size())) return kCdBadTrack;
    ms = SectorsToMs(static_cast<uint32_t>(disc_.TrackSectors(static_cast<size_t>(track - 1))));
    return kCdOk;
}

int32_t DiscDevice::PositionMs(uint32_t& ms) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    // With no position from the player, this falls back to the INDEX 01 of the track last played
    // from.
    if (!player_.PositionMs(ms)) ms = LsnToMs(disc_.tracks[currentTrack_].startLsn);
    return kCdOk;
}

int32_t DiscDevice::TrackStartMs(int32_t track, uint32_t& ms) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (track < 1 || track > static_cast<int32_t>(disc_.tracks.size())) return kCdBadTrack;
    ms = LsnToMs(disc_.tracks[static_cast<size_t>(track - 1)].startLsn);
    return kCdOk;
}

int32_t DiscDevice::TrackText(int32_t track, CdText& text) {
    text = CdText{};
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    // Track 0 asks for the disc's own text. An index with no entry in text_ leaves the cleared
    // CdText.
    if (track < 0 || track > static_cast<int32_t>(disc_.tracks.size())) return kCdBadTrack;
    if (static_cast<size_t>(track) < text_.size()) text = text_[static_cast<size_t>(track)];
    return kCdOk;
}

int32_t DiscDevice::Play(int32_t track) {
    return PlayFrom(track, 0);
}

int32_t DiscDevice::PlayFrom(int32_t track, uint32_t offsetMs) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (track < 1 || track > static_cast<int32_t>(disc_.tracks.size())) return kCdBadTrack;
    const auto t = static_cast<size_t>(track - 1);
    if (!disc_.tracks[t].audio) return kCdDataTrack;
    // Truncates to whole sectors: 1500 ms gives 1500 * 75 / 1000 = 112 sectors.
    const int64_t offset = static_cast<int64_t>(offsetMs) * kSectorsPerSecond / 1000;
    // A zero offset is let through even for a track with no sectors.
    if (offset > 0 && offset >= disc_.TrackSectors(t)) return kCdBadTrack;
    // Any current playback stops first, so a failed reader or output leaves nothing playing.
    player_.Forget();
    currentTrack_ = t;
    int32_t error = kCdOk;
    std::unique_ptr<SectorReader> reader = OpenReader(error);
    if (!reader) return error != kCdOk ? error : kCdNoMedium;
    if (!player_.Start(std::move(reader), disc_.tracks[t].startLsn + static_cast<int32_t>(offset),
                       disc_.PlayEndLsn(t), PlayOptions())) {
        return kCdNoAudioOutput;
    }
    return kCdOk;
}

int32_t DiscDevice::SetPlayEnd(int32_t lastTrack) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    const auto count = static_cast<int32_t>(disc_.tracks.size());
    if (lastTrack < 0 || lastTrack > count) return kCdBadTrack;
    // 0 ends play where playing from the current track would end. A track number ends play after
    // that track: its INDEX 01 plus its TrackSectors.
    const int32_t end = lastTrack == 0 ? disc_.PlayEndLsn(currentTrack_)
                                       : disc_.tracks[static_cast<size_t>(lastTrack - 1)].startLsn +
                                             disc_.TrackSectors(static_cast<size_t>(lastTrack - 1));
    player_.SetEnd(end);
    return kCdOk;
}

int32_t DiscDevice::Pause() {
    if (!open_) return kCdNotOpen;
    // Pause needs no loaded disc and acts only while playing.
    if (player_.GetState() == CdPlayer::State::Playing) player_.Pause();
    return kCdOk;
}

int32_t DiscDevice::Resume() {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (player_.GetState() == CdPlayer::State::Paused) player_.Resume();
    return kCdOk;
}

}  // namespace orvane::cdaudio
