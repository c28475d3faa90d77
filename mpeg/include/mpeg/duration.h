// The playing time of an MPEG audio file: from the encoder's information frame when it gives the
// frame count (mpeg/gapless.h; then nothing more of the file is read), else from a walk over its
// frame headers (mpeg/frame_walker.h: each frame's own bitrate and padding give its length, so
// variable-bitrate files are timed right). Nothing is decoded. The time is that of the samples
// played: under a gapless plan the information frame, the delays and the padding do not count.
#pragma once

#include <cstdint>

struct Mp3Duration {
    int64_t frames = 0;        // frames of the stream, an information frame included
    int64_t samples = 0;       // samples per channel played, at full rate
    int64_t milliseconds = 0;  // of those samples, rounded down
    bool fromHeader = false;   // the information frame gave the length; no walk was made
};

// Times the file at `path`. The walk goes from its first frame header (after any leading ID3v2
// tags) to the first position without a whole frame of the same stream, reading it once in
// large blocks. With `gapless` false every frame's samples count, as orvane-decode
// --no-gapless plays them.
// False when the file cannot be read or holds no frame that can be sized. Reads only the
// decoder's constant tables (no stream state): safe while streams decode on other threads. Meant
// for regular files: it reads the file to its end.
bool MeasureMp3Duration(const char* path, Mp3Duration* duration, bool gapless = true);
