/*
 * Tests the CD audio device built over a disc image. Each test writes an image with MakeDiscImage
 * into a fresh temporary folder and opens it through MakeImageCdAudio or MakeCdAudio. It then
 * checks track counts, lengths and positions, the simulated tray, and the codes of sources that
 * cannot be opened. Every query needs a prior Open; after Close or with the tray out, queries
 * answer kCdNotOpen or kCdNoMedium instead. The last test checks that each error code has its own
 * reason text.
 */
#include "platform/cdaudio/cdaudio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/disc_image.h"

using namespace orvane::cdaudio;

namespace {

class CdImageTest : public ::testing::Test {
  protected:
    // Each test gets its own folder, and TearDown removes it with everything the test wrote there.
    void SetUp() override { dir = orvane_test::FreshTempDir("cdaudio"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    // What the devices play through; these tests only read discs.
    std::shared_ptr<orvane::audio::SoundOutput> null = orvane::audio::MakeNullOutput();
};

TEST_F(CdImageTest, ReadsTracksAndLengthsOfAnImage) {
    // Track sizes in sectors, at 75 sectors a second; 40 and 113 are not multiples of 75, so they
    // test rounding.
    const std::vector<int> sectors = {75, 150, 40, 75, 75, 75, 75, 75, 75, 75, 75, 113};
    const auto cue = orvane_test::MakeDiscImage(dir, "twelve", sectors);
    ASSERT_FALSE(cue.empty());
    auto cd = MakeImageCdAudio(*null, cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(cd->MediaPresent());
    CdMode mode{};
    EXPECT_EQ(cd->GetMode(mode), kCdOk);
    EXPECT_EQ(mode, CdMode::Stop);
    int32_t count = 0;
    EXPECT_EQ(cd->TrackCount(count), kCdOk);
    EXPECT_EQ(count, 12);
    for (int t = 1; t <= 12; ++t) {
        uint32_t ms = 0;
        EXPECT_EQ(cd->TrackLengthMs(t, ms), kCdOk);
        // Lengths come out in whole milliseconds rounded down: 40 sectors give 40000 / 75 = 533 ms
        // and 113 give 113000 / 75 = 1506 ms.
        EXPECT_EQ(ms, sectors[t - 1] * 1000u / 75) << "track " << t;
    }
    uint32_t ms = 0;
    // Tracks run from 1 to the count, so the numbers just outside that range at either end are
    // refused.
    EXPECT_EQ(cd->TrackLengthMs(13, ms), kCdBadTrack);
    EXPECT_EQ(cd->TrackLengthMs(0, ms), kCdBadTrack);
    EXPECT_EQ(cd->PositionMs(ms), kCdOk);
    EXPECT_EQ(ms, 2000u) << "track 1 starts after the 2 s pregap";

    uint32_t second = 0;
    ASSERT_EQ(cd->Open(second), kCdOk) << "opening again reopens";
    EXPECT_NE(second, id);
    EXPECT_EQ(cd->TrackCount(count), kCdOk);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(cd->Close(), kCdOk);
    EXPECT_FALSE(cd->MediaPresent());
    // After Close the device answers as one never opened, not as an opened drive without a disc.
    EXPECT_EQ(cd->TrackCount(count), kCdNotOpen);
}

TEST_F(CdImageTest, SimulatedTrayTakesTheDiscOutAndBack) {
    const auto cue = orvane_test::MakeDiscImage(dir, "three", {75, 75, 75});
    ASSERT_FALSE(cue.empty());
    // The drive starts with its tray out, so Open succeeds but no disc can be read until
    // CloseDoor.
    auto cd = MakeImageCdAudio(*null, cue.string(), /*trayOpen=*/true);
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk) << "a drive with its tray open still opens";
    CdMode mode{};
    int32_t count = 0;
    EXPECT_FALSE(cd->MediaPresent());
    EXPECT_EQ(cd->GetMode(mode), kCdOk);
    EXPECT_EQ(mode, CdMode::Open);
    // An opened drive without a disc answers kCdNoMedium, unlike the kCdNotOpen of a device that
    // was never opened.
    EXPECT_EQ(cd->TrackCount(count), kCdNoMedium);

    EXPECT_EQ(cd->CloseDoor(), kCdOk);
    EXPECT_TRUE(cd->MediaPresent());
    EXPECT_EQ(cd->TrackCount(count), kCdOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(cd->GetMode(mode), kCdOk);
    EXPECT_EQ(mode, CdMode::Stop);

    EXPECT_EQ(cd->OpenDoor(), kCdOk);
    EXPECT_FALSE(cd->MediaPresent());
    ASSERT_EQ(cd->Open(id), kCdOk);
    EXPECT_FALSE(cd->MediaPresent()) << "the tray belongs to the drive, not to one opening";
}

TEST_F(CdImageTest, ImageInAJapaneseFolderOpens) {
    // Folder and file names outside ASCII must reach the file system unchanged.
    const auto cue = orvane_test::MakeDiscImage(dir / "音楽" / "ディスク", "盤面", {75, 75});
    ASSERT_FALSE(cue.empty());
    auto cd = MakeImageCdAudio(*null, cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    int32_t count = 0;
    EXPECT_EQ(cd->TrackCount(count), kCdOk);
    EXPECT_EQ(count, 2);
}

TEST_F(CdImageTest, ShortBinGivesTracksPastItsEndNoLength) {
    const auto cue = orvane_test::MakeDiscImage(dir, "short", {75, 75, 75});
    ASSERT_FALSE(cue.empty());
    // That is 100 whole sectors plus 1000 bytes. The partial sector counts for nothing, so track 1
    // keeps its 75 sectors, track 2 gets 25 (25000 / 75 = 333 ms) and track 3 none.
    std::filesystem::resize_file(dir / "short.bin", 2352 * 100 + 1000);  // data ends in track 2
    auto cd = MakeImageCdAudio(*null, cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    int32_t count = 0;
    ASSERT_EQ(cd->TrackCount(count), kCdOk);
    ASSERT_EQ(count, 3);
    const uint32_t expected[] = {1000, 333, 0};  // 75 sectors, 25 sectors, none
    for (int t = 1; t <= 3; ++t) {
        // Seeded with a nonzero value, so a track without data must be written as 0 and not left
        // alone.
        uint32_t ms = 12345;
        EXPECT_EQ(cd->TrackLengthMs(t, ms), kCdOk);
        EXPECT_EQ(ms, expected[t - 1]) << "track " << t;
    }
}

TEST_F(CdImageTest, UnusableSourcesFailToOpenWithTheirCode) {
    const auto good = orvane_test::MakeDiscImage(dir, "good", {75});
    ASSERT_FALSE(good.empty());
    // Text with no TRACK line, which the sheet reader refuses.
    std::ofstream(dir / "garbage.cue") << "this is not a cue sheet\n";
    // In a folder of its own: beside good.bin the sheet would play that, the folder's one BIN.
    std::filesystem::create_directories(dir / "lone");
    // A sheet whose only FILE names a BIN that does not exist.
    std::ofstream(dir / "lone" / "nobin.cue")
        << "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const struct {
        CdSource source;
        int32_t error;
    } cases[] = {
        {{CdSource::Kind::Image, (dir / "absent.cue").string(), false}, kCdImageUnreadable},
        {{CdSource::Kind::Image, (dir / "garbage.cue").string(), false}, kCdImageUnreadable},
        {{CdSource::Kind::Image, (dir / "lone" / "nobin.cue").string(), false}, kCdImageUnreadable},
        {{CdSource::Kind::Drive, (dir / "no-such-drive").string(), false}, kCdDriveUnusable},
    };
    // A failed Open leaves the device unopened: no medium, and GetMode answers kCdNotOpen.
    for (const auto& c : cases) {
        auto cd = MakeCdAudio(*null, c.source);
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), c.error) << c.source.path;
        EXPECT_FALSE(cd->MediaPresent()) << c.source.path;
        CdMode mode{};
        EXPECT_EQ(cd->GetMode(mode), kCdNotOpen) << c.source.path;
    }
}

TEST(CdErrorReasonTest, EveryCodeHasItsOwnReason) {
    std::set<std::string> reasons;
    // The codes from kCdOk to kCdDataTrack form one unbroken range, and each needs a non-empty
    // reason that no other code shares.
    for (int32_t code = kCdOk; code <= kCdDataTrack; ++code) {
        const std::string reason = CdErrorReason(code);
        EXPECT_FALSE(reason.empty()) << code;
        EXPECT_TRUE(reasons.insert(reason).second) << "reason repeated for code " << code;
    }
    // A code outside the range still gets a reason, and that reason carries the number itself.
    EXPECT_NE(CdErrorReason(999).find("999"), std::string::npos);
}

}  // namespace
