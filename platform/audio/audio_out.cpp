// Parts of the output contract shared by every backend.
#include "platform/audio/audio_out.h"

#include <cstdio>

#include "audio_notice.h"

namespace orvane::audio {

namespace {

void NoticeToStderr(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

AudioNoticeFn noticeHandler = NoticeToStderr;

}  // namespace

int32_t AudioOut::Prepare(AudioBlock* block) {
    // Overwrites the flags with kBlockPrepared alone, clearing any queued or done bit left from
    // the block's earlier use.
    block->flags.store(kBlockPrepared, std::memory_order_release);
    return kAudioOk;
}

int32_t AudioOut::MarkQueued(AudioBlock* block, bool open) {
    if (!open) return kAudioNotOpen;
    // Only a prepared block can be queued; otherwise kAudioUnprepared is returned and the flags
    // are left untouched.
    if (!(block->flags.load(std::memory_order_acquire) & kBlockPrepared)) return kAudioUnprepared;
    block->flags.store(kBlockPrepared | kBlockQueued, std::memory_order_release);
    return kAudioOk;
}

void AudioOut::Complete(AudioBlock* block, AudioCallback callback, void* instance) {
    // Done is set before queued is cleared, so the block never reads as neither queued nor done;
    // the callback runs after both.
    block->flags.fetch_or(kBlockDone, std::memory_order_acq_rel);
    block->flags.fetch_and(~kBlockQueued, std::memory_order_acq_rel);
    callback(this, kAudioDone, instance, block);
}

int32_t AudioOut::Unprepare(AudioBlock* block) {
    // A still queued block keeps kBlockPrepared and gets kStillPlaying.
    if (block->flags.load(std::memory_order_acquire) & kBlockQueued) return kStillPlaying;
    block->flags.fetch_and(~kBlockPrepared, std::memory_order_acq_rel);
    return kAudioOk;
}

void SetAudioNoticeHandler(AudioNoticeFn fn) {
    noticeHandler = fn ? fn : NoticeToStderr;
}

void AudioNotice(const char* text) {
    noticeHandler(text);
}

}  // namespace orvane::audio
