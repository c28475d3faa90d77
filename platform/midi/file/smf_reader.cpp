#include "platform/midi/smf_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/text/legacy_text.h"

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

// One track chunk read event by event, so that the tracks can be merged in time order as
// they are read.
class TrackReader {
  public:
    TrackReader(const uint8_t* bytes, size_t size, int32_t index)
        : in_(bytes, size), index_(index) {}

    // Reads on to the next channel or whole system-exclusive event. Meta events on the way set
    // lastTick; with `seq` their tempo changes go to `tempos` and their texts to seq.texts.
    // False at the end of the track, or on a fault (`fail` set).
    bool Next(SmfEvent& e, const uint8_t*& sysex, SmfSequence* seq, std::vector<SmfTempo>* tempos,
              Failure& fail);
    uint64_t lastTick = 0;

  private:
    TrackCursor in_;
    int32_t index_;
    bool ended_ = false;
    uint64_t tick_ = 0;
    uint8_t running_ = 0;
};

bool TrackReader::Next(SmfEvent& e, const uint8_t*& sysex, SmfSequence* seq,
                       std::vector<SmfTempo>* tempos, Failure& fail) {
    while (!ended_ && !in_.AtEnd()) {
        uint32_t delta;
        if (!in_.VarLen(delta)) {
            fail = {kSmfCorrupt, "bad or truncated delta time"};
            return false;
        }
        tick_ += delta;
        uint8_t status;
        if (!in_.Byte(status)) {
            fail = {kSmfCorrupt, "truncated event"};
            return false;
        }
        lastTick = tick_;
        if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            const uint8_t* body;
            if (!in_.Byte(type) || !in_.VarLen(length) || !(body = in_.Take(length))) {
                fail = {kSmfCorrupt, "truncated meta event"};
                return false;
            }
            if (type == 0x2F) ended_ = true;  // end of track: the rest of the chunk is ignored
            if (type == 0x51 && length == 3 && tempos) {
                const uint32_t us = uint32_t{body[0]} << 16 | uint32_t{body[1]} << 8 | body[2];
                if (us > 0) tempos->push_back({tick_, 0, us});  // a tempo of 0 is ignored
            }
            if (type >= 1 && type <= 7 && seq) {
                if (type == 3 && index_ == 0 && seq->name.empty()) {
                    seq->name = TextFromBytes(body, length);
                }
                if (seq->texts.size() < kSmfMaxTexts) {
                    seq->texts.push_back({tick_, index_, type, TextFromBytes(body, length)});
                }
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            const uint8_t* body;
            if (!in_.VarLen(length) || !(body = in_.Take(length))) {
                fail = {kSmfCorrupt, "truncated system-exclusive message"};
                return false;
            }
            // Only whole messages (F0 ... F7) go to the synthesiser; packets and escapes do not.
            if (status == 0xF0 && length > 0 && body[length - 1] == 0xF7) {
                e = SmfEvent{};
                e.tick = tick_;
                e.status = 0xF0;
                e.sysexLength = length - 1;
                sysex = body;
                return true;
            }
            continue;
        }
        if (status > 0xF0) {
            fail = {kSmfCorrupt, "system message that a file cannot hold"};
            return false;
        }
        e = SmfEvent{};
        e.tick = tick_;
        uint8_t first;
        if (status & 0x80) {
            running_ = status;
            if (!in_.Byte(first)) {
                fail = {kSmfCorrupt, "truncated channel message"};
                return false;
            }
        } else {
            if (!running_) {
                fail = {kSmfCorrupt, "running status without a status byte"};
                return false;
            }
            first = status;
        }
        e.status = running_;
        e.data1 = first;
        if (DataBytes(running_) == 2 && !in_.Byte(e.data2)) {
            fail = {kSmfCorrupt, "truncated channel message"};
            return false;
        }
        if ((e.data1 | e.data2) & 0x80) {
            fail = {kSmfCorrupt, "status byte inside a channel message"};
            return false;
        }
        return true;
    }
    return false;  // a track without its end-of-track event ends with its chunk
}

// a * b / c for the tempo map's arithmetic, held at INT64_MAX.
int64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    const unsigned __int128 v = static_cast<unsigned __int128>(a) * b / c;
    return v > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
}

int64_t AddHeld(int64_t a, int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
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
            // A length past the end of the file is held to the bytes there are: the MIDI file
            // inside is then read as far as it goes (and refused if it is cut short).
            data += at + 8;
            size = std::min<size_t>(length, size - at - 8);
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
        seq.tempos[i].us = AddHeld(prev.us, MulDiv(seq.tempos[i].tick - prev.tick,
                                                   prev.usPerQuarter, seq.ticksPerQuarter));
    }
}

}  // namespace

int64_t SmfSequence::TimeUs(uint64_t tick) const {
    if (smpteFps) {
        // 29 stands for 29.97 frames a second (30000/1001).
        const uint64_t num = smpteFps == 29 ? 1001 : 1000;
        const uint64_t den = (smpteFps == 29 ? 30000 : uint64_t(smpteFps) * 1000) * ticksPerFrame;
        return MulDiv(tick, num * 1000000, den);
    }
    if (tempos.empty() || ticksPerQuarter <= 0) return 0;
    auto it = std::upper_bound(tempos.begin(), tempos.end(), tick,
                               [](uint64_t t, const SmfTempo& e) { return t < e.tick; });
    const SmfTempo& t = *(it - 1);
    return AddHeld(t.us, MulDiv(tick - t.tick, t.usPerQuarter, ticksPerQuarter));
}

