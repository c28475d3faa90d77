// Public interface of the MPEG audio decoder (ISO/IEC 11172-3 Layers I, II and III, and the
// lower sampling frequencies of ISO/IEC 13818-3).
//
// The decoder works on fixed-size process-wide state: constant tables, and the live state of
// one stream (configuration, header, layer and synthesis state); nothing is allocated but a
// context's own storage, when it is made. The calls below act on the process's default stream; a
// stream of its own holds an MpaContext (the end of this header), and the decoder runs one stream's
// call at a time. Calls report success as 1 and failure as 0; a frame decode returns the pair
// (bytes consumed, bytes produced), (0, 0) meaning that no frame was decoded.
#pragma once

#include <cstdint>
#include <memory>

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

// The live state: that of the stream that ran last. Read or set them directly only in a program
// that decodes through the default stream alone (the decoder's tests, the fuzzer); a stream of
// its own is configured and read through its context.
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

// ---- Streams of their own
//
// Each stream that may decode while another one does (the MP3 list's feeder, a disc image's MP3
// track on the CD reader's thread) holds a context: its own configuration, header, layer and
// synthesis state. The mpa_context_* calls act on the context given, the calls above on the
// default context. Every call that reads or writes stream state takes the decoder for its
// duration (one lock for the process), so no two threads ever run decoder code at once; when
// the decoder last ran another context, that one's state is saved into it and this one's
// loaded. With one stream decoding, nothing is copied. mpa_parse_header, mpa_frame_layout and
// mpa_max_frame_bytes read constant tables only and take nothing.
struct MpaContext;

// A new context with the default configuration and no stream prepared; null when memory runs
// out. mpa_context_free releases it (null is ignored).
MpaContext* mpa_context_new();
void mpa_context_free(MpaContext* ctx);

// The default context, on which the calls above act.
MpaContext* mpa_default_context();

// mpa_init, mpa_frame_info, mpa_decode_init, mpa_decode_frame and mpa_corrupt_frames on `ctx`.
void mpa_context_init(MpaContext* ctx);
int mpa_context_frame_info(MpaContext* ctx, const MpegHeader* hdr, DecodeInfo* info);
int mpa_context_decode_init(MpaContext* ctx, const MpegHeader* hdr);
InOut mpa_context_decode_frame(MpaContext* ctx, const uint8_t* frame, int32_t len, uint8_t* pcm);
int64_t mpa_context_corrupt_frames(MpaContext* ctx);

// The configuration of `ctx` (as mpa_config), and setting it (takes effect at the next
// mpa_context_decode_init).
DecoderConfig mpa_context_config(MpaContext* ctx);
void mpa_context_configure(MpaContext* ctx, const DecoderConfig* cfg);
// The stream header of `ctx` (as mpa_header): the one given to its last decode init, with the
// fields each frame updates as of its last frame.
MpegHeader mpa_context_header(MpaContext* ctx);

// Owns a context: std::unique_ptr with mpa_context_free.
struct MpaContextFree {
    void operator()(MpaContext* ctx) const { mpa_context_free(ctx); }
};
using MpaContextPtr = std::unique_ptr<MpaContext, MpaContextFree>;
