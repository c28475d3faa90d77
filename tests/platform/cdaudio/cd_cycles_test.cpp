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
    auto record = std::make_shared<Record>();
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    const int threads = ThreadCount();
    const int fds = FdCount();
    auto cd = MakeImageCdAudio(image.cue.string(), false, Recorder(record, 500));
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
    EXPECT_LE(ThreadCountSettled(threads), threads);
    EXPECT_EQ(FdCount(), fds);
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->live, 0);
    EXPECT_EQ(record->opens, record->closes);
    EXPECT_GE(record->opens, 200);
    EXPECT_EQ(record->faults, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
