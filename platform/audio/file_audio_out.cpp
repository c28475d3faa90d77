// The WAV-file and null outputs: each block is written out and completed inside write().
#include <cstdio>
#include <cstring>

#include "platform/audio/audio_out.h"

namespace orvane::audio {

namespace {

// Completes each block synchronously inside Write(): the block is checked and marked queued, its
// bytes go to Consume(), played_ counts them, and then kAudioDone is sent, all on the caller's
// thread. Subclasses hook in through Consume() and Finish().
class NullAudioOut : public AudioOut {
  public:
    // The format is ignored. played_ restarts at zero, and kAudioOpened is sent before Open()
    // returns.
    int32_t Open(const PcmFormat&, AudioCallback callback, void* instance) override {
        callback_ = callback;
        instance_ = instance;
        played_.store(0, std::memory_order_relaxed);
        open_ = true;
        callback_(this, kAudioOpened, instance_, nullptr);
        return kAudioOk;
    }

    int32_t Write(AudioBlock* block) override {
        // On kAudioNotOpen or kAudioUnprepared nothing is consumed or completed.
        if (const int32_t result = MarkQueued(block, open_); result != kAudioOk) return result;
        Consume(block->data, block->length);
        played_.fetch_add(block->length, std::memory_order_relaxed);
        Complete(block, callback_, instance_);
        return kAudioOk;
    }

    int32_t Close() override {
        if (!open_) return kAudioNotOpen;
        open_ = false;
        // open_ is cleared first. Close() returns Finish()'s result, so a file write error
        // surfaces here, and kAudioClosed is still sent.
        const int32_t result = Finish();
        callback_(this, kAudioClosed, instance_, nullptr);
        return result;
    }

  protected:
    virtual void Consume(const uint8_t*, uint32_t) {}
    virtual int32_t Finish() { return kAudioOk; }

    bool open_ = false;
    AudioCallback callback_ = nullptr;
    void* instance_ = nullptr;
};

// Writes the low `bytes` bytes of v, least significant first: v = 0x12345678 with 4 gives 78 56 34
// 12.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// RIFF/WAVE header of a PCM file holding `dataBytes` bytes.
void WavHeader(uint8_t h[44], const PcmFormat& f, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 remaining header bytes plus the
    // data. 1000 data bytes give 1036.
    PutLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // The fmt chunk is 16 bytes, the size for plain PCM.
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);  // PCM
    PutLe(h + 22, static_cast<uint32_t>(f.channels), 2);
    PutLe(h + 24, static_cast<uint32_t>(f.sampleRate), 4);
    PutLe(h + 28, static_cast<uint32_t>(f.BytesPerSecond()), 4);
    PutLe(h + 32, static_cast<uint32_t>(f.BlockAlign()), 2);
    PutLe(h + 34, static_cast<uint32_t>(f.bits), 2);
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

class WavAudioOut : public NullAudioOut {
  public:
    WavAudioOut(std::string path, bool raw) : path_(std::move(path)), raw_(raw) {}
    // A writer destroyed while open still gets its header sizes written and its file closed.
    ~WavAudioOut() override {
        if (open_) Finish();
    }

    int32_t Open(const PcmFormat& format, AudioCallback callback, void* instance) override {
        if (open_) return kAudioOpenFailed;
        toStdout_ = path_ == "-";
        file_ = toStdout_ ? stdout : std::fopen(path_.c_str(), "wb");
        if (!file_) return kAudioOpenFailed;
        format_ = format;
        bytes_ = 0;
        failed_ = false;
        if (!raw_) {
            // On standard output the sizes cannot be filled in later: announce the largest.
            uint8_t h[44];
            // Announcing 0xFFFFFFFF - 36 keeps the RIFF size of 36 + dataBytes within 32 bits.
            WavHeader(h, format_, toStdout_ ? 0xFFFFFFFFu - 36 : 0);
            failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
        }
        return NullAudioOut::Open(format, callback, instance);
    }

  protected:
    void Consume(const uint8_t* data, uint32_t length) override {
        // After the first failed write nothing more is written.
        if (failed_ || length == 0) return;
        failed_ = std::fwrite(data, 1, length, file_) != length;
        bytes_ += length;
    }

    int32_t Finish() override {
        // On standard output the stream is only flushed, never closed or rewritten.
        if (toStdout_) {
            failed_ |= std::fflush(file_) != 0;
            file_ = nullptr;
            return failed_ ? kAudioOpenFailed : kAudioOk;
        }
        if (!raw_ && !failed_) {
            // The RIFF sizes are 32-bit; a longer stream keeps the largest size they can hold.
            const uint32_t dataBytes =
                bytes_ > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes_);
            uint8_t h[44];
            WavHeader(h, format_, dataBytes);
            // Rewrites the header in place at offset 0, now that the data length is known.
            failed_ = std::fseek(file_, 0, SEEK_SET) != 0 ||
                      std::fwrite(h, 1, sizeof h, file_) != sizeof h;
        }
        const bool closeFailed = std::fclose(file_) != 0;
        file_ = nullptr;
        return failed_ || closeFailed ? kAudioOpenFailed : kAudioOk;
    }

  private:
    std::string path_;
    bool raw_;
    bool toStdout_ = false;
    std::FILE* file_ = nullptr;
    PcmFormat format_;
    uint64_t bytes_ = 0;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<AudioOut> MakeNullAudioOut() {
    return std::make_unique<NullAudioOut>();
}

std::unique_ptr<AudioOut> MakeWavAudioOut(const std::string& path, bool raw) {
    return std::make_unique<WavAudioOut>(path, raw);
}

}  // namespace orvane::audio
