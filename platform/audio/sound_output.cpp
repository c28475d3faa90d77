// The shared output's queue, streams, position and volume; the backends only open, close and
// pull.
#include "platform/audio/sound_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::audio {

namespace {

// The volume applied in place: 16-bit signed or 8-bit unsigned samples.
void ApplyVolume(uint8_t* pcm, size_t bytes, int32_t bits, int32_t percent) {
    // SetVolume clamps the percent to 0..100, so the gain runs from 0.0 to 1.0; for example, 50
    // gives 0.5.
    const float gain = static_cast<float>(percent) / 100.0f;
    if (bits == 8) {
        for (size_t i = 0; i < bytes; ++i) {
            // Eight-bit samples are centred on 128, so 200 at a gain of 0.5 becomes 72 * 0.5 = 36
            // and is written back as 164.
            const float s = (static_cast<float>(pcm[i]) - 128.0f) * gain;
            pcm[i] = static_cast<uint8_t>(std::clamp(std::lrint(s) + 128L, 0L, 255L));
        }
        return;
    }
    // Sixteen-bit samples are little-endian byte pairs; an odd trailing byte is left as it is.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // The bytes 0x00, 0x80 rebuild 0x8000, which is -32768 and scales to -16384 at half
        // volume.
        const auto s = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | pcm[i + 1] << 8));
        const long v = std::clamp(std::lrint(static_cast<float>(s) * gain), -32768L, 32767L);
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        pcm[i] = static_cast<uint8_t>(u & 0xFF);
        pcm[i + 1] = static_cast<uint8_t>(u >> 8);
    }
}

}  // namespace

SoundOutput::SoundOutput() = default;

SoundOutput::~SoundOutput() {
    // The idle closer's thread reads this object's members, so it is joined here rather than left
    // running.
    StopIdleClose();
}

void SoundOutput::StopIdleClose() {
    JoinIdleCloser(true);
}

// Ends the idle closer's thread; with `forGood` no later stream starts it again.
void SoundOutput::JoinIdleCloser(bool forGood) {
    {
        // idleQuit_ is set under idleMutex_ so the closer sees it when woken; forGood latches
        // idleStopped_, which then stays set.
        std::lock_guard<std::mutex> lock(idleMutex_);
        idleQuit_ = true;
        idleStopped_ = idleStopped_ || forGood;
    }
    idleWake_.notify_all();
    // The join happens without idleMutex_ held, because the closer's thread needs that mutex to
    // see idleQuit_ and return.
    if (idleThread_.joinable()) idleThread_.join();
    std::lock_guard<std::mutex> lock(idleMutex_);
    // These are cleared after the join so a later ScheduleIdleClose can start a fresh thread,
    // unless idleStopped_ was latched; any pending close is dropped.
    idleQuit_ = false;
    idlePending_ = false;
}

// Called with control_ held, after a stream has ended.
void SoundOutput::ScheduleIdleClose() {
    const int32_t ms = IdleCloseMs();
    // A delay of zero or less turns idle closing off.
    if (ms <= 0) return;
    std::lock_guard<std::mutex> lock(idleMutex_);
    // No thread is started while a join is in progress or after the closer has been stopped for
    // good.
    if (idleQuit_ || idleStopped_) return;
    idlePending_ = true;
    // Each ended stream moves the deadline; with a 3000 ms delay, a stream ending at time t closes
    // the device at t + 3 s unless another stream begins.
    idleDeadline_ = Clock::now() + std::chrono::milliseconds(ms);
    if (!idleThread_.joinable()) idleThread_ = std::thread([this] { IdleCloser(); });
    idleWake_.notify_all();
}

void SoundOutput::IdleCloser() {
    std::unique_lock<std::mutex> lock(idleMutex_);
    for (;;) {
        idleWake_.wait(lock, [this] { return idleQuit_ || idlePending_; });
        if (idleQuit_) return;
        if (Clock::now() < idleDeadline_) {
            // The continue goes back to the first wait, so a Begin that cleared idlePending_ in
            // the meantime calls the close off, and a new deadline is rechecked.
            idleWake_.wait_until(lock, idleDeadline_);
            continue;
        }
        idlePending_ = false;
        // idleMutex_ is released before control_ is taken, because ScheduleIdleClose holds
        // control_ and then takes idleMutex_; holding both here in the other order could deadlock.
        lock.unlock();
        {
            // The device goes only when no stream has taken it meanwhile.
            std::lock_guard<std::mutex> control(control_);
            bool idle = false;
            {
                std::lock_guard<std::mutex> state(mutex_);
                idle = current_ == kNoStream;
            }
            if (idle && deviceOpen_) {
                CloseDevice();
                FinishDevice();
                deviceOpen_ = false;
            }
        }
        lock.lock();
    }
}

