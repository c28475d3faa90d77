// Reader of Standard MIDI Files: the whole file is parsed into one time-ordered list of events
// with their times by the tempo map, in 64-bit integer microseconds. Hostile input is expected:
// every length is checked against the bytes that remain, and a file that is not a MIDI file, is
// truncated or inconsistent, or asks for more than a player should give it (a day of sound,
// minutes of silence, millions of events) is refused with an error code and a short reason.
//
// Memory: the tracks are read twice, once to count and once to fill a list of exactly that
// many events, merged in time order as they are read (no sort, no second copy).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::midi {

// One event as the sequencer plays it. Channel messages keep their status and data bytes;
// a system-exclusive message keeps its bytes (without the leading F0) in the sequence's pool.
struct SmfEvent {
    uint64_t tick = 0;
    int64_t us = 0;  // time from the start by the tempo map, in microseconds
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t sysexOffset = 0;  // status F0: where its bytes start in SmfSequence::sysex
    uint32_t sysexLength = 0;
};

struct SmfTempo {
    uint64_t tick = 0;
    int64_t us = 0;
    uint32_t usPerQuarter = 500000;
};

// A text meta event (types 1-7: text, copyright, track name, instrument, lyric, marker, cue
// point), decoded to UTF-8 by TextFromBytes.
struct SmfText {
    uint64_t tick = 0;
    int32_t track = 0;
    uint8_t type = 0;
    std::string text;
};

struct SmfSequence {
    int32_t format = 0;
    int32_t tracks = 0;           // tracks in the file
    int32_t division = 0;         // the header's raw 16-bit division
    int32_t ticksPerQuarter = 0;  // 0 for an SMPTE division
    int32_t smpteFps = 0;         // 24, 25, 29 (drop frame, 29.97) or 30; 0 for ticks per quarter
    int32_t ticksPerFrame = 0;
    std::vector<SmfEvent> events;  // channel and system-exclusive events, in play order
    std::vector<uint8_t> sysex;
    std::vector<SmfTempo> tempos;  // the tempo map, as it applies (first entry at tick 0)
    std::vector<SmfText> texts;    // in the order of the file (at most kSmfMaxTexts)
    std::string name;              // the first track's first name event; empty when none
    uint64_t lastTick = 0;         // tick of the last event of any kind, end of track included
    int64_t lengthUs = 0;          // its time

    // Time of `tick` by the tempo map, in microseconds (at most INT64_MAX).
    int64_t TimeUs(uint64_t tick) const;
};

// Results of ReadSmf, the same numbers as the device's error codes.
inline constexpr int32_t kSmfOk = 0;
inline constexpr int32_t kSmfNotMidi = 3;
inline constexpr int32_t kSmfCorrupt = 4;
inline constexpr int32_t kSmfNothingToPlay = 9;  // every event within the first millisecond
inline constexpr int32_t kSmfCancelled = 10;     // given up on the caller's request

// Largest file the reader accepts (a MIDI file of real music is a small fraction of this).
inline constexpr size_t kSmfMaxBytes = 32u << 20;
// Most events a file may hold (32 bytes each: 128 MiB).
inline constexpr size_t kSmfMaxEvents = size_t{1} << 22;
// Most text events kept.
inline constexpr size_t kSmfMaxTexts = 4096;
// Longest sequence played, and longest silence between two events (longer is a fault of the
// file, not music).
inline constexpr int64_t kSmfMaxLengthUs = int64_t{24} * 3600 * 1000000;
inline constexpr int64_t kSmfMaxGapUs = int64_t{60} * 1000000;

// `bytes` as UTF-8: kept when they are UTF-8, else decoded from CP932 (the Japanese Windows code
// page most Japanese files are written in) when they are CP932, else read as Latin-1.
std::string TextFromBytes(const uint8_t* bytes, size_t size);

// Parses a whole file (a Standard MIDI File, or one in a RIFF "RMID" wrapper). Format 2 keeps
// only its first sequence. On failure `why` says what is wrong and `out` is left empty.
// `cancel`, when given, is looked at every kSmfCancelEvents events: once it is true the parse
// gives up with kSmfCancelled (the result is otherwise the same as without it).
int32_t ReadSmf(const uint8_t* data, size_t size, SmfSequence& out, std::string* why = nullptr,
                const std::atomic<bool>* cancel = nullptr);

// How many events a parse reads between two looks at its cancel flag (a few milliseconds).
inline constexpr size_t kSmfCancelEvents = 4096;

// True when `cancel` is given and set.
inline bool SmfCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

}  // namespace orvane::midi
