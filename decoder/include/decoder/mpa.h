// Public interface of the MPEG audio decoder (ISO/IEC 11172-3 Layers I, II and III, and the
// lower sampling frequencies of ISO/IEC 13818-3).
//
// The decoder is a single process-wide instance: fixed-size tables and state, no allocation,
// one stream at a time. Calls report success as 1 and failure as 0; a frame decode returns the
// pair (bytes consumed, bytes produced), (0, 0) meaning that no frame was decoded.
#pragma once

#include <cstdint>

// A decoded frame header: fourteen signed 32-bit fields, in this order.
struct MpegHeader {
    int32_t id;                 // 1 = MPEG-1, 0 = MPEG-2 lower sampling frequencies
    int32_t layer_code;         // 3 = Layer I, 2 = Layer II, 1 = Layer III, 0 = reserved
    int32_t protection;         // 0 = a 16-bit CRC follows the header
    int32_t bitrate_index;      // 0 .. 15
    int32_t sample_rate_index;  // 0 .. 3
    int32_t padding;            // 1 = one padding slot
    int32_t private_bit;
    int32_t mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t mode_ext;
    int32_t rights_bit;
    int32_t original;
    int32_t emphasis;
    int32_t bitrate;      // kbit/s, 0 for free format and the forbidden index
    int32_t sample_rate;  // Hz, 0 for the reserved index
};

// What a stream produces.
struct DecodeInfo {
    int32_t channels;         // output channels, 1 or 2
    int32_t bits;             // output bits per sample, 8 or 16
    int32_t out_rate;         // output sample rate, Hz
    int32_t frame_bytes;      // frame length without a padding slot, header included
    int32_t frame_bytes_max;  // frame length with its padding slot
    int32_t out_bytes;        // PCM bytes per decoded frame
};

// The decoder's settings. mpa_init sets the defaults (0, 0, 24000).
struct DecoderConfig {
    int32_t reduction;   // 0 full rate, 1 half rate, 2 quarter rate
    int32_t conversion;  // bits 0-1: 0 as coded, 1 mix to mono, 2 left, 3 right; bit 3: 8-bit PCM
    int32_t freq_limit;  // highest audio frequency decoded, Hz
};

// How frames of one layer, version, sampling frequency and bitrate are laid out.
struct FrameLayout {
    int32_t frame_bytes;  // length without a padding slot, header included
    int32_t slot_bytes;   // the padding slot: 4 for Layer I, 1 for Layers II and III
    int32_t samples;      // samples per channel at full rate
};

// Result of one frame decode.
struct InOut {
    int32_t in_bytes;   // input bytes the frame occupied, padding included
    int32_t out_bytes;  // PCM bytes written
};

extern DecoderConfig mpa_config;
extern MpegHeader mpa_header;
extern DecodeInfo mpa_info;

// Chooses the synthesis build for this CPU and sets the default configuration. Repeatable.
// (The constant tables are built once, when the program starts.)
void mpa_init();

// Finds the first 12-bit sync in data[0 .. len) whose four header bytes all lie inside the
// buffer and parses it into *hdr. Returns 1 with *offset at the sync, or 0 (offset 0, hdr
// untouched) when there is none.
int mpa_parse_header(const uint8_t* data, int32_t len, MpegHeader* hdr, int32_t* offset);

// The layout of frames with hdr's id, layer_code, bitrate and sample_rate; every size the
// decoder and its clients derive from a header comes from here. Returns 0, leaving *layout
// untouched, for a header that cannot be sized (reserved layer, free format, forbidden bitrate,
// reserved sampling frequency).
int mpa_frame_layout(const MpegHeader* hdr, FrameLayout* layout);

// Computes *info for a stream with header *hdr under mpa_config. Returns 0, leaving *info
// untouched, for a header that cannot be sized.
int mpa_frame_info(const MpegHeader* hdr, DecodeInfo* info);

// Prepares the decoder for the stream *hdr describes. Returns 0 when the stream is refused.
int mpa_decode_init(const MpegHeader* hdr);

// Decodes the frame at `frame`, of which the caller holds `len` bytes, writing
// mpa_info.out_bytes bytes of PCM at `pcm`. No byte at or beyond frame + len is ever read;
// a frame that needs more bytes than are held returns (0, 0). Only valid after a successful
// mpa_decode_init.
InOut mpa_decode_frame(const uint8_t* frame, int32_t len, uint8_t* pcm);

// The largest frame, padding included, that any bitrate of the stream's layer, version and
// sampling frequency gives (frames of a variable-bitrate stream may grow up to it); 0 for a
// header that cannot be sized. Input buffers are sized from it.
int32_t mpa_max_frame_bytes(const MpegHeader* hdr);

// Frames of the current stream that were decoded as silence because they were corrupt: a
// Layer I or II allocation claiming more bits than the frame holds, a Layer II bitrate the
// stream's mode forbids, Layer III main data beginning before the bytes the reservoir holds.
// Counted from mpa_decode_init on.
int64_t mpa_corrupt_frames();
