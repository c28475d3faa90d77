// An instrumented shared output for tests: it plays nothing and records everything it takes.
// It takes PCM either by itself, a step of frames at a time on its own thread (paced by
// `stepDelayUs`, or as fast as it can), or only when the test says so (TakeFrames).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/sound_output.h"

namespace orvane::audio {

class FakeSoundOutput final : public SoundOutput {
  public:
    struct Options {
        bool refuseOpen = false;     // the device cannot be opened, as a missing one
        bool manual = false;         // PCM is taken only through TakeFrames()
        int32_t stepFrames = 1024;   // frames taken a step, when not manual
        int32_t stepDelayUs = 0;     // time between steps
        uint64_t latencyFrames = 0;  // what the device holds before it sounds
        int32_t idleCloseMs = 0;     // closed after resting this long (0: never)
    };

    // What the output saw. Read it through CurrentStats() (a copy taken under the lock).
    struct Stats {
        int32_t opens = 0;
        int32_t closes = 0;
        PcmFormat format;          // of the last open
        std::vector<uint8_t> pcm;  // every byte taken, in order, with the volume applied
        bool streaming = false;    // a stream holds the output (from its Begin to its End)
    };

    FakeSoundOutput() : FakeSoundOutput(Options{}) {}
    explicit FakeSoundOutput(Options options);
    ~FakeSoundOutput() override;

    // Manual: takes up to `frames` frames now; the frames taken.
    size_t TakeFrames(size_t frames);
    Stats CurrentStats();
    // Waits until `bytes` bytes have been taken; false when they did not come within `limitMs`
    // (a generous guard against a hang, not a measure of time).
    bool WaitTaken(size_t bytes, int32_t limitMs = 20000);
    // Waits until `ready` holds for the stats, checked at each open, close, rest, wake and
    // take; false when it did not within `limitMs` (a guard against a hang, as above).
    bool WaitStats(const std::function<bool(const Stats&)>& ready, int32_t limitMs = 20000);

  protected:
    int32_t OpenDevice(const PcmFormat& format, std::string& why) override;
    void CloseDevice() override;
    uint64_t LatencyFrames() const override { return options_.latencyFrames; }
    int32_t IdleCloseMs() const override { return options_.idleCloseMs; }
    void Rest(bool rest) override;

  private:
    void Run();

    Options options_;
    std::mutex statsMutex_;
    std::condition_variable changed_;  // told at every change of the stats
    Stats stats_;
    bool quit_ = false;
    std::thread player_;
};

}  // namespace orvane::audio
