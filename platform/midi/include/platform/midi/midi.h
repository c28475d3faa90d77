// MIDI sequencer device: opens a Standard MIDI File by path, reports its length and the position
// heard in milliseconds, plays from a position in milliseconds and stops. Our own file reader and
// sequencer feed the events at sample-exact times to an event sink, a FluidSynth synthesiser,
// whose sound is written into the shared audio output of platform/audio.
//
// Results are error codes: 0 is success, anything else is one of MidiError; MidiErrorReason
// says it in a few plain words (the window shows texts of its own). Every call but Open and Read
// returns at once; playback runs on a thread of the device's own. Opening is two steps, so that
// reading a large file holds no thread that must answer: Read (any thread, the device untouched)
// and OpenRead (cheap); Open does both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/audio/sound_output.h"

namespace orvane::midi {

// Device modes, with the numbers the console's status table is written in (as the CD's).
enum class MidiMode : int32_t {
    NotReady = 524,
    Stop = 525,
    Play = 526,
};

enum MidiError : int32_t {
    kMidiOk = 0,
    kMidiFileNotFound = 1,    // no file at the path, or it is not a regular file
    kMidiFileUnreadable = 2,  // the file could not be read
    kMidiNotMidi = 3,         // the file is not a Standard MIDI File
    kMidiCorrupt = 4,         // truncated or inconsistent
    kMidiNoSoundFont = 5,     // no SoundFont could be found or loaded
    kMidiNotOpen = 6,         // no file is open
    kMidiOutputFailed = 7,    // the audio output could not be opened
    kMidiUnsupported = 8,     // the device cannot do this (a TMSF time format, for one)
    kMidiNothingToPlay = 9,   // every event of the file is within its first millisecond
    kMidiCancelled = 10,      // a read given up on the caller's request
};

// A short English reason for an error code (for logs and the tools); unknown codes get one that
// names the number.
std::string MidiErrorReason(int32_t code);

// A file as Read gave it: what OpenRead opens. A device's own reading is kept behind it.
class MidiFile {
  public:
    explicit MidiFile(std::string filePath) : path(std::move(filePath)) {}
    virtual ~MidiFile() = default;
    const std::string path;
};

class MidiSequencer {
  public:
    virtual ~MidiSequencer() = default;

    // Opens the file at `path` (bytes, as the file system has them), replacing the file open
    // before. On success `deviceId` receives a new id, never 0.
    virtual int32_t Open(const std::string& path, uint32_t& deviceId) = 0;
    // Reads and checks the file at `path` for OpenRead. Touches nothing of the device: it may
    // run on any thread, also while the device plays or while another Read runs. The default
    // reads nothing (OpenRead then opens by the path). `cancel`, when given, is looked at
    // while the file is read: once it is true the read gives up soon with kMidiCancelled.
    virtual int32_t Read(const std::string& path, std::shared_ptr<const MidiFile>& file,
                         const std::atomic<bool>* cancel = nullptr) const {
        (void)cancel;
        file = std::make_shared<const MidiFile>(path);
        return kMidiOk;
    }
    // Opens a file Read gave, as Open does, without reading it again.
    virtual int32_t OpenRead(const std::shared_ptr<const MidiFile>& file, uint32_t& deviceId) {
        return Open(file->path, deviceId);
    }
    // Stops playback (the last sound plays out, at most a second) and releases the file, the
    // thread and the output.
    virtual int32_t Close() = 0;

    virtual int32_t GetMode(MidiMode& mode) = 0;
    // The time of the last event by the tempo map.
    virtual int32_t LengthMs(uint32_t& ms) = 0;
    // What has been heard, from the output's heard count; equals the length once the end of
    // the sequence has played.
    virtual int32_t PositionMs(uint32_t& ms) = 0;

    // Plays from `ms`, chasing programs, controllers, pitch bend and tempo up to it; returns at
    // once. A position at or past the length ends at once.
    virtual int32_t PlayFrom(uint32_t ms) = 0;
    // Releases every note (sound off within 300 ms) and keeps the position.
    virtual int32_t Stop() = 0;

    // The open file's name for its sequence (the first track's name event), UTF-8; empty when
    // it has none.
    virtual int32_t SequenceName(std::string& name) {
        name.clear();
        return kMidiOk;
    }
};

struct MidiOptions {
    // SoundFont file; empty: one beside each MIDI file with its base name ("song.mid" with
    // "song.sf2" or "song.sf3"), else ORVANE_SOUNDFONT, else the General MIDI SoundFont Debian
    // installs. One that cannot be used is named on standard error and the default is used.
    // The SoundFont is loaded on the device's thread when a file is first opened (so nothing is
    // held before MIDI is used), reading only the samples of the presets in use; closing the
    // device gives up a load still running at once.
    std::string soundFont;
};

// The device, playing through `output` (the process's one, which must outlive it): a play
// takes a stream of it and gives it up when its sound has played out or the file is closed.
std::unique_ptr<MidiSequencer> MakeMidiSequencer(audio::SoundOutput& output,
                                                 MidiOptions options = {});

}  // namespace orvane::midi
