// The sequencer device: a thread per open file renders the events through FluidSynth into
// blocks of the audio output, each event at its own sample.
#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/midi.h"
#include "platform/midi/smf_reader.h"
#include "soundfont.h"

namespace orvane::midi {

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrameBytes = 4;              // 16-bit stereo
constexpr int32_t kBlockFrames = 1024;          // 23 ms a block
constexpr int32_t kBlocks = 6;                  // at most 139 ms queued ahead of the device
constexpr int32_t kFadeFrames = kRate / 100;    // 10 ms fade before sound is cut
constexpr int32_t kMaxTailFrames = kRate * 10;  // release after the last event, at most
constexpr int32_t kSynthChunk = 64;             // FluidSynth renders in chunks of this many frames
constexpr float kCeiling = 0.944f;              // -0.5 dBFS
constexpr float kSilence = 1e-4f;               // -80 dBFS: a tail quieter than this has ended
constexpr int32_t kQuietBlocks = 4;             // for this many blocks in a row

std::atomic<uint32_t> nextDeviceId{0};

int64_t SampleAt(int64_t us) {
    // The reader refuses sequences over a day long; anything further stays far past any
    // position a play can start from (positions are 32-bit milliseconds).
    if (us > int64_t{1} << 40) return int64_t{1} << 56;
    return (us * kRate + 500000) / 1000000;
}

uint32_t MsOf(int64_t us) {
    const int64_t ms = (us + 500) / 1000;
    return ms >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

// Reads the whole file; a MidiError code.
int32_t ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kMidiFileNotFound;
    if (static_cast<uint64_t>(st.st_size) > kSmfMaxBytes) return kMidiCorrupt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return kMidiFileUnreadable;
    bytes.resize(static_cast<size_t>(st.st_size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return kMidiFileUnreadable;
    return kMidiOk;
}

class FluidSequencer final : public MidiSequencer {
  public:
    explicit FluidSequencer(MidiOptions options) : options_(std::move(options)) {}
    ~FluidSequencer() override {
        Close();
        DeleteSynth(synth_);
    }

    int32_t Open(const std::string& path, uint32_t& deviceId) override;
    int32_t Close() override;
    int32_t GetMode(MidiMode& mode) override;
    int32_t LengthMs(uint32_t& ms) override;
    int32_t PositionMs(uint32_t& ms) override;
    int32_t PlayFrom(uint32_t ms) override;
    int32_t Stop() override;

  private:
    enum class Command { None, Play, Stop, Quit };

    static void OnAudio(audio::AudioOut*, audio::AudioMessage message, void* instance,
                        audio::AudioBlock*);
    uint32_t PositionLocked() const;

    // The render thread and its steps.
    void Run();
    void LoadSynth();
    bool StartPlay(uint32_t ms, uint64_t generation);
    bool RenderBlock();
    bool WaitForFreeBlock();
    void RenderFrames(int32_t frames, int32_t at);
    void Discard(int32_t frames);
    void SendEvent(const SmfEvent& e);
    void WriteBlock(int32_t frames, bool fade);
    void FadeOut();
    void Drain(bool untilCommand);
    void CloseOutput();
    void FinishPlay();

    MidiOptions options_;
    std::string soundFont_;

    // Shared between the caller's thread and the render thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    MidiMode mode_ = MidiMode::Stop;
    uint32_t heldMs_ = 0;      // the position while stopped
    uint32_t startMs_ = 0;     // where the current play started
    bool started_ = false;     // the render thread has begun the current play
    uint64_t basePlayed_ = 0;  // output bytes played before the current play's first sample
    uint64_t generation_ = 0;  // counts plays, so that a finished play does not stop a newer one
    Command pending_ = Command::None;
    uint32_t pendingMs_ = 0;
    std::shared_ptr<audio::AudioOut> output_;
    bool closing_ = false;  // the render thread is closing output_ (a play then waits for it)
    std::shared_ptr<const SmfSequence> seq_;
    uint32_t lengthMs_ = 0;
    bool loading_ = false;      // the render thread is loading the SoundFont
    bool toldLoading_ = false;  // the wait for it has been reported
    std::thread thread_;
    LoadCancel cancel_;

    // Render thread only (one at a time; the synthesiser is kept from one open file to the next).
    std::vector<int64_t> eventSample_;
    fluid_synth_t* synth_ = nullptr;
    std::string synthSoundFont_;  // the SoundFont asked for when synth_ was made
    std::shared_ptr<audio::AudioOut> out_;
    uint64_t written_ = 0;  // bytes written to out_
    std::array<audio::AudioBlock, kBlocks> blocks_;
    std::array<std::vector<int16_t>, kBlocks> pcm_;
    int32_t nextBlock_ = 0;
    std::vector<float> left_, right_;
    float limiterGain_ = 1.0f;
    uint64_t rendered_ = 0;  // frames the synthesiser has rendered
    bool playing_ = false;
    uint64_t playGeneration_ = 0;
    size_t nextEvent_ = 0;
    int64_t cursor_ = 0;  // sample of the next frame to render
    int64_t endSample_ = 0;
    int32_t tailFrames_ = 0;
    int32_t quietBlocks_ = 0;
    bool sounded_ = false;  // the synthesiser has rendered blocks that were heard
};

void FluidSequencer::OnAudio(audio::AudioOut*, audio::AudioMessage message, void* instance,
                             audio::AudioBlock*) {
    if (message != audio::kAudioDone) return;
    auto* self = static_cast<FluidSequencer*>(instance);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->wake_.notify_all();
}

int32_t FluidSequencer::Open(const std::string& path, uint32_t& deviceId) {
    Close();
    std::vector<uint8_t> bytes;
    int32_t result = ReadFile(path, bytes);
    if (result != kMidiOk) return result;
    auto seq = std::make_shared<SmfSequence>();
    result = ReadSmf(bytes.data(), bytes.size(), *seq);
    if (result != kMidiOk) return result;

    // The file is checked before anything of the SoundFont; the SoundFont itself is loaded on
    // the device's thread, so that no open waits for it.
    const std::string soundFont = ChooseSoundFont(options_.soundFont, path);
    if (soundFont.empty()) return kMidiNoSoundFont;

    eventSample_.resize(seq->events.size());
    for (size_t i = 0; i < seq->events.size(); ++i) eventSample_[i] = SampleAt(seq->events[i].us);
    endSample_ = SampleAt(seq->lengthUs);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        soundFont_ = soundFont;
        seq_ = std::move(seq);
        lengthMs_ = MsOf(seq_->lengthUs);
        open_ = true;
        mode_ = MidiMode::Stop;
        heldMs_ = 0;
        pending_ = Command::None;
        // No thread runs now: the synthesiser can be looked at. A play that comes before the
        // load has finished is told to wait.
        loading_ = !(synth_ && synthSoundFont_ == soundFont);
        toldLoading_ = false;
    }
    cancel_.requested = false;
    cancel_.refused = false;
    thread_ = std::thread([this] { Run(); });
    deviceId = nextDeviceId.fetch_add(1) + 1;
    if (deviceId == 0) deviceId = nextDeviceId.fetch_add(1) + 1;
    return kMidiOk;
}

int32_t FluidSequencer::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return kMidiNotOpen;
        pending_ = Command::Quit;
        wake_.notify_all();
    }
    // A SoundFont still loading is given up at once.
    cancel_.requested = true;
    thread_.join();
    if (cancel_.refused) {
        // A load was cut short: the synthesiser may lack samples, so the next open loads afresh.
        DeleteSynth(synth_);
        synth_ = nullptr;
        synthSoundFont_.clear();
    }
    std::shared_ptr<audio::AudioOut> output;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        mode_ = MidiMode::Stop;
        output = std::move(output_);
        seq_.reset();
    }
    // An output opened for a play the thread never began (closing one already closed does
    // nothing).
    if (output) output->Close();
    return kMidiOk;
}

