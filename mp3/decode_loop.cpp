// Stream start and refill-and-decode loop over a file.
#include "mp3/decode_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "mpeg/id3.h"
#include "mpeg/pages.h"

const char* Mp3StartMessage(Mp3Start result) {
    // In the order of Mp3Start.
    static const char* const kMessages[] = {"",          "Readerr", "HeaderErr",
                                            "DecodeErr", "StartNG", "MemoryNG"};
    return kMessages[static_cast<int>(result)];
}

// Only a regular file opens. The open itself never waits: a pipe with no writer (or a device)
// would hold the opening thread, and with it a stop, for as long as nobody writes.
bool Mp3DecodeLoop::Open(const char* path) {
    Close();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    file_ = ::fdopen(fd, "rb");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

void Mp3DecodeLoop::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

namespace {

// True when `decoder`, prepared for the stream before, can go on with a stream whose first
// header is `h` under `config` (null: the default): the same layer, version, sampling frequency,
// channel count and configuration.
bool DecoderContinues(MpaContext* decoder, const MpegHeader& h, const DecoderConfig* config) {
    const DecoderConfig want = config ? *config : DecoderConfig{0, 0, 24000};
    const MpegHeader now = mpa_context_header(decoder);
    const DecoderConfig cfg = mpa_context_config(decoder);
    return h.layer_code == 1 && now.layer_code == h.layer_code && now.id == h.id &&
           now.sample_rate_index == h.sample_rate_index && (now.mode == 3) == (h.mode == 3) &&
           cfg.reduction == want.reduction && cfg.conversion == want.conversion &&
           cfg.freq_limit == want.freq_limit;
}

void PrepareDecoder(MpaContext* decoder, const DecoderConfig* config) {
    mpa_context_init(decoder);
    if (config) mpa_context_configure(decoder, config);
}

}  // namespace

Mp3Start Mp3DecodeLoop::Start(const DecoderConfig* config, bool continuing) {
    frames_ = corruptFrames_ = 0;
    if (!decoder_) {
        decoder_.reset(mpa_context_new());
        continuing = false;
    }
    if (!decoder_) {
        Close();
        return Mp3Start::MemoryNG;
    }
    MpaContext* decoder = decoder_.get();
    if (!continuing) PrepareDecoder(decoder, config);
    Mp3Start result = Mp3Start::Ok;
    if (!file_ || !in_.Begin(file_, walker_)) {
        result = file_ && !in_.Head().readFailed ? Mp3Start::HeaderErr : Mp3Start::ReadErr;
    } else {
        header_ = walker_.First();
        if (continuing && !DecoderContinues(decoder, header_, config)) {
            continuing = false;
            PrepareDecoder(decoder, config);
        }
    }
    if (result == Mp3Start::Ok && !mpa_context_frame_info(decoder, &header_, &info_)) {
        result = Mp3Start::DecodeErr;
    } else if (result == Mp3Start::Ok && !continuing &&
               !mpa_context_decode_init(decoder, &header_)) {
        result = Mp3Start::StartNG;
    } else if (result == Mp3Start::Ok) {
        // Sized for the largest frame the stream may carry, not only the first one, so that a
        // stream whose bitrate changes from frame to frame still finds two frames held.
        const int32_t largest = std::max(walker_.LargestFrame(), info_.frame_bytes_max);
        inSize_ = 8 * largest;
        inRefillAt_ = inSize_ - 2 * largest;
        outSize_ = 8 * info_.out_bytes;
        outHandoffAt_ = outSize_ - 2 * info_.out_bytes;
        // The PCM buffer is not cleared: no byte of it is read before the decoder writes it, and
        // its pages, written up to a hand-off by the first six frames, are brought in at once.
        try {
            out_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(outSize_));
        } catch (const std::bad_alloc&) {
            result = Mp3Start::MemoryNG;
        }
        // The head's bytes from the header on are the input's first.
        if (result == Mp3Start::Ok && !in_.Reserve(static_cast<size_t>(inSize_))) {
            result = Mp3Start::MemoryNG;
        }
        if (result == Mp3Start::Ok) PrefaultPages(out_.get(), static_cast<size_t>(outSize_));
        outCount_ = 0;
    }
    syncOffset_ = file_ ? in_.StreamOffset() : 0;
    plan_ = {};
    position_ = 0;
    skipOut_ = 0;
    keepOut_ = -1;
    if (result == Mp3Start::Ok) {
        sampleBytes_ = info_.channels * info_.bits / 8;
        if (gapless_ && header_.layer_code == 1) {
            // The whole first frame (as far as the file goes), for its information frame.
            in_.TopUp(static_cast<size_t>(std::min(info_.frame_bytes_max, inSize_)));
            Mp3InfoFrame tag;
            Mp3ReadInfoFrame(in_.Data(), in_.Held(), header_, &tag);
            struct stat st;
            const int64_t streamBytes = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)
                                            ? static_cast<int64_t>(st.st_size) - syncOffset_
                                            : -1;
            const StreamHead& found = in_.Head();
            plan_ =
                Mp3GaplessPlan(header_, tag, found.hasSmpb ? &found.smpb : nullptr, streamBytes);
            if (continuing && plan_.trimmed && tag.kind != Mp3TagKind::None) ContinuePlan();
        }
        if (plan_.trimmed) {
            const int32_t reduction = mpa_context_config(decoder).reduction;
            skipOut_ = Mp3ReducedSkip(plan_, reduction);
            keepOut_ = Mp3ReducedLength(plan_, reduction);
        }
    }
    if (result != Mp3Start::Ok) Close();
    return result;
}

