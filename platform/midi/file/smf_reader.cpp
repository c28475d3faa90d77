#include "platform/midi/smf_reader.h"

#include <algorithm>
#include <cstring>

namespace orvane::midi {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t Be16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// A failure with its reason; the reader stops at the first one.
struct Failure {
    int32_t code;
    const char* why;
};

// Bytes of one track chunk being read.
class TrackCursor {
  public:
    TrackCursor(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool AtEnd() const { return p_ == end_; }
    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    bool Byte(uint8_t& b) {
        if (p_ == end_) return false;
        b = *p_++;
        return true;
    }
    // A variable-length number: at most four bytes of seven bits.
    bool VarLen(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b)) return false;
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    const uint8_t* Take(size_t n) {
        if (n > Left()) return nullptr;
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

int DataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

struct TrackResult {
    uint64_t lastTick = 0;
};

// Reads the events of one track chunk into `events` (channel and complete system-exclusive
// messages), its tempo changes into `tempos`, and the tick of its last event of any kind.
bool ReadTrack(const uint8_t* bytes, size_t size, SmfSequence& seq, std::vector<SmfTempo>& tempos,
               uint64_t& lastTick, Failure& fail) {
    TrackCursor in(bytes, size);
    uint64_t tick = 0;
    uint8_t running = 0;
    while (!in.AtEnd()) {
        uint32_t delta;
        if (!in.VarLen(delta)) {
            fail = {kSmfCorrupt, "bad or truncated delta time"};
            return false;
        }
        tick += delta;
        uint8_t status;
        if (!in.Byte(status)) {
            fail = {kSmfCorrupt, "truncated event"};
            return false;
        }
        lastTick = tick;
        if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            const uint8_t* body;
            if (!in.Byte(type) || !in.VarLen(length) || !(body = in.Take(length))) {
                fail = {kSmfCorrupt, "truncated meta event"};
                return false;
            }
            if (type == 0x2F) return true;  // end of track: the rest of the chunk is ignored
            if (type == 0x51 && length == 3) {
                const uint32_t us = uint32_t{body[0]} << 16 | uint32_t{body[1]} << 8 | body[2];
                if (us > 0) tempos.push_back({tick, 0, us});  // a tempo of 0 is ignored
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            const uint8_t* body;
            if (!in.VarLen(length) || !(body = in.Take(length))) {
                fail = {kSmfCorrupt, "truncated system-exclusive message"};
                return false;
            }
            // Only whole messages (F0 ... F7) go to the synthesiser; packets and escapes do not.
            if (status == 0xF0 && length > 0 && body[length - 1] == 0xF7) {
                SmfEvent e;
                e.tick = tick;
                e.status = 0xF0;
                e.sysexOffset = static_cast<uint32_t>(seq.sysex.size());
                e.sysexLength = length - 1;
                seq.sysex.insert(seq.sysex.end(), body, body + length - 1);
                seq.events.push_back(e);
            }
            continue;
        }
        if (status > 0xF0) {
            fail = {kSmfCorrupt, "system message that a file cannot hold"};
            return false;
        }
        SmfEvent e;
        e.tick = tick;
        uint8_t first;
        if (status & 0x80) {
            running = status;
            if (!in.Byte(first)) {
                fail = {kSmfCorrupt, "truncated channel message"};
                return false;
            }
        } else {
            if (!running) {
                fail = {kSmfCorrupt, "running status without a status byte"};
                return false;
            }
            first = status;
        }
        e.status = running;
        e.data1 = first;
        if (DataBytes(running) == 2 && !in.Byte(e.data2)) {
            fail = {kSmfCorrupt, "truncated channel message"};
            return false;
        }
        if ((e.data1 | e.data2) & 0x80) {
            fail = {kSmfCorrupt, "status byte inside a channel message"};
            return false;
        }
        seq.events.push_back(e);
    }
    return true;  // a track without its end-of-track event ends with its chunk
}

// Finds the MIDI data inside a RIFF "RMID" file; false when there is none.
bool UnwrapRmid(const uint8_t*& data, size_t& size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "RMID", 4) != 0) {
        return false;
    }
    size_t at = 12;
    while (size - at >= 8) {
        const uint32_t length = Le32(data + at + 4);
        if (std::memcmp(data + at, "data", 4) == 0) {
            if (length > size - at - 8) return false;
            data += at + 8;
            size = length;
            return true;
        }
        const uint64_t next = uint64_t{at} + 8 + length + (length & 1);
        if (next > size) return false;
        at = static_cast<size_t>(next);
    }
    return false;
}

// Sorts the tempo changes into a map that starts at tick 0 and gives each entry its time.
void BuildTempoMap(SmfSequence& seq, std::vector<SmfTempo> changes) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const SmfTempo& a, const SmfTempo& b) { return a.tick < b.tick; });
    seq.tempos.clear();
    seq.tempos.push_back({0, 0, kDefaultTempo});
    for (const SmfTempo& t : changes) {
        if (t.tick == seq.tempos.back().tick) {
            seq.tempos.back().usPerQuarter = t.usPerQuarter;  // the later change at a tick wins
        } else {
            seq.tempos.push_back(t);
        }
    }
    if (seq.smpteFps) {
        // Absolute time: the tempo does not change how long a tick lasts.
        seq.tempos.resize(1);
        return;
    }
    for (size_t i = 1; i < seq.tempos.size(); ++i) {
        const SmfTempo& prev = seq.tempos[i - 1];
        seq.tempos[i].us = prev.us + static_cast<double>(seq.tempos[i].tick - prev.tick) *
                                         prev.usPerQuarter / seq.ticksPerQuarter;
    }
}

}  // namespace

