// Frame header search and parsing, stream sizes and stream set-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/mpa.h"
#include "decoder/mpa_internal.h"

namespace {

struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int found;
    int32_t offset;
};

// Each row checks where the search lands: a sync counts only when four bytes from it lie inside
// the buffer, so a sync at len - 3 is passed over, and the second byte must have its top four bits
// set, so FF E3 is skipped and the header at byte 4 is found.
TEST(HeaderParse, SearchFindsTheFirstTwelveBitSyncInsideTheBuffer) {
    const ParseCase cases[] = {
        {"3-byte buffer", {0xFF, 0xFB, 0x90}, 0, 0},
        {"4-byte header", {0xFF, 0xFB, 0x90, 0x64}, 1, 0},
        {"header after one byte", {0x00, 0xFF, 0xFB, 0x90, 0x64}, 1, 1},
        {"sync at len - 3 is not considered", {0x00, 0x00, 0xFF, 0xFB, 0x90}, 0, 0},
        {"11-bit sync is skipped", {0xFF, 0xE3, 0x18, 0xC4, 0xFF, 0xFB, 0x90, 0x64}, 1, 4},
        {"FF F0 is a header", {0xFF, 0xF0, 0x00, 0x00}, 1, 0},
        {"FF FF FF FF: the first FF wins", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0},
        {"no sync", {0x00, 0xFF, 0x00, 0xFF, 0xEF, 0x00, 0x00}, 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        MpegHeader h;
        // Sentinels: -7 shows whether a failed search wrote to the header, and 99 shows that the
        // offset is set to 0 when nothing is found.
        h.id = -7;
        int32_t offset = 99;
        const int found =
            mpa_parse_header(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &h, &offset);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(offset, c.offset);
        if (!found) {
            EXPECT_EQ(h.id, -7) << "the header must be left untouched";
        }
    }
}

TEST(HeaderParse, FieldsOfAnMpeg1LayerIIIHeader) {
    // FB gives ID 1, layer code 1 and protection 1; 90 gives bitrate index 9 and sampling index 0;
    // 64 gives mode 1, mode_ext 2 and original 1, which is 128 kbit/s at 44100 Hz.
    const uint8_t b[] = {0xFF, 0xFB, 0x90, 0x64};
    MpegHeader h;
    int32_t offset = -1;
    ASSERT_EQ(mpa_parse_header(b, 4, &h, &offset), 1);
    const int32_t got[14] = {
        h.id,       h.layer_code,  h.protection, h.bitrate_index, h.sample_rate_index,
        h.padding,  h.private_bit, h.mode,       h.mode_ext,      h.rights_bit,
        h.original, h.emphasis,    h.bitrate,    h.sample_rate};
    const int32_t want[14] = {1, 1, 1, 9, 0, 0, 0, 1, 2, 0, 1, 0, 128, 44100};
    // Fields are reported from 1 so that a failure names the field's place in the list above.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i + 1;
}

TEST(HeaderParse, EveryBitLandsInItsField) {
    // Protection 0, padding, private, dual channel, mode_ext 3, copyright, original, emphasis 3.
    const uint8_t b[] = {0xFF, 0xF4, 0xE7, 0xBF};
    MpegHeader h;
    int32_t offset;
    ASSERT_EQ(mpa_parse_header(b, 4, &h, &offset), 1);
    EXPECT_EQ(h.id, 0);
    EXPECT_EQ(h.layer_code, 2);
    EXPECT_EQ(h.protection, 0);
    EXPECT_EQ(h.bitrate_index, 14);
    EXPECT_EQ(h.sample_rate_index, 1);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.mode_ext, 3);
    EXPECT_EQ(h.rights_bit, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
    EXPECT_EQ(h.bitrate, 160);
    EXPECT_EQ(h.sample_rate, 24000);
}

// The header is built with protection 1, padding, private and the last byte's low six bits all 0.
// EXPECT rather than ASSERT is used because a function that returns a value cannot use ASSERT.
// Reserved layers and bitrates still parse here, so the refusal tests reach mpa_frame_info.
MpegHeader make_header(int id, int layer_code, int bitrate_index, int sr_index, int mode) {
    const uint8_t b[] = {0xFF, static_cast<uint8_t>(0xF0 | (id << 3) | (layer_code << 1) | 1),
                         static_cast<uint8_t>((bitrate_index << 4) | (sr_index << 2)),
                         static_cast<uint8_t>(mode << 6)};
    MpegHeader h;
    int32_t offset;
    EXPECT_EQ(mpa_parse_header(b, 4, &h, &offset), 1);
    return h;
}

// want follows DecodeInfo's order: channels, bits, output rate, frame bytes, frame bytes with
// padding, and output bytes per frame.
struct SizeCase {
    const char* name;
    int id, layer_code, bitrate_index, sr_index, mode;
    int32_t reduction, conversion;
    DecodeInfo want;
};

TEST(FrameInfo, SizesAndOutputOfEachLayer) {
    const SizeCase cases[] = {
        {"MPEG-1 L3 128k 44.1k stereo", 1, 1, 9, 0, 0, 0, 0, {2, 16, 44100, 417, 418, 4608}},
        {"MPEG-1 L3 128k 48k mono", 1, 1, 9, 1, 3, 0, 0, {1, 16, 48000, 384, 385, 2304}},
        {"MPEG-2 L3 64k 22.05k joint", 0, 1, 8, 0, 1, 0, 0, {2, 16, 22050, 208, 209, 2304}},
        {"MPEG-1 L2 192k 48k stereo", 1, 2, 10, 1, 0, 0, 0, {2, 16, 48000, 576, 577, 4608}},
        {"MPEG-1 L1 384k 44.1k stereo", 1, 3, 12, 0, 0, 0, 0, {2, 16, 44100, 416, 420, 1536}},
        {"MPEG-2 L2 keeps 1152 samples", 0, 2, 8, 0, 0, 0, 0, {2, 16, 22050, 417, 418, 4608}},
        {"MPEG-2 L1 32k 16k mono", 0, 3, 1, 2, 3, 0, 0, {1, 16, 16000, 96, 100, 768}},
        {"half rate, 8-bit mono mix", 1, 2, 10, 1, 0, 1, 9, {1, 8, 24000, 576, 577, 576}},
        {"quarter rate, right only", 1, 3, 12, 0, 2, 2, 3, {1, 16, 11025, 416, 420, 192}},
        {"MPEG-2 L3 half rate 8-bit stereo", 0, 1, 8, 1, 0, 1, 8, {2, 8, 12000, 192, 193, 576}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh state, because reduction and conversion live in the global
        // mpa_config.
        mpa_init();
        mpa_config.reduction = c.reduction;
        mpa_config.conversion = c.conversion;
        const MpegHeader h = make_header(c.id, c.layer_code, c.bitrate_index, c.sr_index, c.mode);
        DecodeInfo d{};
        ASSERT_EQ(mpa_frame_info(&h, &d), 1);
        EXPECT_EQ(d.channels, c.want.channels);
        EXPECT_EQ(d.bits, c.want.bits);
        EXPECT_EQ(d.out_rate, c.want.out_rate);
        EXPECT_EQ(d.frame_bytes, c.want.frame_bytes);
        EXPECT_EQ(d.frame_bytes_max, c.want.frame_bytes_max);
        EXPECT_EQ(d.out_bytes, c.want.out_bytes);
    }
    // The defaults are restored so that later tests do not inherit the last row's configuration.
    mpa_init();
}

TEST(FrameInfo, HeadersThatCannotBeSizedAreRefusedAndLeaveInfoUntouched) {
    mpa_init();
    const MpegHeader refused[] = {
        make_header(0, 0, 9, 0, 0),   // reserved layer (FF F0 ...)
        make_header(1, 1, 0, 0, 0),   // free format
        make_header(1, 2, 15, 0, 0),  // forbidden bitrate index
        make_header(1, 3, 5, 3, 0),   // reserved sampling frequency
    };
    for (const MpegHeader& h : refused) {
        // The -1 values show that a refused header writes nothing, and mpa_decode_init must refuse
        // the same header.
        DecodeInfo d = {-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(mpa_frame_info(&h, &d), 0);
        EXPECT_EQ(d.channels, -1);
        EXPECT_EQ(d.out_bytes, -1);
        EXPECT_EQ(mpa_decode_init(&h), 0);
    }
}

TEST(FrameInfo, InitRestoresTheDefaultConfiguration) {
    // These are non-default values, so the test can see that each one is reset.
    mpa_config = {2, 11, 8000};
    mpa_init();
    EXPECT_EQ(mpa_config.reduction, 0);
    EXPECT_EQ(mpa_config.conversion, 0);
    EXPECT_EQ(mpa_config.freq_limit, 24000);
}

TEST(FrameHeaderUpdate, StoresThePerFrameFieldsOnlyForASync) {
    // The stream header fixes bitrate index 9. The update frame's FA, 92 and 74 bytes carry
    // protection 0, padding 1, mode 1 and mode_ext 3.
    mpa_header = make_header(1, 1, 9, 0, 0);
    const uint8_t frame[] = {0xFF, 0xFA, 0x92, 0x74};
    ASSERT_EQ(mpa_frame_header_update(frame, 4), 1);
    EXPECT_EQ(mpa_header.protection, 0);
    EXPECT_EQ(mpa_header.padding, 1);
    EXPECT_EQ(mpa_header.mode, 1);
    EXPECT_EQ(mpa_header.mode_ext, 3);
    EXPECT_EQ(mpa_header.bitrate_index, 9);  // fixed by the first header
    // EA has only three of the four sync bits, so the update is refused and mode keeps its old
    // value. A buffer shorter than four bytes is refused as well.
    const uint8_t no_sync[] = {0xFF, 0xEA, 0x00, 0xC0};
    EXPECT_EQ(mpa_frame_header_update(no_sync, 4), 0);
    EXPECT_EQ(mpa_header.mode, 1);
    EXPECT_EQ(mpa_frame_header_update(frame, 3), 0);
}

// The bitrate and sampling-frequency tables agree with the checked table file when present.
TEST(Tables, BitrateAndSampleRateTablesMatchTheStandardsTables) {
    std::ifstream f(ORVANE_TABLES_DIR "/misc.txt");
    if (!f) GTEST_SKIP() << "table file not found: " << ORVANE_TABLES_DIR;
    std::string line;
    int rows = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind, version, layer;
        in >> kind;
        if (kind == "bitrate") {
            in >> version >> layer;
            // Versions other than MPEG1 map to ID 0. For the layer, L1 maps to 3, L2 to 2 and
            // anything else to 1, and the table is indexed by layer code minus 1.
            const int id = version == "MPEG1" ? 1 : 0;
            const int lc = layer == "L1" ? 3 : layer == "L2" ? 2 : 1;
            for (int i = 0; i < 16; ++i) {
                int v;
                in >> v;
                // The file marks forbidden or free entries with negative numbers, and the table
                // holds them as 0.
                EXPECT_EQ(mpa_bitrate_table[id][lc - 1][i], v < 0 ? 0 : v)
                    << line << " index " << i;
            }
            ++rows;
        } else if (kind == "sampling_frequency") {
            in >> version;
            const int id = version == "MPEG1" ? 1 : 0;
            for (int i = 0; i < 4; ++i) {
                int v;
                in >> v;
                EXPECT_EQ(mpa_sample_rate_table[id][i], v < 0 ? 0 : v);
            }
            ++rows;
        }
    }
    // Eight rows are expected: two versions times three layers of bitrates, plus one
    // sampling-frequency row per version.
    EXPECT_EQ(rows, 8);
}

}  // namespace
