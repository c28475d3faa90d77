// Playback of disc images: the PCM heard, the modes, pause and resume, the tray and close, the
// position, and images that are wrong in every way we know of.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/disc_image.h"
#include "platform/cdaudio/cd_test_util.h"
#include "platform/cdaudio/cue_sheet.h"

using namespace orvane::cdaudio;
using namespace cd_test;
using Clock = std::chrono::steady_clock;

namespace {

class CdPlayTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = orvane_test::FreshTempDir("cdplay"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The output plays a block each `blockDelayUs`, or, with `manual`, when the test completes it.
    std::unique_ptr<CdAudio> OpenImage(const std::filesystem::path& cue, int blockDelayUs = 2000,
                                       bool manual = false) {
        auto cd = MakeImageCdAudio(cue.string(), false, Recorder(record, blockDelayUs, manual));
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), kCdOk) << cue;
        return cd;
    }

    std::filesystem::path dir;
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

CdMode Mode(CdAudio& cd) {
    CdMode mode{};
    EXPECT_EQ(cd.GetMode(mode), kCdOk);
    return mode;
}

// Waits until the device leaves `mode`; returns the mode it went to.
CdMode WaitWhile(CdAudio& cd, CdMode mode, int timeoutMs = 10000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    CdMode now = Mode(cd);
    while (now == mode && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = Mode(cd);
    }
    return now;
}

std::vector<uint8_t> Heard(Record& r) {
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.pcm;
}

// Sheet length of a track in sectors: its INDEX 01 to the next track's INDEX 01.
int SheetSectors(const ImageSpec& disc, size_t t) {
    int n = disc.tracks[t].sectors;
    if (t + 1 < disc.tracks.size())
        n += disc.tracks[t + 1].indexPregap + disc.tracks[t + 1].silentPregap;
    return n;
}

const struct {
    const char* what;
    ImageSpec disc;
} kImages[] = {
    {"pregaps in the file", {{{75}, {60, 30}, {45, 15}}}},
    {"MOTOROLA byte order", {{{75}, {60, 30}, {45, 15}}, true}},
    {"a data track after the audio", {{{75}, {60, 20}, {50, 0, 0, true}}}},
    {"two files and PREGAP silence", {{{75}, {60, 0, 20, false, 1}, {40, 10, 0, false, 1}}}},
};

TEST_F(CdPlayTest, PlaysFromTrackTwoToTheEndByteForByte) {
    for (const auto& c : kImages) {
        SCOPED_TRACE(c.what);
        record = std::make_shared<Record>();
        const Image image = MakeImage(dir, "disc", c.disc);
        ASSERT_FALSE(image.cue.empty()) << "sox failed";
        auto cd = OpenImage(image.cue);
        for (size_t t = 0; t < c.disc.tracks.size(); ++t) {
            uint32_t ms = 0;
            EXPECT_EQ(cd->TrackLengthMs(static_cast<int32_t>(t + 1), ms), kCdOk);
            EXPECT_EQ(ms, SectorsToMs(SheetSectors(c.disc, t))) << "track " << t + 1;
        }
        EXPECT_EQ(Mode(*cd), CdMode::Stop);
        ASSERT_EQ(cd->Play(2), kCdOk);
        EXPECT_EQ(Mode(*cd), CdMode::Play);
        int32_t track = 0;
        EXPECT_EQ(cd->CurrentTrack(track), kCdOk);
        EXPECT_EQ(track, 2);
        EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
        EXPECT_TRUE(Heard(*record) == ExpectedFrom(image, c.disc, 2))
            << "heard " << Heard(*record).size() << " bytes, expected "
            << ExpectedFrom(image, c.disc, 2).size();
        // The position stays where the sound ended.
        const TrackSpec& two = c.disc.tracks[1];
        const uint64_t start = static_cast<uint64_t>(c.disc.tracks[0].sectors + two.indexPregap +
                                                     two.silentPregap + 150) *
                               kSector;
        uint32_t end = 0;
        EXPECT_EQ(cd->PositionMs(end), kCdOk);
        EXPECT_EQ(end, (start + Heard(*record).size()) * 1000 / 176400);
        cd->Close();
        std::lock_guard<std::mutex> lock(record->mutex);
        EXPECT_EQ(record->faults, 0);
        EXPECT_EQ(record->opens, record->closes);
        EXPECT_EQ(record->live, 0);
    }
}

