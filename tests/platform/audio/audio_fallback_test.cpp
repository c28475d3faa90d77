// With no driver chosen and no sound device, the output falls back to SDL's dummy driver and
// says so once for the whole process; with a device, it just opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/audio_out.h"

using namespace orvane::audio;

namespace {
std::vector<std::string> notices;
void record(const char* text) {
    notices.emplace_back(text);
}
void ignore(AudioOut*, AudioMessage, void*, AudioBlock*) {}
}  // namespace

TEST(SdlAudioFallback, OpensAndSaysSoAtMostOnce) {
    unsetenv("SDL_AUDIODRIVER");
    SetAudioNoticeHandler(record);
    for (int i = 0; i < 3; ++i) {
        auto out = MakeSdlAudioOut();
        ASSERT_EQ(out->Open({2, 44100, 16}, ignore, nullptr), kAudioOk);
        EXPECT_EQ(out->Close(), kAudioOk);
    }
    ASSERT_LE(notices.size(), 1u);
    if (!notices.empty()) {
        EXPECT_NE(notices[0].find("dummy driver"), std::string::npos);
    }
    SetAudioNoticeHandler(nullptr);
}
