// Stream start and refill-and-decode loop over a file.
#include "mp3/decode_loop.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mp3/id3.h"

const char* Mp3StartMessage(Mp3Start result) {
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

bool Mp3DecodeLoop::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "rb");
    return file_ != nullptr;
}

void Mp3DecodeLoop::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

Mp3Start Mp3DecodeLoop::Start(const DecoderConfig* config) {
    mpa_init();
    if (config) mpa_config = *config;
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
    } else if (!mpa_frame_info(&header_, &info_)) {
        result = Mp3Start::DecodeErr;
    } else if (!mpa_decode_init(&header_)) {
        result = Mp3Start::StartNG;
    } else {
        // Sized for the largest frame the stream may carry, not only the first one, so that a
        // stream whose bitrate changes from frame to frame still finds two frames held.
        const int32_t largest = std::max(mpa_max_frame_bytes(&header_), info_.frame_bytes_max);
        inSize_ = 8 * largest;
        inRefillAt_ = inSize_ - 2 * largest;
        outSize_ = 8 * info_.out_bytes;
        outHandoffAt_ = outSize_ - 2 * info_.out_bytes;
        // The head's bytes from the header on are the input's first.
        const size_t held = found.bytes - static_cast<size_t>(sync);
        try {
            in_.assign(std::max(static_cast<size_t>(inSize_), held), 0);
            out_.assign(static_cast<size_t>(outSize_), 0);
        } catch (const std::bad_alloc&) {
            result = Mp3Start::MemoryNG;
        }
        if (result == Mp3Start::Ok) std::memcpy(in_.data(), head + sync, held);
        inRead_ = outCount_ = 0;
        inCount_ = static_cast<int32_t>(held);
    }
    syncOffset_ = found.tagBytes + sync;
    if (result != Mp3Start::Ok) Close();
    return result;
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
            std::memmove(in_.data(), in_.data() + inRead_, static_cast<size_t>(inCount_));
            inRead_ = 0;
            const size_t got = std::fread(in_.data() + inCount_, 1,
                                          static_cast<size_t>(inSize_ - inCount_), file_);
            // A failed read ends the file as its end does.
            if (got == 0) atEnd = true;
            inCount_ += static_cast<int32_t>(got);
        }
        const InOut r = mpa_decode_frame(in_.data() + inRead_, inCount_, out_.data() + outCount_);
        if (r.out_bytes == 0) {
            end = atEnd ? Mp3End::EndOfFile : Mp3End::NoSync;
            break;
        }
        ++frames_;
        inRead_ += r.in_bytes;
        inCount_ -= r.in_bytes;
        outCount_ += r.out_bytes;
        if (outCount_ >= outHandoffAt_) {
            sink.PcmBlock(out_.data(), outCount_);
            outCount_ = 0;
        }
    }
    corruptFrames_ = mpa_corrupt_frames();
    if (end != Mp3End::Stopped && outCount_ > 0) sink.PcmBlock(out_.data(), outCount_);
    outCount_ = 0;
    return end;
}