TEST_F(CdPlayTest, PauseAndResumeLoseAndRepeatNothing) {
    const ImageSpec disc = kImages[0].disc;
    const Image image = MakeImage(dir, "pause", disc);
    ASSERT_FALSE(image.cue.empty());
    auto cd = OpenImage(image.cue, 0, true);
    std::vector<CdMode> modes = {Mode(*cd)};
    ASSERT_EQ(cd->Play(2), kCdOk);
    modes.push_back(Mode(*cd));
    ASSERT_TRUE(CompleteBlocks(*record, 2)) << "two blocks heard";
    std::shared_ptr<orvane::audio::FakeAudioOut> out = WaitQueued(*record);
    ASSERT_TRUE(out) << "more to play";
    ASSERT_EQ(cd->Pause(), kCdOk);
    // The sound stops at once: what was queued waits for the resume, and the output, asked to
    // play it, plays nothing.
    const size_t heardAtPause = Heard(*record).size();
    uint32_t before = 0, after = 0;
    EXPECT_EQ(cd->PositionMs(before), kCdOk);
    modes.push_back(Mode(*cd));
    EXPECT_GT(out->Queued(), 0) << "blocks wait in the output";
    EXPECT_FALSE(out->CompleteNext()) << "a paused output plays nothing";
    out.reset();
    // The position does not move on with the clock while paused. (A window to look in, not a
    // wait: a loaded machine can only make less happen in it.)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cd->PositionMs(after), kCdOk);
    EXPECT_EQ(after, before) << "paused";
    EXPECT_EQ(Heard(*record).size(), heardAtPause) << "nothing sounds while paused";
    EXPECT_GT(heardAtPause, 0u);
    EXPECT_LT(heardAtPause, ExpectedFrom(image, disc, 2).size()) << "paused in the middle";
    EXPECT_EQ(Mode(*cd), CdMode::Pause);
    ASSERT_EQ(cd->Resume(), kCdOk);
    modes.push_back(Mode(*cd));
    ASSERT_TRUE(PlayOut(*record));
    modes.push_back(WaitWhile(*cd, CdMode::Play));
    const std::vector<CdMode> expected = {CdMode::Stop, CdMode::Play, CdMode::Pause, CdMode::Play,
                                          CdMode::Stop};
    EXPECT_EQ(modes, expected);
    EXPECT_TRUE(Heard(*record) == ExpectedFrom(image, disc, 2));
    EXPECT_EQ(record->opens, 1) << "one output for the whole play";
}

TEST_F(CdPlayTest, PlayingAnotherTrackRestartsThere) {
    const ImageSpec disc = kImages[0].disc;
    const Image image = MakeImage(dir, "restart", disc);
    ASSERT_FALSE(image.cue.empty());
    auto cd = OpenImage(image.cue, 0, true);
    ASSERT_EQ(cd->Play(1), kCdOk);
    ASSERT_TRUE(CompleteBlocks(*record, 2)) << "track 1 heard for two blocks";
    ASSERT_EQ(cd->Play(3), kCdOk);
    const size_t cut = Heard(*record).size();
    EXPECT_GT(cut, 0u);
    EXPECT_EQ(Mode(*cd), CdMode::Play);
    ASSERT_TRUE(PlayOut(*record));
    EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
    const std::vector<uint8_t> heard = Heard(*record);
    const std::vector<uint8_t> first = ExpectedFrom(image, disc, 1);
    const std::vector<uint8_t> third = ExpectedFrom(image, disc, 3);
    ASSERT_EQ(heard.size(), cut + third.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<long>(cut), first.begin()));
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<long>(cut), heard.end(), third.begin()));
    EXPECT_EQ(record->opens, 2);
    EXPECT_EQ(record->closes, 2);
}

TEST_F(CdPlayTest, StoppingDuringPlayLeavesNoThreadFileOrOutput) {
    const ImageSpec disc = kImages[3].disc;  // two BIN files
    const Image image = MakeImage(dir, "stop", disc);
    ASSERT_FALSE(image.cue.empty());
    enum class How { Close, OpenTray, PlayAnother, DestroyDevice };
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    for (How how : {How::Close, How::OpenTray, How::PlayAnother, How::DestroyDevice}) {
        SCOPED_TRACE(static_cast<int>(how));
        record = std::make_shared<Record>();
        const int threads = ThreadCount();
        const int fds = FdCount();
        // Nothing completes a block but the test: a stop that waited for the queued blocks to
        // play out would never return.
        auto cd = OpenImage(image.cue, 0, true);
        ASSERT_EQ(cd->Play(1), kCdOk);
        ASSERT_TRUE(CompleteBlocks(*record, 1)) << "the sound has begun";
        switch (how) {
            case How::Close:
                EXPECT_EQ(cd->Close(), kCdOk);
                EXPECT_FALSE(cd->MediaPresent());
                break;
            case How::OpenTray: {
                EXPECT_EQ(cd->OpenDoor(), kCdOk);
                EXPECT_FALSE(cd->MediaPresent());
                EXPECT_EQ(Mode(*cd), CdMode::Open);
                uint32_t ms = 0;
                EXPECT_EQ(cd->PositionMs(ms), kCdNoMedium);
                EXPECT_EQ(cd->Resume(), kCdNoMedium);
                break;
            }
            case How::PlayAnother:
                EXPECT_EQ(cd->Play(3), kCdOk);
                EXPECT_EQ(cd->Close(), kCdOk);
                break;
            case How::DestroyDevice:
                cd.reset();
                break;
        }
        EXPECT_LE(ThreadCountSettled(threads), threads);
        EXPECT_EQ(FdCount(), fds);
        std::lock_guard<std::mutex> lock(record->mutex);
        EXPECT_EQ(record->live, 0);
        EXPECT_EQ(record->opens, record->closes);
        EXPECT_EQ(record->faults, 0);
    }
}

