// State and hooks shared by the decoder's stages; not part of the public interface.
#pragma once

#include <cstdint>

#include "decoder/mpa.h"

// Every frame routine takes (frame address, bytes held from it, PCM output address).
using MpaFrameFn = InOut (*)(const uint8_t* frame, int32_t len, uint8_t* pcm);

extern MpaFrameFn mpa_frame_routine;

// Frames decoded as silence because they were corrupt; each frame routine adds its own.
extern int64_t mpa_corrupt_count;

// Bitrate table, kbit/s: rows ordered by id (0 first), then layer_code 1, 2, 3.
extern const int32_t mpa_bitrate_table[2][3][16];
// Sampling frequency table, Hz, by id and sample_rate_index.
extern const int32_t mpa_sample_rate_table[2][4];

// Reads the fields of the frame at `frame` that each frame routine stores into mpa_header
// (protection, padding, mode, mode_ext). Returns 0 without touching anything when `len` < 4 or
// the first bytes are not a sync.
int mpa_frame_header_update(const uint8_t* frame, int32_t len);

// Length without a padding slot of the frame at `frame` (its four header bytes held): the
// frame's own bitrate index, the stream's version, layer and sampling frequency (mpa_header).
// 0 for bitrate index 0 (free format) or 15.
int32_t mpa_frame_bytes_at(const uint8_t* frame);
