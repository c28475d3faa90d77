// The MP3 stream start and the decode-and-feed thread.
#include "mp3/mp3_engine.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "decoder/mpa_internal.h"
#include "mp3/id3.h"

using orvane::audio::AudioBlock;
using orvane::audio::AudioMessage;
using orvane::audio::AudioOut;
using orvane::audio::kAudioDone;
using orvane::audio::kAudioOk;
using orvane::audio::kStillPlaying;

namespace {

// The longest frame, padding slot included, that a stream with this header's version, layer and
// sampling frequency may carry at any bitrate: a variable-bitrate stream can change its bitrate
// from frame to frame, so the input buffer is sized for the largest.
int32_t largest_frame_bytes(const MpegHeader& first, const DecodeInfo& info) {
    int32_t largest = info.frame_bytes_max;
    if (first.layer_code < 1 || first.layer_code > 3) return largest;
    for (int32_t index = 1; index < 15; ++index) {
        MpegHeader h = first;
        h.bitrate_index = index;
        h.bitrate = mpa_bitrate_table[first.id][first.layer_code - 1][index];
        DecodeInfo di;
        if (mpa_frame_info(&h, &di) && di.frame_bytes_max > largest) largest = di.frame_bytes_max;
    }
    return largest;
}

}  // namespace

Mp3Engine::Mp3Engine(std::unique_ptr<AudioOut> output, Mp3Shared shared, Mp3Messages& messages,
                     Mp3EngineHooks hooks)
    : output_(std::move(output)), shared_(shared), messages_(messages), hooks_(hooks) {}

Mp3Engine::~Mp3Engine() { JoinFeeder(true); }

void* Mp3Engine::Allocate(size_t bytes) {
    return hooks_.allocate ? hooks_.allocate(bytes) : std::malloc(bytes);
}

void Mp3Engine::Release(void* p) {
    if (!p) return;
    if (hooks_.release) {
        hooks_.release(p);
    } else {
        std::free(p);
    }
}

void Mp3Engine::JoinFeeder(bool askToStop) {
    if (!feeder_.joinable()) return;
    if (askToStop) shared_.stopRequest.store(1);
    feeder_.join();
}

void Mp3Engine::StopMp3Stream() { JoinFeeder(true); }

void Mp3Engine::WaitMp3Stream() { JoinFeeder(false); }

int Mp3Engine::PlayMp3File(const std::string& path) {
    // Hand-over: the previous stream's thread still decodes and owns the stream's state until it
    // ends, so a new stream waits for that end (asking it to stop first).
    JoinFeeder(true);
    mpa_init();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    struct stat st;
    if (file && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
        // A folder opens on this platform but is not a file that can be loaded.
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        messages_.ShowMessage(kMp3LoadFailedMessage);
        return 0;
    }
    return StartMp3Stream(file);
}

// Reads the first bytes of the stream into headBytes, past any leading ID3v2 tags, and finds the
// first frame header in them. Returns the start's message when that fails, else null.
const char* Mp3Engine::FindFirstHeader() {
    Mp3Stream& s = stream_;
    int64_t start = 0;
    for (;;) {
        if (std::fseek(s.file, static_cast<long>(start), SEEK_SET) != 0) return "Readerr";
        s.bytesRead = static_cast<uint32_t>(std::fread(s.headBytes, 1, kMp3HeadBytes, s.file));
        if (std::ferror(s.file)) return "Readerr";
        const int64_t tag = mp3_id3v2_length(s.headBytes, s.bytesRead);
        if (tag == 0) break;
        start += tag;
    }
    int32_t offset = 0;
    if (!mpa_parse_header(s.headBytes, static_cast<int32_t>(s.bytesRead), &s.header, &offset)) {
        return "HeaderErr";
    }
    s.syncOffset = start + offset;
    return nullptr;
}

