// Stream start and refill-and-decode loop over a file.
#include "mp3/decode_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "mp3/id3.h"
#include "mp3/pages.h"

const char* Mp3StartMessage(Mp3Start result) {
    // In the order of Mp3Start.
    static const char* const kMessages[] = {"",          "Readerr", "HeaderErr",
                                            "DecodeErr", "StartNG", "MemoryNG"};
    return kMessages[static_cast<int>(result)];
}

bool Mp3DecodeLoop::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "rb");
    return file_ != nullptr;
}

void Mp3DecodeLoop::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

namespace {

// True when the decoder, prepared for the stream before, can go on with a stream whose first
// header is `h` under `config` (null: the default): the same layer, version, sampling frequency,
// channel count and configuration.
bool DecoderContinues(const MpegHeader& h, const DecoderConfig* config) {
    const DecoderConfig want = config ? *config : DecoderConfig{0, 0, 24000};
    const MpegHeader& now = mpa_header;
    return h.layer_code == 1 && now.layer_code == h.layer_code && now.id == h.id &&
           now.sample_rate_index == h.sample_rate_index && (now.mode == 3) == (h.mode == 3) &&
           mpa_config.reduction == want.reduction && mpa_config.conversion == want.conversion &&
           mpa_config.freq_limit == want.freq_limit;
}

}  // namespace

Mp3Start Mp3DecodeLoop::Start(const DecoderConfig* config, bool continuing) {
    if (!continuing) {
        mpa_init();
        if (config) mpa_config = *config;
    }
    frames_ = corruptFrames_ = 0;
    uint8_t head[1024];
    StreamHead found;
    if (file_) found = ReadStreamHead(file_, head, sizeof head);
    int32_t sync = 0;
    Mp3Start result = Mp3Start::Ok;
    if (!file_ || found.readFailed) {
        result = Mp3Start::ReadErr;
    } else if (!mpa_parse_header(head, static_cast<int32_t>(found.bytes), &header_, &sync)) {
        result = Mp3Start::HeaderErr;
    } else if (continuing && !DecoderContinues(header_, config)) {
        continuing = false;
        mpa_init();
        if (config) mpa_config = *config;
    }
    if (result == Mp3Start::Ok && !mpa_frame_info(&header_, &info_)) {
        result = Mp3Start::DecodeErr;
    } else if (result == Mp3Start::Ok && !continuing && !mpa_decode_init(&header_)) {
        result = Mp3Start::StartNG;
    } else if (result == Mp3Start::Ok) {
        // Sized for the largest frame the stream may carry, not only the first one, so that a
        // stream whose bitrate changes from frame to frame still finds two frames held.
        const int32_t largest = std::max(mpa_max_frame_bytes(&header_), info_.frame_bytes_max);
        inSize_ = 8 * largest;
        inRefillAt_ = inSize_ - 2 * largest;
        outSize_ = 8 * info_.out_bytes;
        outHandoffAt_ = outSize_ - 2 * info_.out_bytes;
        // The head's bytes from the header on are the input's first.
        const size_t held = found.bytes - static_cast<size_t>(sync);
        // Not cleared: no byte of either buffer is read before it is written (the file's bytes,
        // the decoder's PCM), and a page that is never written is never touched.
        try {
            in_ = std::make_unique_for_overwrite<uint8_t[]>(
                std::max(static_cast<size_t>(inSize_), held));
            out_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(outSize_));
        } catch (const std::bad_alloc&) {
            result = Mp3Start::MemoryNG;
        }
        if (result == Mp3Start::Ok) {
            // Both buffers are written at once: the input by the first refill, the PCM buffer up
            // to a hand-off by the first six frames.
            PrefaultPages(in_.get(), static_cast<size_t>(inSize_));
            PrefaultPages(out_.get(), static_cast<size_t>(outSize_));
            std::memcpy(in_.get(), head + sync, held);
        }
        inRead_ = outCount_ = 0;
        inCount_ = static_cast<int32_t>(held);
    }
    syncOffset_ = found.tagBytes + sync;
    plan_ = {};
    position_ = 0;
    skipOut_ = 0;
    keepOut_ = -1;
    if (result == Mp3Start::Ok) {
        sampleBytes_ = info_.channels * info_.bits / 8;
        if (gapless_ && header_.layer_code == 1) {
            TopUpFirstFrame();
            Mp3InfoFrame tag;
            Mp3ReadInfoFrame(in_.get(), static_cast<size_t>(inCount_), header_, &tag);
            struct stat st;
            const int64_t streamBytes = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)
                                            ? static_cast<int64_t>(st.st_size) - syncOffset_
                                            : -1;
            plan_ =
                Mp3GaplessPlan(header_, tag, found.hasSmpb ? &found.smpb : nullptr, streamBytes);
            if (continuing && plan_.trimmed && tag.kind != Mp3TagKind::None) ContinuePlan();
        }
        if (plan_.trimmed) {
            skipOut_ = Mp3ReducedSkip(plan_, mpa_config.reduction);
            keepOut_ = Mp3ReducedLength(plan_, mpa_config.reduction);
        }
    }
    if (result != Mp3Start::Ok) Close();
    return result;
}

// The stream goes on from the one before without a break in the decoder: its information frame
// is passed over without being decoded, and the encoder's delay was the one before's.
void Mp3DecodeLoop::ContinuePlan() {
    FrameLayout layout;
    mpa_frame_layout(&header_, &layout);
    const int32_t first = layout.frame_bytes + (header_.padding ? layout.slot_bytes : 0);
    if (first > inCount_) return;
    inRead_ += first;
    inCount_ -= first;
    plan_.length += plan_.skip - layout.samples;
    plan_.skip = 0;
}

// Reads until the whole first frame is held (as far as the file goes), so that an information
// frame in it can be read.
void Mp3DecodeLoop::TopUpFirstFrame() {
    const int32_t want = std::min(info_.frame_bytes_max, inSize_);
    while (inCount_ < want) {
        const size_t got =
            std::fread(in_.get() + inCount_, 1, static_cast<size_t>(want - inCount_), file_);
        if (got == 0) break;
        inCount_ += static_cast<int32_t>(got);
    }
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
    bool atEnd = file_ == nullptr;
    Mp3End end;
    for (;;) {
        if (sink.StopRequested()) {
            end = Mp3End::Stopped;
            break;
        }
        if (!atEnd && inCount_ <= inRefillAt_) {
            std::memmove(in_.get(), in_.get() + inRead_, static_cast<size_t>(inCount_));
            inRead_ = 0;
            const size_t got =
                std::fread(in_.get() + inCount_, 1, static_cast<size_t>(inSize_ - inCount_), file_);
            // A failed read ends the file as its end does.
            if (got == 0) atEnd = true;
            inCount_ += static_cast<int32_t>(got);
        }
        const InOut r = mpa_decode_frame(in_.get() + inRead_, inCount_, out_.get() + outCount_);
        if (r.out_bytes == 0) {
            end = atEnd ? Mp3End::EndOfFile : Mp3End::NoSync;
            break;
        }
        ++frames_;
        inRead_ += r.in_bytes;
        inCount_ -= r.in_bytes;
        outCount_ += Trim(outCount_, r.out_bytes);
        if (outCount_ >= outHandoffAt_) {
            sink.PcmBlock(out_.get(), outCount_);
            outCount_ = 0;
        }
    }
    corruptFrames_ = mpa_corrupt_frames();
    if (end != Mp3End::Stopped && outCount_ > 0) sink.PcmBlock(out_.get(), outCount_);
    outCount_ = 0;
    return end;
}