double SmfSequence::TimeUs(uint64_t tick) const {
    if (smpteFps) {
        const double fps = smpteFps == 29 ? 30000.0 / 1001.0 : smpteFps;
        return static_cast<double>(tick) * 1e6 / (fps * ticksPerFrame);
    }
    if (tempos.empty() || ticksPerQuarter <= 0) return 0;
    auto it = std::upper_bound(tempos.begin(), tempos.end(), tick,
                               [](uint64_t t, const SmfTempo& e) { return t < e.tick; });
    const SmfTempo& t = *(it - 1);
    return t.us + static_cast<double>(tick - t.tick) * t.usPerQuarter / ticksPerQuarter;
}

int32_t ReadSmf(const uint8_t* data, size_t size, SmfSequence& out, std::string* why) {
    out = SmfSequence{};
    auto failWith = [&](Failure f) {
        out = SmfSequence{};
        if (why) *why = f.why;
        return f.code;
    };
    if (size > kSmfMaxBytes) return failWith({kSmfCorrupt, "file too large for a MIDI file"});
    const bool wrapped = UnwrapRmid(data, size);
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
        return failWith({wrapped ? kSmfCorrupt : kSmfNotMidi, "no MIDI file header"});
    }
    const uint32_t headerLength = Be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) {
        return failWith({kSmfCorrupt, "bad header length"});
    }
    SmfSequence seq;
    seq.format = static_cast<int32_t>(Be16(data + 8));
    seq.tracks = static_cast<int32_t>(Be16(data + 10));
    seq.division = static_cast<int32_t>(Be16(data + 12));
    if (seq.format > 2) return failWith({kSmfCorrupt, "unknown format"});
    if (seq.tracks == 0) return failWith({kSmfCorrupt, "no tracks"});
    if (seq.division & 0x8000) {
        const int fps = -static_cast<int8_t>(seq.division >> 8);
        seq.ticksPerFrame = seq.division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || seq.ticksPerFrame == 0) {
            return failWith({kSmfCorrupt, "bad SMPTE division"});
        }
        seq.smpteFps = fps;
    } else {
        if (seq.division == 0) return failWith({kSmfCorrupt, "division of 0 ticks"});
        seq.ticksPerQuarter = seq.division;
    }

    // Format 2 holds independent sequences; the first one plays.
    const int32_t wanted = seq.format == 2 ? 1 : seq.tracks;
    std::vector<SmfTempo> tempos;
    size_t at = 8 + headerLength;
    int32_t found = 0;
    while (found < wanted) {
        if (size - at < 8) return failWith({kSmfCorrupt, "fewer tracks than the header says"});
        const uint32_t length = Be32(data + at + 4);
        if (length > size - at - 8) return failWith({kSmfCorrupt, "truncated chunk"});
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            Failure fail{};
            uint64_t last = 0;
            if (!ReadTrack(data + at + 8, length, seq, tempos, last, fail)) return failWith(fail);
            seq.lastTick = std::max(seq.lastTick, last);
            ++found;
        }
        at += 8 + size_t{length};  // other chunks are skipped
    }

    std::stable_sort(seq.events.begin(), seq.events.end(),
                     [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; });
    BuildTempoMap(seq, std::move(tempos));
    for (SmfEvent& e : seq.events) e.us = seq.TimeUs(e.tick);
    for (SmfTempo& t : seq.tempos) t.us = seq.TimeUs(t.tick);
    seq.lengthUs = seq.TimeUs(seq.lastTick);
    out = std::move(seq);
    return kSmfOk;
}

}  // namespace orvane::midi
