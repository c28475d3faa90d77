#include "mp3/id3.h"

#include <cstring>
#include <vector>

int64_t Id3v2TagLength(const uint8_t* data, int64_t len) {
    // "ID3", major version, revision, flags, four 7-bit size bytes (the body's length).
    if (len < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    if (data[3] == 0xFF || data[4] == 0xFF) return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;
        size = (size << 7) | data[i];
    }
    const bool footer = (data[5] & 0x10) != 0;  // version 4 only; the bit is unused before
    return 10 + size + (footer ? 10 : 0);
}

namespace {

// Passes `count` bytes of `file`; false when the file ends first or cannot be read.
bool SkipBytes(std::FILE* file, int64_t count) {
    if (count == 0) return true;
    if (fseeko(file, static_cast<off_t>(count), SEEK_CUR) == 0) return true;
    uint8_t scrap[16384];
    while (count > 0) {
        const size_t want =
            count < static_cast<int64_t>(sizeof scrap) ? static_cast<size_t>(count) : sizeof scrap;
        const size_t got = std::fread(scrap, 1, want, file);
        if (got == 0) return false;
        count -= static_cast<int64_t>(got);
    }
    return true;
}

// Reads until `capacity` bytes are held in `buffer` from `held` on, or the file ends.
size_t Fill(std::FILE* file, uint8_t* buffer, size_t held, size_t capacity) {
    while (held < capacity) {
        const size_t got = std::fread(buffer + held, 1, capacity - held, file);
        if (got == 0) break;
        held += got;
    }
    return held;
}

}  // namespace

StreamHead ReadStreamHead(std::FILE* file, uint8_t* head, size_t capacity) {
    StreamHead h;
    h.bytes = Fill(file, head, 0, capacity);
    for (;;) {
        const int64_t tag = Id3v2TagLength(head, static_cast<int64_t>(h.bytes));
        if (tag == 0 || std::ferror(file)) break;
        h.tagBytes += tag;
        if (!h.hasSmpb && tag <= static_cast<int64_t>(h.bytes)) {
            h.hasSmpb = Mp3FindItunSmpb(head, static_cast<size_t>(tag), &h.smpb);
        }
        if (tag < static_cast<int64_t>(h.bytes)) {
            // The next bytes are already held.
            const size_t rest = h.bytes - static_cast<size_t>(tag);
            std::memmove(head, head + tag, rest);
            h.bytes = Fill(file, head, rest, capacity);
        } else if (!h.hasSmpb && tag <= kMaxTagScanned) {
            // A tag reaching past what is held is read whole to look for the comment. A file
            // shorter than it declares has nothing after it.
            std::vector<uint8_t> whole(head, head + h.bytes);
            whole.resize(static_cast<size_t>(tag));
            const size_t got = Fill(file, whole.data(), h.bytes, whole.size());
            h.hasSmpb = Mp3FindItunSmpb(whole.data(), got, &h.smpb);
            h.bytes = got == whole.size() ? Fill(file, head, 0, capacity) : 0;
        } else {
            // A tag reaching past what is held: a file shorter than it declares has nothing
            // after it.
            h.bytes = SkipBytes(file, tag - static_cast<int64_t>(h.bytes))
                          ? Fill(file, head, 0, capacity)
                          : 0;
        }
    }
    h.readFailed = std::ferror(file) != 0;
    return h;
}
