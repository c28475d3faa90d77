#include "image_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decoder/mpa.h"
#include "mpeg/duration.h"
#include "mpeg/frame_walker.h"

namespace orvane::cdaudio {

namespace {

constexpr int32_t kCdRate = 44100;
constexpr uint64_t kFrameBytes = 4;  // one stereo 16-bit sample pair

uint64_t WholeSectors(uint64_t bytes) {
    return (bytes + kRawSectorBytes - 1) / kRawSectorBytes * kRawSectorBytes;
}

std::string FileKindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Container signatures that raw CD sectors never begin with.
bool HasSoundSignature(const uint8_t* head, size_t n) {
    auto at = [&](size_t pos, const char* tag) {
        const size_t len = std::strlen(tag);
        return n >= pos + len && std::memcmp(head + pos, tag, len) == 0;
    };
    return (at(0, "RIFF") && at(8, "WAVE")) || at(0, "fLaC") ||
           (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) || at(0, "OggS") || at(0, "ID3");
}

std::string SampleDescription(int32_t rate, int32_t channels, const std::string& bits) {
    std::string text = std::to_string(rate) + " Hz, ";
    text += channels == 1   ? std::string("mono")
            : channels == 2 ? std::string("stereo")
                            : std::to_string(channels) + " channels";
    if (!bits.empty()) text += ", " + bits;
    return text;
}

const char* kOnlyCdSound = "only 44100 Hz stereo 16-bit sound is played (no resampling)";

// A file must hold one whole sector of sound, the least a track can be: a file of less (an empty
// WAVE, a few stray bytes) would be a track that plays nothing.
bool HoldsSound(const std::string& format, uint64_t soundBytes, std::string& reason) {
    if (soundBytes >= kRawSectorBytes) return true;
    reason = format + " with no sound to play: " + std::to_string(soundBytes) +
             " bytes, less than one CD sector (2352 bytes, 1/75 s)";
    return false;
}

// ---- MPEG audio through our own decoder ------------------------------------------------------

const char* LayerName(int32_t code) {
    return code == 3 ? "I" : code == 2 ? "II" : "III";
}

bool ProbeMpeg(const std::string& path, ImageFileInfo& info, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    MpegFrameWalker walker;
    MpegInput input;
    const bool found = input.Begin(file, walker);
    std::fclose(file);
    const MpegHeader& header = walker.First();
    MpegFrame first;
    if (!found || !MpegFrameWalker::Size(header, &first)) {
        reason = "no MPEG audio frame header in its first 1024 bytes";
        return false;
    }
    info.format =
        std::string(header.id ? "MPEG-1" : "MPEG-2") + " Layer " + LayerName(header.layer_code);
    if (header.sample_rate != kCdRate || header.mode == 3) {
        reason = info.format + " at " +
                 SampleDescription(header.sample_rate, header.mode == 3 ? 1 : 2, "") + ": " +
                 kOnlyCdSound;
        return false;
    }
    // Every frame counts, the encoder's information frame included: the decoder below plays them
    // all, untrimmed. The walk also stops at a frame cut short, where the decoder stops.
    Mp3Duration duration;
    if (!MeasureMp3Duration(path.c_str(), &duration, false)) {
        reason = "no whole MPEG audio frame";
        return false;
    }
    const uint64_t soundBytes =
        static_cast<uint64_t>(duration.frames) * static_cast<uint64_t>(first.samples) * kFrameBytes;
    if (!HoldsSound(info.format, soundBytes, reason)) return false;
    info.kind = ImageFileKind::Mpeg;
    info.bytes = WholeSectors(soundBytes);
    return true;
}

// Decodes frame by frame as the playback asks; a request behind the frame at hand starts the
// stream again, one far ahead skips whole frames by their headers and decodes only the last few
// before it (enough to fill the Layer III reservoir and the filterbank's overlap).
//
// It decodes on a decoder context of its own, on the CD reader's thread: the MP3 list's stream
// may decode on the feeder thread meanwhile, each on its own state, one frame call at a time.
class MpegFile final : public ImageFile {
  public:
    MpegFile(std::FILE* file, MpaContextPtr decoder) : file_(file), decoder_(std::move(decoder)) {}
    ~MpegFile() override { std::fclose(file_); }

    void ReadAt(uint64_t offset, uint8_t* out, size_t bytes) override {
        while (bytes > 0) {
            if (!started_ && !Start()) ended_ = true;
            if (ended_ || outBytes_ == 0) {
                std::memset(out, 0, bytes);
                return;
            }
            const auto wanted = static_cast<int64_t>(offset / static_cast<uint64_t>(outBytes_));
            if (wanted < frame_ || (frame_ < 0 && wanted < next_)) {
                started_ = false;  // behind us: from the start again
                continue;
            }
            if (wanted != frame_) {
                Seek(wanted);
                continue;
            }
            const size_t in = offset % static_cast<uint64_t>(outBytes_);
            const size_t n = std::min(bytes, static_cast<size_t>(outBytes_) - in);
            std::memcpy(out, pcm_.data() + in, n);
            out += n;
            offset += n;
            bytes -= n;
        }
    }