int Mp3Engine::StartMp3Stream(std::FILE* file) {
    JoinFeeder(true);
    Mp3Stream& s = stream_;
    s.Reset();
    s.file = file;

    if (const char* message = FindFirstHeader()) return Fail(message, Held::File);
    if (std::fseek(s.file, static_cast<long>(s.syncOffset), SEEK_SET) != 0) {
        return Fail("Readerr", Held::File);
    }
    if (!mpa_frame_info(&s.header, &s.info)) return Fail("DecodeErr", Held::File);
    const int ok = hooks_.decodeInit ? hooks_.decodeInit(&s.header) : mpa_decode_init(&s.header);
    if (!ok) return Fail("StartNG", Held::File);

    const int32_t largest = largest_frame_bytes(s.header, s.info);
    s.inSize = 8 * largest;
    s.inBuffer = static_cast<uint8_t*>(Allocate(s.inSize));
    s.inRead = s.inBuffer;
    s.inCount = 0;
    s.inRefillAt = s.inSize - 2 * largest;
    s.outSize = 8 * s.info.out_bytes;
    s.outBuffer = static_cast<uint8_t*>(Allocate(s.outSize));
    s.outWrite = s.outBuffer;
    s.outCount = 0;
    s.outHandoffAt = s.outSize - 2 * s.info.out_bytes;
    if (!s.inBuffer || !s.outBuffer) return Fail("MemoryNG", Held::Buffers);

    s.format.channels = s.info.channels;
    s.format.sampleRate = s.info.out_rate;
    s.format.bits = s.info.bits;
    if (output_->open(s.format, &Mp3Engine::Mp3WaveOutProc, this) != kAudioOk) {
        return Fail("WaveDeviceNG", Held::Buffers);
    }
    s.waveOut = output_.get();

    void* semaphoreStorage = Allocate(sizeof(Mp3BlockSemaphore));
    if (!semaphoreStorage) return Fail("SemaphoNG", Held::Device);
    s.freeBlocks = new (semaphoreStorage) Mp3BlockSemaphore(kMp3Blocks);

    s.nextBlock = 0;
    for (int32_t i = 0; i < kMp3Blocks; ++i) {
        AudioBlock& b = s.blocks[i];
        b.data = static_cast<uint8_t*>(Allocate(s.outSize));
        b.length = static_cast<uint32_t>(s.outSize);
        b.flags.store(0);
        if (!b.data) return Fail("MemoryNG", Held::Blocks, i);
        s.waveOut->prepare(&b);
    }

    // A request raised while no stream ran must not reach this one.
    shared_.stopRequest.store(0);
    running_.store(true, std::memory_order_release);
    try {
        feeder_ = std::thread(&Mp3Engine::Mp3FeederThread, this);
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return Fail("StartNG", Held::Blocks, kMp3Blocks);
    }
    shared_.deviceState.store(3);
    return 1;
}

int Mp3Engine::Fail(const char* message, Held held, int32_t blocksAllocated) {
    messages_.ShowMessage(message);
    ReleaseHeld(held, blocksAllocated);
    return 0;
}

// Releases, newest first, what a start obtained up to `held`.
void Mp3Engine::ReleaseHeld(Held held, int32_t blocksAllocated) {
    Mp3Stream& s = stream_;
    if (held >= Held::Blocks) {
        for (int32_t i = blocksAllocated - 1; i >= 0; --i) {
            s.waveOut->unprepare(&s.blocks[i]);
            Release(s.blocks[i].data);
            s.blocks[i].data = nullptr;
        }
    }
    if (held >= Held::Semaphore) {
        s.freeBlocks->~Mp3BlockSemaphore();
        Release(s.freeBlocks);
        s.freeBlocks = nullptr;
    }
    if (held >= Held::Device) {
        s.waveOut->close();
        s.waveOut = nullptr;
    }
    if (held >= Held::Buffers) {
        Release(s.outBuffer);
        Release(s.inBuffer);
        s.outBuffer = s.inBuffer = s.inRead = s.outWrite = nullptr;
    }
    std::fclose(s.file);
    s.file = nullptr;
}

void Mp3Engine::Mp3WaveOutProc(AudioOut*, AudioMessage message, void* instance, AudioBlock*) {
    if (message != kAudioDone) return;
    static_cast<Mp3Engine*>(instance)->stream_.freeBlocks->release();
}

