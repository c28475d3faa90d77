// The audio layer's one-line notices.
#include "audio_notice.h"

#include <cstdio>

#include "platform/audio/sound_output.h"

namespace orvane::audio {

namespace {

void NoticeToStderr(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

// Never null: it starts at NoticeToStderr, and SetAudioNoticeHandler puts that default back when
// given a null handler, so AudioNotice calls it unchecked.
AudioNoticeFn noticeHandler = NoticeToStderr;

}  // namespace

void SetAudioNoticeHandler(AudioNoticeFn fn) {
    noticeHandler = fn ? fn : NoticeToStderr;
}

void AudioNotice(const char* text) {
    noticeHandler(text);
}

}  // namespace orvane::audio
