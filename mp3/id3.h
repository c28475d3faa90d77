// Leading ID3v2 tags: most MP3 files begin with one (often many kilobytes with a picture).
// The stream start skips it by the size its header declares; nothing of the tag is read.
#pragma once

#include <cstdint>

// Length in bytes of the ID3v2 tag that starts at `data` (header, body and footer), or 0 when
// the `len` bytes there do not begin with a valid ID3v2 header.
int64_t mp3_id3v2_length(const uint8_t* data, int64_t len);
