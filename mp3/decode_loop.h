// The MP3 stream's file side: opening a file, the stream start up to a prepared decoder, and the
// refill-and-decode loop that turns the file into blocks of PCM. The player's feeder thread and
// orvane-decode both run this loop; what happens to the PCM is up to the sink.
//
// The input buffer holds eight of the largest frames the stream can carry and is refilled when
// six or fewer remain; the PCM buffer holds eight frames and is handed to the sink whenever six
// have gathered. No Qt, no audio device, no thread of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "decoder/mpa.h"

// Outcome of the stream start. Every failure has the player's message text.
enum class Mp3Start { Ok, ReadErr, HeaderErr, DecodeErr, StartNG, MemoryNG };

// "Readerr", "HeaderErr", "DecodeErr", "StartNG", "MemoryNG"; "" for Ok.
const char* mp3_start_message(Mp3Start result);

// Why the loop ended.
enum class Mp3End {
    EndOfFile,  // the file is read and every whole frame it held is decoded
    NoSync,     // a position without a frame header before the end of the file
    Stopped,    // the sink asked to stop
};

// Where the PCM goes.
class Mp3PcmSink {
  public:
    virtual ~Mp3PcmSink() = default;
    // One hand-off: six frames of PCM, or the fewer frames left at the end of the stream.
    virtual void pcm_block(const uint8_t* pcm, int32_t bytes) = 0;
    // Asked once per frame, before the refill; true ends the loop at once, and the PCM gathered
    // since the last hand-off is dropped (the player's stop request).
    virtual bool stop_requested() { return false; }
};

class Mp3DecodeLoop {
  public:
    Mp3DecodeLoop() = default;
    Mp3DecodeLoop(const Mp3DecodeLoop&) = delete;
    Mp3DecodeLoop& operator=(const Mp3DecodeLoop&) = delete;
    ~Mp3DecodeLoop() { close(); }

    // Opens the file for reading; false when it cannot be opened.
    bool open(const char* path);

    // Starts the stream on the open file: mpa_init, then `config` (when given) replaces the
    // default configuration; the first 1024 bytes are searched for the first frame header, the
    // file is positioned on it, the decoder is prepared and the buffers are sized. On failure
    // the file is closed.
    Mp3Start start(const DecoderConfig* config = nullptr);

    // Refills, decodes and hands off until the stream ends. At the end of the file the frames
    // still held are decoded and the PCM gathered since the last hand-off is handed off too.
    Mp3End run(Mp3PcmSink& sink);

    void close();

    const MpegHeader& header() const { return header_; }
    const DecodeInfo& info() const { return info_; }
    int32_t sync_offset() const { return sync_offset_; }
    int32_t in_size() const { return in_size_; }
    int32_t in_refill_at() const { return in_refill_at_; }
    int32_t out_size() const { return out_size_; }
    int32_t out_handoff_at() const { return out_handoff_at_; }
    int64_t frames() const { return frames_; }  // frames decoded by run()

  private:
    std::FILE* file_ = nullptr;
    MpegHeader header_{};
    DecodeInfo info_{};
    int32_t sync_offset_ = 0;
    std::vector<uint8_t> in_;
    int32_t in_size_ = 0, in_read_ = 0, in_count_ = 0, in_refill_at_ = 0;
    std::vector<uint8_t> out_;
    int32_t out_size_ = 0, out_count_ = 0, out_handoff_at_ = 0;
    int64_t frames_ = 0;
};