void SoundOutput::DropQueueLocked() {
    queue_.clear();
    queuedBytes_ = 0;
    // The flush count lets every waiter that saw an older count give up.
    ++flushes_;
    changed_.notify_all();
}

// The current stream gives the output up: its last heard count stays readable, its queue is
// dropped. Called under mutex_ with a current stream.
void SoundOutput::RetireLocked() {
    // The heard count is taken before current_ is cleared, because HeardLocked reads this stream's
    // mark.
    stopped_.emplace_back(current_, HeardLocked());
    // Only the newest kKeptStreams ended streams keep a readable count.
    if (stopped_.size() > kKeptStreams) stopped_.pop_front();
    current_ = kNoStream;
    paused_ = false;
    DropQueueLocked();
}

StreamId SoundOutput::Begin(const PcmFormat& format, size_t queueBytes) {
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> lock(idleMutex_);
        // A pending idle close is called off; the closer would skip the device anyway, since
        // control_ stays held until current_ is set.
        idlePending_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Retiring the earlier stream drops its queue and wakes its writers and drainers, which
        // then fail.
        if (current_ != kNoStream) RetireLocked();
    }
    const bool sameFormat = format_.channels == format.channels &&
                            format_.sampleRate == format.sampleRate && format_.bits == format.bits;
    // A file keeps one format for all its PCM, so only a real-time device is reopened for a new
    // format.
    if (deviceOpen_ && !sameFormat) {
        if (!RealTime()) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = "the output file already holds PCM of another format";
            return kNoStream;
        }
        CloseDevice();
        deviceOpen_ = false;
    }
    if (!deviceOpen_) {
        std::string why;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // format_ is set under mutex_ because Pull and Format read it on other threads.
            format_ = format;
        }
        if (OpenDevice(format, why) != kAudioOk) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = why.empty() ? "the sound device cannot be opened" : why;
            return kNoStream;
        }
        deviceOpen_ = true;
    }
    StreamId stream = kNoStream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each Begin takes a new id, so calls made with an older id find Current false.
        stream = current_ = ++nextStream_;
        // A queueBytes of 0 still gives a capacity of 1; the empty-queue rule in RoomLocked lets
        // any single write through.
        capacity_ = std::max<size_t>(queueBytes, 1);
        takenFrames_ = 0;
        markTaken_ = 0;
        marked_ = false;
        paused_ = false;
        pausedHeard_ = 0;
    }
    // This wakes a device that End put to rest.
    Rest(false);
    return stream;
}

// Whether a write of `bytes` can be queued now, or can never be (called under mutex_).
bool SoundOutput::RoomLocked(StreamId stream, size_t bytes, uint64_t flushes) const {
    // The result is also true when waiting is pointless (the stream lost the output, a flush
    // happened, or output failed), so the waiter wakes and reports false. An empty queue admits
    // any size: a capacity of 4096 still takes an 8192-byte write, so an oversize write never
    // waits forever.
    return !Current(stream) || flushes_ != flushes || failed_ || queuedBytes_ == 0 ||
           queuedBytes_ + bytes <= capacity_;
}

bool SoundOutput::WaitRoom(StreamId stream, size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Current(stream) || failed_) return false;
    // File output takes each write whole in WriteThrough, so there is never a wait for room.
    if (!RealTime()) return true;
    const uint64_t flushes = flushes_;
    changed_.wait(lock, [&] { return RoomLocked(stream, bytes, flushes); });
    return Current(stream) && flushes_ == flushes && !failed_;
}

