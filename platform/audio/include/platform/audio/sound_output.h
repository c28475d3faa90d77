// The process's one way to the sound device.
//
// Every source (the MP3 engine, the CD player, the MIDI renderer) writes into the same output.
// A source takes the output for a stream with Begin(): the PCM format it writes and how many
// bytes it may hold queued ahead. Begin() ends the stream before it (its queue is dropped and its
// waiting calls return false) and reopens the device only when the format differs: nothing is
// ever resampled.
//
// The output owns its queue. Write() copies PCM into it, blocking while the stream's queue is
// full; Pause() holds the queue where it is (the device plays silence) and Resume() goes on;
// Drain() waits until everything queued has been heard; Flush() drops what is queued;
// HeardFrames() says how much of the stream has sounded, with the device's own latency
// accounted for; End() gives the output up and says what was heard of the stream in the end. A
// call with a stream that is no longer the current one does nothing (Write and Drain return
// false at once).
//
// Every device is given the one output (by reference) and writes into it; none opens a sound
// device of its own.
//
// The volume is the output's: a gain applied to every sample, in float, before the samples reach
// the device (16-bit and 8-bit alike). At 100 % the samples pass untouched.
//
// All of it is safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::audio {

// PCM as the decoder writes it: 16-bit signed little-endian or 8-bit unsigned, interleaved.
struct PcmFormat {
    int32_t channels = 2;
    int32_t sampleRate = 44100;
    int32_t bits = 16;

    int32_t BlockAlign() const { return channels * bits / 8; }
    int32_t BytesPerSecond() const { return BlockAlign() * sampleRate; }
};

using StreamId = uint64_t;
inline constexpr StreamId kNoStream = 0;

// Results.
inline constexpr int32_t kAudioOk = 0;
inline constexpr int32_t kAudioOpenFailed = 2;   // no device, or the file cannot be created
inline constexpr int32_t kAudioWriteFailed = 6;  // a file could not be written

// What End() gives: the frames of the stream heard in the end, and kAudioOk or
// kAudioWriteFailed (the stream could not be written).
struct StreamEnd {
    uint64_t heardFrames = 0;
    int32_t result = kAudioOk;
};