int32_t FluidSequencer::GetMode(MidiMode& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode = open_ ? mode_ : MidiMode::NotReady;
    return open_ ? kMidiOk : kMidiNotOpen;
}

int32_t FluidSequencer::LengthMs(uint32_t& ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ms = open_ ? lengthMs_ : 0;
    return open_ ? kMidiOk : kMidiNotOpen;
}

uint32_t FluidSequencer::PositionLocked() const {
    if (mode_ != MidiMode::Play) return heldMs_;
    if (!started_ || !output_) return startMs_;
    const uint64_t played = output_->PlayedBytes();
    const uint64_t heard = played > basePlayed_ ? played - basePlayed_ : 0;
    const uint64_t ms = startMs_ + heard * 1000 / (uint64_t{kRate} * kFrameBytes);
    return static_cast<uint32_t>(std::min<uint64_t>(ms, lengthMs_));
}

int32_t FluidSequencer::PositionMs(uint32_t& ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ms = open_ ? PositionLocked() : 0;
    return open_ ? kMidiOk : kMidiNotOpen;
}

int32_t FluidSequencer::PlayFrom(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_) return kMidiNotOpen;
    wake_.wait(lock, [this] { return !closing_; });
    if (ms >= lengthMs_) {
        // Nothing is left to play: the device is at its end at once.
        mode_ = MidiMode::Stop;
        heldMs_ = lengthMs_;
        pending_ = Command::Stop;
        wake_.notify_all();
        return kMidiOk;
    }
    if (!output_) {
        // The output is opened here, so that a missing device fails the play itself.
        lock.unlock();
        std::shared_ptr<audio::AudioOut> out =
            options_.makeOutput ? options_.makeOutput() : audio::MakeSdlAudioOut();
        if (!out) return kMidiOutputFailed;
        audio::PcmFormat format;
        format.channels = 2;
        format.sampleRate = kRate;
        format.bits = 16;
        if (out->Open(format, &FluidSequencer::OnAudio, this) != audio::kAudioOk) {
            return kMidiOutputFailed;
        }
        lock.lock();
        if (!open_) {
            lock.unlock();
            out->Close();
            return kMidiNotOpen;
        }
        if (output_) {
            lock.unlock();
            out->Close();
            lock.lock();
        } else {
            output_ = std::move(out);
        }
    }
    mode_ = MidiMode::Play;
    startMs_ = ms;
    started_ = false;
    ++generation_;
    pending_ = Command::Play;
    pendingMs_ = ms;
    wake_.notify_all();
    if (loading_ && !toldLoading_) {
        // The one wait that cannot be avoided: the first play of a SoundFont still loading.
        toldLoading_ = true;
        std::fprintf(stderr, "orvane: loading SoundFont %s …\n", soundFont_.c_str());
    }
    return kMidiOk;
}

