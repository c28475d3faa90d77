// The MP3 stream's file side: opening a file, the stream start up to a prepared decoder, and the
// refill-and-decode loop that turns the file into blocks of PCM. The player's feeder thread and
// orvane-decode both run this loop; what happens to the PCM is up to the sink. The frames are
// found as mpeg/frame_walker.h finds them, and decoded on a decoder context of the loop's own
// (decoder/mpa.h), so that another stream may decode on another thread meanwhile.
//
// The input buffer holds eight of the largest frames the stream can carry and is refilled when
// six or fewer remain; the PCM buffer holds eight frames and is handed to the sink whenever six
// have gathered. No Qt, no audio device, no thread of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "decoder/mpa.h"
#include "mpeg/frame_walker.h"
#include "mpeg/gapless.h"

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

    // With gapless on (the default), a Layer III stream whose encoder recorded its delay and
    // padding (mpeg/gapless.h) plays without its information frame, the delays and the padding;
    // off, every decoded sample is handed off. Takes effect at the next Start().
    void SetGapless(bool on) { gapless_ = on; }

    // The decoder context, handed from one file's loop to the next one's so that a stream that
    // goes on into the next file (below) finds its decoder as it left it. A loop without one
    // makes its own at Start().
    MpaContextPtr ReleaseDecoder() { return std::move(decoder_); }
    void UseDecoder(MpaContextPtr decoder) { decoder_ = std::move(decoder); }

    // Starts the stream on the open file: mpa_init, then `config` (when given) replaces the
    // default configuration; the 1024 bytes after any leading ID3v2 tags are searched for the
    // first frame header, the bytes before it are dropped, the decoder is prepared and the
    // buffers are sized (the bytes from the header on are the input's first). With gapless on,
    // a Layer III stream's first frame is read whole and looked at for an information frame.
    // The file is read once from start to end and never positioned, so a pipe serves as well as
    // a file. On failure the file is closed.
    //
    // `continuing` asks the decoder to go on from the stream decoded before, as an encoder
    // does that carries on from one file to the next (lame --nogap): when that stream
    // continues into this one (Mp3Gapless::continues) and the two match in layer, version,
    // sampling frequency, channels and configuration, the decoder is not prepared anew, this
    // stream's information frame is passed over and no delay is dropped.
    Mp3Start Start(const DecoderConfig* config = nullptr, bool continuing = false);

    // Refills, decodes and hands off until the stream ends. At the end of the file the frames
    // still held are decoded and the PCM gathered since the last hand-off is handed off too.
    // Under a gapless plan only the planned samples are handed off (every frame is still
    // decoded, the information frame too, so the output is the plain output trimmed).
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
    // What Start() decided to play; `trimmed` false when the stream plays whole.
    const Mp3Gapless& Gapless() const { return plan_; }
    // The samples (per channel, at the output rate) the whole stream hands off under the plan,
    // -1 when only the end of the file tells.
    int64_t PlannedSamples() const { return keepOut_; }

  private:
    std::FILE* file_ = nullptr;
    MpaContextPtr decoder_;
    MpegHeader header_{};
    DecodeInfo info_{};
    int64_t syncOffset_ = 0;
    MpegFrameWalker walker_;
    MpegInput in_;
    int32_t inSize_ = 0, inRefillAt_ = 0;
    std::unique_ptr<uint8_t[]> out_;
    int32_t outSize_ = 0, outCount_ = 0, outHandoffAt_ = 0;
    int64_t frames_ = 0;
    int64_t corruptFrames_ = 0;
    bool gapless_ = true;
    Mp3Gapless plan_;
    int64_t skipOut_ = 0;   // output samples dropped at the start
    int64_t keepOut_ = -1;  // output samples kept after them; -1 to the end
    int64_t position_ = 0;  // output samples decoded so far
    int32_t sampleBytes_ = 0;

    void ContinuePlan();
    int32_t Trim(int32_t at, int32_t bytes);
};
