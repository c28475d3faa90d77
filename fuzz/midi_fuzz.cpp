// Fuzz target for the MIDI-file reader: the input is a whole file. What the reader accepts is
// checked for the properties the sequencer relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/midi/smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hold the file in a buffer of exactly its size, so that any read past it is caught.
    std::vector<uint8_t> file(data, data + size);
    orvane::midi::SmfSequence seq;
    if (orvane::midi::ReadSmf(file.data(), file.size(), seq) != orvane::midi::kSmfOk) return 0;
    int64_t last = 0;
    for (const auto& e : seq.events) {
        // Events are in time order, within the length, and their bytes are in the pool.
        if (e.us < last || e.us > seq.lengthUs || e.tick > seq.lastTick) std::abort();
        if (e.status == 0xF0 && uint64_t{e.sysexOffset} + e.sysexLength > seq.sysex.size()) {
            std::abort();
        }
        if (e.status < 0x80 || ((e.data1 | e.data2) & 0x80)) std::abort();
        last = e.us;
    }
    return 0;
}