int32_t FluidSequencer::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return kMidiNotOpen;
    if (mode_ == MidiMode::Play) {
        heldMs_ = PositionLocked();
        mode_ = MidiMode::Stop;
    }
    pending_ = Command::Stop;
    wake_.notify_all();
    return kMidiOk;
}

// ---- the render thread ----

void FluidSequencer::Run() {
    left_.assign(kBlockFrames, 0.0f);
    right_.assign(kBlockFrames, 0.0f);
    for (auto& p : pcm_) p.assign(kBlockFrames * 2, 0);
    LoadSynth();
    for (;;) {
        Command command;
        uint32_t ms = 0;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!playing_ && !out_) {
                wake_.wait(lock, [this] { return pending_ != Command::None; });
            }
            command = pending_;
            ms = pendingMs_;
            generation = generation_;
            pending_ = Command::None;
        }
        if (command == Command::Quit) {
            if (playing_) FadeOut();
            playing_ = false;
            Drain(false);
            CloseOutput();
            break;
        }
        if (command == Command::Stop && playing_) {
            FadeOut();
            playing_ = false;
        }
        if (command == Command::Play) {
            if (playing_) FadeOut();
            playing_ = StartPlay(ms, generation);
        }
        if (playing_) {
            if (!WaitForFreeBlock()) continue;  // a command came first
            const bool more = RenderBlock();
            if (!more) {
                playing_ = false;
                Drain(true);
                FinishPlay();
            }
        } else if (out_) {
            Drain(true);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pending_ != Command::None) continue;
                closing_ = true;
            }
            // Never under the lock: a closing output may still complete a block.
            out_->Close();
            std::lock_guard<std::mutex> lock(mutex_);
            if (output_ == out_) output_.reset();
            out_.reset();
            closing_ = false;
            wake_.notify_all();
        }
    }
}

