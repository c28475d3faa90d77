// Finding and stepping over the frames of one MPEG audio stream, for everything that reads one:
// the duration, the MP3 stream's reader and a disc image's MP3 tracks.
//
// A stream begins at the first frame header (the first 12-bit sync, as mpa_parse_header finds
// it) in the 1024 bytes that follow the file's leading ID3v2 tags; its version, layer and
// sampling frequency are those of that header. Each later frame begins exactly where the one
// before ended, is of the same version, layer and sampling frequency, and is as long as its own
// bitrate and padding make it. A position where that does not hold ends the stream: there is
// no search for a later sync. A frame counts only when all of its bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "decoder/mpa.h"
#include "mpeg/id3.h"

// Bytes after the leading tags searched for the first frame header.
inline constexpr size_t kMpegHeadBytes = 1024;

// One frame as its header describes it.
struct MpegFrame {
    int32_t bytes = 0;    // its length, padding slot included
    int32_t samples = 0;  // per channel, at full rate
};

// The rules above on bytes held in memory.
class MpegFrameWalker {
  public:
    // The frame `h` describes; false when it cannot be sized (reserved layer, free format,
    // forbidden bitrate, reserved sampling frequency).
    static bool Size(const MpegHeader& h, MpegFrame* frame);

    // Starts the stream at the first header in data[0, len): true with *offset at it.
    bool Find(const uint8_t* data, size_t len, int32_t* offset);

    // The first frame's header (meaningful after Find).
    const MpegHeader& First() const { return first_; }

    // The largest frame, padding included, that any bitrate of the stream gives; 0 when the
    // stream cannot be sized. Input is sized from it: a stream whose bitrate changes from frame
    // to frame may grow up to it.
    int32_t LargestFrame() const { return largest_; }

    // The frame beginning at `data`, of which `len` bytes are held: true with it in *frame when
    // a whole frame of the stream begins right there.
    bool Step(const uint8_t* data, size_t len, MpegFrame* frame) const;

  private:
    MpegHeader first_{};
    int32_t largest_ = 0;
};

// A window on a file's bytes from the next frame of its stream on, refilled from the file as the
// stream is read. The file is read once, from its start to its end, and never positioned, so a
// pipe serves as well as a file. Not owned: the caller opens and closes it.
class MpegInput {
  public:
    // Reads from the file's current position (its start) past the leading ID3v2 tags, the
    // kMpegHeadBytes that follow them, and starts `walker` at the first frame header in them.
    // False when the file cannot be read or holds no header there; Head() tells which.
    bool Begin(std::FILE* file, MpegFrameWalker& walker);

    // What the head read found: the leading tags, the bytes read, any iTunSMPB comment.
    const StreamHead& Head() const { return head_; }
    // The first header's byte offset in the file.
    int64_t StreamOffset() const { return head_.tagBytes + sync_; }

    // Gives the window room for `capacity` bytes (at least the head's bytes from the first header
    // on, which become its first) and brings its pages in at once. False when memory runs out.
    bool Reserve(size_t capacity);
    size_t Capacity() const { return capacity_; }

    // Reads until `bytes` bytes are held from the position on, or the file ends.
    void TopUp(size_t bytes);
    // When no more than `low` bytes are held, moves them to the front and fills the window from
    // the file; the first read that gives nothing (the end, or a failure) ends the file.
    void Refill(size_t low);
    bool AtEnd() const { return atEnd_; }

    // The bytes held from the position on.
    const uint8_t* Data() const { return buffer_.get() + at_; }
    size_t Held() const { return held_ - at_; }
    // Moves the position on by `bytes` (at most Held()).
    void Consume(size_t bytes) { at_ += bytes; }
    // Steps over the frame at the position by its header: false, staying put, where the stream
    // ends (the walker's rules).
    bool Skip(const MpegFrameWalker& walker, MpegFrame* frame);

  private:
    std::FILE* file_ = nullptr;
    StreamHead head_;
    uint8_t headBytes_[kMpegHeadBytes];
    int32_t sync_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0, held_ = 0, at_ = 0;
    bool atEnd_ = false;
};
