// Two streams decoding at once: a disc image whose tracks are MP3 files plays through the CD
// device (decoding on the CD reader's thread) while the MP3 list's stream starts and stops
// (decoding on its feeder thread), and the reverse. Each gives exactly the PCM it gives alone,
// bit for bit; a stream stopped early gives the start of it. Each plays through a test output
// of its own. Run on the thread sanitizer build as well.
//
// Fixtures are made at test time: tones by sox, MP3 files by lame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "common/disc_image.h"
#include "engine_fixture.h"
#include "platform/cdaudio/cd_test_util.h"

using namespace engine_test;
using namespace cd_test;
using orvane::audio::FakeSoundOutput;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool IsPlaying(orvane::cdaudio::CdAudio& cd) {
    orvane::cdaudio::CdMode mode{};
    return cd.GetMode(mode) == orvane::cdaudio::kCdOk && mode == orvane::cdaudio::CdMode::Play;
}

void WaitForCdStop(orvane::cdaudio::CdAudio& cd) {
    const auto until = Clock::now() + kHangLimit;
    while (IsPlaying(cd) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(IsPlaying(cd)) << "the disc still plays after " << kHangLimit.count() << " s";
}

std::vector<uint8_t> Since(FakeSoundOutput& out, size_t from) {
    const std::vector<uint8_t> heard = Heard(out);
    return {heard.begin() + static_cast<long>(std::min(from, heard.size())), heard.end()};
}

bool StartsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The MP3 list's side: the engine on an output of its own.
struct ListPlayer {
    Console console;
    MessageLog log;
    std::shared_ptr<FakeSoundOutput> out;
    std::unique_ptr<Mp3Engine> engine;

    explicit ListPlayer(FakeSoundOutput::Options options) {
        out = std::make_shared<FakeSoundOutput>(options);
        engine = std::make_unique<Mp3Engine>(*out, console.shared(), log);
    }

    // Plays `path` to its end; what was heard.
    std::vector<uint8_t> PlayWhole(const std::string& path) {
        const size_t before = Heard(*out).size();
        EXPECT_EQ(engine->PlayMp3File(path), 1);
        engine->WaitMp3Stream();
        return Since(*out, before);
    }

    // Plays `path` until `bytes` have been heard, then stops; what was heard.
    std::vector<uint8_t> PlayAndStop(const std::string& path, size_t bytes) {
        const size_t before = Heard(*out).size();
        EXPECT_EQ(engine->PlayMp3File(path), 1);
        EXPECT_TRUE(out->WaitTaken(before + bytes));
        engine->StopMp3Stream();
        return Since(*out, before);
    }
};

class SharedDecoder : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = orvane_test::FreshTempDir("shared-decoder");
        // Two tracks of 100 sectors (1.3 s) as MP3 files, and the list's file of 2 s: three
        // different tones.
        std::string sheet;
        for (int t = 1; t <= 2; ++t) {
            const std::string name = "track" + std::to_string(t) + ".mp3";
            if (!Encode(Tone(dir_, 100, t), dir_ / name)) return;
            sheet += "FILE \"" + name + "\" MP3\n  TRACK 0" + std::to_string(t) +
                     " AUDIO\n    INDEX 01 00:00:00\n";
        }
        std::ofstream(dir_ / "disc.cue") << sheet;
        made_ = Encode(Tone(dir_, 150, 7), dir_ / "list.mp3");
    }

    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        if (!made_) GTEST_SKIP() << "sox and lame are needed (scripts/install-deps.sh)";
        // What each gives alone: the disc from track 1 and from track 2, the list's file.
        auto out = Paced(0);
        auto cd = OpenDisc(out);
        for (int32_t track : {1, 2}) {
            const size_t before = Heard(*out).size();
            ASSERT_EQ(cd->Play(track), orvane::cdaudio::kCdOk) << cd->ErrorDetail();
            WaitForCdStop(*cd);
            discAlone_[track - 1] = Since(*out, before);
        }
        ASSERT_GT(discAlone_[1].size(), 90u * kSector);
        ListPlayer list({});
        listAlone_ = list.PlayWhole(List());
        ASSERT_GE(listAlone_.size(), 88200u * 4);
    }

    static std::unique_ptr<orvane::cdaudio::CdAudio> OpenDisc(
        std::shared_ptr<FakeSoundOutput> out) {
        auto cd = orvane::cdaudio::MakeImageCdAudio(*out, (dir_ / "disc.cue").string(), false);
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), orvane::cdaudio::kCdOk) << cd->ErrorDetail();
        return cd;
    }

    static std::string List() { return (dir_ / "list.mp3").string(); }

    std::vector<uint8_t> discAlone_[2];
    std::vector<uint8_t> listAlone_;
    static inline fs::path dir_;
    static inline bool made_ = false;
};

// The disc plays at about real time while the list starts, stops early, starts again and plays
// its file through.
TEST_F(SharedDecoder, ListStartsAndStopsWhileTheDiscPlays) {
    auto discOut = Paced(20000);  // four sectors each 20 ms: faster than real time
    auto cd = OpenDisc(discOut);
    ListPlayer list({});
    ASSERT_EQ(cd->Play(1), orvane::cdaudio::kCdOk) << cd->ErrorDetail();
    int overlapped = 0;
    for (size_t stopAfter : {size_t{4}, size_t{40000}, size_t{200000}}) {
        SCOPED_TRACE(stopAfter);
        overlapped += IsPlaying(*cd);
        EXPECT_TRUE(StartsWith(listAlone_, list.PlayAndStop(List(), stopAfter)));
        overlapped += IsPlaying(*cd);
        EXPECT_EQ(list.PlayWhole(List()), listAlone_);
    }
    // Otherwise the list did not decode while the disc did, and nothing was shown.
    EXPECT_GE(overlapped, 2);
    WaitForCdStop(*cd);
    EXPECT_EQ(Heard(*discOut), discAlone_[0]);
}

// The list plays its file at about real time while the disc plays from one track and then the
// other, each to its end, and the list stops early while the disc plays.
TEST_F(SharedDecoder, DiscStartsAndStopsWhileTheListPlays) {
    FakeSoundOutput::Options paced;
    paced.stepFrames = 1024;
    paced.stepDelayUs = 18000;  // a little faster than real time
    ListPlayer list(paced);
    auto discOut = Paced(0);
    auto cd = OpenDisc(discOut);

    ASSERT_EQ(list.engine->PlayMp3File(List()), 1);
    int overlapped = 0;
    for (int32_t track : {2, 1, 2, 1}) {
        const size_t before = Heard(*discOut).size();
        overlapped += list.engine->Mp3StreamRunning();
        ASSERT_EQ(cd->Play(track), orvane::cdaudio::kCdOk) << cd->ErrorDetail();
        WaitForCdStop(*cd);
        EXPECT_EQ(Since(*discOut, before), discAlone_[track - 1]) << "from track " << track;
    }
    // Otherwise the disc did not decode while the list did, and nothing was shown.
    EXPECT_GE(overlapped, 2);
    list.engine->WaitMp3Stream();
    EXPECT_EQ(Heard(*list.out), listAlone_);

    // Stopped early while the disc plays: the start of its PCM.
    ASSERT_EQ(cd->Play(1), orvane::cdaudio::kCdOk);
    EXPECT_TRUE(StartsWith(listAlone_, list.PlayAndStop(List(), 20000)));
    WaitForCdStop(*cd);
}

}  // namespace