  private:
    bool Start() {
        started_ = true;
        ended_ = false;
        frame_ = -1;
        next_ = 0;
        std::rewind(file_);
        MpaContext* decoder = decoder_.get();
        mpa_context_init(decoder);
        DecodeInfo info{};
        if (!input_.Begin(file_, walker_) ||
            !mpa_context_frame_info(decoder, &walker_.First(), &info) ||
            !mpa_context_decode_init(decoder, &walker_.First())) {
            return false;
        }
        outBytes_ = info.out_bytes;
        largest_ = std::max(walker_.LargestFrame(), info.frame_bytes_max);
        pcm_.assign(static_cast<size_t>(outBytes_), 0);
        return input_.Reserve(static_cast<size_t>(8 * largest_));
    }

    // Keeps two of the largest frames held while the file lasts.
    void Fill() { input_.Refill(static_cast<size_t>(2 * largest_ - 1)); }

    // Moves to frame `wanted`: skips undecoded up to a few frames before it, then decodes.
    void Seek(int64_t wanted) {
        constexpr int64_t kWarmUpFrames = 4;
        while (!ended_ && next_ < wanted - kWarmUpFrames) SkipFrame();
        while (!ended_ && frame_ < wanted) DecodeFrame();
    }

    void SkipFrame() {
        Fill();
        MpegFrame skipped;
        if (!input_.Skip(walker_, &skipped)) {
            ended_ = true;
            return;
        }
        frame_ = -1;
        ++next_;
    }

    void DecodeFrame() {
        Fill();
        const InOut r = mpa_context_decode_frame(decoder_.get(), input_.Data(),
                                                 static_cast<int32_t>(input_.Held()), pcm_.data());
        if (r.out_bytes == 0) {
            ended_ = true;
            return;
        }
        input_.Consume(static_cast<size_t>(r.in_bytes));
        frame_ = next_++;
    }

    std::FILE* file_;
    MpaContextPtr decoder_;
    bool started_ = false;
    bool ended_ = false;
    MpegFrameWalker walker_;
    MpegInput input_;
    int32_t outBytes_ = 0;
    int32_t largest_ = 0;
    std::vector<uint8_t> pcm_;
    int64_t frame_ = -1;  // the frame whose PCM is in pcm_, or -1
    int64_t next_ = 0;    // the frame the input is at
};

// ---- Sound files through libsndfile ----------------------------------------------------------

std::string MajorName(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return "WAVE";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        case SF_FORMAT_CAF:
            return "CAF";
        default:
            return "sound file";
    }
}

// The sample form, or "" where a format has none of its own (Vorbis decodes to any).
std::string SampleBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ALAC_16:
            return "16-bit";
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_ALAC_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
            return "";
        default:
            return "compressed";
    }
}

// Opens `fd` (taken over: closed in every case) with libsndfile.
SNDFILE* OpenSound(int fd, SF_INFO& info, std::string& reason) {
    info = SF_INFO{};
    ::lseek(fd, 0, SEEK_SET);
    SNDFILE* sound = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sound) {
        reason = std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
        ::close(fd);
    }
    return sound;
}

class SoundFile final : public ImageFile {
  public:
    SoundFile(SNDFILE* sound, sf_count_t frames) : sound_(sound), frames_(frames) {}
    ~SoundFile() override { sf_close(sound_); }

    void ReadAt(uint64_t offset, uint8_t* out, size_t bytes) override {
        const auto first = static_cast<sf_count_t>(offset / kFrameBytes);
        const auto want = static_cast<sf_count_t>(bytes / kFrameBytes);
        sf_count_t got = 0;
        if (first < frames_) {
            if (first != position_) {
                position_ = sf_seek(sound_, first, SEEK_SET) == first ? first : -1;
            }
            if (position_ == first) {
                samples_.resize(static_cast<size_t>(want) * 2);
                got = std::max<sf_count_t>(
                    0, sf_readf_short(sound_, samples_.data(), std::min(want, frames_ - first)));
                position_ += got;
            }
        }
        // Little-endian whatever the host's order.
        for (size_t i = 0; i < static_cast<size_t>(got) * 2; ++i) {
            const auto v = static_cast<uint16_t>(samples_[i]);
            out[2 * i] = static_cast<uint8_t>(v & 0xFF);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        const size_t done = static_cast<size_t>(got) * kFrameBytes;
        std::memset(out + done, 0, bytes - done);
    }

  private:
    SNDFILE* sound_;
    sf_count_t frames_;
    sf_count_t position_ = 0;
    std::vector<short> samples_;
};

// ---- Raw sectors ------------------------------------------------------------------------------

class RawFile final : public ImageFile {
  public:
    explicit RawFile(int fd) : fd_(fd) {}
    ~RawFile() override { ::close(fd_); }

