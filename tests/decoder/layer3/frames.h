// Builds small Layer III frames for the tests: header, side information and main data, with
// every field chosen by the test.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/layer3/bitwriter.h"

namespace orvane_test {

// Side information of one channel in one granule, as coded (global_gain unadjusted).
struct ChannelSpec {
    int big_values = 0;
    int global_gain = 210;
    int scalefac_compress = 0;
    int window_switching = 0;
    int block_type = 0;
    int mixed_block = 0;
    int table_select[3] = {0, 0, 0};
    int subblock_gain[3] = {0, 0, 0};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1_table = 0;
    BitWriter main;  // part 2 and part 3; part2_3_length is its length
};

struct FrameSpec {
    int id = 1;                 // 1 MPEG-1, 0 MPEG-2
    int bitrate_index = 9;      // 128 kbit/s (MPEG-1)
    int sample_rate_index = 0;  // 44100 Hz (MPEG-1), 22050 Hz (MPEG-2)
    int padding = 0;
    int mode = 0;  // 3 = single channel
    int mode_ext = 0;
    int main_data_begin = 0;
    ChannelSpec ch[2][2];  // [granule][channel]; MPEG-2 uses granule 0 only
};

inline int frame_bytes(const FrameSpec& f) {
    static const int kbps[2][16] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
    static const int rate[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    int n = kbps[f.id][f.bitrate_index] * 144000 / rate[f.id][f.sample_rate_index];
    if (f.id == 0) n /= 2;
    return n + f.padding;
}

// The frame's bytes; main data beyond the frame's own room is cut (tests keep it small).
inline std::vector<uint8_t> build_frame(const FrameSpec& f) {
    const int channels = f.mode == 3 ? 1 : 2;
    const int granules = f.id == 1 ? 2 : 1;
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(f.id, 1);
    w.put(1, 2);  // Layer III
    w.put(1, 1);  // no CRC
    w.put(f.bitrate_index, 4);
    w.put(f.sample_rate_index, 2);
    w.put(f.padding, 1);
    w.put(0, 1);
    w.put(f.mode, 2);
    w.put(f.mode_ext, 2);
    w.put(0, 4);
    if (f.id == 1) {
        w.put(f.main_data_begin, 9);
        w.put(0, channels == 1 ? 5 : 3);
        for (int c = 0; c < channels; ++c) w.put(0, 4);  // scfsi
    } else {
        w.put(f.main_data_begin, 8);
        w.put(0, channels == 1 ? 1 : 2);
    }
    for (int g = 0; g < granules; ++g)
        for (int c = 0; c < channels; ++c) {
            const ChannelSpec& s = f.ch[g][c];
            w.put(static_cast<uint32_t>(s.main.bits()), 12);
            w.put(s.big_values, 9);
            w.put(s.global_gain, 8);
            w.put(s.scalefac_compress, f.id == 1 ? 4 : 9);
            w.put(s.window_switching, 1);
            if (s.window_switching) {
                w.put(s.block_type, 2);
                w.put(s.mixed_block, 1);
                w.put(s.table_select[0], 5);
                w.put(s.table_select[1], 5);
                for (int k = 0; k < 3; ++k) w.put(s.subblock_gain[k], 3);
            } else {
                for (int k = 0; k < 3; ++k) w.put(s.table_select[k], 5);
                w.put(s.region0_count, 4);
                w.put(s.region1_count, 3);
            }
            if (f.id == 1) w.put(s.preflag, 1);
            w.put(s.scalefac_scale, 1);
            w.put(s.count1_table, 1);
        }
    for (int g = 0; g < granules; ++g)
        for (int c = 0; c < channels; ++c) {
            const BitWriter& m = f.ch[g][c].main;
            for (int64_t i = 0; i < m.bits(); ++i)
                w.put_bit((m.bytes()[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
        }
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(static_cast<size_t>(frame_bytes(f)), 0);
    return bytes;
}

}  // namespace orvane_test
