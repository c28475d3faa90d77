// Stream start and refill-and-decode loop over a file.
#include "mp3/decode_loop.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "mp3/id3.h"

const char* mp3_start_message(Mp3Start result) {
    switch (result) {
        case Mp3Start::Ok:
            return "";
        case Mp3Start::ReadErr:
            return "Readerr";
        case Mp3Start::HeaderErr:
            return "HeaderErr";
        case Mp3Start::DecodeErr:
            return "DecodeErr";
        case Mp3Start::StartNG:
            return "StartNG";
        case Mp3Start::MemoryNG:
            return "MemoryNG";
    }
    return "";
}

bool Mp3DecodeLoop::open(const char* path) {
    close();
    file_ = std::fopen(path, "rb");
    return file_ != nullptr;
}

void Mp3DecodeLoop::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

Mp3Start Mp3DecodeLoop::start(const DecoderConfig* config) {
    mpa_init();
    if (config) mpa_config = *config;
    Mp3Start result = Mp3Start::Ok;
    uint8_t head[1024];
    size_t got = file_ ? std::fread(head, 1, sizeof head, file_) : 0;
    // Leading ID3v2 tags are skipped by the sizes their headers declare; the first header is
    // looked for in the 1024 bytes after them.
    int32_t tags = 0;
    while (file_ && !std::ferror(file_)) {
        const int64_t tag = mp3_id3v2_length(head, static_cast<int64_t>(got));
        if (tag == 0 || tag > INT32_MAX - tags) break;
        tags += static_cast<int32_t>(tag);
        got = std::fseek(file_, tags, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, file_) : 0;
    }
    if (!file_ || std::ferror(file_)) {
        result = Mp3Start::ReadErr;
    } else if (!mpa_parse_header(head, static_cast<int32_t>(got), &header_, &sync_offset_)) {
        result = Mp3Start::HeaderErr;
    } else if (std::fseek(file_, tags + sync_offset_, SEEK_SET) != 0) {
        result = Mp3Start::ReadErr;
    } else if (!mpa_frame_info(&header_, &info_)) {
        result = Mp3Start::DecodeErr;
    } else if (!mpa_decode_init(&header_)) {
        result = Mp3Start::StartNG;
    } else {
        // Sized for the largest frame the stream may carry, not only the first one, so that a
        // stream whose bitrate changes from frame to frame still finds two frames held.
        const int32_t largest = std::max(mpa_max_frame_bytes(&header_), info_.frame_bytes_max);
        in_size_ = 8 * largest;
        in_refill_at_ = in_size_ - 2 * largest;
        out_size_ = 8 * info_.out_bytes;
        out_handoff_at_ = out_size_ - 2 * info_.out_bytes;
        try {
            in_.assign(static_cast<size_t>(in_size_), 0);
            out_.assign(static_cast<size_t>(out_size_), 0);
        } catch (const std::bad_alloc&) {
            result = Mp3Start::MemoryNG;
        }
        in_read_ = in_count_ = out_count_ = 0;
        frames_ = 0;
    }
    sync_offset_ += tags;
    if (result != Mp3Start::Ok) close();
    return result;
}

Mp3End Mp3DecodeLoop::run(Mp3PcmSink& sink) {
    bool at_end = file_ == nullptr;
    Mp3End end;
    for (;;) {
        if (sink.stop_requested()) {
            end = Mp3End::Stopped;
            break;
        }
        if (!at_end && in_count_ <= in_refill_at_) {
            std::memmove(in_.data(), in_.data() + in_read_, static_cast<size_t>(in_count_));
            in_read_ = 0;
            const size_t got = std::fread(in_.data() + in_count_, 1,
                                          static_cast<size_t>(in_size_ - in_count_), file_);
            // A failed read ends the file as its end does.
            if (got == 0) at_end = true;
            in_count_ += static_cast<int32_t>(got);
        }
        const InOut r =
            mpa_decode_frame(in_.data() + in_read_, in_count_, out_.data() + out_count_);
        if (r.out_bytes == 0) {
            end = at_end ? Mp3End::EndOfFile : Mp3End::NoSync;
            break;
        }
        ++frames_;
        in_read_ += r.in_bytes;
        in_count_ -= r.in_bytes;
        out_count_ += r.out_bytes;
        if (out_count_ >= out_handoff_at_) {
            sink.pcm_block(out_.data(), out_count_);
            out_count_ = 0;
        }
    }
    if (end != Mp3End::Stopped && out_count_ > 0) sink.pcm_block(out_.data(), out_count_);
    out_count_ = 0;
    return end;
}