bool SoundOutput::Write(StreamId stream, const uint8_t* pcm, size_t bytes) {
    if (!RealTime()) return WriteThrough(stream, pcm, bytes);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!Current(stream) || failed_) return false;
        const uint64_t flushes = flushes_;
        // The flush count taken before the wait means a Flush during the wait drops this write.
        changed_.wait(lock, [&] { return RoomLocked(stream, bytes, flushes); });
        if (!Current(stream) || flushes_ != flushes || failed_) return false;
        Chunk chunk;
        // The bytes are copied so the caller can reuse its buffer; volume is applied later, in
        // Pull.
        chunk.pcm.assign(pcm, pcm + bytes);
        queue_.push_back(std::move(chunk));
        queuedBytes_ += bytes;
    }
    return true;
}

// A file or nothing: the write is taken whole, at once, on this thread.
bool SoundOutput::WriteThrough(StreamId stream, const uint8_t* pcm, size_t bytes) {
    PcmFormat format;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Current(stream) || failed_) return false;
        format = format_;
    }
    const int32_t volume = volume_.load(std::memory_order_relaxed);
    if (volume == 100) {
        // Consume runs without mutex_ held.
        Consume(pcm, bytes);
    } else {
        // Volume is applied to a copy, which leaves the caller's PCM unchanged.
        std::vector<uint8_t> scaled(pcm, pcm + bytes);
        ApplyVolume(scaled.data(), bytes, format.bits, volume);
        Consume(scaled.data(), bytes);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Current(stream)) {
            // With a BlockAlign of 4, 4096 bytes count as 1024 frames; the max with 1 keeps a zero
            // align from dividing by zero.
            takenFrames_ += bytes / static_cast<size_t>(std::max(1, format.BlockAlign()));
            // Heard as soon as taken: no latency to time, so the clock is not read.
            Mark(Clock::time_point{});
        }
    }
    return true;
}

size_t SoundOutput::Pull(uint8_t* out, size_t len) {
    size_t filled = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With no stream, or while paused, nothing is taken and the backend fills the whole buffer
        // with silence.
        if (current_ == kNoStream || paused_) return 0;
        const size_t align = static_cast<size_t>(std::max(1, format_.BlockAlign()));
        // Only whole frames are copied: with an align of 4, a len of 4099 is cut to 4096.
        len -= len % align;
        while (filled < len && !queue_.empty()) {
            Chunk& c = queue_.front();
            const size_t n = std::min(c.pcm.size() - c.taken, len - filled);
            std::memcpy(out + filled, c.pcm.data() + c.taken, n);
            c.taken += n;
            filled += n;
            // A partly copied chunk stays at the front and keeps its taken offset.
            if (c.taken == c.pcm.size()) queue_.pop_front();
        }
        queuedBytes_ -= filled;
        if (filled > 0) {
            const int32_t volume = volume_.load(std::memory_order_relaxed);
            // Volume is scaled in the device buffer, so a change is heard from the next pull on
            // and queued bytes stay unscaled.
            if (volume != 100) ApplyVolume(out, filled, format_.bits, volume);
            takenFrames_ += filled / align;
            // The mark pairs the frames taken with the time they were taken, which lets
            // HeardLocked move the position on between pulls.
            Mark(Clock::now());
            // This wakes writers waiting for room and both of Drain's waits.
            changed_.notify_all();
        }
    }
    return filled;
}

void SoundOutput::Mark(Clock::time_point now) {
    // Called under mutex_.
    markTaken_ = takenFrames_;
    markTime_ = now;
    marked_ = true;
}

// The device sounds what it took over the next LatencyFrames(): between its steps the position
// moves on with the clock, never past what it has taken.
uint64_t SoundOutput::HeardLocked() const {
    if (!marked_) return 0;
    // While paused, the position holds at what it was when Pause was called.
    if (paused_) return pausedHeard_;
    const uint64_t latency = RealTime() ? LatencyFrames() : 0;
    // With no latency, the device is taken to have sounded everything it took.
    if (latency == 0) return markTaken_;
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - markTime_).count();
    const uint64_t elapsed = static_cast<uint64_t>(std::max<int64_t>(0, since)) *
                             static_cast<uint64_t>(format_.sampleRate) / 1000000;
    // For example, with 10000 frames taken, a latency of 2048, 44100 Hz and 20 ms since the mark,
    // elapsed is 882 and base is 7952, giving 8834; after 2048 frames' worth of time the position
    // stops at 10000.
    const uint64_t base = markTaken_ - std::min(markTaken_, latency);
    return std::min(markTaken_, base + std::min(elapsed, latency));
}

