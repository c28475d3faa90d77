// The sequencer device: a thread per open file sends the events to the sink, each at its own
// sample, and writes what the sink renders into the shared audio output.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "midi_sink.h"
#include "platform/midi/midi.h"
#include "platform/midi/smf_reader.h"

namespace orvane::midi {

namespace {

constexpr int32_t kRate = kSinkRate;
constexpr int32_t kFrameBytes = 4;                              // 16-bit stereo
constexpr int32_t kBlockFrames = 1024;                          // 23 ms a write
constexpr size_t kQueueBytes = 6 * kBlockFrames * kFrameBytes;  // 139 ms queued ahead
constexpr int32_t kMaxTailFrames = kRate * 10;  // release after the last event, at most
// How long a close waits for the last sound to play out before it cuts it.
constexpr auto kCloseWait = std::chrono::seconds(1);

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

// Reads the whole file, in pieces so that `cancel` is looked at between them; a MidiError code.
int32_t ReadFile(const std::string& path, std::vector<uint8_t>& bytes,
                 const std::atomic<bool>* cancel) {
    constexpr size_t kPiece = size_t{1} << 20;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kMidiFileNotFound;
    if (static_cast<uint64_t>(st.st_size) > kSmfMaxBytes) return kMidiCorrupt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return kMidiFileUnreadable;
    bytes.resize(static_cast<size_t>(st.st_size));
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        if (SmfCancelled(cancel)) return kMidiCancelled;
        const size_t piece = std::min(kPiece, bytes.size() - at);
        file.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(piece));
        if (file.gcount() != static_cast<std::streamsize>(piece)) return kMidiFileUnreadable;
    }
    return kMidiOk;
}

audio::PcmFormat OutputFormat() {
    audio::PcmFormat format;
    format.channels = 2;
    format.sampleRate = kRate;
    format.bits = 16;
    return format;
}

// The device's reading of a file: the sequence, and the sample each event is sent at.
struct ReadFileData final : MidiFile {
    explicit ReadFileData(const std::string& filePath) : MidiFile(filePath) {}
    SmfSequence seq;
    std::vector<int64_t> eventSample;
    int64_t endSample = 0;
};

class SequencerDevice final : public MidiSequencer {
  public:
    // Plays through `output`, the process's one, which is only ever ended (never closed), so
    // that it stays open for the sources that share it.
    SequencerDevice(audio::SoundOutput& output, std::unique_ptr<MidiRenderer> sink)
        : output_(output), sink_(std::move(sink)) {}
    ~SequencerDevice() override { Close(); }

    int32_t Open(const std::string& path, uint32_t& deviceId) override;
    int32_t Read(const std::string& path, std::shared_ptr<const MidiFile>& file,
                 const std::atomic<bool>* cancel = nullptr) const override;
    int32_t OpenRead(const std::shared_ptr<const MidiFile>& file, uint32_t& deviceId) override;
    int32_t Close() override;
    int32_t GetMode(MidiMode& mode) override;
    int32_t LengthMs(uint32_t& ms) override;
    int32_t PositionMs(uint32_t& ms) override;
    int32_t PlayFrom(uint32_t ms) override;
    int32_t Stop() override;
    int32_t SequenceName(std::string& name) override;

  private:
    enum class Command { None, Play, Stop, Quit };
    enum class Block { More, Last, Lost };

    uint32_t PositionLocked() const;

    // The render thread and its steps.
    void Run();
    bool StartPlay(uint32_t ms, uint64_t generation);
    void Chase(int64_t fromUs);
    void Send(const SmfEvent& e);
    Block RenderBlock();
    bool Write(int32_t frames);
    void FadeOut();
    bool Release(bool unlessCommand);
    void FinishPlay();
    void LosePlay();

    audio::SoundOutput& output_;
    const std::unique_ptr<MidiRenderer> sink_;

    // Shared between the caller's thread and the render thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    bool running_ = false;  // the render thread has not ended yet
    MidiMode mode_ = MidiMode::Stop;
    uint32_t heldMs_ = 0;      // the position while stopped
    uint32_t startMs_ = 0;     // where the current play started
    bool started_ = false;     // the render thread has begun the current play
    uint64_t basePlayed_ = 0;  // frames of stream_ written before the current play's first one
    uint64_t generation_ = 0;  // counts plays, so that a finished play does not stop a newer one
    Command pending_ = Command::None;
    uint32_t pendingMs_ = 0;
    // The output's stream the plays are written into: begun by a play (so that an output that
    // cannot open fails the play itself), kept while plays follow one another, ended by the
    // render thread once the sound has played out.
    audio::StreamId stream_ = audio::kNoStream;
    std::shared_ptr<const SmfSequence> seq_;
    uint32_t lengthMs_ = 0;
    bool loading_ = false;      // the render thread is preparing the sink (loading a SoundFont)
    bool toldLoading_ = false;  // the wait for it has been reported
    std::thread thread_;

