// The sound device through SDL2's pull callback.
//
// Queued blocks wait in a FIFO; SDL's audio thread copies from the oldest one into the device
// buffer, and when a block's last byte has been copied the block is completed on that thread.
// The device buffer plays silence when nothing is queued.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio_notice.h"
#include "platform/audio/audio_out.h"
#include "sdl_audio.h"

namespace orvane::audio {

namespace {

class SdlAudioOut : public AudioOut {
  public:
    ~SdlAudioOut() override { Close(); }

    int32_t Open(const PcmFormat& format, AudioCallback callback, void* instance) override {
        if (device_) return kAudioOpenFailed;
        SDL_AudioSpec want{};
        want.freq = format.sampleRate;
        want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 2048;
        want.callback = &SdlAudioOut::Fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Everything the audio thread reads is set before the device exists. SDL converts to
        // the device's own format, so the buffer is always in ours.
        silence_ = format.bits == 8 ? 0x80 : 0;
        callback_ = callback;
        instance_ = instance;
        played_.store(0, std::memory_order_relaxed);
        finished_.reserve(16);
        {
            std::lock_guard<std::mutex> lock(SdlMutex());
            if (!SdlAudioInitLocked(nullptr)) {
                if (!SdlMayFallBack() || !SdlFallBackLocked(SDL_GetError()))
                    return kAudioOpenFailed;
            }
            // Formats the device lacks are converted by SDL.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0 && SdlMayFallBack() && SdlFallBackLocked(SDL_GetError())) {
                device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            }
        }
        if (device_ == 0) return kAudioOpenFailed;
        callback_(this, kAudioOpened, instance_, nullptr);
        SDL_PauseAudioDevice(device_, 0);
        return kAudioOk;
    }

    int32_t Write(AudioBlock* block) override {
        if (const int32_t result = MarkQueued(block, device_ != 0); result != kAudioOk) {
            return result;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(block);
        return kAudioOk;
    }

    int32_t Close() override {
        if (!device_) return kAudioNotOpen;
        // Waits for the audio thread's callback to return, so nothing runs after this.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (AudioBlock* b : queue_) b->flags.fetch_and(~kBlockQueued);
            queue_.clear();
            headOffset_ = 0;
        }
        callback_(this, kAudioClosed, instance_, nullptr);
        return kAudioOk;
    }

    // Once SDL_PauseAudioDevice returns, the callback is not running and will not run again
    // until the device is unpaused; the device plays silence meanwhile.
    int32_t Pause() override {
        if (!device_) return kAudioNotOpen;
        SDL_PauseAudioDevice(device_, 1);
        return kAudioOk;
    }

    int32_t Restart() override {
        if (!device_) return kAudioNotOpen;
        SDL_PauseAudioDevice(device_, 0);
        return kAudioOk;
    }

  private:
    // SDL's audio thread: fills `len` bytes of the device buffer.
    static void SDLCALL Fill(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioOut*>(userdata);
        self->finished_.clear();
        int filled = 0;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            while (filled < len && !self->queue_.empty()) {
                AudioBlock* b = self->queue_.front();
                const uint32_t left = b->length - self->headOffset_;
                const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(len - filled));
                if (n > 0) std::memcpy(stream + filled, b->data + self->headOffset_, n);
                filled += static_cast<int>(n);
                self->headOffset_ += n;
                if (self->headOffset_ == b->length) {
                    self->queue_.pop_front();
                    self->headOffset_ = 0;
                    self->finished_.push_back(b);
                }
            }
        }
        if (filled < len) std::memset(stream + filled, self->silence_, len - filled);
        self->played_.fetch_add(static_cast<uint64_t>(filled), std::memory_order_relaxed);
        for (AudioBlock* b : self->finished_) self->Complete(b, self->callback_, self->instance_);
    }

    SDL_AudioDeviceID device_ = 0;
    Uint8 silence_ = 0;
    AudioCallback callback_ = nullptr;
    void* instance_ = nullptr;
    std::mutex mutex_;  // guards queue_ and headOffset_
    std::deque<AudioBlock*> queue_;
    uint32_t headOffset_ = 0;            // bytes of the oldest block already copied
    std::vector<AudioBlock*> finished_;  // audio thread only
};

}  // namespace

bool SdlAudioDeviceAvailable() {
    std::lock_guard<std::mutex> lock(SdlMutex());
    if (SdlOnDummyLocked() || !SdlAudioInitLocked(nullptr)) return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) {
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    want.callback = nullptr;  // queued mode: nothing runs
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    SDL_CloseAudioDevice(device);
    return true;
}

std::unique_ptr<AudioOut> MakeSdlAudioOut() {
    auto out = std::make_unique<SdlAudioOut>();
    return out;
}

}  // namespace orvane::audio
