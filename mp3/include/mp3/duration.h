// The playing time of an MPEG audio file, from a walk over its frame headers (each frame's own
// bitrate and padding give its length, so variable-bitrate files are timed right). Nothing is
// decoded.
#pragma once

#include <cstdint>

struct Mp3Duration {
    int64_t frames = 0;
    int64_t milliseconds = 0;
};

// Walks the file at `path` from its first frame header (after any leading ID3v2 tags) to the
// first position without a whole frame of the same stream, reading it once in large blocks.
// False when the file cannot be read or holds no frame that can be sized. Uses only
// mpa_parse_header and mpa_frame_layout, which change nothing: safe while a stream decodes on
// another thread. Meant for regular files: it reads the file to its end.
bool MeasureMp3Duration(const char* path, Mp3Duration* duration);
