// The MP3 stream start and the decode-and-feed thread.
#include "mp3/mp3_engine.h"

#include <sys/stat.h>

#include <system_error>

using orvane::audio::kNoStream;
using orvane::audio::SoundOutput;
using orvane::audio::StreamEnd;
using orvane::audio::StreamId;

Mp3Engine::Mp3Engine(SoundOutput& output, Mp3Shared shared, Mp3Messages& messages,
                     Mp3EngineHooks hooks)
    : output_(output), shared_(shared), messages_(messages), hooks_(hooks) {}

Mp3Engine::~Mp3Engine() {
    JoinFeeder(true);
}

void Mp3Engine::JoinFeeder(bool askToStop) {
    if (!feeder_.joinable()) return;
    if (askToStop) shared_.stopRequest.store(1);
    feeder_.join();
}

void Mp3Engine::StopMp3Stream() {
    JoinFeeder(true);
}

void Mp3Engine::WaitMp3Stream() {
    JoinFeeder(false);
}

namespace {

// Opens `path` into `decoder`; false (and nothing held) when it cannot be loaded. A folder
// opens on this platform but is not a file that can be loaded.
bool OpenMp3File(std::optional<Mp3DecodeLoop>& decoder, const std::string& path) {
    struct stat st;
    const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    decoder.emplace();
    if (folder || !decoder->Open(path.c_str())) {
        decoder.reset();
        return false;
    }
    return true;
}

}  // namespace

int Mp3Engine::PlayMp3File(const std::string& path) {
    return PlayMp3Files({path});
}

int Mp3Engine::PlayMp3Files(const std::vector<std::string>& paths) {
    // Hand-over: the previous stream's thread still decodes and owns the stream's state until it
    // ends, so a new stream waits for that end (asking it to stop first).
    JoinFeeder(true);
    Mp3Stream& s = stream_;
    s.Reset();
    files_ = paths;
    fileStart_ = std::make_unique<std::atomic<int64_t>[]>(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) fileStart_[i].store(-1);
    nextFile_.store(paths.empty() ? 0 : 1, std::memory_order_release);
    handedBytes_ = 0;
    outputLost_.store(false);
    {
        std::lock_guard<std::mutex> lock(positionMutex_);
        heardStream_ = kNoStream;
        ended_ = false;
        endHeard_ = 0;
    }
    if (paths.empty() || !OpenMp3File(s.decoder, paths[0])) {
        if (!paths.empty()) nextFile_.store(0, std::memory_order_release);
        messages_.ShowMessage(kMp3LoadFailedMessage);
        return 0;
    }
    fileStart_[0].store(0, std::memory_order_release);
    const int started = StartMp3Stream();
    if (!started) {
        fileStart_[0].store(-1, std::memory_order_release);
        nextFile_.store(0, std::memory_order_release);
    }
    return started;
}

// Starts the stream on the file just opened: the decoder and its buffers (mpa_init, the first
// header after any ID3v2 tag, the decoder's preparation), then the output's stream with room for
// four hand-offs, then the feeder thread.
int Mp3Engine::StartMp3Stream() {
    Mp3Stream& s = stream_;
    s.decoder->SetGapless(gapless_);
    const Mp3Start started = s.decoder->Start(config_ ? &*config_ : nullptr);
    if (started != Mp3Start::Ok) return Fail(Mp3StartMessage(started), Held::File);
    s.syncOffset = s.decoder->SyncOffset();
    s.header = s.decoder->Header();
    s.info = s.decoder->Info();
    s.inSize = s.decoder->InSize();
    s.inRefillAt = s.decoder->InRefillAt();
    s.outSize = s.decoder->OutSize();
    s.outHandoffAt = s.decoder->OutHandoffAt();
    s.gapless = s.decoder->Gapless();
    if (hooks_.decoderReady) hooks_.decoderReady();

    s.format.channels = s.info.channels;
    s.format.sampleRate = s.info.out_rate;
    s.format.bits = s.info.bits;
    s.outStream = output_.Begin(
        s.format, static_cast<size_t>(kMp3Blocks) * static_cast<size_t>(s.outHandoffAt));
    if (s.outStream == kNoStream) return Fail("WaveDeviceNG", Held::File);
    {
        std::lock_guard<std::mutex> lock(positionMutex_);
        heardStream_ = s.outStream;
        heardBlockAlign_ = s.format.BlockAlign();
    }

    // A request raised while no stream ran must not reach this one.
    shared_.stopRequest.store(0);
    running_.store(true, std::memory_order_release);
    try {
        feeder_ = std::thread(&Mp3Engine::Mp3FeederThread, this);
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return Fail("StartNG", Held::Device);
    }
    shared_.deviceState.store(kMp3DeviceOpen);
    return 1;
}

int Mp3Engine::Fail(const char* message, Held held) {
    messages_.ShowMessage(message);
    if (held >= Held::Device) EndOutputStream();
    // The decoder's buffers and the file.
    stream_.decoder.reset();
    return 0;
}

