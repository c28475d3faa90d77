// The shared output on the sound device, through SDL2's pull callback: SDL's audio thread takes
// from the output's queue and plays silence where nothing is queued.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio_notice.h"
#include "platform/audio/sound_output.h"
#include "platform/text/printable.h"
#include "sdl_audio.h"

namespace orvane::audio {

namespace {

constexpr int32_t kIdleCloseMs = 3000;

class SdlSoundOutput final : public SoundOutput {
  public:
    explicit SdlSoundOutput(std::string deviceName) : deviceName_(std::move(deviceName)) {}
    ~SdlSoundOutput() override {
        StopIdleClose();
        Close();
    }

  protected:
    int32_t OpenDevice(const PcmFormat& format, std::string& why) override {
        SDL_AudioSpec want{};
        want.freq = format.sampleRate;
        want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 2048;
        want.callback = &SdlSoundOutput::Fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        silence_ = format.bits == 8 ? 0x80 : 0;
        std::lock_guard<std::mutex> lock(SdlMutex());
        if (!SdlAudioInitLocked(nullptr)) {
            if (!SdlMayFallBack() || !SdlFallBackLocked(SDL_GetError())) {
                why = std::string("the sound device cannot be opened: ") + SDL_GetError();
                return kAudioOpenFailed;
            }
        }
        const std::string name = ChosenNameLocked();
        // SDL converts to the device's own format, so the buffer is always in ours.
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
        if (device_ == 0 && SdlMayFallBack() && SdlFallBackLocked(SDL_GetError())) {
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (device_ == 0) {
            why = std::string("the sound device cannot be opened: ") + SDL_GetError();
            return kAudioOpenFailed;
        }
        latency_.store(have.samples, std::memory_order_relaxed);
        SDL_PauseAudioDevice(device_, 0);
        return kAudioOk;
    }

    // Waits for the audio thread's callback to return, so nothing runs after this.
    void CloseDevice() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    uint64_t LatencyFrames() const override { return latency_.load(std::memory_order_relaxed); }

    // A resting SDL device still plays silence to the system: after a few seconds without a
    // stream it is closed, and the next stream opens it again.
    int32_t IdleCloseMs() const override { return kIdleCloseMs; }

    void Rest(bool rest) override {
        if (device_ != 0) SDL_PauseAudioDevice(device_, rest ? 1 : 0);
    }

  private:
    // The device asked for, when SDL lists it; otherwise the default, said once.
    std::string ChosenNameLocked() {
        if (deviceName_.empty()) return {};
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name && deviceName_ == name) return deviceName_;
        }
        if (!toldMissing_) {
            toldMissing_ = true;
            AudioNotice(("orvane: there is no sound device named \"" +
                         text::Printable(deviceName_) +
                         "\"; playing on the default device (orvane --list-audio-devices lists "
                         "them)")
                            .c_str());
        }
        return {};
    }

    // SDL's audio thread: fills `len` bytes of the device buffer.
    static void SDLCALL Fill(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlSoundOutput*>(userdata);
        const size_t filled = self->Pull(stream, static_cast<size_t>(len));
        if (filled < static_cast<size_t>(len)) {
            std::memset(stream + filled, self->silence_, static_cast<size_t>(len) - filled);
        }
    }

    std::string deviceName_;
    bool toldMissing_ = false;
    SDL_AudioDeviceID device_ = 0;
    Uint8 silence_ = 0;
    std::atomic<uint64_t> latency_{0};
};

}  // namespace

std::shared_ptr<SoundOutput> MakeSdlOutput(const std::string& deviceName) {
    return std::make_shared<SdlSoundOutput>(deviceName);
}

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

std::vector<std::string> SdlOutputDevices() {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(SdlMutex());
    if (!SdlAudioInitLocked(nullptr)) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    }
    return names;
}

}  // namespace orvane::audio