TEST_F(CdPlayTest, DataTracksAreNeverPlayed) {
    const Image mixed = MakeImage(dir, "mixed", {{{0, 0, 0, true}, {75}, {30, 0, 0, true}, {40}}});
    ASSERT_FALSE(mixed.cue.empty());
    auto cd = OpenImage(mixed.cue);
    int32_t count = 0;
    EXPECT_EQ(cd->TrackCount(count), kCdOk);
    EXPECT_EQ(count, 4);
    // The chosen track is a data track: said so, not that the disc has no audio.
    EXPECT_EQ(cd->Play(1), kCdDataTrack);
    EXPECT_EQ(cd->Play(3), kCdDataTrack);
    EXPECT_NE(CdErrorText(kCdDataTrack), CdErrorText(kCdNotAudio));
    EXPECT_EQ(Mode(*cd), CdMode::Stop);
    ASSERT_EQ(cd->Play(2), kCdOk);
    EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
    EXPECT_EQ(Heard(*record).size(), 75u * kSector) << "ends where the data track begins";

    const Image dataOnly = MakeImage(dir, "data", {{{75, 0, 0, true}, {75, 0, 0, true}}});
    auto data = OpenImage(dataOnly.cue);
    EXPECT_EQ(data->TrackCount(count), kCdNotAudio);
    EXPECT_FALSE(data->MediaPresent());
    EXPECT_EQ(data->Play(1), kCdNotAudio);
}

