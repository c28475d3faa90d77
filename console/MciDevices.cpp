/*
 * Puts the CD device and the MIDI sequencer behind one device interface with MCI-style result
 * codes, and keeps a registry that hands out ids for them. CD codes pass through as they are.
 * Sequencer codes are shifted up by kMciMidiErrorBase, so MciErrorText can tell the two apart and
 * send each to its own texts. The CD device keeps the time format chosen by SetTimeFormat:
 * lengths, positions and track starts answer only in milliseconds, and a play starts only from
 * TMSF. An id the registry does not know finds a device that answers every call with
 * kMciBadDeviceId.
 */
#include "console/MciDevices.h"

#include "console/DeviceTexts.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/midi/midi.h"

using orvane::cdaudio::CdAudio;
using orvane::cdaudio::CdMode;
using orvane::cdaudio::kCdOk;
using orvane::midi::MidiMode;

// The console's own codes are checked first. Codes from kMciMidiErrorBase + 1 to kMciMidiErrorBase
// + 99 are sequencer codes shifted by Code, and are shifted back: base + 5 reads as sequencer code
// 5. Every other code is read as a CD code.
std::string MciErrorText(int32_t code) {
    if (code == kMciBadDeviceId) return "デバイス ID が正しくありません。";
    if (code == kMciUnsupported) return "このデバイスではその操作はできません。";
    if (code > kMciMidiErrorBase && code < kMciMidiErrorBase + 100) {
        return MidiErrorText(code - kMciMidiErrorBase);
    }
    return CdErrorText(code);
}

// The CD.

std::string CCdMciDevice::ErrorDetail() const {
    return cd_.ErrorDetail();
}

int32_t CCdMciDevice::Open() {
    uint32_t ignored = 0;
    const int32_t error = cd_.Open(ignored);
    // A device that has just opened answers in milliseconds, whatever format was set before; a
    // failed open leaves the format as it was.
    if (error == kCdOk) format_ = kMciFormatMilliseconds;
    return error;
}

int32_t CCdMciDevice::Close() {
    return cd_.Close();
}

int32_t CCdMciDevice::SetTimeFormat(uint32_t format) {
    // Only milliseconds and TMSF are kept. Any other format is refused, and the earlier format
    // stays.
    if (format != kMciFormatMilliseconds && format != kMciFormatTmsf) return kMciUnsupported;
    format_ = format;
    return kMciOk;
}

int32_t CCdMciDevice::MediaPresent(bool& present) {
    present = cd_.MediaPresent();
    return kMciOk;
}

int32_t CCdMciDevice::Mode(int32_t& mode) {
    CdMode m = CdMode::NotReady;
    const int32_t error = cd_.GetMode(m);
    mode = static_cast<int32_t>(m);
    return error;
}

int32_t CCdMciDevice::TrackCount(int32_t& count) {
    return cd_.TrackCount(count);
}

int32_t CCdMciDevice::CurrentTrack(int32_t& track) {
    return cd_.CurrentTrack(track);
}

// Lengths and positions are read in milliseconds only.
int32_t CCdMciDevice::Length(uint32_t& length) {
    if (format_ != kMciFormatMilliseconds) return kMciUnsupported;
    int32_t count = 0;
    if (const int32_t error = cd_.TrackCount(count); error != kCdOk) return error;
    length = 0;
    // The disc's length is the sum of every track's length. The first track that fails returns its
    // error, and length then holds the sum so far.
    for (int32_t track = 1; track <= count; ++track) {
        uint32_t ms = 0;
        if (const int32_t error = cd_.TrackLengthMs(track, ms); error != kCdOk) return error;
        length += ms;
    }
    return kMciOk;
}

int32_t CCdMciDevice::TrackLength(int32_t track, uint32_t& length) {
    if (format_ != kMciFormatMilliseconds) return kMciUnsupported;
    return cd_.TrackLengthMs(track, length);
}