    // Set by an open before the render thread starts; then read by it alone.
    std::shared_ptr<const ReadFileData> file_;

    // Render thread only.
    std::vector<int16_t> pcm_;
    audio::StreamId writing_ = audio::kNoStream;  // the stream it writes into
    uint64_t written_ = 0;                        // frames written into writing_
    bool playing_ = false;
    uint64_t playGeneration_ = 0;
    size_t nextEvent_ = 0;
    int64_t cursor_ = 0;  // sample of the next frame to render
    int64_t endSample_ = 0;
    int32_t tailFrames_ = 0;
};

int32_t SequencerDevice::Read(const std::string& path, std::shared_ptr<const MidiFile>& file,
                              const std::atomic<bool>* cancel) const {
    std::vector<uint8_t> bytes;
    int32_t result = ReadFile(path, bytes, cancel);
    if (result != kMidiOk) return result;
    auto data = std::make_shared<ReadFileData>(path);
    result = ReadSmf(bytes.data(), bytes.size(), data->seq, nullptr, cancel);
    if (result != kMidiOk) return result;
    bytes = {};
    data->eventSample.resize(data->seq.events.size());
    for (size_t i = 0; i < data->seq.events.size(); ++i) {
        if (i % kSmfCancelEvents == 0 && SmfCancelled(cancel)) return kMidiCancelled;
        data->eventSample[i] = SampleAt(data->seq.events[i].us);
    }
    data->endSample = SampleAt(data->seq.lengthUs);
    file = std::move(data);
    return kMidiOk;
}

int32_t SequencerDevice::Open(const std::string& path, uint32_t& deviceId) {
    Close();
    std::shared_ptr<const MidiFile> file;
    const int32_t result = Read(path, file);
    return result != kMidiOk ? result : OpenRead(file, deviceId);
}

int32_t SequencerDevice::OpenRead(const std::shared_ptr<const MidiFile>& file, uint32_t& deviceId) {
    auto data = std::dynamic_pointer_cast<const ReadFileData>(file);
    if (!data) return Open(file->path, deviceId);  // read by another kind of device
    Close();
    // The file is checked before anything of the SoundFont; the SoundFont itself is loaded on
    // the device's thread, so that no open waits for it.
    const int32_t result = sink_->Choose(data->path);
    if (result != kMidiOk) return result;

    file_ = data;
    endSample_ = data->endSample;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seq_ = std::shared_ptr<const SmfSequence>(data, &data->seq);
        lengthMs_ = MsOf(seq_->lengthUs);
        open_ = true;
        running_ = true;
        mode_ = MidiMode::Stop;
        heldMs_ = 0;
        pending_ = Command::None;
        // No thread runs now: the sink can be asked. A play that comes before it is ready is
        // told to wait.
        loading_ = sink_->NeedsPrepare();
        toldLoading_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    deviceId = nextDeviceId.fetch_add(1) + 1;
    if (deviceId == 0) deviceId = nextDeviceId.fetch_add(1) + 1;
    return kMidiOk;
}

int32_t SequencerDevice::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return kMidiNotOpen;
        pending_ = Command::Quit;
        wake_.notify_all();
    }
    // A SoundFont still loading is given up at once.
    sink_->Cancel();
    {
        // The last sound plays out; an output that has stopped taking PCM is not waited for
        // long: ending the stream wakes the thread's write or drain.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, kCloseWait, [this] { return !running_; })) {
            const audio::StreamId stream = stream_;
            lock.unlock();
            output_.End(stream);
        }
    }
    thread_.join();
    sink_->Cancelled();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    mode_ = MidiMode::Stop;
    stream_ = audio::kNoStream;
    seq_.reset();
    file_.reset();
    return kMidiOk;
}

int32_t SequencerDevice::GetMode(MidiMode& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode = open_ ? mode_ : MidiMode::NotReady;
    return open_ ? kMidiOk : kMidiNotOpen;
}

int32_t SequencerDevice::LengthMs(uint32_t& ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ms = open_ ? lengthMs_ : 0;
    return open_ ? kMidiOk : kMidiNotOpen;
}

int32_t SequencerDevice::SequenceName(std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name = open_ ? seq_->name : std::string();
    return open_ ? kMidiOk : kMidiNotOpen;
}

