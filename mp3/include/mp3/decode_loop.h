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

// Outcome of the stream start. Every failure has the player's message text (Mp3StartMessage
// looks it up by this order).
enum class Mp3Start { Ok, ReadErr, HeaderErr, DecodeErr, StartNG, MemoryNG };

// "Readerr", "HeaderErr", "DecodeErr", "StartNG", "MemoryNG"; "" for Ok.
const char* Mp3StartMessage(Mp3Start result);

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
    virtual void PcmBlock(const uint8_t* pcm, int32_t bytes) = 0;
    // Asked once per frame, before the refill; true ends the loop at once, and the PCM gathered
    // since the last hand-off is dropped (the player's stop request).
    virtual bool StopRequested() { return false; }
};

class Mp3DecodeLoop {
  public:
    Mp3DecodeLoop() = default;
    Mp3DecodeLoop(const Mp3DecodeLoop&) = delete;
    Mp3DecodeLoop& operator=(const Mp3DecodeLoop&) = delete;
    ~Mp3DecodeLoop() { Close(); }

    // Opens the file for reading; false when it cannot be opened.
    bool Open(const char* path);

    // Starts the stream on the open file: mpa_init, then `config` (when given) replaces the
    // default configuration; the 1024 bytes after any leading ID3v2 tags are searched for the
    // first frame header, the bytes before it are dropped, the decoder is prepared and the
    // buffers are sized (the bytes from the header on are the input's first). The file is read
    // once from start to end and never positioned, so a pipe serves as well as a file. On
    // failure the file is closed.
    Mp3Start Start(const DecoderConfig* config = nullptr);

    // Refills, decodes and hands off until the stream ends. At the end of the file the frames
    // still held are decoded and the PCM gathered since the last hand-off is handed off too.
    Mp3End Run(Mp3PcmSink& sink);

    void Close();

    const MpegHeader& Header() const { return header_; }
    const DecodeInfo& Info() const { return info_; }
    int64_t SyncOffset() const { return syncOffset_; }  // first header, from the file's start
    int32_t InSize() const { return inSize_; }
    int32_t InRefillAt() const { return inRefillAt_; }
    int32_t OutSize() const { return outSize_; }
    int32_t OutHandoffAt() const { return outHandoffAt_; }
    int64_t Frames() const { return frames_; }  // frames decoded by Run()
    // Frames of them decoded as silence because they were corrupt.
    int64_t CorruptFrames() const { return corruptFrames_; }

  private:
    std::FILE* file_ = nullptr;
    MpegHeader header_{};
    DecodeInfo info_{};
    int64_t syncOffset_ = 0;
    std::vector<uint8_t> in_;
    int32_t inSize_ = 0, inRead_ = 0, inCount_ = 0, inRefillAt_ = 0;
    std::vector<uint8_t> out_;
    int32_t outSize_ = 0, outCount_ = 0, outHandoffAt_ = 0;
    int64_t frames_ = 0;
    int64_t corruptFrames_ = 0;
};
