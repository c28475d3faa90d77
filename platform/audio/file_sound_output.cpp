// The shared output into a WAV file, or nowhere: each write is taken whole, at once, on the
// writer's thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/sound_output.h"

namespace orvane::audio {

namespace {

// RealTime() is false, so SoundOutput hands each write to Consume() on the writer's thread, which
// discards it. Opening never fails.
class NullSoundOutput : public SoundOutput {
  public:
    ~NullSoundOutput() override { Close(); }

  protected:
    int32_t OpenDevice(const PcmFormat&, std::string&) override { return kAudioOk; }
    bool RealTime() const override { return false; }
    void Consume(const uint8_t*, size_t) override {}
};

void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// RIFF/WAVE header of a PCM file holding `dataBytes` bytes.
void WavHeader(uint8_t h[44], const PcmFormat& f, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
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

class WavSoundOutput final : public NullSoundOutput {
  public:
    WavSoundOutput(std::string path, bool raw) : path_(std::move(path)), raw_(raw) {}
    // Close() runs here, while the file members still exist: called from the base destructor, the
    // virtual FinishDevice() would no longer reach this class.
    ~WavSoundOutput() override { Close(); }

  protected:
    // Called by SoundOutput for a Begin() that needs the device opened. On failure, why gets the
    // path and the errno text.
    int32_t OpenDevice(const PcmFormat& format, std::string& why) override {
        toStdout_ = path_ == "-";
        file_ = toStdout_ ? stdout : std::fopen(path_.c_str(), "wb");
        if (!file_) {
            why = path_ + ": " + std::strerror(errno);
            return kAudioOpenFailed;
        }
        format_ = format;
        bytes_ = 0;
        failed_ = false;
        if (!raw_) {
            // On standard output the sizes cannot be filled in later: announce the largest.
            uint8_t h[44];
            // Announcing 0xFFFFFFFF - 36 keeps the RIFF size of 36 + dataBytes within 32 bits.
            WavHeader(h, format_, toStdout_ ? 0xFFFFFFFFu - 36 : 0);
            if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) Failed();
        }
        return kAudioOk;
    }

    void Consume(const uint8_t* data, size_t length) override {
        // After the first failure nothing more is written.
        if (failed_ || length == 0) return;
        if (std::fwrite(data, 1, length, file_) != length) Failed();
        bytes_ += length;
    }

    int32_t FinishDevice() override {
        // With no file open (never opened, or already finished), the result is kAudioOk, so a
        // second Close() finds nothing to do.
        if (!file_) return kAudioOk;
        if (toStdout_) {
            if (std::fflush(file_) != 0) Failed();
            file_ = nullptr;
            // Standard output is flushed but never closed. Any earlier failure is reported as
            // kAudioWriteFailed.
            return failed_ ? kAudioWriteFailed : kAudioOk;
        }
        if (!raw_ && !failed_) {
            // The RIFF sizes are 32-bit; a longer stream keeps the largest size they can hold.
            const uint32_t dataBytes =
                bytes_ > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes_);
            uint8_t h[44];
            WavHeader(h, format_, dataBytes);
            // Rewrites the header at offset 0 with the real length. 1000 data bytes give a RIFF
            // size of 1036.
            if (std::fseek(file_, 0, SEEK_SET) != 0 ||
                std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
                Failed();
            }
        }
        if (std::fclose(file_) != 0) Failed();
        file_ = nullptr;
        return failed_ ? kAudioWriteFailed : kAudioOk;
    }

  private:
    void Failed() {
        // Only the first failure reaches Fail(). When errno is 0, EIO is used, so the message
        // always names an error.
        if (!failed_) Fail(path_ + ": " + std::strerror(errno ? errno : EIO));
        failed_ = true;
    }

    std::string path_;
    bool raw_;
    bool toStdout_ = false;
    std::FILE* file_ = nullptr;
    PcmFormat format_;
    uint64_t bytes_ = 0;
    bool failed_ = false;
};

}  // namespace

std::shared_ptr<SoundOutput> MakeNullOutput() {
    return std::make_shared<NullSoundOutput>();
}

std::shared_ptr<SoundOutput> MakeWavOutput(const std::string& path, bool raw) {
    return std::make_shared<WavSoundOutput>(path, raw);
}

}  // namespace orvane::audio
