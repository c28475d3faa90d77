#include "mp3/id3.h"

int64_t mp3_id3v2_length(const uint8_t* data, int64_t len) {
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
