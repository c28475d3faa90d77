/*
 * Builds Standard MIDI File bytes in memory. Each Track collects already encoded events, each with
 * a tick and an ordering rank. Encode sorts them stably, writes delta times as variable-length
 * quantities, appends the end-of-track event and wraps the body in an MTrk chunk. Song writes the
 * MThd header with format, track count and division, then each track's chunk, and Write puts the
 * whole buffer into a file. Out-of-range data values are clamped rather than rejected, while Key
 * throws on a bad note name.
 */
#include "tools/smf/smf_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace orvane::smf {

namespace {

// Big-endian, as SMF header and length fields are; only the low 16 bits of v are written.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Clamps rather than masks, so a key of 130 becomes 127, not 2.
uint8_t Byte7(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 127));
}
// Only the low four bits of the channel are kept: channel 17 becomes channel 1.
uint8_t Status(int kind, int channel) {
    return static_cast<uint8_t>(kind | (channel & 0x0F));
}

}  // namespace

std::vector<uint8_t> EncodeVarLen(uint32_t value) {
    value &= 0x0FFFFFFF;  // a delta time has at most 28 bits
    // The last byte is built first with its high bit clear, and each higher 7-bit group is put in
    // front with 0x80 set; 200 gives 48, then 200 >> 7 = 1 becomes 81, so the bytes are 81 48.
    std::vector<uint8_t> out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

Track& Track::Add(uint32_t tick, int rank, std::vector<uint8_t> bytes) {
    events_.push_back({tick, rank, std::move(bytes)});
    return *this;
}

Track& Track::NoteOn(uint32_t tick, int channel, int key, int velocity) {
    return Add(tick, 2, {Status(0x90, channel), Byte7(key), Byte7(velocity)});
}

Track& Track::NoteOff(uint32_t tick, int channel, int key) {
    // Rank 1 sorts a note-off before a note-on at the same tick, so a key released and struck
    // again at one tick ends before it restarts.
    return Add(tick, 1, {Status(0x80, channel), Byte7(key), 64});
}

Track& Track::Note(uint32_t tick, uint32_t length, int channel, int key, int velocity) {
    NoteOn(tick, channel, key, velocity);
    return NoteOff(tick + length, channel, key);
}

Track& Track::ProgramChange(uint32_t tick, int channel, int program) {
    return Add(tick, 2, {Status(0xC0, channel), Byte7(program)});
}

Track& Track::ControlChange(uint32_t tick, int channel, int controller, int value) {
    return Add(tick, 2, {Status(0xB0, channel), Byte7(controller), Byte7(value)});
}

Track& Track::PitchBend(uint32_t tick, int channel, int value) {
    // The value is clamped, then sent low 7 bits first and high 7 bits second; 8192 gives 00 40.
    const int v = std::clamp(value, 0, 16383);
    return Add(tick, 2, {Status(0xE0, channel), Byte7(v & 0x7F), Byte7(v >> 7)});
}

Track& Track::Tempo(uint32_t tick, uint32_t us) {
    // Only the low 24 bits of the tempo are stored, high byte first.
    return Add(tick, 0,
               {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                static_cast<uint8_t>(us)});
}

Track& Track::TimeSignature(uint32_t tick, int numerator, int denominatorPower,
                            int clocksPerClick) {
    // The last byte, 8, is the number of thirty-second notes per quarter note.
    return Add(
        tick, 0,
        {0xFF, 0x58, 0x04, Byte7(numerator), Byte7(denominatorPower), Byte7(clocksPerClick), 8});
}

Track& Track::Name(const std::string& name) {
    return Text(0, 0x03, name);
}

Track& Track::Text(uint32_t tick, int type, const std::string& text) {
    // The length is a variable-length count of the bytes, so a 200-byte text is preceded by 81 48.
    std::vector<uint8_t> bytes{0xFF, static_cast<uint8_t>(type)};
    const auto length = EncodeVarLen(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return Add(tick, 0, std::move(bytes));
}

Track& Track::SysEx(uint32_t tick, const std::vector<uint8_t>& message) {
    // Stored as F0, the length of the rest, then the rest (F7 included).
    std::vector<uint8_t> bytes{0xF0};
    // The first byte of `message` is dropped whatever it is, since F0 is written here; an empty
    // message still stores F0 with length 0.
    const size_t rest = message.empty() ? 0 : message.size() - 1;
    const auto length = EncodeVarLen(static_cast<uint32_t>(rest));
    bytes.insert(bytes.end(), length.begin(), length.end());
    if (rest) bytes.insert(bytes.end(), message.begin() + 1, message.end());
    return Add(tick, 2, std::move(bytes));
}

Track& Track::End(uint32_t tick) {
    end_ = tick;
    return *this;
}

uint32_t Track::LastTick() const {
    // The end-of-track tick is never earlier than any event, whatever End was given.
    uint32_t last = end_;
    for (const Event& e : events_) last = std::max(last, e.tick);
    return last;
}

std::vector<uint8_t> Track::Encode(bool runningStatus) const {
    std::vector<Event> sorted = events_;
    // stable_sort keeps events of equal tick and rank in the order they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });
    std::vector<uint8_t> body;
    uint32_t now = 0;
    uint8_t running = 0;
    for (const Event& e : sorted) {
        // Sorting makes e.tick at least `now`, so the subtraction cannot wrap.
        const auto delta = EncodeVarLen(e.tick - now);
        body.insert(body.end(), delta.begin(), delta.end());
        // Only status bytes 80-EF count as channel messages; a meta or SysEx event between two of
        // them leaves `running` unchanged, so the second can still drop its status.
        const bool channel = e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0;
        const bool skip = runningStatus && channel && e.bytes[0] == running;
        body.insert(body.end(), e.bytes.begin() + (skip ? 1 : 0), e.bytes.end());
        if (channel) running = e.bytes[0];
        now = e.tick;
    }
    // With no End call this delta is 0, placing end-of-track at the last event's tick.
    const auto delta = EncodeVarLen(LastTick() - now);
    body.insert(body.end(), delta.begin(), delta.end());
    body.insert(body.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
    // The length counts only the body, not the 8 bytes of the chunk's own header.
    Put32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

std::vector<uint8_t> Song::Encode() const {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    // The header body is always 6 bytes: format, track count and division, 16 bits each.
    Put32(out, 6);
    Put16(out, format);
    Put16(out, static_cast<uint32_t>(tracks.size()));
    Put16(out, division);
    for (const Track& track : tracks) {
        const auto chunk = track.Encode(runningStatus);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

bool Song::Write(const std::filesystem::path& path) const {
    const auto bytes = Encode();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(file);
}

int Key(const std::string& name) {
    // Semitones above C of each letter, indexed from A.
    static constexpr int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("note name: " + name);
    int key = kSteps[name[0] - 'A'];
    size_t i = 1;
    // Each '#' raises and each 'b' lowers by one: "Bb5" gives 11 - 1 = 10, then (5 + 1) * 12 + 10
    // = 82.
    for (; i < name.size() && (name[i] == '#' || name[i] == 'b'); ++i)
        key += name[i] == '#' ? 1 : -1;
    // std::stoi throws when no octave number follows; a negative octave is accepted, so "C-1"
    // gives 0.
    const int octave = std::stoi(name.substr(i));
    return (octave + 1) * 12 + key;
}

}  // namespace orvane::smf
