// An instrumented output for tests: it plays nothing, records everything, and completes blocks
// on its own thread, in order, either by itself (after a delay per block) or when the test
// says so.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_out.h"

namespace orvane::audio {

class FakeAudioOut : public AudioOut {
  public:
    struct Options {
        bool refuseOpen = false;   // Open() fails as a missing device does
        bool manual = false;       // blocks complete only through CompleteNext()
        int32_t blockDelayUs = 0;  // time each block "plays" when not manual
    };

    // What the output saw. Read it through CurrentStats() (a copy taken under the lock).
    struct Stats {
        int32_t opens = 0;
        int32_t closes = 0;
        PcmFormat format;
        std::vector<uint32_t> writtenLengths;  // every write, in order
        int32_t completed = 0;                 // completions sent, in write order
        int32_t maxQueued = 0;                 // most blocks ever queued at once
        int32_t faults = 0;  // a write of a queued or unprepared block, a close with blocks queued
        std::vector<uint8_t> pcm;  // every byte written, in order
    };

    FakeAudioOut() : FakeAudioOut(Options{}) {}
    explicit FakeAudioOut(Options options);
    ~FakeAudioOut() override;

    int32_t Open(const PcmFormat& format, AudioCallback callback, void* instance) override;
    int32_t Write(AudioBlock* block) override;
    int32_t Close() override;
    int32_t Pause() override;
    int32_t Restart() override;

    // Manual mode: completes the oldest queued block; false when none is queued or paused.
    bool CompleteNext();
    // Blocks queued right now.
    int32_t Queued();
    Stats CurrentStats();

  private:
    void Run();
    void CompleteFront(std::unique_lock<std::mutex>& lock);

    Options options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<AudioBlock*> queue_;
    Stats stats_;
    bool open_ = false;
    bool quit_ = false;
    bool paused_ = false;
    bool completing_ = false;  // a callback runs outside the lock
    AudioCallback callback_ = nullptr;
    void* instance_ = nullptr;
    std::thread player_;
};

}  // namespace orvane::audio
