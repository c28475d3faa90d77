// The MP3 playback engine: starts a stream on a file and runs the thread that decodes frames and
// writes the PCM into the process's shared sound output, as the CD player and the MIDI device
// do.
//
// One engine serves one stream at a time (the decoder is a single process-wide instance): a new
// start first waits for the previous stream's feeder thread to end. Two threads meet here: the
// caller's (start, stop, position) and the feeder thread. The output's queue holds the blocks
// written ahead (at most four hand-offs' worth); the feeder waits on it, not on a queue of its
// own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoder/mpa.h"
#include "mp3/decode_loop.h"
#include "platform/audio/sound_output.h"

// The console state the engine shares with its owner. The owner keeps the variables; the
// engine reads and lowers `stopRequest`, sets `transport` to 0 when a stream ends and
// `deviceState` to 3 when one starts.
struct Mp3Shared {
    std::atomic<int32_t>& stopRequest;
    std::atomic<int32_t>& transport;
    std::atomic<int32_t>& deviceState;
};

// The values the engine stores there: the owner's codes for "stopped" and "the MP3 device is
// open" (the console checks that its own codes agree).
inline constexpr int32_t kMp3TransportStopped = 0;
inline constexpr int32_t kMp3DeviceOpen = 3;

// Where the engine's messages go: the window shows a message box, the tools print them.
class Mp3Messages {
  public:
    virtual ~Mp3Messages() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // A message about a later file of a sequence (PlayMp3Files), shown while the stream plays;
    // it comes from the feeder thread.
    virtual void ShowFileMessage(const std::string& path, const std::string& text) {
        (void)path;
        ShowMessage(text);
    }
};

// A seam for tests: a call made once the decoder is prepared for a stream.
struct Mp3EngineHooks {
    void (*decoderReady)() = nullptr;
};

// Shown when the file cannot be opened ("the MP3 file cannot be loaded").
inline constexpr char kMp3LoadFailedMessage[] = "ＭＰ３ファイルがロードできませんでした";

// Hand-offs the output may hold queued for the stream (about 0.63 s of 44.1 kHz Layer III).
inline constexpr int32_t kMp3Blocks = 4;

// The stream's state, filled by the start and used by the feeder thread.
struct Mp3Stream {
    // The file, the input and PCM buffers and the refill-and-decode loop over them; present
    // from the file's opening until the stream releases them.
    std::optional<Mp3DecodeLoop> decoder;

    // What the start found; fixed for the stream, readable while it plays.
    int64_t syncOffset = 0;  // first frame header, from the start of the file (tags skipped)
    MpegHeader header = {};
    DecodeInfo info = {};
    int32_t inSize = 0;        // 8 of the largest frames the stream allows
    int32_t inRefillAt = 0;    // refill when no more than this is held
    int32_t outSize = 0;       // 8 frames of PCM
    int32_t outHandoffAt = 0;  // 6 frames of PCM: hand a block to the output
    Mp3Gapless gapless;        // what of the decoded samples is played

    orvane::audio::PcmFormat format;
    // The output's stream, taken by the start and given up by the tear-down (the id stays).
    // It queues at most kMp3Blocks × outHandoffAt bytes.
    orvane::audio::StreamId outStream = orvane::audio::kNoStream;

    // How the stream ended, how many frames it decoded (and of them as silence because they
    // were corrupt) and what giving the output up gave (not kAudioOk when a file could not be
    // written); valid once its thread has ended.
    Mp3End end = Mp3End::EndOfFile;
    int64_t frames = 0;
    int64_t corruptFrames = 0;
    int32_t closeResult = orvane::audio::kAudioOk;

    // Back to the state before a start; nothing is released.
    void Reset();
};

class Mp3Engine {
  public:
    // Plays through `output`, the process's one, which must outlive the engine.
    Mp3Engine(orvane::audio::SoundOutput& output, Mp3Shared shared, Mp3Messages& messages,
              Mp3EngineHooks hooks = {});
    // Asks a running stream to stop and waits for its end.
    ~Mp3Engine();
    Mp3Engine(const Mp3Engine&) = delete;
    Mp3Engine& operator=(const Mp3Engine&) = delete;

    // Opens the file at `path` (UTF-8) and starts its stream. Returns 1 when it plays, 0 when it
    // could not start (the message has been shown).
    int PlayMp3File(const std::string& path);