// Makes the synthesiser for the open file's SoundFont, unless the one kept from the file before
// already has it. A SoundFont that cannot be loaded is named, and the default is used instead.
void FluidSequencer::LoadSynth() {
    std::string soundFont;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        soundFont = soundFont_;
        if (synth_ && synthSoundFont_ == soundFont) return;
        loading_ = true;
        toldLoading_ = false;
    }
    DeleteSynth(synth_);
    synthSoundFont_.clear();
    std::string why;
    synth_ = NewSynth(soundFont, &cancel_, &why);
    if (!synth_ && !cancel_.requested) {
        const std::string fallback = DefaultSoundFont();
        std::fprintf(stderr, "orvane: the SoundFont %s cannot be loaded (%s)%s\n",
                     soundFont.c_str(), why.c_str(),
                     fallback.empty() || fallback == soundFont
                         ? ""
                         : ("; using " + fallback + " instead").c_str());
        if (!fallback.empty() && fallback != soundFont) synth_ = NewSynth(fallback, &cancel_);
    }
    if (synth_) synthSoundFont_ = soundFont;
    rendered_ = 0;
    sounded_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    loading_ = false;
}

// Renders the next block, each event at its own sample, and queues it. False once the
// sequence has ended and its release tail has died away (or been cut short with a fade).
bool FluidSequencer::RenderBlock() {
    const SmfSequence& seq = *seq_;
    int32_t filled = 0;
    while (filled < kBlockFrames) {
        while (nextEvent_ < seq.events.size() && eventSample_[nextEvent_] <= cursor_) {
            SendEvent(seq.events[nextEvent_++]);
        }
        const int64_t until =
            nextEvent_ < seq.events.size() ? eventSample_[nextEvent_] : cursor_ + kBlockFrames;
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(kBlockFrames - filled, until - cursor_));
        RenderFrames(n, filled);
        filled += n;
        cursor_ += n;
    }
    // After the last event the release and the effects ring on until the sound has stayed
    // below -80 dBFS for a few blocks, or for at most ten seconds (then with a short fade).
    const bool inTail = nextEvent_ == seq.events.size() && cursor_ >= endSample_;
    float peak = 0.0f;
    if (inTail) {
        tailFrames_ += kBlockFrames;
        for (int32_t i = 0; i < kBlockFrames; ++i) {
            peak = std::max({peak, std::fabs(left_[i]), std::fabs(right_[i])});
        }
        quietBlocks_ = peak < kSilence ? quietBlocks_ + 1 : 0;
    }
    const bool cut = inTail && tailFrames_ >= kMaxTailFrames;
    WriteBlock(kBlockFrames, cut);
    sounded_ = true;
    return !(inTail && (cut || quietBlocks_ >= kQuietBlocks));
}