int32_t CCdMciDevice::TrackLengthMs(int32_t track, uint32_t& ms) {
    return cd_.TrackLengthMs(track, ms);
}

int32_t CCdMciDevice::Position(uint32_t& position) {
    if (format_ != kMciFormatMilliseconds) return kMciUnsupported;
    return cd_.PositionMs(position);
}

// The CD plays from a point of a track named in TMSF: the track's start, or minutes, seconds
// and frames (1/75 s) into it.
int32_t CCdMciDevice::PlayFrom(uint32_t from) {
    if (format_ != kMciFormatTmsf) return kMciUnsupported;
    const auto track = static_cast<int32_t>(MciTmsfTrack(from));
    // Minutes, seconds and frames each take one byte, above the track in the low byte, which
    // MciTmsfTrack reads.
    const uint32_t minutes = (from >> 8) & 0xFF, seconds = (from >> 16) & 0xFF, frames = from >> 24;
    // A point at the very start of a track plays the whole track. Any other point becomes
    // milliseconds with the frames rounded up: 2 min 3 s 1 frame gives 123000 + (1000 + 74) / 75 =
    // 123014 ms.
    if (minutes == 0 && seconds == 0 && frames == 0) return cd_.Play(track);
    // A frame's time rounded up, so that the device, rounding down to a sector, plays from it.
    return cd_.PlayFrom(track, (minutes * 60 + seconds) * 1000 + (frames * 1000 + 74) / 75);
}

int32_t CCdMciDevice::TrackText(int32_t track, orvane::cdaudio::CdText& text) {
    return cd_.TrackText(track, text);
}

int32_t CCdMciDevice::Resume() {
    return cd_.Resume();
}

int32_t CCdMciDevice::Pause() {
    return cd_.Pause();
}

int32_t CCdMciDevice::Stop() {
    // Stop holds the disc with the device's pause, just as Pause does.
    return cd_.Pause();
}

int32_t CCdMciDevice::SetDoor(bool open) {
    return open ? cd_.OpenDoor() : cd_.CloseDoor();
}

int32_t CCdMciDevice::SetPlayEnd(int32_t lastTrack) {
    return cd_.SetPlayEnd(lastTrack);
}

int32_t CCdMciDevice::TrackStart(int32_t track, uint32_t& start) {
    if (format_ != kMciFormatMilliseconds) return kMciUnsupported;
    return cd_.TrackStartMs(track, start);
}

// The sequencer.

int32_t CMidiMciDevice::Code(int32_t midiError) {
    // Sequencer code 0 is success; any other code n becomes kMciMidiErrorBase + n, which
    // MciErrorText shifts back.
    return midiError == 0 ? kMciOk : kMciMidiErrorBase + midiError;
}

int32_t CMidiMciDevice::Open(const std::string& path) {
    uint32_t ignored = 0;
    const int32_t error = sequencer_.Open(path, ignored);
    // open_ is set from this open's result alone. MediaPresent, TrackCount and CurrentTrack answer
    // from it.
    open_ = error == 0;
    return Code(error);
}

int32_t CMidiMciDevice::Read(const std::string& path,
                             std::shared_ptr<const orvane::midi::MidiFile>& file,
                             const std::atomic<bool>* cancel) const {
    // This is const and touches only the sequencer's Read, and the reader thread calls it. The
    // cancel flag is passed through so the sequencer can give up early.
    return Code(sequencer_.Read(path, file, cancel));
}

int32_t CMidiMciDevice::Open(const std::shared_ptr<const orvane::midi::MidiFile>& file) {
    uint32_t ignored = 0;
    const int32_t error = sequencer_.OpenRead(file, ignored);
    open_ = error == 0;
    return Code(error);
}

int32_t CMidiMciDevice::Close() {
    open_ = false;
    return Code(sequencer_.Close());
}

int32_t CMidiMciDevice::SetTimeFormat(uint32_t format) {
    // The sequencer stores no format: milliseconds is accepted, anything else is refused, and
    // nothing is kept.
    return format == kMciFormatMilliseconds ? kMciOk : kMciUnsupported;
}

