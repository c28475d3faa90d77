// Decodes a whole stream held in memory the way the player does: the first header in the
// first 1024 bytes fixes the stream, then frame after frame with only the bytes that remain.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/mpa.h"

namespace orvane_test {

struct MemoryDecode {
    bool started = false;  // a header was found and the decoder accepted the stream
    int channels = 0;
    int frames = 0;
    size_t end = 0;            // where decoding stopped
    std::vector<int16_t> pcm;  // 16-bit output, channels interleaved
};

// `skip_frames` whole frames (by their own lengths) are stepped over before the stream starts.
inline MemoryDecode decode_memory(const std::vector<uint8_t>& file, int skip_frames = 0) {
    MemoryDecode d;
    mpa_init();
    MpegHeader h;
    int32_t offset = 0;
    const int32_t head = static_cast<int32_t>(file.size() < 1024 ? file.size() : 1024);
    if (!mpa_parse_header(file.data(), head, &h, &offset)) return d;
    size_t pos = static_cast<size_t>(offset);
    for (int k = 0; k < skip_frames; ++k) {
        MpegHeader f;
        int32_t o = 0;
        if (pos + 4 > file.size() || !mpa_parse_header(file.data() + pos, 4, &f, &o)) return d;
        DecodeInfo fi;
        if (!mpa_frame_info(&f, &fi)) return d;
        pos += static_cast<size_t>(fi.frame_bytes + f.padding);
        h = f;
    }
    if (pos + 4 > file.size() || !mpa_parse_header(file.data() + pos, 4, &h, &offset)) return d;
    if (!mpa_decode_init(&h)) return d;
    d.started = true;
    d.channels = mpa_info.channels;
    std::vector<uint8_t> out(static_cast<size_t>(mpa_info.out_bytes));
    while (pos < file.size()) {
        const InOut r = mpa_decode_frame(file.data() + pos, static_cast<int32_t>(file.size() - pos),
                                         out.data());
        if (r.in_bytes <= 0) break;
        pos += static_cast<size_t>(r.in_bytes);
        ++d.frames;
        for (int32_t i = 0; i + 1 < r.out_bytes; i += 2)
            d.pcm.push_back(static_cast<int16_t>(out[static_cast<size_t>(i)] |
                                                 (out[static_cast<size_t>(i) + 1] << 8)));
    }
    d.end = pos;
    return d;
}

}  // namespace orvane_test
