// ID3 tags. Leading ID3v2 tags: most MP3 files begin with one (often many kilobytes with a
// picture), some with several in a row. The stream start and the duration walk skip them by the
// sizes their headers declare; of their contents they read only iTunes' gapless comment
// (iTunSMPB), from tags of up to kMaxTagScanned bytes.
//
// The words of a file (title, artist, album) come from its first ID3v2 tag (versions 2.2, 2.3
// and 2.4: TIT2/TPE1/TALB, TT2/TP1/TAL) and, for what that lacks, from an ID3v1 tag in its
// last 128 bytes. Text frames in UTF-8, UTF-16 (with a byte-order mark, or big-endian) and
// Latin-1 are read; Latin-1 text (and ID3v1 text) that is not plain ASCII is kept where it is
// UTF-8 (taggers that wrote UTF-8 into Latin-1 frames), else taken as CP932 where it reads as
// CP932 (as Japanese taggers wrote it), else as Latin-1. Every length a tag declares is checked
// against the bytes held: a truncated or corrupt frame ends the reading, nothing is read past
// the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mpeg/gapless.h"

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

// The words of a file's tags, in UTF-8; empty where the tags give none.
struct Mp3Tags {
    std::string title;
    std::string artist;
    std::string album;
};

// Reads the ID3v2 tag of `len` bytes at `data` (header and body, as Id3v2TagLength counts
// them; fewer when the tag is cut short) into `tags`, filling only fields still empty. False
// when the bytes do not begin with an ID3v2 header.
bool ParseId3v2Tags(const uint8_t* data, size_t len, Mp3Tags* tags);
// The same for the 128 bytes of an ID3v1 tag ("TAG", title, artist, album, ...).
bool ParseId3v1Tags(const uint8_t* data, size_t len, Mp3Tags* tags);
// Reads the tags of the file at `path` (bytes): its first ID3v2 tag, then its ID3v1 tag for
// what is missing. False when the file cannot be opened; a file without tags gives empty words.
bool ReadMp3Tags(const char* path, Mp3Tags* tags);