std::string TextFromBytes(const uint8_t* bytes, size_t size) {
    return text::LegacyTextToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

int32_t ReadSmf(const uint8_t* data, size_t size, SmfSequence& out, std::string* why,
                const std::atomic<bool>* cancel) {
    out = SmfSequence{};
    auto failWith = [&](Failure f) {
        out = SmfSequence{};
        if (why) *why = f.why;
        return f.code;
    };
    // The cancel flag is looked at once every kSmfCancelEvents events of a loop.
    auto givenUp = [cancel](size_t n) { return n % kSmfCancelEvents == 0 && SmfCancelled(cancel); };
    const Failure cancelled{kSmfCancelled, "the read was given up"};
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
    std::vector<TrackReader> readers;
    size_t at = 8 + headerLength;
    while (static_cast<int32_t>(readers.size()) < wanted) {
        if (size - at < 8) return failWith({kSmfCorrupt, "fewer tracks than the header says"});
        const uint32_t length = Be32(data + at + 4);
        if (length > size - at - 8) return failWith({kSmfCorrupt, "truncated chunk"});
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            readers.emplace_back(data + at + 8, length, static_cast<int32_t>(readers.size()));
        }
        at += 8 + size_t{length};  // other chunks are skipped
    }

    // First reading: checks every track, counts its events and their system-exclusive bytes,
    // and gathers the tempo changes (track by track: a later track's change at the same tick
    // wins) and the texts.
    std::vector<SmfTempo> tempos;
    size_t events = 0, sysexBytes = 0;
    for (TrackReader track : readers) {
        SmfEvent e;
        const uint8_t* sysex = nullptr;
        Failure fail{};
        while (track.Next(e, sysex, &seq, &tempos, fail)) {
            if (givenUp(events)) return failWith(cancelled);
            ++events;
            sysexBytes += e.sysexLength;
        }
        if (fail.why) return failWith(fail);
        seq.lastTick = std::max(seq.lastTick, track.lastTick);
        if (events > kSmfMaxEvents) return failWith({kSmfCorrupt, "more than 4194304 events"});
    }

    // Second reading: the tracks merged in time order (at the same tick the earlier track
    // first), straight into lists of their exact size.
    seq.events.reserve(events);
    seq.sysex.reserve(sysexBytes);
    struct Head {
        SmfEvent event;
        const uint8_t* sysex;
        size_t track;
    };
    auto later = [](const Head& a, const Head& b) {
        return a.event.tick != b.event.tick ? a.event.tick > b.event.tick : a.track > b.track;
    };
    std::vector<Head> heads;
    heads.reserve(readers.size());
    Failure ignored{};
    for (size_t i = 0; i < readers.size(); ++i) {
        Head h{{}, nullptr, i};
        if (readers[i].Next(h.event, h.sysex, nullptr, nullptr, ignored)) heads.push_back(h);
    }
    std::make_heap(heads.begin(), heads.end(), later);
    while (!heads.empty()) {
        if (givenUp(seq.events.size())) return failWith(cancelled);
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& h = heads.back();
        if (h.event.status == 0xF0) {
            h.event.sysexOffset = static_cast<uint32_t>(seq.sysex.size());
            seq.sysex.insert(seq.sysex.end(), h.sysex, h.sysex + h.event.sysexLength);
        }
        seq.events.push_back(h.event);
        if (readers[h.track].Next(h.event, h.sysex, nullptr, nullptr, ignored)) {
            std::push_heap(heads.begin(), heads.end(), later);
        } else {
            heads.pop_back();
        }
    }
    readers = {};

    BuildTempoMap(seq, std::move(tempos));
    for (size_t i = 0; i < seq.events.size(); ++i) {
        if (givenUp(i)) return failWith(cancelled);
        seq.events[i].us = seq.TimeUs(seq.events[i].tick);
    }
    for (SmfTempo& t : seq.tempos) t.us = seq.TimeUs(t.tick);
    seq.lengthUs = seq.TimeUs(seq.lastTick);

    // What a player should not be asked to give.
    if (seq.lengthUs < 1000) {
        return failWith({kSmfNothingToPlay, "nothing to play: every event is at the start"});
    }
    if (seq.lengthUs > kSmfMaxLengthUs) {
        return failWith({kSmfCorrupt, "the sequence lasts over 24 hours"});
    }
    int64_t previous = 0;
    for (const SmfEvent& e : seq.events) {
        if (e.us - previous > kSmfMaxGapUs) {
            return failWith({kSmfCorrupt, "over a minute of silence between two events"});
        }
        previous = e.us;
    }
    if (seq.lengthUs - previous > kSmfMaxGapUs) {
        return failWith({kSmfCorrupt, "over a minute of silence after the last event"});
    }
    out = std::move(seq);
    return kSmfOk;
}

}  // namespace orvane::midi