// The stream goes on from the one before without a break in the decoder: its information frame
// is passed over without being decoded, and the encoder's delay was the one before's.
void Mp3DecodeLoop::ContinuePlan() {
    MpegFrame first;
    MpegFrameWalker::Size(header_, &first);
    if (static_cast<size_t>(first.bytes) > in_.Held()) return;
    in_.Consume(static_cast<size_t>(first.bytes));
    plan_.length += plan_.skip - first.samples;
    plan_.skip = 0;
}

// Keeps of the `bytes` bytes of PCM just decoded at `at` only the planned samples, moved to
// `at`; returns the bytes kept.
int32_t Mp3DecodeLoop::Trim(int32_t at, int32_t bytes) {
    const int64_t samples = bytes / sampleBytes_;
    const int64_t first = position_, last = position_ + samples;
    position_ = last;
    if (!plan_.trimmed) return bytes;
    const int64_t from = std::max(first, skipOut_);
    const int64_t to = keepOut_ < 0 ? last : std::min(last, skipOut_ + keepOut_);
    if (to <= from) return 0;
    const int32_t keep = static_cast<int32_t>((to - from) * sampleBytes_);
    if (from > first) {
        std::memmove(out_.get() + at, out_.get() + at + (from - first) * sampleBytes_,
                     static_cast<size_t>(keep));
    }
    return keep;
}

Mp3End Mp3DecodeLoop::Run(Mp3PcmSink& sink) {
    MpaContext* decoder = decoder_.get();
    Mp3End end;
    for (;;) {
        if (sink.StopRequested()) {
            end = Mp3End::Stopped;
            break;
        }
        // A failed read ends the file as its end does.
        if (file_) in_.Refill(static_cast<size_t>(inRefillAt_));
        const InOut r = decoder ? mpa_context_decode_frame(decoder, in_.Data(),
                                                           static_cast<int32_t>(in_.Held()),
                                                           out_.get() + outCount_)
                                : InOut{0, 0};
        if (r.out_bytes == 0) {
            end = !file_ || in_.AtEnd() ? Mp3End::EndOfFile : Mp3End::NoSync;
            break;
        }
        ++frames_;
        in_.Consume(static_cast<size_t>(r.in_bytes));
        outCount_ += Trim(outCount_, r.out_bytes);
        if (outCount_ >= outHandoffAt_) {
            sink.PcmBlock(out_.get(), outCount_);
            outCount_ = 0;
        }
    }
    corruptFrames_ = decoder ? mpa_context_corrupt_frames(decoder) : 0;
    if (end != Mp3End::Stopped && outCount_ > 0) sink.PcmBlock(out_.get(), outCount_);
    outCount_ = 0;
    return end;
}