bool FluidSequencer::StartPlay(uint32_t ms, uint64_t generation) {
    if (!synth_) {
        // No SoundFont could be loaded (said when the load failed): the play ends at once.
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation_ == generation) {
            mode_ = MidiMode::Stop;
            heldMs_ = startMs_;
        }
        return false;
    }
    std::shared_ptr<audio::AudioOut> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (out_ != output_) {
            // A new output: its blocks start afresh.
            old = std::move(out_);
            out_ = output_;
            written_ = 0;
            nextBlock_ = 0;
        }
        if (out_) {
            basePlayed_ = written_;
            started_ = generation_ == generation;
        }
    }
    if (old) old->Close();
    if (!out_) return false;
    for (auto& b : blocks_) {
        if (!(b.flags.load() & audio::kBlockQueued)) out_->Prepare(&b);
    }
    // Nothing of an earlier play may sound: voices are cut, and the reverb's and chorus's
    // tails (which a reset leaves in place) are rendered away unheard. A synthesiser that has
    // not sounded since it was made (or since the last such clean-up) has nothing to clear, so
    // the first play starts at once.
    fluid_synth_all_sounds_off(synth_, -1);
    if (sounded_) Discard(kRate);
    sounded_ = false;
    fluid_synth_system_reset(synth_);
    limiterGain_ = 1.0f;
    // Everything before the position that shapes the sound: programs, controllers, pitch bend,
    // pressure and system-exclusive messages, but no note.
    const SmfSequence& seq = *seq_;
    const int64_t fromUs = int64_t{ms} * 1000;
    nextEvent_ = 0;
    while (nextEvent_ < seq.events.size() && seq.events[nextEvent_].us < fromUs) {
        const SmfEvent& e = seq.events[nextEvent_++];
        const uint8_t kind = e.status & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0) SendEvent(e);
    }
    cursor_ = SampleAt(fromUs);
    // The chorus's sweep restarts here and is rendered on, unheard, to where it stands at this
    // position in a play from the start; so is the synthesiser's chunk (it starts what it is
    // told at the start of its next chunk). An event then lands on the same sample, with the
    // same chorus, whichever position the play started from.
    double speed = 0;
    fluid_synth_get_chorus_group_speed(synth_, -1, &speed);
    fluid_synth_set_chorus_group_speed(synth_, -1, speed);  // the sweep starts again
    const int64_t sweep = speed > 0 ? std::llround(kRate / speed) : kSynthChunk;
    Discard(static_cast<int32_t>(cursor_ % sweep));
    Discard(static_cast<int32_t>(
        ((cursor_ - static_cast<int64_t>(rendered_)) % kSynthChunk + kSynthChunk) % kSynthChunk));
    tailFrames_ = 0;
    quietBlocks_ = 0;
    playGeneration_ = generation;
    return true;
}

void FluidSequencer::SendEvent(const SmfEvent& e) {
    const int ch = e.status & 0x0F;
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
            if (e.sysexLength > 0) {
                fluid_synth_sysex(synth_,
                                  reinterpret_cast<const char*>(seq_->sysex.data() + e.sysexOffset),
                                  static_cast<int>(e.sysexLength), nullptr, nullptr, nullptr, 0);
            }
            break;
    }
}

void FluidSequencer::Discard(int32_t frames) {
    while (frames > 0) {
        const int32_t n = std::min(frames, kBlockFrames);
        RenderFrames(n, 0);
        frames -= n;
    }
}

void FluidSequencer::RenderFrames(int32_t frames, int32_t at) {
    if (frames <= 0) return;
    fluid_synth_write_float(synth_, frames, left_.data(), at, 1, right_.data(), at, 1);
    rendered_ += static_cast<uint64_t>(frames);
}

bool FluidSequencer::WaitForFreeBlock() {
    audio::AudioBlock& b = blocks_[nextBlock_];
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] {
        return !(b.flags.load(std::memory_order_acquire) & audio::kBlockQueued) ||
               pending_ != Command::None;
    });
    return !(b.flags.load(std::memory_order_acquire) & audio::kBlockQueued);
}

