// Leading ID3v2 tags: most MP3 files begin with one (often many kilobytes with a picture), some
// with several in a row. The stream start and the duration walk skip them by the sizes their
// headers declare; of their contents only iTunes' gapless comment (iTunSMPB) is read, from tags
// of up to kMaxTagScanned bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mp3/gapless.h"

inline constexpr int64_t kMaxTagScanned = 1 << 20;

// Length in bytes of the ID3v2 tag that starts at `data` (header, body and footer), or 0 when
// the `len` bytes there do not begin with a valid ID3v2 header.
int64_t Id3v2TagLength(const uint8_t* data, int64_t len);

// What ReadStreamHead found.
struct StreamHead {
    int64_t tagBytes = 0;  // bytes of the leading tags: the file offset of head[0]
    size_t bytes = 0;      // bytes read into the head buffer
    bool readFailed = false;
    bool hasSmpb = false;  // an iTunSMPB comment was found in a tag
    Mp3ItunSmpb smpb;
};

// Reads `file` from its current position (its start) past the leading ID3v2 tags into `head`:
// the `capacity` bytes that follow the tags, fewer at the end of the file. The file is left
// just after the bytes read. Tags are passed by seeking, or by reading for input that cannot
// seek (a pipe), so that nothing is read twice.
StreamHead ReadStreamHead(std::FILE* file, uint8_t* head, size_t capacity);
