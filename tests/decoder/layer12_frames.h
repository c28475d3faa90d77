// Builds Layer I and II frames bit by bit for the layer tests, and captures the subband samples
// a frame routine hands to the synthesis.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/layer1.h"
#include "decoder/mpa.h"
#include "decoder/synth/synth.h"

namespace layer12_test {

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

struct Header {
    int id = 1, layer_code = 3, protection = 1, bitrate_index = 14, sample_rate_index = 2;
    int padding = 0, mode = 3, mode_ext = 0;
};

inline void put_header(BitWriter& w, const Header& h) {
    w.put(0xFFF, 12);
    w.put(h.id, 1);
    w.put(h.layer_code, 2);
    w.put(h.protection, 1);
    w.put(h.bitrate_index, 4);
    w.put(h.sample_rate_index, 2);
    w.put(h.padding, 1);
    w.put(0, 1);
    w.put(h.mode, 2);
    w.put(h.mode_ext, 2);
    w.put(0, 4);
    if (h.protection == 0) w.put(0xABCD, 16);
}

inline MpegHeader parsed(const Header& h) {
    BitWriter w;
    put_header(w, h);
    MpegHeader m;
    int32_t offset;
    mpa_parse_header(w.bytes.data(), 4, &m, &offset);
    return m;
}

// The subband samples of the last frame decoded, set by set.
inline std::vector<float>& captured() {
    static std::vector<float> sets;
    return sets;
}

inline void capture(const float* in, uint8_t* pcm, int32_t sets) {
    captured().assign(in, in + 64 * sets);
    std::memset(pcm, 0, static_cast<size_t>(mpa_info.out_bytes));
}

// Prepares the decoder for a stream of header h with the given configuration and routes the
// subband samples to capture(). Returns mpa_decode_init's result.
inline int start(const Header& h, DecoderConfig cfg = {0, 0, 24000}) {
    mpa_init();
    mpa_config = cfg;
    const MpegHeader m = parsed(h);
    const int ok = mpa_decode_init(&m);
    synth_state.layer12 = capture;
    return ok;
}

// Pads the frame to `size` bytes with zero bits.
inline std::vector<uint8_t> finish(BitWriter w, size_t size) {
    w.bytes.resize(size, 0);
    return w.bytes;
}

inline float sample(int set, int slot) {
    return captured()[static_cast<size_t>(set * 64 + slot)];
}

// The standard's requantisation of an n-bit code s (most significant bit inverted, read as a
// fraction, plus D, times C = 2^n / levels) with scale factor index k, in 16-bit units. D is
// 2^(1-n), except for the digits of grouped codes (3, 5 and 9 levels), where it is 1/2. The
// result carries the sign in which Layers I and II hand samples to the synthesis.
inline double requantised(uint32_t s, int n, double levels, int k, bool grouped = false) {
    const double half = std::ldexp(1.0, n - 1);
    const double fraction =
        (static_cast<double>(s ^ (1u << (n - 1))) - ((s & (1u << (n - 1))) ? 0 : 2 * half)) / half;
    const double scale = 2.0 * std::pow(2.0, -k / 3.0);
    return kSynthPolarity * std::ldexp(1.0, n) / levels *
           (fraction + (grouped ? 0.5 : 1.0 / half)) * scale * 32768.0;
}

}  // namespace layer12_test