// Tops the input buffer up from the file once no more than inRefillAt bytes are held. Returns
// false when the file has nothing more to give (end of file or a failed read); the bytes held
// are still decoded.
bool Mp3Engine::Refill() {
    Mp3Stream& s = stream_;
    if (s.inAtEnd) return false;
    if (s.inCount > s.inRefillAt) return true;
    std::memmove(s.inBuffer, s.inRead, static_cast<size_t>(s.inCount));
    s.inRead = s.inBuffer;
    const size_t want = static_cast<size_t>(s.inSize - s.inCount);
    s.bytesRead = static_cast<uint32_t>(std::fread(s.inBuffer + s.inCount, 1, want, s.file));
    s.inCount += static_cast<int32_t>(s.bytesRead);
    if (s.bytesRead < want) s.inAtEnd = true;
    return s.bytesRead > 0;
}

// Copies the PCM gathered since the last hand-off into the next free block and queues it.
void Mp3Engine::HandOff() {
    Mp3Stream& s = stream_;
    s.freeBlocks->acquire();
    if (shared_.stopRequest.load() == 1) {
        // Stopped while waiting for a free block: what is queued plays out, nothing more.
        s.freeBlocks->release();
        return;
    }
    AudioBlock& b = s.blocks[s.nextBlock];
    s.nextBlock = (s.nextBlock + 1) % kMp3Blocks;
    b.length = static_cast<uint32_t>(s.outCount);
    std::memcpy(b.data, s.outBuffer, static_cast<size_t>(s.outCount));
    s.waveOut->write(&b);
    s.outWrite = s.outBuffer;
    s.outCount = 0;
}

void Mp3Engine::Mp3FeederThread() {
    Mp3Stream& s = stream_;
    bool stopped = false;
    for (;;) {
        int32_t raised = 1;
        if (shared_.stopRequest.compare_exchange_strong(raised, 0)) {
            stopped = true;
            break;
        }
        Refill();
        const InOut r = mpa_decode_frame(s.inRead, s.inCount, s.outWrite);
        if (r.out_bytes == 0) break;  // end of the data, or no frame where one should begin
        s.inRead += r.in_bytes;
        s.inCount -= r.in_bytes;
        s.outWrite += r.out_bytes;
        s.outCount += r.out_bytes;
        if (s.outCount >= s.outHandoffAt) HandOff();
    }
    // The frames decoded since the last hand-off are the end of the sound: queue them as a
    // last, shorter block. A stop request drops them.
    if (!stopped && s.outCount > 0) HandOff();
    TearDown();
}

void Mp3Engine::TearDown() {
    Mp3Stream& s = stream_;
    Release(s.inBuffer);
    Release(s.outBuffer);
    s.inBuffer = s.outBuffer = s.inRead = s.outWrite = nullptr;
    // Every count back in the semaphore means every queued block has been played; the wait
    // sleeps instead of polling the output.
    for (int32_t i = 0; i < kMp3Blocks; ++i) s.freeBlocks->acquire();
    for (int32_t i = 0; i < kMp3Blocks; ++i) {
        AudioBlock& b = s.blocks[s.nextBlock];
        s.nextBlock = (s.nextBlock + 1) % kMp3Blocks;
        while (s.waveOut->unprepare(&b) == kStillPlaying) std::this_thread::yield();
        Release(b.data);
        b.data = nullptr;
    }
    shared_.transport.store(0);
    s.waveOut->close();
    s.waveOut = nullptr;
    s.freeBlocks->~Mp3BlockSemaphore();
    Release(s.freeBlocks);
    s.freeBlocks = nullptr;
    std::fclose(s.file);
    s.file = nullptr;
    running_.store(false, std::memory_order_release);
}

void Mp3Stream::Reset() {
    file = nullptr;
    bytesRead = 0;
    syncOffset = 0;
    header = {};
    info = {};
    inBuffer = inRead = outBuffer = outWrite = nullptr;
    inSize = inCount = inRefillAt = outSize = outCount = outHandoffAt = 0;
    inAtEnd = false;
    format = {};
    waveOut = nullptr;
    freeBlocks = nullptr;
    for (orvane::audio::AudioBlock& b : blocks) {
        b.data = nullptr;
        b.length = 0;
        b.flags.store(0);
    }
    nextBlock = 0;
}
