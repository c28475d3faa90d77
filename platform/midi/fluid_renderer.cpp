// The FluidSynth renderer: a synthesiser with the chosen SoundFont (kept from one file to the
// next while the SoundFont stays the same), rendered through a limiter to 16-bit PCM.
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "midi_sink.h"
#include "platform/midi/midi.h"
#include "platform/text/printable.h"
#include "soundfont.h"

namespace orvane::midi {

namespace {

constexpr int32_t kRate = kSinkRate;
constexpr int32_t kChunkFrames = 1024;        // rendered at a time into the float buffers
constexpr int32_t kFadeFrames = kRate / 100;  // 10 ms fade before sound is cut
constexpr int32_t kSynthChunk = 64;           // FluidSynth renders in chunks of this many frames
constexpr float kCeiling = 0.944f;            // -0.5 dBFS
constexpr float kSilence = 1e-4f;             // -80 dBFS: a tail quieter than this has ended
constexpr int64_t kQuietFrames = 4 * 1024;    // for this many frames in a row

class FluidRenderer final : public MidiRenderer {
  public:
    explicit FluidRenderer(std::string soundFont) : chosen_(std::move(soundFont)) {}
    ~FluidRenderer() override { DeleteSynth(synth_); }
    FluidRenderer(const FluidRenderer&) = delete;
    FluidRenderer& operator=(const FluidRenderer&) = delete;

    int32_t Choose(const std::string& midiPath) override;
    bool NeedsPrepare() const override { return !(synth_ && synthSoundFont_ == soundFont_); }
    std::string PrepareNotice() const override {
        return "orvane: loading SoundFont " + soundFont_ + " …";
    }
    void Prepare() override;
    void Cancel() override { cancel_.requested = true; }
    void Cancelled() override;
    bool Ready() const override { return synth_ != nullptr; }

    void Reset() override;
    void AllSoundsOff() override { fluid_synth_all_sounds_off(synth_, -1); }
    void Event(const SmfEvent& e, const uint8_t* sysex) override;
    void Start(int64_t at) override;

    void Render(int16_t* pcm, int32_t frames) override { Convert(pcm, frames, false); }
    void RenderFade(int16_t* pcm, int32_t frames) override { Convert(pcm, frames, true); }
    int32_t FadeFrames() const override;
    bool Quiet() const override { return quietFrames_ >= kQuietFrames; }

  private:
    void RenderFloat(int32_t frames);
    void Discard(int32_t frames);
    void Convert(int16_t* pcm, int32_t frames, bool fade);