class SoundOutput {
  public:
    SoundOutput();
    virtual ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Takes the output for a new stream of `format` that queues at most `queueBytes` (at least
    // one write is always taken). kNoStream when the device cannot be opened for it (Error()
    // says why).
    StreamId Begin(const PcmFormat& format, size_t queueBytes);
    // Queues `bytes` of PCM after what the stream queued before. Waits while the queue is full.
    // False when the stream is no longer current, was flushed while the write waited, or the
    // output failed (a file that cannot be written).
    bool Write(StreamId stream, const uint8_t* pcm, size_t bytes);
    // Waits until a write of `bytes` would be taken without waiting (the queue has room for it,
    // or is empty). False as Write would be: the stream is no longer current, was flushed while
    // this waited, or the output failed. A writer that must look at a request of its own before
    // it queues more (a stop) waits here, then writes.
    bool WaitRoom(StreamId stream, size_t bytes);
    // Holds the queue; the position stands still.
    void Pause(StreamId stream);
    void Resume(StreamId stream);
    // Waits until everything the stream queued has been heard. False when the stream stopped
    // being current (or was flushed) first.
    bool Drain(StreamId stream);
    // Drops what the stream has queued; a Write or Drain waiting for it returns false.
    void Flush(StreamId stream);
    // Frames of the stream heard so far. Once the stream has stopped being current (its End(), or
    // the Begin() of another stream) its last value stays readable; the output keeps it for the
    // last kKeptStreams streams that stopped.
    uint64_t HeardFrames(StreamId stream);
    // True while `stream` holds the output (from its Begin() until its End(), or until another
    // stream's Begin() takes the output).
    bool Holds(StreamId stream) const;
    // Frames of the stream queued and not yet taken by the device.
    uint64_t QueuedFrames(StreamId stream);
    // Gives the output up: what is still queued is dropped (Drain() first to play it out).
    // Gives the stream's final heard count (also when another stream's Begin() took the output
    // from it before) and kAudioWriteFailed when the stream could not be written.
    StreamEnd End(StreamId stream);
    // Closes the device (a file is finished: kAudioWriteFailed when that fails). The next
    // Begin() opens it again.
    int32_t Close();

    // The volume, 0 to 100 (per cent of full scale).
    void SetVolume(int32_t percent);
    int32_t Volume() const;

    // The format of the open device (of the last stream).
    PcmFormat Format() const;

    // Why the last Begin() failed, or why writing failed.
    std::string Error() const;

  protected:
    // The backend's side. OpenDevice and CloseDevice are called with no lock held, one at a
    // time; Pull() may be called from the device's thread at any time while it is open.
    virtual int32_t OpenDevice(const PcmFormat& format, std::string& why) = 0;
    virtual void CloseDevice() {}
    // A file's end; kAudioOk or kAudioWriteFailed.
    virtual int32_t FinishDevice() { return kAudioOk; }
    // Whether the device takes PCM in real time (a sound card) or as fast as it comes (a file).
    virtual bool RealTime() const { return true; }
    // Frames the device holds between taking PCM and sounding it.
    virtual uint64_t LatencyFrames() const { return 0; }
    // A real-time device can rest while no stream plays, and wakes for the next one.
    virtual void Rest(bool rest) { (void)rest; }
    // How long a device may rest before it is closed (and the system's sound device freed);
    // 0: it stays open until Close().
    virtual int32_t IdleCloseMs() const { return 0; }
    // Ends the idle closer's thread; a backend whose IdleCloseMs() is not 0 calls it first in
    // its destructor, before anything of it is gone.
    void StopIdleClose();
    // A device that does not play in real time takes each write at once, on the writer's
    // thread, with the volume applied: nothing is queued or copied for it.
    virtual void Consume(const uint8_t* pcm, size_t bytes) {
        (void)pcm;
        (void)bytes;
    }
    // Consumption: copies up to `len` bytes of the current stream's queue, with the volume
    // applied, into `out`; the bytes taken, 0 when nothing plays (the device fills silence).
    size_t Pull(uint8_t* out, size_t len);
    // A backend that failed to write (a full disk) says so; the stream's writes then fail.
    void Fail(const std::string& why);

  private:
    struct Chunk {
        std::vector<uint8_t> pcm;
        size_t taken = 0;
    };
    using Clock = std::chrono::steady_clock;

    bool WriteThrough(StreamId stream, const uint8_t* pcm, size_t bytes);
    bool Current(StreamId stream) const { return stream != kNoStream && stream == current_; }
    // Drops the current stream's queue (called under mutex_).
    void DropQueueLocked();
    void RetireLocked();
    uint64_t HeardLocked() const;
    bool RoomLocked(StreamId stream, size_t bytes, uint64_t flushes) const;
    void Mark(Clock::time_point now);

    std::mutex control_;  // one Begin, End or Close at a time; held while the device changes
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool deviceOpen_ = false;
    PcmFormat format_;
    StreamId current_ = kNoStream;
    // The final heard counts of the streams that stopped being current, newest last.
    static constexpr size_t kKeptStreams = 16;
    std::deque<std::pair<StreamId, uint64_t>> stopped_;
    uint64_t nextStream_ = 0;
    uint64_t flushes_ = 0;  // counts flushes, so that a waiting Write or Drain sees one
    size_t capacity_ = 0;
    size_t queuedBytes_ = 0;
    std::deque<Chunk> queue_;
    bool paused_ = false;
    bool failed_ = false;
    std::string error_;
    uint64_t takenFrames_ = 0;  // of the current stream, taken by the device
    // The device took PCM last at markTime_, when takenFrames_ was markTaken_. It sounds that
    // over the following LatencyFrames().
    uint64_t markTaken_ = 0;
    Clock::time_point markTime_;
    bool marked_ = false;
    uint64_t pausedHeard_ = 0;
    Clock::time_point pausedAt_;
    std::atomic<int32_t> volume_{100};

    // The idle closer: a thread that closes the device once no stream has held it for
    // IdleCloseMs().
    void IdleCloser();
    void ScheduleIdleClose();
    void JoinIdleCloser(bool forGood);
    std::mutex idleMutex_;
    std::condition_variable idleWake_;
    std::thread idleThread_;
    bool idlePending_ = false;
    bool idleQuit_ = false;
    bool idleStopped_ = false;
    Clock::time_point idleDeadline_;
};

// The sound device through SDL2: the named output (an empty name: the system's default). A name
// SDL does not list is said once through the notice handler, and the default is used. When no
// device opens and SDL_AUDIODRIVER does not name a driver, the output switches to SDL's dummy
// driver (silent, paced in real time) for the rest of the process and says so once.
std::shared_ptr<SoundOutput> MakeSdlOutput(const std::string& deviceName = {});
// The names SDL lists for output devices (the default driver's).
std::vector<std::string> SdlOutputDevices();
// True when SDL opens a real sound device (not its dummy driver), without falling back.
bool SdlAudioDeviceAvailable();

// A WAV file at `path`, or with `raw` the bare PCM bytes; "-" is standard output. The file is
// created by the first Begin() and finished by Close(); every stream must have its format.
std::shared_ptr<SoundOutput> MakeWavOutput(const std::string& path, bool raw = false);
// Discards the PCM as fast as it comes.
std::shared_ptr<SoundOutput> MakeNullOutput();

// Where the audio layer's one-line notices go (default: standard error). Not thread-safe; set
// it before any output opens.
using AudioNoticeFn = void (*)(const char* text);
void SetAudioNoticeHandler(AudioNoticeFn fn);

}  // namespace orvane::audio