// Bad and odd images: each opens with its error, or opens, lists and plays to the end.
TEST_F(CdPlayTest, BadImagesGiveTheirErrorOrPlay) {
    const auto tone = MakeImage(dir, "tone", {{{75}, {75}, {75}}});
    ASSERT_FALSE(tone.cue.empty());
    const std::string bin = "tone-0.bin";
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    auto sheet = [&](const std::string& file, int first, int count, int step = 75) {
        std::string text = "FILE \"" + file + "\" BINARY\n";
        for (int t = 0; t < count; ++t) {
            text +=
                "TRACK " + std::to_string(first + t) + " AUDIO\nINDEX 01 " + Msf(t * step) + "\n";
        }
        return text;
    };
    std::filesystem::copy_file(dir / bin, dir / "盤面 ディスク.bin");
    ::mkfifo((dir / "fifo.cue").c_str(), 0600);
    ::mkfifo((dir / "fifo.bin").c_str(), 0600);
    std::string big = sheet(bin, 1, 1);
    big.resize(kMaxCueSheetBytes + 10, '\n');
    const struct {
        const char* what;
        std::filesystem::path cue;
        int32_t openError;
        int32_t tracks;  // when it opens
    } cases[] = {
        {"missing sheet", dir / "absent.cue", kCdImageUnreadable, 0},
        {"missing BIN", write("nobin.cue", sheet("absent.bin", 1, 1)), kCdImageUnreadable, 0},
        {"empty sheet", write("empty.cue", ""), kCdImageUnreadable, 0},
        {"garbage sheet", write("garbage.cue", std::string("\x89PNG\r\n\x1a\n\0\0", 10)),
         kCdImageUnreadable, 0},
        {"sheet over 1 MB", write("big.cue", big), kCdImageUnreadable, 0},
        {"sheet is a FIFO", dir / "fifo.cue", kCdImageUnreadable, 0},
        {"BIN is a FIFO", write("fifobin.cue", sheet("fifo.bin", 1, 1)), kCdImageUnreadable, 0},
        {"BIN is a folder", write("dirbin.cue", sheet(".", 1, 1)), kCdImageUnreadable, 0},
        {"sheet is a folder", dir, kCdImageUnreadable, 0},
        {"BIN named otherwise than the sheet", write("other name.cue", sheet(bin, 1, 3)), kCdOk, 3},
        {"CR line ends",
         write("cr.cue", "FILE \"" + bin + "\" BINARY\rTRACK 01 AUDIO\rINDEX 01 00:00:00\r"), kCdOk,
         1},
        {"first track numbered 80", write("eighty.cue", sheet(bin, 80, 3)), kCdOk, 3},
        {"99 tracks", write("many.cue", sheet(bin, 1, 99, 2)), kCdOk, 99},
        {"tracks past the end of the BIN", write("past.cue", sheet(bin, 1, 5)), kCdOk, 5},
        {"Japanese file names", write("日本語.cue", sheet("盤面 ディスク.bin", 1, 3)), kCdOk, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        record = std::make_shared<Record>();
        auto cd = MakeImageCdAudio(c.cue.string(), false, Recorder(record, 0));
        uint32_t id = 0;
        const auto start = Clock::now();
        EXPECT_EQ(cd->Open(id), c.openError);
        EXPECT_EQ(cd->MediaPresent(), c.openError == kCdOk);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "never blocks";
        if (c.openError != kCdOk) {
            EXPECT_EQ(cd->Play(1), kCdNotOpen);
            continue;
        }
        int32_t count = 0;
        EXPECT_EQ(cd->TrackCount(count), kCdOk);
        EXPECT_EQ(count, c.tracks);
        for (int32_t t : {1, count}) {
            ASSERT_EQ(cd->Play(t), kCdOk) << "track " << t;
            EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
        }
        EXPECT_EQ(cd->Play(count + 1), kCdBadTrack);
        EXPECT_EQ(cd->Play(0), kCdBadTrack);
    }
}

TEST_F(CdPlayTest, BinThatVanishesBeforePlayIsAClearError) {
    const auto image = MakeImage(dir, "gone", {{{75}}});
    ASSERT_FALSE(image.cue.empty());
    auto cd = OpenImage(image.cue);
    int32_t count = 0;
    ASSERT_EQ(cd->TrackCount(count), kCdOk);
    std::filesystem::remove(dir / "gone-0.bin");
    EXPECT_EQ(cd->Play(1), kCdImageUnreadable);
    EXPECT_EQ(Mode(*cd), CdMode::Stop);
}

TEST_F(CdPlayTest, OutputThatWillNotOpenIsAClearError) {
    const auto image = MakeImage(dir, "noout", {{{75}}});
    ASSERT_FALSE(image.cue.empty());
    auto cd = MakeImageCdAudio(image.cue.string(), false, [] {
        return std::make_unique<orvane::audio::FakeAudioOut>(
            orvane::audio::FakeAudioOut::Options{true, false, 0});
    });
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    EXPECT_EQ(cd->Play(1), kCdNoAudioOutput);
    EXPECT_EQ(Mode(*cd), CdMode::Stop);
}

// Through the sound device (SDL's dummy driver, which paces itself by sleeping a buffer's time
// and so runs a few per cent slower than the clock): the position moves with the wall clock
// from one reading to the next, and over seconds follows the device.
TEST_F(CdPlayTest, PositionFollowsTheWallClockOnTheSoundDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto image = MakeImage(dir, "clock", {{{75 * 4}}});
    ASSERT_FALSE(image.cue.empty());
    auto cd = MakeImageCdAudio(image.cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    ASSERT_EQ(cd->Play(1), kCdOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::pair<double, double>> readings;  // wall, position
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
        uint32_t ms = 0;
        ASSERT_EQ(cd->PositionMs(ms), kCdOk);
        readings.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                              ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(97));
    }
    // A loaded machine may hold the device's thread up now and then: most steps, not all.
    int steady = 0;
    for (size_t i = 1; i < readings.size(); ++i) {
        const double wall = readings[i].first - readings[i - 1].first;
        const double moved = readings[i].second - readings[i - 1].second;
        steady += std::abs(moved - wall) <= 50.0;
    }
    EXPECT_GE(steady, 15) << "of 19 steps within 50 ms of the wall clock";
    const double wall = readings.back().first - readings.front().first;
    const double moved = readings.back().second - readings.front().second;
    EXPECT_GT(moved, wall * 0.7);
    EXPECT_LT(moved, wall + 50);
    // Track 1 begins at 2 s, 300 ms before the first reading.
    EXPECT_GT(readings[0].second, 2000.0 + 200);
    EXPECT_LT(readings[0].second, 2000.0 + 320);
    EXPECT_EQ(cd->Close(), kCdOk);
}

}  // namespace