uint32_t SequencerDevice::PositionLocked() const {
    if (mode_ != MidiMode::Play) return heldMs_;
    if (!started_ || stream_ == audio::kNoStream) return startMs_;
    const uint64_t played = output_.HeardFrames(stream_);
    const uint64_t heard = played > basePlayed_ ? played - basePlayed_ : 0;
    const uint64_t ms = startMs_ + heard * 1000 / kRate;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, lengthMs_));
}

int32_t SequencerDevice::PositionMs(uint32_t& ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ms = open_ ? PositionLocked() : 0;
    return open_ ? kMidiOk : kMidiNotOpen;
}

int32_t SequencerDevice::PlayFrom(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return kMidiNotOpen;
    if (ms >= lengthMs_) {
        // Nothing is left to play: the device is at its end at once.
        mode_ = MidiMode::Stop;
        heldMs_ = lengthMs_;
        pending_ = Command::Stop;
        wake_.notify_all();
        return kMidiOk;
    }
    if (stream_ == audio::kNoStream || !output_.Holds(stream_)) {
        // The output is taken here, so that a missing device fails the play itself. A stream
        // that another source has taken since is not written to again.
        stream_ = output_.Begin(OutputFormat(), kQueueBytes);
        if (stream_ == audio::kNoStream) return kMidiOutputFailed;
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
        std::fprintf(stderr, "%s\n", sink_->PrepareNotice().c_str());
    }
    return kMidiOk;
}

int32_t SequencerDevice::Stop() {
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

void SequencerDevice::Run() {
    pcm_.assign(2 * std::max(kBlockFrames, MidiRenderer::kMaxFadeFrames), 0);
    sink_->Prepare();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loading_ = false;
    }
    for (;;) {
        Command command;
        uint32_t ms = 0;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!playing_ && writing_ == audio::kNoStream) {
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
            output_.Drain(writing_);
            Release(false);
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
            const Block block = RenderBlock();
            if (block == Block::Lost) {
                playing_ = false;
                LosePlay();
            } else if (block == Block::Last) {
                playing_ = false;
                output_.Drain(writing_);
                FinishPlay();
            }
        }
        if (!playing_ && writing_ != audio::kNoStream) {
            // What was written plays out and the output is given up, unless a play comes
            // first: it goes on in the same stream.
            output_.Drain(writing_);
            Release(true);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_all();
}

// Ends the device's stream (also one a play began that the thread never wrote into), unless
// with `unlessCommand` a command waits (a play then goes on in the same stream). False when it
// was kept.
bool SequencerDevice::Release(bool unlessCommand) {
    audio::StreamId begun = audio::kNoStream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (unlessCommand && pending_ != Command::None) return false;
        begun = stream_;
        stream_ = audio::kNoStream;
    }
    output_.End(writing_);
    if (begun != writing_) output_.End(begun);
    writing_ = audio::kNoStream;
    written_ = 0;
    return true;
}

bool SequencerDevice::StartPlay(uint32_t ms, uint64_t generation) {
    audio::StreamId old = audio::kNoStream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_ != writing_) {
            // A stream of its own: the frames count afresh.
            old = writing_;
            writing_ = stream_;
            written_ = 0;
        }
        if (!sink_->Ready() || writing_ == audio::kNoStream || !output_.Holds(writing_)) {
            // Nothing can sound (said when the sink failed), or another source took the output
            // before the play began (the newer one keeps it): the play ends at once.
            if (generation_ == generation) {
                mode_ = MidiMode::Stop;
                heldMs_ = startMs_;
            }
            return false;
        }
        basePlayed_ = written_;
        started_ = generation_ == generation;
    }
    if (old != audio::kNoStream) output_.End(old);
    sink_->Reset();
    Chase(int64_t{ms} * 1000);
    cursor_ = SampleAt(int64_t{ms} * 1000);
    sink_->Start(cursor_);
    tailFrames_ = 0;
    playGeneration_ = generation;
    return true;
}

// Everything before the position that shapes the sound: programs, controllers, pitch bend,
// pressure and system-exclusive messages, but no note.
void SequencerDevice::Chase(int64_t fromUs) {
    const SmfSequence& seq = *seq_;
    nextEvent_ = 0;
    while (nextEvent_ < seq.events.size() && seq.events[nextEvent_].us < fromUs) {
        const SmfEvent& e = seq.events[nextEvent_++];
        const uint8_t kind = e.status & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(e);
    }
}

