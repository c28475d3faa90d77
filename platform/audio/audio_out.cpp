// Parts of the output contract shared by every backend.
#include "platform/audio/audio_out.h"

#include <cstdio>

namespace orvane::audio {

namespace {

void notice_to_stderr(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

AudioNoticeFn notice_handler = notice_to_stderr;

}  // namespace

int32_t AudioOut::prepare(AudioBlock* block) {
    block->flags.store(kBlockPrepared, std::memory_order_release);
    return kAudioOk;
}

int32_t AudioOut::unprepare(AudioBlock* block) {
    if (block->flags.load(std::memory_order_acquire) & kBlockQueued) return kStillPlaying;
    block->flags.fetch_and(~kBlockPrepared, std::memory_order_acq_rel);
    return kAudioOk;
}

void set_audio_notice_handler(AudioNoticeFn fn) {
    notice_handler = fn ? fn : notice_to_stderr;
}

void audio_notice(const char* text) {
    notice_handler(text);
}

}  // namespace orvane::audio
