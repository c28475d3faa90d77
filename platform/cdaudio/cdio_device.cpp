#include "platform/cdaudio/cdio_device.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace orvane::cdaudio {

namespace {

void LogHandler(cdio_log_level_t level, const char* message) {
    // The device reports its failures through error codes; only libcdio's own internal faults
    // are worth showing.
    if (level == CDIO_LOG_ASSERT) std::fprintf(stderr, "libcdio: %s\n", message);
}

}  // namespace

void QuietLibcdio() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(LogHandler); });
}

CdioDevice::~CdioDevice() {
    ForgetDisc();
}

void CdioDevice::ForgetDisc() {
    if (cdio_) cdio_destroy(cdio_);
    cdio_ = nullptr;
    trackCount_ = 0;
}

int32_t CdioDevice::Open(uint32_t& deviceId) {
    QuietLibcdio();
    if (int32_t error = CheckSource(); error != kCdOk) return error;
    ForgetDisc();
    open_ = true;
    currentTrack_ = 1;
    playState_ = CdMode::Stop;
    deviceId = nextId_++;
    return kCdOk;
}

int32_t CdioDevice::Close() {
    if (!open_) return kCdNotOpen;
    ForgetDisc();
    open_ = false;
    playState_ = CdMode::Stop;
    return kCdOk;
}

int32_t CdioDevice::LoadDisc() {
    if (!open_) return kCdNotOpen;
    if (cdio_) return kCdOk;
    int32_t error = kCdOk;
    cdio_ = OpenHandle(error);
    if (!cdio_) return error != kCdOk ? error : kCdNoMedium;
    const track_t count = cdio_get_num_tracks(cdio_);
    const track_t first = cdio_get_first_track_num(cdio_);
    if (count == CDIO_INVALID_TRACK || count == 0 || first == CDIO_INVALID_TRACK) {
        ForgetDisc();
        return kCdNoMedium;
    }
    bool audio = false;
    for (track_t t = first; t < first + count; ++t)
        audio = audio || cdio_get_track_format(cdio_, t) == TRACK_FORMAT_AUDIO;
    if (!audio) {
        ForgetDisc();
        return kCdNotAudio;
    }
    firstTrack_ = first;
    trackCount_ = count;
    return kCdOk;
}

int32_t CdioDevice::GetMode(CdMode& mode) {
    if (!open_) return kCdNotOpen;
    if (MechanismMode(mode)) return kCdOk;
    mode = playState_;
    return kCdOk;
}

int32_t CdioDevice::TrackCount(int32_t& count) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    count = trackCount_;
    return kCdOk;
}

int32_t CdioDevice::CurrentTrack(int32_t& track) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    track = currentTrack_;
    return kCdOk;
}

int32_t CdioDevice::TrackLengthMs(int32_t track, uint32_t& ms) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (track < 1 || track > trackCount_) return kCdBadTrack;
    // The length runs to the next track's start, or for the last track to the end of the disc's
    // data. An image whose data ends early (a short BIN file) gives the tracks past its end no
    // length, where libcdio's own sector count would wrap around.
    const auto t = static_cast<track_t>(firstTrack_ + track - 1);
    const lsn_t start = cdio_get_track_lsn(cdio_, t);
    const lsn_t dataEnd = cdio_get_disc_last_lsn(cdio_);  // the lead-out: one past the data
    lsn_t end = track < trackCount_ ? cdio_get_track_lsn(cdio_, static_cast<track_t>(t + 1)) : dataEnd;
    end = std::min(end, dataEnd);
    ms = end > start ? SectorsToMs(static_cast<uint32_t>(end - start)) : 0;
    return kCdOk;
}

int32_t CdioDevice::PositionMs(uint32_t& ms) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    ms = LsnToMs(cdio_get_track_lsn(cdio_, static_cast<track_t>(firstTrack_ + currentTrack_ - 1)));
    return kCdOk;
}

// Sound output for discs is not wired to this layer yet: playing is refused with a clear code,
// and pausing a device that does not play succeeds, as it does on a drive.
int32_t CdioDevice::Play(int32_t track) {
    if (int32_t error = LoadDisc(); error != kCdOk) return error;
    if (track < 1 || track > trackCount_) return kCdBadTrack;
    return kCdUnsupported;
}

int32_t CdioDevice::Pause() {
    if (!open_) return kCdNotOpen;
    if (playState_ == CdMode::Play) playState_ = CdMode::Pause;
    return kCdOk;
}

int32_t CdioDevice::Resume() {
    if (!open_) return kCdNotOpen;
    return kCdUnsupported;
}

}  // namespace orvane::cdaudio