    // Plays `paths` in order as one stream of the output: the feeder thread starts each next
    // file as soon as the one before is decoded, while the output still plays that one's last
    // blocks, and its PCM follows the last sample before (under gapless, a track that lame
    // --nogap continued into the next is decoded on into it without a break). A later file
    // that cannot start is reported (ShowFileMessage) and passed over; the sequence ends before
    // a file whose output format (rate, channels, bits) differs: NextMp3File() then says which.
    // Returns as PlayMp3File does for the first file.
    int PlayMp3Files(const std::vector<std::string>& paths);
    // Index in the last PlayMp3Files sequence of the first file not played (its size when all
    // were); valid once the stream has ended.
    size_t NextMp3File() const { return nextFile_.load(std::memory_order_acquire); }
    // The bytes of the stream's PCM before file `index` of the sequence began (PlayedBytes()
    // reaches it when the file starts to be heard), or -1 while it has not begun (or was passed
    // over).
    int64_t Mp3FileStartByte(size_t index) const {
        return index < files_.size() ? fileStart_[index].load(std::memory_order_acquire) : -1;
    }

    // The decoder configuration for the streams that follow (the tools' options); the player
    // keeps the default that mpa_init sets.
    void SetDecoderConfig(const DecoderConfig& config) { config_ = config; }

    // Gapless playback for the streams that follow (on by default): see Mp3DecodeLoop.
    void SetGapless(bool on) { gapless_ = on; }

    // Raises the stop request and waits until the feeder thread has ended: the queued blocks
    // play out first. (A stream whose output another source has taken ends at once.)
    void StopMp3Stream();
    // Waits for the feeder thread's end without asking it to stop.
    void WaitMp3Stream();
    // True from a successful start until the feeder thread has released everything.
    bool Mp3StreamRunning() const { return running_.load(std::memory_order_acquire); }

    // PCM bytes of the current (or last) stream heard so far: the output's heard frames (the
    // device's own latency accounted for) while the stream holds it, what End() gave after.
    uint64_t PlayedBytes() const;
    // The stream's state; its sizes and format are fixed once a start has succeeded (in a
    // sequence, the first file's). In a sequence the feeder thread moves `syncOffset`,
    // `header`, `info` and `gapless` on to each file it starts: read them once the stream ended.
    const Mp3Stream& Stream() const { return stream_; }

  private:
    // How far a start got; a failure releases these in reverse.
    enum class Held { File, Device };

    int StartMp3Stream();
    int Fail(const char* message, Held held);
    void EndOutputStream();
    void Mp3FeederThread();
    bool StartNextFile();
    void HandOff(const uint8_t* pcm, int32_t bytes);
    void TearDown();
    void JoinFeeder(bool askToStop);

    // The loop's view of the engine: hand-offs go to the output, the stop request ends it.
    class Feed : public Mp3PcmSink {
      public:
        explicit Feed(Mp3Engine& engine) : engine_(engine) {}
        void PcmBlock(const uint8_t* pcm, int32_t bytes) override { engine_.HandOff(pcm, bytes); }
        bool StopRequested() override;

      private:
        Mp3Engine& engine_;
    };

    orvane::audio::SoundOutput& output_;
    Mp3Shared shared_;
    Mp3Messages& messages_;
    Mp3EngineHooks hooks_;
    Mp3Stream stream_;
    std::optional<DecoderConfig> config_;
    bool gapless_ = true;
    std::thread feeder_;
    std::atomic<bool> running_{false};
    // The sequence: its files, where each began in the output's bytes, the next to start.
    std::vector<std::string> files_;
    std::unique_ptr<std::atomic<int64_t>[]> fileStart_;
    std::atomic<size_t> nextFile_{0};
    int64_t handedBytes_ = 0;  // PCM bytes of the stream written to the output
    // The stream's output refused a write (another source took it, or a file cannot be
    // written): the stream ends as on a stop request.
    std::atomic<bool> outputLost_{false};
    // The position: the output's stream and, once it has been given up, what End() said was
    // heard of it. Under positionMutex_, so that a reader never asks the output between the two.
    mutable std::mutex positionMutex_;
    orvane::audio::StreamId heardStream_ = orvane::audio::kNoStream;
    int32_t heardBlockAlign_ = 0;
    bool ended_ = false;
    uint64_t endHeard_ = 0;
};