void SoundOutput::Pause(StreamId stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // File output has no clock to stop, so Pause does nothing there.
    if (!Current(stream) || paused_ || !RealTime()) return;
    // The heard count is frozen while paused_ is still false, so HeardLocked computes it from the
    // mark.
    pausedHeard_ = HeardLocked();
    paused_ = true;
    pausedAt_ = Clock::now();
}

void SoundOutput::Resume(StreamId stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Current(stream) || !paused_) return;
    paused_ = false;
    // Nothing was taken while paused: the position goes on from where it stood.
    markTime_ += Clock::now() - pausedAt_;
    // Waiters wake to recheck, among them Drain's timed loop.
    changed_.notify_all();
}

bool SoundOutput::Drain(StreamId stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Current(stream)) return false;
    const uint64_t flushes = flushes_;
    auto gone = [&] { return !Current(stream) || flushes_ != flushes; };
    // The first phase waits for Pull to empty the queue, or for a failure, a flush or a takeover.
    changed_.wait(lock, [&] { return gone() || (queue_.empty() && !failed_) || failed_; });
    if (gone()) return false;
    if (failed_) return false;
    // The device's own buffer plays out after the queue has emptied.
    for (;;) {
        if (gone()) return false;
        const uint64_t heard = HeardLocked();
        // Writes queued after the queue emptied end the wait early, with true.
        if (heard >= takenFrames_ || !queue_.empty()) break;
        const uint64_t left = takenFrames_ - heard;
        // The wait is the time left to play plus 1 ms; for example, 4410 frames at 44100 Hz give
        // 100 ms + 1 ms.
        const auto wait = std::chrono::microseconds(
            left * 1000000 / static_cast<uint64_t>(std::max(1, format_.sampleRate)) + 1000);
        changed_.wait_for(lock, wait);
    }
    return true;
}

void SoundOutput::Flush(StreamId stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The dropped queue and the new flush count make the stream's pending Write, WaitRoom and
    // Drain return false.
    if (Current(stream)) DropQueueLocked();
}

uint64_t SoundOutput::HeardFrames(StreamId stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Current(stream)) return HeardLocked();
    // Ids that have fallen off the kept list, or were never begun, read 0.
    for (const auto& [id, heard] : stopped_)
        if (id == stream) return heard;
    return 0;
}

bool SoundOutput::Holds(StreamId stream) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Current(stream);
}

uint64_t SoundOutput::QueuedFrames(StreamId stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Current(stream)) return 0;
    return queuedBytes_ / static_cast<size_t>(std::max(1, format_.BlockAlign()));
}

StreamEnd SoundOutput::End(StreamId stream) {
    std::lock_guard<std::mutex> control(control_);
    StreamEnd result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Current(stream)) {
            // Taken over by another stream before: its count was kept then.
            for (const auto& [id, heard] : stopped_)
                if (id == stream) result.heardFrames = heard;
            return result;
        }
        RetireLocked();
        // RetireLocked has just pushed this stream's count at the back.
        result.heardFrames = stopped_.back().second;
        if (failed_) result.result = kAudioWriteFailed;
    }
    if (deviceOpen_) {
        // The device is rested rather than closed, so a stream begun soon after reuses it; the
        // idle closer closes it later.
        Rest(true);
        ScheduleIdleClose();
    }
    return result;
}

int32_t SoundOutput::Close() {
    // Not while holding control_, which the closer takes.
    JoinIdleCloser(false);
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != kNoStream) RetireLocked();
    }
    int32_t result = kAudioOk;
    if (deviceOpen_) {
        CloseDevice();
        result = FinishDevice();
        deviceOpen_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // failed_ stays set across streams until Close, which reports it and clears it.
    if (failed_) result = kAudioWriteFailed;
    failed_ = false;
    return result;
}

void SoundOutput::Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first reason is kept while output stays failed.
    if (!failed_) error_ = why;
    failed_ = true;
    // Every waiter wakes, sees failed_ and gives up.
    changed_.notify_all();
}

void SoundOutput::SetVolume(int32_t percent) {
    // Out-of-range percents are clamped: 150 is stored as 100, and -5 as 0.
    volume_.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
}

int32_t SoundOutput::Volume() const {
    return volume_.load(std::memory_order_relaxed);
}

PcmFormat SoundOutput::Format() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

std::string SoundOutput::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace orvane::audio
