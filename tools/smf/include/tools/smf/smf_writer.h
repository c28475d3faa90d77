// A small writer of Standard MIDI Files (format 0 or 1): tracks of timed events, encoded with
// running-status-free channel messages, variable-length delta times and an end-of-track event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::smf {

// A delta time as a variable-length quantity: 7 bits a byte, high bit set on all but the last.
std::vector<uint8_t> EncodeVarLen(uint32_t value);

class Track {
  public:
    // Channel messages; channel 0-15, key and velocity 0-127.
    Track& NoteOn(uint32_t tick, int channel, int key, int velocity);
    Track& NoteOff(uint32_t tick, int channel, int key);
    // A note-on at `tick` and its note-off `length` ticks later.
    Track& Note(uint32_t tick, uint32_t length, int channel, int key, int velocity = 90);
    Track& ProgramChange(uint32_t tick, int channel, int program);
    Track& ControlChange(uint32_t tick, int channel, int controller, int value);
    // Pitch bend, 0-16383 (8192 is the centre).
    Track& PitchBend(uint32_t tick, int channel, int value);
    // Meta events.
    Track& Tempo(uint32_t tick, uint32_t microsecondsPerQuarter);
    Track& TimeSignature(uint32_t tick, int numerator, int denominatorPower,
                         int clocksPerClick = 24);
    Track& Name(const std::string& name);
    // A text meta event of `type` 1-7 (text, copyright, name, instrument, lyric, marker, cue
    // point) holding the bytes of `text` as they are.
    Track& Text(uint32_t tick, int type, const std::string& text);
    // A whole system-exclusive message, `message` from its F0 to its F7.
    Track& SysEx(uint32_t tick, const std::vector<uint8_t>& message);
    // Where the end-of-track event goes (default: the last event's tick).
    Track& End(uint32_t tick);

    // The track chunk ("MTrk", length, events). Events at the same tick keep meta events first,
    // then note-offs, then the rest, each in the order added. With `runningStatus` a channel
    // message with the status of the one before it leaves its status byte out.
    std::vector<uint8_t> Encode(bool runningStatus = false) const;
    uint32_t LastTick() const;

  private:
    struct Event {
        uint32_t tick;
        int rank;  // 0 meta, 1 note-off, 2 other
        std::vector<uint8_t> bytes;
    };
    Track& Add(uint32_t tick, int rank, std::vector<uint8_t> bytes);
    std::vector<Event> events_;
    uint32_t end_ = 0;
};

struct Song {
    uint16_t format = 1;
    uint16_t division = 480;  // ticks per quarter note (or an SMPTE division, high bit set)
    bool runningStatus = false;
    std::vector<Track> tracks;

    std::vector<uint8_t> Encode() const;
    // Writes the file; false when it cannot be written.
    bool Write(const std::filesystem::path& path) const;
};

// MIDI key number of a note name such as "C4" (60), "F#3" or "Bb5".
int Key(const std::string& name);

}  // namespace orvane::smf