    void ReadAt(uint64_t offset, uint8_t* out, size_t bytes) override {
        size_t got = 0;
        while (got < bytes) {
            const ssize_t r =
                ::pread(fd_, out + got, bytes - got, static_cast<off_t>(offset + got));
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        std::memset(out + got, 0, bytes - got);  // a file cut short since it was opened
    }

  private:
    int fd_;
};

bool ProbeSound(int fd, ImageFileInfo& info, std::string& reason, bool& isMpeg) {
    SF_INFO sf{};
    SNDFILE* sound = OpenSound(fd, sf, reason);
    if (!sound) return false;
    // A file cut short (a FLAC whose header counts more samples than it holds) cannot reach its
    // last sample.
    short last[2] = {};
    const bool whole = sf.frames <= 0 || sf.channels != 2 ||
                       (sf_seek(sound, sf.frames - 1, SEEK_SET) == sf.frames - 1 &&
                        sf_readf_short(sound, last, 1) == 1);
    sf_close(sound);
    isMpeg = (sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (isMpeg) return false;
    info.format = MajorName(sf.format);
    if (!whole) {
        char length[32];
        std::snprintf(length, sizeof length, "%.2f s", static_cast<double>(sf.frames) / kCdRate);
        reason = info.format + " cut short: its header says " + length +
                 ", but its data ends before that";
        return false;
    }
    const std::string bits = SampleBits(sf.format);
    if (sf.samplerate != kCdRate || sf.channels != 2 || (bits != "16-bit" && !bits.empty())) {
        reason = info.format + " with " + SampleDescription(sf.samplerate, sf.channels, bits) +
                 ": " + kOnlyCdSound;
        return false;
    }
    const uint64_t soundBytes =
        static_cast<uint64_t>(std::max<sf_count_t>(0, sf.frames)) * kFrameBytes;
    if (!HoldsSound(info.format, soundBytes, reason)) return false;
    info.kind = ImageFileKind::Sound;
    info.bytes = WholeSectors(soundBytes);
    return true;
}

}  // namespace

int OpenRegularFile(const std::string& path, uint64_t& bytes, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = FileKindName(st.st_mode);
        ::close(fd);
        return -1;
    }
    bytes = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool ProbeImageFile(const std::string& path, CueFileType type, ImageFileInfo& info,
                    std::string& reason) {
    info = ImageFileInfo{};
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size, reason);
    if (fd < 0) return false;
    uint8_t head[12] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    const bool sound = n > 0 && HasSoundSignature(head, static_cast<size_t>(n));
    if ((type == CueFileType::Binary || type == CueFileType::Motorola) && !sound) {
        ::close(fd);
        info.format = "raw sectors";
        if (!HoldsSound(info.format, size, reason)) return false;
        info.kind = ImageFileKind::Raw;
        info.bytes = size;
        return true;
    }
    // An MP3 file, or a sound file that libsndfile finds to be MPEG audio, goes to our decoder.
    const bool id3 = n >= 3 && std::memcmp(head, "ID3", 3) == 0;
    if (type == CueFileType::Mp3 || id3) {
        ::close(fd);
        if (ProbeMpeg(path, info, reason)) return true;
        if (!info.format.empty()) return false;  // MPEG audio, but not CD sound
        // Not MPEG audio after all: a sound file named as MP3 in the sheet still plays.
        const std::string mpegReason = reason;
        uint64_t again = 0;
        const int fd2 = OpenRegularFile(path, again, reason);
        bool isMpeg = false;
        if (fd2 >= 0 && ProbeSound(fd2, info, reason, isMpeg)) return true;
        if (fd2 >= 0 && info.format.empty()) reason = mpegReason;
        return false;
    }
    bool isMpeg = false;
    if (ProbeSound(fd, info, reason, isMpeg)) return true;
    if (isMpeg) return ProbeMpeg(path, info, reason);
    if (!info.format.empty()) return false;  // a sound file, but not CD sound
    // Not a sound file libsndfile knows: MPEG audio without a tag still plays.
    const std::string soundReason = reason;
    ImageFileInfo mpeg;
    if (ProbeMpeg(path, mpeg, reason)) {
        info = mpeg;
        return true;
    }
    if (mpeg.format.empty()) {
        reason = soundReason;
    } else {
        info = mpeg;
    }
    return false;
}

std::unique_ptr<ImageFile> OpenImageFile(const std::string& path, const ImageFileInfo& info,
                                         std::string& reason) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size, reason);
    if (fd < 0) return nullptr;
    switch (info.kind) {
        case ImageFileKind::Raw:
            return std::make_unique<RawFile>(fd);
        case ImageFileKind::Sound: {
            SF_INFO sf{};
            SNDFILE* sound = OpenSound(fd, sf, reason);
            if (!sound) return nullptr;
            return std::make_unique<SoundFile>(sound, sf.frames);
        }
        case ImageFileKind::Mpeg: {
            MpaContextPtr decoder(mpa_context_new());
            if (!decoder) {
                reason = "out of memory for its decoder";
                ::close(fd);
                return nullptr;
            }
            std::FILE* file = ::fdopen(fd, "rb");
            if (!file) {
                reason = std::strerror(errno);
                ::close(fd);
                return nullptr;
            }
            return std::make_unique<MpegFile>(file, std::move(decoder));
        }
    }
    ::close(fd);
    return nullptr;
}

}  // namespace orvane::cdaudio