// Converts the rendered frames to 16-bit PCM through the limiter, and queues them.
void FluidSequencer::WriteBlock(int32_t frames, bool fade) {
    // The limiter lowers the gain at once where a peak would pass the ceiling and lets it
    // recover over about 100 ms.
    constexpr float kRecover = 1.0f / (kRate / 10);
    audio::AudioBlock& b = blocks_[nextBlock_];
    int16_t* pcm = pcm_[nextBlock_].data();
    for (int32_t i = 0; i < frames; ++i) {
        const float peak = std::max(std::fabs(left_[i]), std::fabs(right_[i]));
        if (peak * limiterGain_ > kCeiling) limiterGain_ = kCeiling / peak;
        float g = limiterGain_;
        if (fade) g *= static_cast<float>(frames - 1 - i) / static_cast<float>(frames);
        pcm[2 * i] = static_cast<int16_t>(std::lrint(left_[i] * g * 32767.0f));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(right_[i] * g * 32767.0f));
        limiterGain_ = std::min(1.0f, limiterGain_ + kRecover);
    }
    b.data = reinterpret_cast<uint8_t*>(pcm);
    b.length = static_cast<uint32_t>(frames * kFrameBytes);
    if (!(b.flags.load() & audio::kBlockPrepared)) out_->Prepare(&b);
    if (out_->Write(&b) == audio::kAudioOk) written_ += b.length;
    nextBlock_ = (nextBlock_ + 1) % kBlocks;
}

// Ends the sound of the current play without a click: a short fade, ending where the
// synthesiser's own buffer ends, then every voice is cut.
void FluidSequencer::FadeOut() {
    int32_t frames = kFadeFrames;
    frames +=
        static_cast<int32_t>((kSynthChunk - (rendered_ + frames) % kSynthChunk) % kSynthChunk);
    {
        // The fade must be queued even when a command waits.
        audio::AudioBlock& b = blocks_[nextBlock_];
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !(b.flags.load() & audio::kBlockQueued); });
    }
    RenderFrames(frames, 0);
    WriteBlock(frames, true);
    fluid_synth_all_sounds_off(synth_, -1);
}

// Waits until every queued block has played; with `untilCommand`, a command ends the wait.
void FluidSequencer::Drain(bool untilCommand) {
    if (!out_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    auto drained = [&] {
        for (const auto& b : blocks_) {
            if (b.flags.load(std::memory_order_acquire) & audio::kBlockQueued) return false;
        }
        return true;
    };
    if (untilCommand) {
        wake_.wait(lock, [&] { return drained() || pending_ != Command::None; });
    } else {
        // Closing: a device that has stopped playing is not waited for long.
        wake_.wait_for(lock, std::chrono::seconds(1), drained);
    }
}

// Closes the render thread's output (the caller's reference, if any, stays valid).
void FluidSequencer::CloseOutput() {
    if (!out_) return;
    out_->Close();
    out_.reset();
}

// The sequence has played to its end: the device stops there by itself.
void FluidSequencer::FinishPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != playGeneration_ || mode_ != MidiMode::Play) return;
    mode_ = MidiMode::Stop;
    heldMs_ = lengthMs_;
}

}  // namespace

std::string MidiErrorText(int32_t code) {
    switch (code) {
        case kMidiOk:
            return "エラーはありません";
        case kMidiFileNotFound:
            return "ファイルが見つかりません";
        case kMidiFileUnreadable:
            return "ファイルを読み込めません";
        case kMidiNotMidi:
            return "MIDIファイルではありません";
        case kMidiCorrupt:
            return "MIDIファイルが壊れています";
        case kMidiNoSoundFont:
            return "サウンドフォントがありません (timgm6mb-soundfont をインストールしてください)";
        case kMidiNotOpen:
            return "ファイルが開かれていません";
        case kMidiOutputFailed:
            return "オーディオ出力を開けません";
        case kMidiNothingToPlay:
            return "再生する音がありません";
        case kMidiUnsupported:
            return "この操作はできません";
    }
    return "不明なエラーです (" + std::to_string(code) + ")";
}

std::unique_ptr<MidiSequencer> MakeMidiSequencer(MidiOptions options) {
    return std::make_unique<FluidSequencer>(std::move(options));
}

}  // namespace orvane::midi
