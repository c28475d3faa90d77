// The console's devices: one command interface for the CD audio device and the MIDI sequencer,
// and the registry that hands out device ids, so that a command sent to an id reaches whichever
// device that id names (the CD, the sequencer, or nothing).
//
// Every command returns an error code: 0 is success. Codes of the CD device are its own
// (CdError); the sequencer's are its MidiError plus kMciMidiErrorBase; kMciBadDeviceId answers a
// command to an id that names no device. MciErrorText gives the text of any of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvane::cdaudio {
class CdAudio;
struct CdText;
}  // namespace orvane::cdaudio
namespace orvane::midi {
class MidiFile;
class MidiSequencer;
}  // namespace orvane::midi

// Time formats a device can be set to.
enum MciTimeFormat : uint32_t {
    kMciFormatMilliseconds = 0,
    kMciFormatTmsf = 10,  // track, minute, second, frame: the track in the low byte
};

constexpr uint32_t MciMakeTmsf(uint32_t track, uint32_t minute, uint32_t second, uint32_t frame) {
    return (track & 0xFF) | (minute & 0xFF) << 8 | (second & 0xFF) << 16 | (frame & 0xFF) << 24;
}
constexpr uint32_t MciTmsfTrack(uint32_t tmsf) {
    return tmsf & 0xFF;
}
// A time into a track as TMSF (frames of 1/75 s, rounded down).
constexpr uint32_t MciTmsfAt(uint32_t track, uint32_t ms) {
    return MciMakeTmsf(track, ms / 60000, ms / 1000 % 60, ms % 1000 * 75 / 1000);
}

// Device modes, the numbers of the status table.
enum MciMode : int32_t {
    kMciModeNotReady = 524,
    kMciModeStop = 525,
    kMciModePlay = 526,
    kMciModeRecord = 527,
    kMciModeSeek = 528,
    kMciModePause = 529,
    kMciModeOpen = 530,
};

inline constexpr int32_t kMciOk = 0;
inline constexpr int32_t kMciMidiErrorBase = 100;
inline constexpr int32_t kMciBadDeviceId = 257;
inline constexpr int32_t kMciUnsupported = 258;  // the device cannot do this command

std::string MciErrorText(int32_t code);

class CMciDevice {
  public:
    virtual ~CMciDevice() = default;
    virtual int32_t Close() = 0;
    // Positions, lengths and play starts are given in this format; a device refuses a format it
    // has no use for (the sequencer refuses TMSF).
    virtual int32_t SetTimeFormat(uint32_t format) = 0;
    virtual int32_t MediaPresent(bool& present) = 0;
    virtual int32_t Mode(int32_t& mode) = 0;
    virtual int32_t TrackCount(int32_t& count) = 0;
    virtual int32_t CurrentTrack(int32_t& track) = 0;
    virtual int32_t Length(uint32_t& length) = 0;  // of the whole disc or sequence
    virtual int32_t TrackLength(int32_t track, uint32_t& length) = 0;
    virtual int32_t Position(uint32_t& position) = 0;
    // Plays from `from` (in the time format) on to the end; returns at once.
    virtual int32_t PlayFrom(uint32_t from) = 0;
    virtual int32_t Resume() = 0;
    virtual int32_t Pause() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t SetDoor(bool open) = 0;
    // Where the play under way stops: after the last sector of `lastTrack`, or (0) where it
    // stops by itself.
    virtual int32_t SetPlayEnd(int32_t lastTrack) {
        (void)lastTrack;
        return kMciUnsupported;
    }
    // Where `track` is played from, on the time line of Position (milliseconds only).
    virtual int32_t TrackStart(int32_t track, uint32_t& start) {
        (void)track;
        (void)start;
        return kMciUnsupported;
    }
};

// The CD audio device. Plays from track starts in TMSF; positions and lengths in milliseconds.
// It is never stopped, only paused.
class CCdMciDevice final : public CMciDevice {
  public:
    explicit CCdMciDevice(orvane::cdaudio::CdAudio& cd) : cd_(cd) {}
    int32_t Open();
    int32_t Close() override;
    int32_t SetTimeFormat(uint32_t format) override;
    int32_t MediaPresent(bool& present) override;
    int32_t Mode(int32_t& mode) override;
    int32_t TrackCount(int32_t& count) override;
    int32_t CurrentTrack(int32_t& track) override;
    int32_t Length(uint32_t& length) override;
    int32_t TrackLength(int32_t track, uint32_t& length) override;
    int32_t Position(uint32_t& position) override;
    int32_t PlayFrom(uint32_t from) override;
    int32_t Resume() override;
    int32_t Pause() override;
    int32_t Stop() override;
    int32_t SetDoor(bool open) override;
    int32_t SetPlayEnd(int32_t lastTrack) override;
    int32_t TrackStart(int32_t track, uint32_t& start) override;
    uint32_t TimeFormat() const { return format_; }
    // The length of `track` in milliseconds, whatever the time format.
    int32_t TrackLengthMs(int32_t track, uint32_t& ms);
    // The disc's texts (track 0) or a track's.
    int32_t TrackText(int32_t track, orvane::cdaudio::CdText& text);

    // Why the last command failed, beyond its code ("" when the code says all).
    std::string ErrorDetail() const;

  private:
    orvane::cdaudio::CdAudio& cd_;
    uint32_t format_ = kMciFormatMilliseconds;
};

// The MIDI sequencer, opened on one file at a time. Milliseconds only.
class CMidiMciDevice final : public CMciDevice {
  public:
    explicit CMidiMciDevice(orvane::midi::MidiSequencer& sequencer) : sequencer_(sequencer) {}
    int32_t Open(const std::string& path);
    // Opening in two steps: Read reads and checks the file on any thread (the device is not
    // touched), Open(file) opens the sequencer on what it read and returns at once. A read
    // whose `cancel` becomes true gives up soon with the sequencer's kMidiCancelled.
    int32_t Read(const std::string& path, std::shared_ptr<const orvane::midi::MidiFile>& file,
                 const std::atomic<bool>* cancel = nullptr) const;
    int32_t Open(const std::shared_ptr<const orvane::midi::MidiFile>& file);
    bool IsOpen() const { return open_; }
    int32_t Close() override;
    int32_t SetTimeFormat(uint32_t format) override;
    int32_t MediaPresent(bool& present) override;
    int32_t Mode(int32_t& mode) override;
    int32_t TrackCount(int32_t& count) override;
    int32_t CurrentTrack(int32_t& track) override;
    int32_t Length(uint32_t& length) override;
    int32_t TrackLength(int32_t track, uint32_t& length) override;
    int32_t Position(uint32_t& position) override;
    int32_t PlayFrom(uint32_t from) override;
    int32_t Resume() override;
    int32_t Pause() override;
    int32_t Stop() override;
    int32_t SetDoor(bool open) override;
    // The open file's sequence name (UTF-8; empty when it has none).
    int32_t SequenceName(std::string& name);

  private:
    static int32_t Code(int32_t midiError);
    orvane::midi::MidiSequencer& sequencer_;
    bool open_ = false;
};

// Hands out device ids (never 0) and finds the device an id names. Each open of a device gets a
// new id; the ids handed out before keep naming the same device.
class CMciRegistry {
  public:
    uint32_t Register(CMciDevice& device);
    // The device named by `id`; for an id that names none, a device that answers every command
    // with kMciBadDeviceId.
    CMciDevice& Find(uint32_t id);

  private:
    std::map<uint32_t, CMciDevice*> devices_;
    uint32_t lastId_ = 0;
};