    const std::string chosen_;  // the SoundFont asked for; empty: chosen for each file
    std::string soundFont_;     // the one chosen for the open file
    fluid_synth_t* synth_ = nullptr;
    std::string synthSoundFont_;  // the SoundFont asked for when synth_ was made
    // Cancels a load; it must outlive the synthesiser, which reads samples on demand.
    LoadCancel cancel_;
    std::vector<float> left_ = std::vector<float>(kChunkFrames);
    std::vector<float> right_ = std::vector<float>(kChunkFrames);
    float limiterGain_ = 1.0f;
    uint64_t rendered_ = 0;    // frames the synthesiser has rendered
    bool sounded_ = false;     // it has rendered frames that were heard
    int64_t quietFrames_ = 0;  // frames in a row below -80 dBFS since the last event
};

int32_t FluidRenderer::Choose(const std::string& midiPath) {
    const std::string soundFont = ChooseSoundFont(chosen_, midiPath);
    if (soundFont.empty()) return kMidiNoSoundFont;
    soundFont_ = soundFont;
    cancel_.requested = false;
    cancel_.refused = false;
    return kMidiOk;
}

// Makes the synthesiser for the chosen SoundFont, unless the one kept from the file before
// already has it. A SoundFont that cannot be loaded is named, and the default is used instead.
void FluidRenderer::Prepare() {
    if (!NeedsPrepare()) return;
    DeleteSynth(synth_);
    synthSoundFont_.clear();
    std::string why;
    synth_ = NewSynth(soundFont_, &cancel_, &why);
    if (!synth_ && !cancel_.requested) {
        const std::string fallback = DefaultSoundFont();
        std::fprintf(stderr, "orvane: the SoundFont %s cannot be loaded (%s)%s\n",
                     text::Printable(soundFont_).c_str(), text::Printable(why).c_str(),
                     fallback.empty() || fallback == soundFont_
                         ? ""
                         : ("; using " + fallback + " instead").c_str());
        if (!fallback.empty() && fallback != soundFont_) synth_ = NewSynth(fallback, &cancel_);
    }
    if (synth_) synthSoundFont_ = soundFont_;
    rendered_ = 0;
    sounded_ = false;
}

void FluidRenderer::Cancelled() {
    if (!cancel_.refused) return;
    // A load was cut short: the synthesiser may lack samples, so the next file loads afresh.
    DeleteSynth(synth_);
    synth_ = nullptr;
    synthSoundFont_.clear();
}

// Nothing of an earlier play may sound: voices are cut, and the reverb's and chorus's tails
// (which a reset leaves in place) are rendered away unheard. A synthesiser that has not sounded
// since it was made (or since the last such clean-up) has nothing to clear, so the first play
// starts at once.
void FluidRenderer::Reset() {
    fluid_synth_all_sounds_off(synth_, -1);
    if (sounded_) Discard(kRate);
    sounded_ = false;
    fluid_synth_system_reset(synth_);
    limiterGain_ = 1.0f;
    quietFrames_ = 0;
}

// The chorus's sweep restarts here and is rendered on, unheard, to where it stands at this
// position in a play from the start; so is the synthesiser's chunk (it starts what it is told
// at the start of its next chunk). An event then lands on the same sample, with the same
// chorus, whichever position the play started from.
void FluidRenderer::Start(int64_t at) {
    double speed = 0;
    fluid_synth_get_chorus_group_speed(synth_, -1, &speed);
    fluid_synth_set_chorus_group_speed(synth_, -1, speed);  // the sweep starts again
    const int64_t sweep = speed > 0 ? std::llround(kRate / speed) : kSynthChunk;
    Discard(static_cast<int32_t>(at % sweep));
    Discard(static_cast<int32_t>(
        ((at - static_cast<int64_t>(rendered_)) % kSynthChunk + kSynthChunk) % kSynthChunk));
}

void FluidRenderer::Event(const SmfEvent& e, const uint8_t* sysex) {
    const int ch = e.status & 0x0F;
    quietFrames_ = 0;
    switch (e.status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth_, ch, e.data1);
            break;
        case 0x90:
            fluid_synth_noteon(synth_, ch, e.data1, e.data2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth_, ch, e.data1, e.data2);
            break;
        case 0xB0:
            fluid_synth_cc(synth_, ch, e.data1, e.data2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth_, ch, e.data1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, ch, e.data1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, ch, e.data1 | e.data2 << 7);
            break;
        case 0xF0:
            if (e.sysexLength > 0 && sysex) {
                fluid_synth_sysex(synth_, reinterpret_cast<const char*>(sysex),
                                  static_cast<int>(e.sysexLength), nullptr, nullptr, nullptr, 0);
            }
            break;
    }
}

// The fade ends where the synthesiser's own buffer ends, so that the voices cut after it have
// rendered nothing beyond it.
int32_t FluidRenderer::FadeFrames() const {
    return kFadeFrames + static_cast<int32_t>(
                             (kSynthChunk - (rendered_ + kFadeFrames) % kSynthChunk) % kSynthChunk);
}

void FluidRenderer::RenderFloat(int32_t frames) {
    fluid_synth_write_float(synth_, frames, left_.data(), 0, 1, right_.data(), 0, 1);
    rendered_ += static_cast<uint64_t>(frames);
}

void FluidRenderer::Discard(int32_t frames) {
    while (frames > 0) {
        const int32_t n = std::min(frames, kChunkFrames);
        RenderFloat(n);
        frames -= n;
    }
}

// Renders and converts to 16-bit PCM through the limiter. The limiter lowers the gain at once
// where a peak would pass the ceiling and lets it recover over about 100 ms.
void FluidRenderer::Convert(int16_t* pcm, int32_t frames, bool fade) {
    constexpr float kRecover = 1.0f / (kRate / 10);
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, kChunkFrames);
        RenderFloat(n);
        float peak = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float p = std::max(std::fabs(left_[i]), std::fabs(right_[i]));
            peak = std::max(peak, p);
            if (p * limiterGain_ > kCeiling) limiterGain_ = kCeiling / p;
            float g = limiterGain_;
            if (fade) g *= static_cast<float>(frames - 1 - (done + i)) / static_cast<float>(frames);
            int16_t* out = pcm + 2 * (done + i);
            out[0] = static_cast<int16_t>(std::lrint(left_[i] * g * 32767.0f));
            out[1] = static_cast<int16_t>(std::lrint(right_[i] * g * 32767.0f));
            limiterGain_ = std::min(1.0f, limiterGain_ + kRecover);
        }
        quietFrames_ = peak < kSilence ? quietFrames_ + n : 0;
        done += n;
    }
    sounded_ = true;
}

}  // namespace

std::unique_ptr<MidiRenderer> MakeFluidRenderer(const std::string& soundFont) {
    return std::make_unique<FluidRenderer>(soundFont);
}

}  // namespace orvane::midi
