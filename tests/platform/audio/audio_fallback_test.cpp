// With no driver chosen and no sound device, the output falls back to SDL's dummy driver and
// says so once for the whole process; with a device, it just opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/sound_output.h"

using namespace orvane::audio;

namespace {
std::vector<std::string> notices;
void Record(const char* text) {
    notices.emplace_back(text);
}
}  // namespace

TEST(SdlAudioFallback, OpensAndSaysSoAtMostOnce) {
    unsetenv("SDL_AUDIODRIVER");
    SetAudioNoticeHandler(Record);
    for (int i = 0; i < 3; ++i) {
        auto out = MakeSdlOutput();
        const StreamId s = out->Begin({2, 44100, 16}, 4096);
        ASSERT_NE(s, kNoStream) << out->Error();
        EXPECT_EQ(out->End(s).result, kAudioOk);
        EXPECT_EQ(out->Close(), kAudioOk);
    }
    ASSERT_LE(notices.size(), 1u);
    if (!notices.empty()) {
        EXPECT_NE(notices[0].find("dummy driver"), std::string::npos);
    }
    SetAudioNoticeHandler(nullptr);
}
