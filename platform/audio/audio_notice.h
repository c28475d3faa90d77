// Inside the audio layer: a one-line notice goes through the handler the program has set
// (SetAudioNoticeHandler), by default to standard error.
#pragma once

namespace orvane::audio {

void AudioNotice(const char* text);

}  // namespace orvane::audio
