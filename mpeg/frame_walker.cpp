// Finding and stepping over the frames of one MPEG audio stream.
#include "mpeg/frame_walker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mpeg/pages.h"

// A padded frame is one slot longer than the layout's base size.
bool MpegFrameWalker::Size(const MpegHeader& h, MpegFrame* frame) {
    FrameLayout layout;
    if (!mpa_frame_layout(&h, &layout)) return false;
    frame->bytes = layout.frame_bytes + (h.padding ? layout.slot_bytes : 0);
    frame->samples = layout.samples;
    return true;
}

// The parser takes an int32 length, so longer data is clamped; the first header becomes the
// stream's reference for Step, and its largest possible frame size is kept.
bool MpegFrameWalker::Find(const uint8_t* data, size_t len, int32_t* offset) {
    if (!mpa_parse_header(data, static_cast<int32_t>(std::min<size_t>(len, INT32_MAX)), &first_,
                          offset)) {
        return false;
    }
    largest_ = mpa_max_frame_bytes(&first_);
    return true;
}

bool MpegFrameWalker::Step(const uint8_t* data, size_t len, MpegFrame* frame) const {
    MpegHeader h;
    int32_t offset = 0;
    // The frame must begin right here and be of the same stream.
    if (len < 4 || !mpa_parse_header(data, 4, &h, &offset) || h.id != first_.id ||
        h.layer_code != first_.layer_code || h.sample_rate_index != first_.sample_rate_index) {
        return false;
    }
    MpegFrame f;
    // The whole frame must be held; a truncated one returns false and leaves frame untouched.
    if (!Size(h, &f) || len < static_cast<size_t>(f.bytes)) return false;
    *frame = f;
    return true;
}

// Resets all state so the input can be reused; sync_ receives the first header's offset within the
// head bytes.
bool MpegInput::Begin(std::FILE* file, MpegFrameWalker& walker) {
    file_ = file;
    buffer_.reset();
    capacity_ = held_ = at_ = 0;
    atEnd_ = false;
    sync_ = 0;
    head_ = ReadStreamHead(file, headBytes_, sizeof headBytes_);
    return !head_.readFailed && walker.Find(headBytes_, head_.bytes, &sync_);
}

bool MpegInput::Reserve(size_t capacity) {
    // Head bytes from the first header on, copied to the buffer's start so Data() begins on a
    // frame.
    const size_t fromSync = head_.bytes - static_cast<size_t>(sync_);
    // Never below fromSync, so the copy below always fits.
    capacity_ = std::max(capacity, fromSync);
    // Not cleared: no byte is read before it is written (the head's bytes, then the file's),
    // and the pages are brought in by one call rather than a fault each.
    try {
        buffer_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
    } catch (const std::bad_alloc&) {
        capacity_ = 0;
        return false;
    }
    PrefaultPages(buffer_.get(), capacity);
    std::memcpy(buffer_.get(), headBytes_ + sync_, fromSync);
    held_ = fromSync;
    at_ = 0;
    return true;
}

// Reads until at_ + bytes are held, capacity is reached or a read returns nothing; nothing is
// moved and atEnd_ is left unset.
void MpegInput::TopUp(size_t bytes) {
    const size_t want = std::min(at_ + bytes, capacity_);
    while (held_ < want) {
        const size_t got = std::fread(buffer_.get() + held_, 1, want - held_, file_);
        if (got == 0) break;
        held_ += got;
    }
}

// Unread bytes move to the front and the rest of the buffer is filled; a read of zero sets atEnd_,
// after which every call returns at once.
void MpegInput::Refill(size_t low) {
    if (atEnd_ || Held() > low) return;
    std::memmove(buffer_.get(), buffer_.get() + at_, held_ - at_);
    held_ -= at_;
    at_ = 0;
    const size_t got = std::fread(buffer_.get() + held_, 1, capacity_ - held_, file_);
    if (got == 0) atEnd_ = true;
    held_ += got;
}

// The read position moves only past a whole matching frame; on false it stays put.
bool MpegInput::Skip(const MpegFrameWalker& walker, MpegFrame* frame) {
    if (!walker.Step(Data(), Held(), frame)) return false;
    at_ += static_cast<size_t>(frame->bytes);
    return true;
}