void SequencerDevice::Send(const SmfEvent& e) {
    const uint8_t* sysex = e.status == 0xF0 ? seq_->sysex.data() + e.sysexOffset : nullptr;
    sink_->Event(e, sysex);
}

// Renders the next block, each event at its own sample, and writes it. After the last event
// the release and the effects ring on until the sink has fallen quiet, or for at most ten
// seconds (then with a fade).
SequencerDevice::Block SequencerDevice::RenderBlock() {
    const SmfSequence& seq = *seq_;
    auto inTail = [&] { return nextEvent_ == seq.events.size() && cursor_ >= endSample_; };
    if (inTail()) {
        tailFrames_ += kBlockFrames;
        if (tailFrames_ >= kMaxTailFrames) {
            sink_->RenderFade(pcm_.data(), kBlockFrames);
            cursor_ += kBlockFrames;
            return Write(kBlockFrames) ? Block::Last : Block::Lost;
        }
    }
    int32_t filled = 0;
    while (filled < kBlockFrames) {
        while (nextEvent_ < seq.events.size() && file_->eventSample[nextEvent_] <= cursor_) {
            Send(seq.events[nextEvent_++]);
        }
        const int64_t until = nextEvent_ < seq.events.size() ? file_->eventSample[nextEvent_]
                                                             : cursor_ + kBlockFrames;
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(kBlockFrames - filled, until - cursor_));
        sink_->Render(pcm_.data() + 2 * filled, n);
        filled += n;
        cursor_ += n;
    }
    if (!Write(kBlockFrames)) return Block::Lost;
    return inTail() && sink_->Quiet() ? Block::Last : Block::More;
}

// Queues `frames` frames of pcm_ on the output, waiting while its queue is full. False when
// the stream is gone (another source took the output, or a close cut it) or the output failed.
bool SequencerDevice::Write(int32_t frames) {
    const size_t bytes = static_cast<size_t>(frames) * kFrameBytes;
    if (!output_.Write(writing_, reinterpret_cast<const uint8_t*>(pcm_.data()), bytes)) {
        return false;
    }
    written_ += static_cast<uint64_t>(frames);
    return true;
}

// Ends the sound of the current play without a click: a short fade, then every voice is cut.
void SequencerDevice::FadeOut() {
    const int32_t frames = std::min(sink_->FadeFrames(), MidiRenderer::kMaxFadeFrames);
    sink_->RenderFade(pcm_.data(), frames);
    Write(frames);
    sink_->AllSoundsOff();
}

// The sequence has played to its end: the device stops there by itself.
void SequencerDevice::FinishPlay() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation_ != playGeneration_ || mode_ != MidiMode::Play) return;
    mode_ = MidiMode::Stop;
    heldMs_ = lengthMs_;
}

// The output no longer takes the play (another source took it, or it failed): the stream is
// given up, and the play stops where End() says it was heard.
void SequencerDevice::LosePlay() {
    const uint64_t played = output_.End(writing_).heardFrames;
    std::lock_guard<std::mutex> lock(mutex_);
    // A play that follows takes a stream of its own.
    if (stream_ == writing_) stream_ = audio::kNoStream;
    if (generation_ != playGeneration_ || mode_ != MidiMode::Play) return;
    const uint64_t heard = played > basePlayed_ ? played - basePlayed_ : 0;
    heldMs_ = static_cast<uint32_t>(std::min<uint64_t>(startMs_ + heard * 1000 / kRate, lengthMs_));
    mode_ = MidiMode::Stop;
}

}  // namespace

std::string MidiErrorReason(int32_t code) {
    switch (code) {
        case kMidiOk:
            return "no error";
        case kMidiFileNotFound:
            return "no such file";
        case kMidiFileUnreadable:
            return "the file cannot be read";
        case kMidiNotMidi:
            return "not a Standard MIDI File";
        case kMidiCorrupt:
            return "the MIDI file is corrupt";
        case kMidiNoSoundFont:
            return "no SoundFont (install timgm6mb-soundfont)";
        case kMidiNotOpen:
            return "no file is open";
        case kMidiOutputFailed:
            return "the audio output cannot be opened";
        case kMidiNothingToPlay:
            return "nothing to play";
        case kMidiUnsupported:
            return "not supported";
        case kMidiCancelled:
            return "the read was cancelled";
    }
    return "unknown MIDI error " + std::to_string(code);
}

std::unique_ptr<MidiSequencer> MakeMidiSequencer(audio::SoundOutput& output, MidiOptions options) {
    return std::make_unique<SequencerDevice>(output, MakeFluidRenderer(options.soundFont));
}

}  // namespace orvane::midi
