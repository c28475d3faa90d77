// Fuzz target for the decoder: the input is a stream as a file would hold it. The last byte
// chooses the decoder configuration (rate reduction, channel conversion, 8-bit output), so that
// every output routine is reached, and whether the AVX2 builds of the synthesis and Layer III
// routines run (where the CPU has them) or the portable ones. The stream is decoded the way the
// player does it: the first header in the first 1024 bytes, then frame after frame with only the
// bytes that remain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/mpa.h"
#include "decoder/synth/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t cfg = data[size - 1];
    --size;
    // Hold the stream in a buffer of exactly its size, so that any read past it is caught.
    std::vector<uint8_t> stream(data, data + size);

    // The tables are the same on every call; computing them once keeps the fuzzer fast.
    static const bool tables = (mpa_init(), true);
    (void)tables;
    mpa_config.freq_limit = 24000;
    mpa_config.reduction = cfg % 3;
    mpa_config.conversion = ((cfg >> 2) & 3) | ((cfg & 0x10) ? 8 : 0);
    synth_allow_avx2((cfg & 0x20) == 0);
    MpegHeader h;
    int32_t offset = 0;
    const int32_t head = static_cast<int32_t>(size < 1024 ? size : 1024);
    if (!mpa_parse_header(stream.data(), head, &h, &offset)) return 0;
    if (!mpa_decode_init(&h)) return 0;

    static uint8_t pcm[1152 * 2 * 2];
    size_t pos = static_cast<size_t>(offset);
    while (pos < size) {
        const InOut r =
            mpa_decode_frame(stream.data() + pos, static_cast<int32_t>(size - pos), pcm);
        if (r.in_bytes <= 0) break;
        if (r.out_bytes < 0 || r.out_bytes > static_cast<int32_t>(sizeof pcm)) __builtin_trap();
        pos += static_cast<size_t>(r.in_bytes);
    }
    return 0;
}