// Gives the output's stream up; what End() says was heard stays the stream's position.
void Mp3Engine::EndOutputStream() {
    std::lock_guard<std::mutex> lock(positionMutex_);
    const StreamEnd end = output_.End(stream_.outStream);
    stream_.closeResult = end.result;
    endHeard_ = end.heardFrames;
    ended_ = true;
}

uint64_t Mp3Engine::PlayedBytes() const {
    std::lock_guard<std::mutex> lock(positionMutex_);
    const uint64_t frames = ended_                      ? endHeard_
                            : heardStream_ == kNoStream ? 0
                                                        : output_.HeardFrames(heardStream_);
    return frames * static_cast<uint64_t>(heardBlockAlign_);
}

bool Mp3Engine::Feed::StopRequested() {
    if (engine_.outputLost_.load()) return true;
    int32_t raised = 1;
    return engine_.shared_.stopRequest.compare_exchange_strong(raised, 0);
}

// Queues one hand-off of PCM at the output, straight from the decoder's buffer: the output's
// queue takes its only copy (a file or null output takes it in place). While the queue holds
// four hand-offs the thread waits for room; a stop request raised meanwhile is obeyed before
// anything more is queued, and what is queued plays out.
void Mp3Engine::HandOff(const uint8_t* pcm, int32_t bytes) {
    const StreamId stream = stream_.outStream;
    const auto size = static_cast<size_t>(bytes);
    // False: another source took the output, or the file behind it cannot be written; the
    // stream ends.
    if (!output_.WaitRoom(stream, size)) {
        outputLost_.store(true);
        return;
    }
    if (shared_.stopRequest.load() == 1) return;
    if (!output_.Write(stream, pcm, size)) {
        outputLost_.store(true);
        return;
    }
    handedBytes_ += bytes;
}

// The decode-and-feed thread: the loop refills, decodes and hands off until the file ends, a
// frame is missing or the stop request is raised (at the end of the file the frames still held
// are decoded and the last, shorter block is queued), then the stream is torn down.
void Mp3Engine::Mp3FeederThread() {
    Feed feed(*this);
    for (;;) {
        stream_.end = stream_.decoder->Run(feed);
        stream_.frames = stream_.decoder->Frames();
        stream_.corruptFrames = stream_.decoder->CorruptFrames();
        if (stream_.end == Mp3End::Stopped || !StartNextFile()) break;
    }
    TearDown();
}

// Starts the sequence's next file on the feeder thread, passing over those that cannot start;
// false when there is none, or when the next one needs another output format.
bool Mp3Engine::StartNextFile() {
    Mp3Stream& s = stream_;
    bool continuing = s.decoder->Gapless().continues;
    // The file just decoded is done with; the output still plays its last blocks. Its decoder
    // context goes on to the next file, which may continue its sound.
    MpaContextPtr decoderState = s.decoder->ReleaseDecoder();
    s.decoder.reset();
    for (size_t i = nextFile_.load(); i < files_.size(); i = nextFile_.load()) {
        if (shared_.stopRequest.load() == 1 || outputLost_.load()) return false;
        if (!OpenMp3File(s.decoder, files_[i])) {
            messages_.ShowFileMessage(files_[i], kMp3LoadFailedMessage);
            nextFile_.store(i + 1, std::memory_order_release);
            continue;
        }
        s.decoder->SetGapless(gapless_);
        if (decoderState) s.decoder->UseDecoder(std::move(decoderState));
        const Mp3Start started = s.decoder->Start(config_ ? &*config_ : nullptr, continuing);
        if (started != Mp3Start::Ok) {
            messages_.ShowFileMessage(files_[i], Mp3StartMessage(started));
            s.decoder.reset();
            nextFile_.store(i + 1, std::memory_order_release);
            // The decoder may have been prepared for that file: the next one starts afresh.
            continuing = false;
            continue;
        }
        const DecodeInfo& di = s.decoder->Info();
        if (di.channels != s.format.channels || di.out_rate != s.format.sampleRate ||
            di.bits != s.format.bits) {
            return false;
        }
        s.syncOffset = s.decoder->SyncOffset();
        s.header = s.decoder->Header();
        s.info = di;
        s.gapless = s.decoder->Gapless();
        fileStart_[i].store(handedBytes_, std::memory_order_release);
        nextFile_.store(i + 1, std::memory_order_release);
        return true;
    }
    return false;
}

// What the output holds of the stream plays out, the device's own buffer too (at once when
// another source has taken the output), then the output is given up.
void Mp3Engine::TearDown() {
    output_.Drain(stream_.outStream);
    shared_.transport.store(kMp3TransportStopped);
    EndOutputStream();
    // The decoder's buffers and the file.
    stream_.decoder.reset();
    running_.store(false, std::memory_order_release);
}

void Mp3Stream::Reset() {
    decoder.reset();
    syncOffset = 0;
    header = {};
    info = {};
    inSize = inRefillAt = outSize = outHandoffAt = 0;
    gapless = {};
    format = {};
    outStream = orvane::audio::kNoStream;
    end = Mp3End::EndOfFile;
    frames = corruptFrames = 0;
    closeResult = orvane::audio::kAudioOk;
}
