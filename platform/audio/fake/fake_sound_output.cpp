/*
 * A test SoundOutput backend that plays nothing: the device hooks only count opens and closes and
 * note the format and the streaming flag, and TakeFrames() pulls PCM through Pull() and appends it
 * to stats_.pcm. Unless manual, the player_ thread calls TakeFrames() with stepFrames frames after
 * every wait of stepDelayUs. Every change notifies changed_, on which WaitStats() and WaitTaken()
 * let a test block until the stats reach a state. The destructor stops the player thread and the
 * idle closer before it closes.
 */
#include "platform/audio/fake_sound_output.h"

#include <chrono>

namespace orvane::audio {

FakeSoundOutput::FakeSoundOutput(Options options) : options_(options) {
    if (!options_.manual) player_ = std::thread([this] { Run(); });
}

FakeSoundOutput::~FakeSoundOutput() {
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (player_.joinable()) player_.join();
    // Stopped here, while this object's members still exist, and after the player thread has been
    // joined, so neither Pull() nor the idle closer runs during Close().
    StopIdleClose();
    Close();
}

int32_t FakeSoundOutput::OpenDevice(const PcmFormat& format, std::string& why) {
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        if (options_.refuseOpen) {
            why = "no sound device (test)";
            return kAudioOpenFailed;
        }
        ++stats_.opens;
        stats_.format = format;
    }
    changed_.notify_all();
    return kAudioOk;
}

void FakeSoundOutput::CloseDevice() {
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        ++stats_.closes;
        stats_.streaming = false;
    }
    changed_.notify_all();
}

// The output rests once its stream has ended, and wakes for the next Begin.
void FakeSoundOutput::Rest(bool rest) {
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        stats_.streaming = !rest;
    }
    changed_.notify_all();
}

size_t FakeSoundOutput::TakeFrames(size_t frames) {
    // align is at least 1, so a format of zero channels cannot divide by zero below; with 2
    // channels of 16 bits, 1024 frames ask for 4096 bytes.
    const size_t align = static_cast<size_t>(std::max(1, Format().BlockAlign()));
    std::vector<uint8_t> buffer(frames * align);
    {
        // Recorded under the same hold as the take: once the output counts PCM as heard (a
        // drain returns, the stream ends), the record holds it too.
        std::lock_guard<std::mutex> lock(statsMutex_);
        const size_t n = Pull(buffer.data(), buffer.size());
        stats_.pcm.insert(stats_.pcm.end(), buffer.begin(), buffer.begin() + n);
        buffer.resize(n);
    }
    changed_.notify_all();
    // The bytes pulled are turned back into frames: 1000 bytes at align 4 give 250.
    return buffer.size() / align;
}

void FakeSoundOutput::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(statsMutex_);
            if (quit_) return;
            // The wait lasts at least 200 microseconds, even with stepDelayUs 0, so the thread
            // does not spin.
            changed_.wait_for(lock, std::chrono::microseconds(std::max(options_.stepDelayUs, 200)),
                              [this] { return quit_; });
            if (quit_) return;
        }
        TakeFrames(static_cast<size_t>(options_.stepFrames));
    }
}

FakeSoundOutput::Stats FakeSoundOutput::CurrentStats() {
    std::lock_guard<std::mutex> lock(statsMutex_);
    return stats_;
}

bool FakeSoundOutput::WaitTaken(size_t bytes, int32_t limitMs) {
    return WaitStats([&](const Stats& s) { return s.pcm.size() >= bytes; }, limitMs);
}

bool FakeSoundOutput::WaitStats(const std::function<bool(const Stats&)>& ready, int32_t limitMs) {
    std::unique_lock<std::mutex> lock(statsMutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return ready(stats_); });
}

}  // namespace orvane::audio
