// CD audio device: the operations the console drives a CD with, on a real drive (libcdio) or on
// a disc image (CUE/BIN) that acts as a drive with a tray of its own.
//
// Results are error codes: 0 is success, anything else is one of CdError; CdErrorReason says it
// in a few plain words (the window shows texts of its own). Track numbers are 1-based. Times are
// milliseconds; positions run on the disc's time line, which starts 2 s (the pregap) before track
// 1, as drives report it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/sound_output.h"

namespace orvane::cdaudio {

// Device modes, with the numbers the console's status table is written in.
enum class CdMode : int32_t {
    NotReady = 524,
    Stop = 525,
    Play = 526,
    Record = 527,
    Seek = 528,
    Pause = 529,
    Open = 530,
};

enum CdError : int32_t {
    kCdOk = 0,
    kCdNoDrive = 1,          // no CD drive was found
    kCdDriveUnusable = 2,    // the drive could not be opened
    kCdImageUnreadable = 3,  // the CUE sheet or its BIN file could not be read
    kCdNoMedium = 4,         // no disc in the drive, or the tray is open
    kCdNotOpen = 5,          // the device has not been opened
    kCdBadTrack = 6,         // no such track on the disc
    kCdNotAudio = 7,         // the disc has no audio track
    kCdUnsupported = 8,      // the source cannot do this
    kCdNoAudioOutput = 9,    // the sound output could not be opened
    kCdDataTrack = 10,       // the track asked for is a data track
};

// The texts a disc carries (a CUE sheet's TITLE and PERFORMER, a disc's CD-Text), in UTF-8;
// empty where it has none.
struct CdText {
    std::string title;
    std::string performer;
};

// A short English reason for an error code (for logs and the tools); unknown codes get one that
// names the number.
std::string CdErrorReason(int32_t code);

class CdAudio {
  public:
    virtual ~CdAudio() = default;

    // Opens the device. Opening again reopens it (and rereads the disc). On success `deviceId`
    // receives a new id, never 0.
    virtual int32_t Open(uint32_t& deviceId) = 0;
    virtual int32_t Close() = 0;

    // Read side.
    virtual bool MediaPresent() = 0;  // false also when the device is not open
    virtual int32_t GetMode(CdMode& mode) = 0;
    virtual int32_t TrackCount(int32_t& count) = 0;
    virtual int32_t CurrentTrack(int32_t& track) = 0;
    virtual int32_t TrackLengthMs(int32_t track, uint32_t& ms) = 0;
    virtual int32_t PositionMs(uint32_t& ms) = 0;
    // Where a track is played from (its INDEX 01), on the same time line as PositionMs.
    virtual int32_t TrackStartMs(int32_t track, uint32_t& ms) {
        (void)track;
        (void)ms;
        return kCdUnsupported;
    }

    // The disc's texts (track 0) or a track's (1 to the track count).
    virtual int32_t TrackText(int32_t track, CdText& text) {
        (void)track;
        text = CdText{};
        return kCdUnsupported;
    }
    // Why the last Open, query or Play failed, in one line that names the file and the reason
    // (a disc image's sheet, the line at fault, the sound file); empty when the error code says
    // all there is.
    virtual std::string ErrorDetail() const { return {}; }

    // Play side: play from the start of a track (INDEX 01) on to the end of the disc or its first
    // data track after it, digitally through an audio output; pause, resume where paused with no
    // sample lost or repeated, and the tray. None of these waits for a sector to be read.
    virtual int32_t Play(int32_t track) = 0;
    // The same from `offsetMs` into the track (rounded down to a sector); kCdBadTrack when that
    // is past the track's end.
    virtual int32_t PlayFrom(int32_t track, uint32_t offsetMs) {
        return offsetMs == 0 ? Play(track) : kCdUnsupported;
    }
    // Where the playback under way stops: after the last sector of `lastTrack`, or (0) where a
    // play stops by itself. It may be moved on or back while the play runs; a point already
    // passed ends the play at once, and one that is moved back and forth before the sectors are
    // read loses nothing.
    virtual int32_t SetPlayEnd(int32_t lastTrack) {
        (void)lastTrack;
        return kCdUnsupported;
    }
    virtual int32_t Pause() = 0;
    virtual int32_t Resume() = 0;
    virtual int32_t OpenDoor() = 0;
    virtual int32_t CloseDoor() = 0;
};

// Where the CD comes from.
struct CdSource {
    enum class Kind { Drive, Image };
    Kind kind = Kind::Drive;
    std::string path;       // drive device ("" = the first drive found) or CUE sheet
    bool trayOpen = false;  // an image's tray at the start
};

// `output` is the process's one sound output, which the device plays through (each play from a
// track start as a new stream on it); it must outlive the device.
std::unique_ptr<CdAudio> MakeCdAudio(audio::SoundOutput& output, const CdSource& source);
std::unique_ptr<CdAudio> MakeDriveCdAudio(audio::SoundOutput& output, std::string device);
std::unique_ptr<CdAudio> MakeImageCdAudio(audio::SoundOutput& output, std::string cuePath,
                                          bool trayOpen = false);

// Position of a sector address on the disc's time line (75 sectors a second, 2 s pregap).
constexpr uint32_t LsnToMs(int32_t lsn) {
    return static_cast<uint32_t>((static_cast<int64_t>(lsn) + 150) * 1000 / 75);
}
constexpr uint32_t SectorsToMs(uint32_t sectors) {
    return static_cast<uint32_t>(static_cast<uint64_t>(sectors) * 1000 / 75);
}

}  // namespace orvane::cdaudio
