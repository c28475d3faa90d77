// Rapid play, pause, resume, play of another track and close on an image, for the thread
// sanitizer: no race, no deadlock, and nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/disc_image.h"
#include "platform/cdaudio/cd_test_util.h"

using namespace orvane::cdaudio;
using namespace cd_test;

namespace {

TEST(CdCyclesTest, TwoHundredRapidCyclesLeaveNothingBehind) {
    const auto dir = orvane_test::FreshTempDir("cdcycles");
    const Image image = MakeImage(dir, "cycles", {{{40}, {30, 10}, {30}}});
    ASSERT_FALSE(image.cue.empty());
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    const int threads = ThreadCount();
    const int fds = FdCount();
    auto out = Paced(500);
    auto cd = MakeImageCdAudio(*out, image.cue.string());
    for (int cycle = 0; cycle < 200; ++cycle) {
        uint32_t id = 0;
        ASSERT_EQ(cd->Open(id), kCdOk);
        ASSERT_EQ(cd->Play(1 + cycle % 3), kCdOk);
        if (cycle % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(cycle * 10));
        CdMode mode{};
        uint32_t ms = 0;
        EXPECT_EQ(cd->GetMode(mode), kCdOk);
        EXPECT_EQ(cd->Pause(), kCdOk);
        EXPECT_EQ(cd->PositionMs(ms), kCdOk);
        EXPECT_EQ(cd->Resume(), kCdOk);
        ASSERT_EQ(cd->Play(1 + (cycle + 1) % 3), kCdOk);
        if (cycle % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cycle % 7 == 0) {
            EXPECT_EQ(cd->OpenDoor(), kCdOk);
            EXPECT_EQ(cd->CloseDoor(), kCdOk);
        }
        EXPECT_EQ(cd->Close(), kCdOk);
    }
    EXPECT_FALSE(out->CurrentStats().streaming) << "the output is given up";
    EXPECT_EQ(out->CurrentStats().opens, 1) << "every play a stream on the one device";
    cd.reset();
    EXPECT_EQ(out.use_count(), 1) << "nothing but the test holds the output";
    out.reset();  // its own thread goes with it
    EXPECT_LE(ThreadCountSettled(threads), threads);
    EXPECT_EQ(FdCount(), fds);
    std::filesystem::remove_all(dir);
}

}  // namespace