int32_t CMidiMciDevice::MediaPresent(bool& present) {
    present = open_;
    return kMciOk;
}

int32_t CMidiMciDevice::Mode(int32_t& mode) {
    MidiMode m = MidiMode::NotReady;
    const int32_t error = sequencer_.GetMode(m);
    mode = static_cast<int32_t>(m);
    return Code(error);
}

// A sequence is one track.
int32_t CMidiMciDevice::TrackCount(int32_t& count) {
    // A sequence always counts as one track, but while no file is open the call answers with the
    // shifted not-open code.
    count = 1;
    return open_ ? kMciOk : Code(orvane::midi::kMidiNotOpen);
}

int32_t CMidiMciDevice::CurrentTrack(int32_t& track) {
    track = 1;
    return open_ ? kMciOk : Code(orvane::midi::kMidiNotOpen);
}

int32_t CMidiMciDevice::Length(uint32_t& length) {
    return Code(sequencer_.LengthMs(length));
}

int32_t CMidiMciDevice::TrackLength(int32_t, uint32_t& length) {
    return Code(sequencer_.LengthMs(length));
}

int32_t CMidiMciDevice::Position(uint32_t& position) {
    return Code(sequencer_.PositionMs(position));
}

int32_t CMidiMciDevice::PlayFrom(uint32_t from) {
    return Code(sequencer_.PlayFrom(from));
}

// Pause and resume are refused here; the console holds a MIDI file through Stop and a later
// PlayFrom instead.
int32_t CMidiMciDevice::Resume() {
    return kMciUnsupported;
}

int32_t CMidiMciDevice::Pause() {
    return kMciUnsupported;
}

int32_t CMidiMciDevice::Stop() {
    return Code(sequencer_.Stop());
}

int32_t CMidiMciDevice::SequenceName(std::string& name) {
    return Code(sequencer_.SequenceName(name));
}

int32_t CMidiMciDevice::SetDoor(bool) {
    return kMciUnsupported;
}

// The registry.

namespace {

// What an id that names no device answers.
class CNoDevice final : public CMciDevice {
  public:
    int32_t Close() override { return kMciBadDeviceId; }
    int32_t SetTimeFormat(uint32_t) override { return kMciBadDeviceId; }
    int32_t MediaPresent(bool& present) override {
        present = false;
        return kMciBadDeviceId;
    }
    int32_t Mode(int32_t&) override { return kMciBadDeviceId; }
    int32_t TrackCount(int32_t&) override { return kMciBadDeviceId; }
    int32_t CurrentTrack(int32_t&) override { return kMciBadDeviceId; }
    int32_t Length(uint32_t&) override { return kMciBadDeviceId; }
    int32_t TrackLength(int32_t, uint32_t&) override { return kMciBadDeviceId; }
    int32_t Position(uint32_t&) override { return kMciBadDeviceId; }
    int32_t PlayFrom(uint32_t) override { return kMciBadDeviceId; }
    int32_t Resume() override { return kMciBadDeviceId; }
    int32_t Pause() override { return kMciBadDeviceId; }
    int32_t Stop() override { return kMciBadDeviceId; }
    int32_t SetDoor(bool) override { return kMciBadDeviceId; }
    int32_t SetPlayEnd(int32_t) override { return kMciBadDeviceId; }
    int32_t TrackStart(int32_t, uint32_t&) override { return kMciBadDeviceId; }
};

}  // namespace

uint32_t CMciRegistry::Register(CMciDevice& device) {
    // Ids start at 1 and grow by one with each call. Registering the same device again gives it a
    // new id, and the old id still names it.
    devices_[++lastId_] = &device;
    return lastId_;
}

CMciDevice& CMciRegistry::Find(uint32_t id) {
    // One static CNoDevice answers for every unregistered id, including 0, since ids start at 1.
    static CNoDevice none;
    const auto it = devices_.find(id);
    return it == devices_.end() ? none : *it->second;
}
