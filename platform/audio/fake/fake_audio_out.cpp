/*
 * A test output that plays nothing and records everything. Write() stores each block's length and
 * bytes in stats_ and queues the block. Blocks complete in write order, either on the player_
 * thread started by the constructor or through CompleteNext() in manual mode. Both paths end in
 * CompleteFront(), which pops the front block and runs the callback with mutex_ released, setting
 * completing_ meanwhile so that Close() and Pause() wait out a completion already under way. Every
 * change of state notifies changed_, which the player thread waits on; the destructor sets quit_
 * and joins it.
 */
#include "platform/audio/fake_audio_out.h"

#include <chrono>

namespace orvane::audio {

FakeAudioOut::FakeAudioOut(Options options) : options_(options) {
    // In manual mode no thread is started, so player_ stays unjoinable and the destructor skips
    // the join.
    if (!options_.manual) player_ = std::thread([this] { Run(); });
}

FakeAudioOut::~FakeAudioOut() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that Run()'s wait cannot check its predicate, miss the change and
        // then sleep for good.
        quit_ = true;
    }
    changed_.notify_all();
    if (player_.joinable()) player_.join();
}

int32_t FakeAudioOut::Open(const PcmFormat& format, AudioCallback callback, void* instance) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A second Open() while open fails just as refuseOpen does, and the first open's callback
    // stays in place.
    if (options_.refuseOpen || open_) return kAudioOpenFailed;
    open_ = true;
    paused_ = false;
    ++stats_.opens;
    stats_.format = format;
    callback_ = callback;
    instance_ = instance;
    played_.store(0, std::memory_order_relaxed);
    lock.unlock();
    // The callback runs with the lock released, as completions do in CompleteFront().
    callback(this, kAudioOpened, instance, nullptr);
    return kAudioOk;
}

int32_t FakeAudioOut::Write(AudioBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) {
        ++stats_.faults;
        return kAudioNotOpen;
    }
    const uint32_t flags = block->flags.load(std::memory_order_acquire);
    // The block must be prepared and not already queued; writing the same block twice before it
    // completes counts one fault and returns kAudioUnprepared.
    if (!(flags & kBlockPrepared) || (flags & kBlockQueued)) {
        ++stats_.faults;
        return kAudioUnprepared;
    }
    // Stored as exactly prepared plus queued, which also clears a done bit left by an earlier
    // completion.
    block->flags.store(kBlockPrepared | kBlockQueued, std::memory_order_release);
    stats_.writtenLengths.push_back(block->length);
    // Recorded at write time, so the bytes of blocks that a Close() later drops still show in
    // stats_.pcm.
    stats_.pcm.insert(stats_.pcm.end(), block->data, block->data + block->length);
    queue_.push_back(block);
    stats_.maxQueued = std::max<int32_t>(stats_.maxQueued, static_cast<int32_t>(queue_.size()));
    changed_.notify_all();
    return kAudioOk;
}

int32_t FakeAudioOut::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return kAudioNotOpen;
    // Like a device that is closed: a completion already under way finishes first.
    changed_.wait(lock, [this] { return !completing_; });
    if (!queue_.empty()) ++stats_.faults;
    // Dropped blocks lose their queued bit but get no kAudioDone, so Unprepare() no longer answers
    // kStillPlaying for them.
    for (AudioBlock* b : queue_) b->flags.fetch_and(~kBlockQueued);
    queue_.clear();
    open_ = false;
    ++stats_.closes;
    AudioCallback cb = callback_;
    void* instance = instance_;
    lock.unlock();
    cb(this, kAudioClosed, instance, nullptr);
    return kAudioOk;
}

int32_t FakeAudioOut::Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return kAudioNotOpen;
    // Like a device: a completion already under way finishes first, then none until Restart.
    changed_.wait(lock, [this] { return !completing_; });
    paused_ = true;
    changed_.notify_all();
    return kAudioOk;
}

int32_t FakeAudioOut::Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return kAudioNotOpen;
    paused_ = false;
    changed_.notify_all();
    return kAudioOk;
}

void FakeAudioOut::CompleteFront(std::unique_lock<std::mutex>& lock) {
    AudioBlock* b = queue_.front();
    queue_.pop_front();
    ++stats_.completed;
    // played_ grows at completion, not at write.
    played_.fetch_add(b->length, std::memory_order_relaxed);
    completing_ = true;
    AudioCallback cb = callback_;
    void* instance = instance_;
    lock.unlock();
    Complete(b, cb, instance);
    lock.lock();
    completing_ = false;
    changed_.notify_all();
}

bool FakeAudioOut::CompleteNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() || !open_ || paused_) return false;
    CompleteFront(lock);
    return true;
}

int32_t FakeAudioOut::Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(queue_.size());
}

FakeAudioOut::Stats FakeAudioOut::CurrentStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

void FakeAudioOut::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Wakes only to quit or when a block can play: open, not paused, queue not empty.
        changed_.wait(lock, [this] { return quit_ || (open_ && !paused_ && !queue_.empty()); });
        if (quit_) return;
        if (options_.blockDelayUs > 0) {
            // The block "plays" for a while; a close or quit during that time cuts it short, and
            // a pause holds it back to be played again whole after the restart.
            AudioBlock* front = queue_.front();
            changed_.wait_for(lock, std::chrono::microseconds(options_.blockDelayUs), [&] {
                return quit_ || paused_ || queue_.empty() || queue_.front() != front;
            });
            if (quit_) return;
            // A pause, a close or a different front block restarts the whole wait, so the block
            // plays its full delay again.
            if (paused_ || queue_.empty() || queue_.front() != front) continue;
        }
        CompleteFront(lock);
    }
}

}  // namespace orvane::audio
