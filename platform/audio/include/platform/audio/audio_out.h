// PCM output with per-block completion.
//
// The caller opens an output with a PCM format and a completion callback, prepares its blocks,
// and queues them with Write(). Blocks play in the order they were queued; when a block has been
// played (handed to the sound device, or written out) the output marks it no longer queued and
// calls the callback with kAudioDone for it, exactly once. Unprepare() answers kStillPlaying for
// as long as a block is queued. Close() ends the output.
//
// Three backends: the sound device through SDL2 (falling back to SDL's dummy driver, real-time
// paced and silent, when no device opens), a WAV (or raw PCM) file, and null. The file and null
// backends complete each block inside Write(), in order. Tests use the instrumented backend of
// fake_audio_out.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::audio {

// PCM as the decoder writes it: 16-bit signed little-endian or 8-bit unsigned, interleaved.
struct PcmFormat {
    int32_t channels = 2;
    int32_t sampleRate = 44100;
    int32_t bits = 16;

    int32_t BlockAlign() const { return channels * bits / 8; }
    int32_t BytesPerSecond() const { return BlockAlign() * sampleRate; }
};

// Block flags.
inline constexpr uint32_t kBlockPrepared = 1;
inline constexpr uint32_t kBlockQueued = 2;  // between Write() and its completion
inline constexpr uint32_t kBlockDone = 4;    // set before the completion callback runs

// One block of PCM. The caller owns `data`; the output only reads `length` bytes of it between
// Write() and the block's completion.
struct AudioBlock {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    std::atomic<uint32_t> flags{0};
};

enum AudioMessage : int32_t {
    kAudioOpened = 1,  // sent from Open() once the output is ready
    kAudioDone = 2,    // a block has been played; `block` says which
    kAudioClosed = 3,  // sent from Close()
};

class AudioOut;

// The completion callback. kAudioDone may arrive on another thread (the device's); the callback
// must be short and must not call back into the output.
using AudioCallback = void (*)(AudioOut* out, AudioMessage message, void* instance,
                               AudioBlock* block);

// Results.
inline constexpr int32_t kAudioOk = 0;
inline constexpr int32_t kAudioOpenFailed = 2;  // no device, or the file cannot be created
inline constexpr int32_t kAudioNotOpen = 5;
inline constexpr int32_t kAudioUnprepared = 34;
inline constexpr int32_t kStillPlaying = 33;  // the block is queued

class AudioOut {
  public:
    virtual ~AudioOut() = default;

    // Opens the output for `format`; kAudioOk, or kAudioOpenFailed and nothing held.
    virtual int32_t Open(const PcmFormat& format, AudioCallback callback, void* instance) = 0;
    // Makes a block ready to be queued.
    int32_t Prepare(AudioBlock* block);
    // Queues a prepared block after the blocks queued before it.
    virtual int32_t Write(AudioBlock* block) = 0;
    // kStillPlaying while the block is queued; otherwise clears its prepared flag, kAudioOk.
    int32_t Unprepare(AudioBlock* block);
    // Closes the output. Blocks still queued are dropped without completion; callers wait for
    // their blocks first. Returns kAudioOk, or an error when the output could not be finished
    // (a file that could not be written).
    virtual int32_t Close() = 0;
    // Holds the sound where it is: nothing more is taken from the queue, and no block completes,
    // until Restart(). Blocks may still be written meanwhile. An output that does not play in
    // real time (a file) ignores both.
    virtual int32_t Pause() { return kAudioOk; }
    virtual int32_t Restart() { return kAudioOk; }

    // PCM bytes played since Open() (for the SDL backend: handed to the device so far).
    // Safe to read from any thread; it keeps its value after Close().
    uint64_t PlayedBytes() const { return played_.load(std::memory_order_relaxed); }

  protected:
    // What every backend's Write() checks first: kAudioNotOpen, kAudioUnprepared, or kAudioOk
    // with the block marked queued.
    static int32_t MarkQueued(AudioBlock* block, bool open);
    // A block's completion, the same in every backend: marked done and no longer queued, then
    // handed to the callback.
    void Complete(AudioBlock* block, AudioCallback callback, void* instance);

    std::atomic<uint64_t> played_{0};
};

// The sound device through SDL2. When the device (or SDL's audio) cannot be opened and
// SDL_AUDIODRIVER does not name a driver, the output switches, for the rest of the process, to
// SDL's dummy driver and says so once through the notice handler.
std::unique_ptr<AudioOut> MakeSdlAudioOut();

// True when SDL opens a real sound device (not its dummy driver), without falling back.
bool SdlAudioDeviceAvailable();

// A WAV file at `path` (16-bit or 8-bit PCM), or with `raw` the bare PCM bytes. The file is
// created by Open() and finished by Close(); "-" is standard output (a WAV header there
// announces the largest size, since it cannot be filled in afterwards).
std::unique_ptr<AudioOut> MakeWavAudioOut(const std::string& path, bool raw = false);

// Discards the PCM.
std::unique_ptr<AudioOut> MakeNullAudioOut();

// Where the audio layer's one-line notices go (default: standard error). Not thread-safe; set
// it before any output opens.
using AudioNoticeFn = void (*)(const char* text);
void SetAudioNoticeHandler(AudioNoticeFn fn);

}  // namespace orvane::audio
