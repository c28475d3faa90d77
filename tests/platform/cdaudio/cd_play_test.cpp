// Playback of disc images: the PCM heard, the modes, pause and resume, the tray and close, the
// position, and images that are wrong in every way we know of.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "common/disc_image.h"
#include "platform/cdaudio/cd_player.h"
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

    // The device plays through `out` (see Paced and Manual).
    std::unique_ptr<CdAudio> OpenImage(const std::filesystem::path& cue) {
        auto cd = MakeImageCdAudio(*out, cue.string());
        uint32_t id = 0;
        EXPECT_EQ(cd->Open(id), kCdOk) << cue;
        return cd;
    }

    std::filesystem::path dir;
    std::shared_ptr<orvane::audio::FakeSoundOutput> out = Paced();
};

CdMode Mode(CdAudio& cd) {
    CdMode mode{};
    EXPECT_EQ(cd.GetMode(mode), kCdOk);
    return mode;
}

// Waits until the device leaves `mode` (only a hang waits kHangLimit); returns the mode it went
// to.
CdMode WaitWhile(CdAudio& cd, CdMode mode) {
    const auto until = Clock::now() + kHangLimit;
    CdMode now = Mode(cd);
    while (now == mode && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = Mode(cd);
    }
    return now;
}

// The position a device shows once `bytes` of the play from `lsn` on have been heard.
uint32_t HeardMs(int32_t lsn, size_t bytes) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(lsn) + 150) * kSector + bytes) * 1000 /
                                 176400);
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
        out = Paced();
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
        const std::vector<uint8_t> heard = Heard(*out);
        EXPECT_TRUE(heard == ExpectedFrom(image, c.disc, 2))
            << "heard " << heard.size() << " bytes, expected "
            << ExpectedFrom(image, c.disc, 2).size();
        // The position stays where the sound ended, and the output is given up.
        const TrackSpec& two = c.disc.tracks[1];
        const int32_t start = c.disc.tracks[0].sectors + two.indexPregap + two.silentPregap;
        uint32_t end = 0;
        EXPECT_EQ(cd->PositionMs(end), kCdOk);
        EXPECT_EQ(end, HeardMs(start, heard.size()));
        EXPECT_FALSE(out->CurrentStats().streaming);
        cd->Close();
        EXPECT_EQ(out->CurrentStats().opens, 1);
        EXPECT_EQ(out->CurrentStats().format.sampleRate, 44100);
    }
}

// The player writes blocks of 4 sectors: a take that ends inside one leaves the rest of it
// waiting in the output.
constexpr size_t kTwoAndAHalfBlocks = kSectorFrames * 10;

TEST_F(CdPlayTest, PauseAndResumeLoseAndRepeatNothing) {
    const ImageSpec disc = kImages[0].disc;
    const Image image = MakeImage(dir, "pause", disc);
    ASSERT_FALSE(image.cue.empty());
    out = Manual();
    auto cd = OpenImage(image.cue);
    std::vector<CdMode> modes = {Mode(*cd)};
    ASSERT_EQ(cd->Play(2), kCdOk);
    modes.push_back(Mode(*cd));
    ASSERT_TRUE(Take(*out, kTwoAndAHalfBlocks)) << "two and a half blocks heard";
    ASSERT_EQ(cd->Pause(), kCdOk);
    // The sound stops at once: the rest of the block waits for the resume, and the output,
    // asked to play it, plays nothing.
    const size_t heardAtPause = Heard(*out).size();
    EXPECT_EQ(heardAtPause, kTwoAndAHalfBlocks * 4);
    uint32_t before = 0, after = 0;
    EXPECT_EQ(cd->PositionMs(before), kCdOk);
    EXPECT_EQ(before, HeardMs(disc.tracks[0].sectors + 30, heardAtPause));
    modes.push_back(Mode(*cd));
    EXPECT_EQ(out->TakeFrames(kSectorFrames), 0u) << "a paused output plays nothing";
    // The position does not move on with the clock while paused. No event proves that nothing
    // moves: this pause lets the clock run, and load only lengthens it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cd->PositionMs(after), kCdOk);
    EXPECT_EQ(after, before) << "paused";
    EXPECT_EQ(Heard(*out).size(), heardAtPause) << "nothing sounds while paused";
    EXPECT_LT(heardAtPause, ExpectedFrom(image, disc, 2).size()) << "paused in the middle";
    EXPECT_EQ(Mode(*cd), CdMode::Pause);
    ASSERT_EQ(cd->Resume(), kCdOk);
    modes.push_back(Mode(*cd));
    ASSERT_TRUE(PlayOut(*cd, *out));
    modes.push_back(WaitWhile(*cd, CdMode::Play));
    const std::vector<CdMode> expected = {CdMode::Stop, CdMode::Play, CdMode::Pause, CdMode::Play,
                                          CdMode::Stop};
    EXPECT_EQ(modes, expected);
    EXPECT_TRUE(Heard(*out) == ExpectedFrom(image, disc, 2));
    EXPECT_EQ(out->CurrentStats().opens, 1) << "one device for the whole play";
}

// A pause near the end of a track, while the reader has already queued what follows it (the next
// track's sectors, or the end of a play that stops with the track): the device says paused, on
// the paused track, at the sample last heard, for as long as the pause lasts; the resume plays
// on from that sample.
TEST_F(CdPlayTest, PauseHoldsWhereTheSoundIsWhereverTheReaderIs) {
    const ImageSpec disc{{{150}, {225}, {75}}};
    const Image image = MakeImage(dir, "near-end", disc);
    ASSERT_FALSE(image.cue.empty());
    const size_t track1 = image.trackPcm[0].size() / 4;
    const struct {
        const char* what;
        int32_t lastTrack;  // SetPlayEnd's: 0 plays on to the disc's end
        size_t pauseAt;     // frames heard
    } cases[] = {
        {"1.5 s into a 2 s track", 0, kSectorFrames * 225 / 2},
        {"100 ms before its end", 0, track1 - 4410},
        {"on its last frame", 0, track1 - 1},
        {"on its last frame, the play ending with it", 1, track1 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out = Manual();
        auto cd = OpenImage(image.cue);
        ASSERT_EQ(cd->Play(1), kCdOk);
        ASSERT_EQ(cd->SetPlayEnd(c.lastTrack), kCdOk);
        ASSERT_TRUE(Take(*out, c.pauseAt));
        ASSERT_EQ(cd->Pause(), kCdOk);
        // The reader fills the output's queue behind the pause; no event says when it is done,
        // so the pause lasts a while (load only lengthens it).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(Mode(*cd), CdMode::Pause);
        int32_t track = 0;
        EXPECT_EQ(cd->CurrentTrack(track), kCdOk);
        EXPECT_EQ(track, 1);
        uint32_t ms = 0;
        EXPECT_EQ(cd->PositionMs(ms), kCdOk);
        EXPECT_EQ(ms, HeardMs(0, c.pauseAt * 4));
        EXPECT_EQ(out->TakeFrames(kSectorFrames), 0u) << "a paused output plays nothing";
        ASSERT_EQ(cd->Resume(), kCdOk);
        EXPECT_EQ(Mode(*cd), CdMode::Play);
        ASSERT_TRUE(PlayOut(*cd, *out));
        EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
        const std::vector<uint8_t> expected =
            c.lastTrack == 1 ? image.trackPcm[0] : ExpectedFrom(image, disc, 1);
        EXPECT_TRUE(Heard(*out) == expected)
            << "heard " << Heard(*out).size() << " bytes, expected " << expected.size();
    }
}

TEST_F(CdPlayTest, PlayingAnotherTrackRestartsThere) {
    const ImageSpec disc = kImages[0].disc;
    const Image image = MakeImage(dir, "restart", disc);
    ASSERT_FALSE(image.cue.empty());
    out = Manual();
    auto cd = OpenImage(image.cue);
    ASSERT_EQ(cd->Play(1), kCdOk);
    ASSERT_TRUE(Take(*out, kTwoAndAHalfBlocks)) << "track 1 heard for two and a half blocks";
    ASSERT_EQ(cd->Play(3), kCdOk);
    const size_t cut = Heard(*out).size();
    EXPECT_EQ(cut, kTwoAndAHalfBlocks * 4);
    EXPECT_EQ(Mode(*cd), CdMode::Play);
    ASSERT_TRUE(PlayOut(*cd, *out));
    EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
    // What track 1 had queued is dropped: track 3 follows the cut at once.
    const std::vector<uint8_t> heard = Heard(*out);
    const std::vector<uint8_t> first = ExpectedFrom(image, disc, 1);
    const std::vector<uint8_t> third = ExpectedFrom(image, disc, 3);
    ASSERT_EQ(heard.size(), cut + third.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<long>(cut), first.begin()));
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<long>(cut), heard.end(), third.begin()));
    EXPECT_EQ(out->CurrentStats().opens, 1) << "the device is not reopened for the next track";
}

TEST_F(CdPlayTest, StoppingDuringPlayLeavesNoThreadFileOrOutput) {
    const ImageSpec disc = kImages[3].disc;  // two BIN files
    const Image image = MakeImage(dir, "stop", disc);
    ASSERT_FALSE(image.cue.empty());
    enum class How { Close, OpenTray, PlayAnother, DestroyDevice };
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    for (How how : {How::Close, How::OpenTray, How::PlayAnother, How::DestroyDevice}) {
        SCOPED_TRACE(static_cast<int>(how));
        const int threads = ThreadCount();
        const int fds = FdCount();
        // Nothing is taken but what the test takes, so the player waits in a full output: a stop
        // that waited for the queue to play out would never return.
        out = Manual();
        auto cd = OpenImage(image.cue);
        ASSERT_EQ(cd->Play(1), kCdOk);
        ASSERT_TRUE(Take(*out, kSectorFrames)) << "the sound has begun";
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
                EXPECT_EQ(out.use_count(), 1) << "nothing but the test holds the output";
                break;
        }
        EXPECT_LE(ThreadCountSettled(threads), threads);
        EXPECT_EQ(FdCount(), fds);
        EXPECT_FALSE(out->CurrentStats().streaming) << "the output is given up";
        EXPECT_EQ(out->TakeFrames(kSectorFrames * 16), 0u) << "what was queued is dropped";
        EXPECT_EQ(out->CurrentStats().opens, 1);
    }
}

// A read that does not come back (a drive that hangs): the stop ends the stream at once and
// returns within its timeout, without the read. The thread, left to finish by itself, neither
// writes into nor ends the stream another source has begun since.
TEST_F(CdPlayTest, StoppingWhileAReadHangsReturnsWithoutIt) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int32_t reads = 0;
        bool held = false;  // a read is held at the gate
        bool open = false;
        bool readerGone = false;
    };
    // Reads silence, and holds the read of sector 8 at the gate until the test opens it.
    class GatedReader final : public SectorReader {
      public:
        explicit GatedReader(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        ~GatedReader() override {
            std::lock_guard<std::mutex> lock(gate_->mutex);
            gate_->readerGone = true;
            gate_->changed.notify_all();
        }
        bool Read(int32_t lsn, int32_t count, uint8_t* pcm) override {
            std::memset(pcm, 0x11, static_cast<size_t>(count) * kSector);
            std::unique_lock<std::mutex> lock(gate_->mutex);
            ++gate_->reads;
            if (lsn == 8) {
                gate_->held = true;
                gate_->changed.notify_all();
                gate_->changed.wait(lock, [&] { return gate_->open; });
            }
            return true;
        }

      private:
        std::shared_ptr<Gate> gate_;
    };

    auto gate = std::make_shared<Gate>();
    out = Manual();
    std::optional<CdPlayer> player(std::in_place, *out);
    CdPlayer::Options options;
    options.blockSectors = 2;
    options.blocks = 8;
    options.stopTimeoutMs = 50;
    ASSERT_TRUE(player->Start(std::make_unique<GatedReader>(gate), 0, 75 * 10, options));
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, kHangLimit, [&] { return gate->held; }));
    }
    ASSERT_TRUE(Take(*out, kSectorFrames * 3)) << "the sectors before the gate are heard";
    player->Stop();  // returns: the read is still held
    EXPECT_EQ(player->GetState(), CdPlayer::State::Idle);
    EXPECT_FALSE(out->CurrentStats().streaming) << "the output is given up at once";
    EXPECT_EQ(out->TakeFrames(kSectorFrames * 8), 0u) << "the rest is dropped";
    uint32_t ms = 0;
    ASSERT_TRUE(player->PositionMs(ms));
    EXPECT_EQ(ms, HeardMs(0, kSectorFrames * 3 * 4)) << "where the sound stopped";

    // Another source takes the output; then the held read comes back.
    const orvane::audio::StreamId other = out->Begin({2, 44100, 16}, 1 << 20);
    ASSERT_NE(other, orvane::audio::kNoStream);
    const std::vector<uint8_t> otherPcm(kSector, 0x22);
    ASSERT_TRUE(out->Write(other, otherPcm.data(), otherPcm.size()));
    player.reset();
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, kHangLimit, [&] { return gate->readerGone; }))
            << "the thread finishes by itself";
        EXPECT_EQ(gate->reads, 5) << "no read after the stop";
    }
    EXPECT_EQ(out->QueuedFrames(other), kSectorFrames) << "the other stream is untouched";
    EXPECT_TRUE(out->CurrentStats().streaming) << "the other stream still holds the output";
    EXPECT_EQ(out->TakeFrames(kSectorFrames * 2), kSectorFrames);
    const std::vector<uint8_t> heard = Heard(*out);
    EXPECT_TRUE(std::equal(otherPcm.begin(), otherPcm.end(), heard.end() - kSector));
    EXPECT_EQ(out->End(other).result, orvane::audio::kAudioOk);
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
    EXPECT_NE(CdErrorReason(kCdDataTrack), CdErrorReason(kCdNotAudio));
    EXPECT_EQ(Mode(*cd), CdMode::Stop);
    ASSERT_EQ(cd->Play(2), kCdOk);
    EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
    EXPECT_EQ(Heard(*out).size(), 75u * kSector) << "ends where the data track begins";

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
        out = Paced(0);
        auto cd = MakeImageCdAudio(*out, c.cue.string());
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
    orvane::audio::FakeSoundOutput refusing({.refuseOpen = true});
    auto cd = MakeImageCdAudio(refusing, image.cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    EXPECT_EQ(cd->Play(1), kCdNoAudioOutput);
    EXPECT_EQ(Mode(*cd), CdMode::Stop);
}

// A program that plays one disc (orvane-play) gives the device a sound device output of its
// own and closes it once a play is over: SDL's dummy driver, like others, opens one output at
// a time, and another output opens after the close; the next play opens the device again.
TEST_F(CdPlayTest, AnOutputClosedAfterAPlayFreesTheSoundDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto image = MakeImage(dir, "own", {{{15}}});
    ASSERT_FALSE(image.cue.empty());
    const auto output = orvane::audio::MakeSdlOutput();
    auto cd = MakeImageCdAudio(*output, image.cue.string());
    uint32_t id = 0;
    ASSERT_EQ(cd->Open(id), kCdOk);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to its end");
        ASSERT_EQ(cd->Play(1), kCdOk);
        if (stop)
            EXPECT_EQ(cd->Close(), kCdOk);
        else
            EXPECT_EQ(WaitWhile(*cd, CdMode::Play), CdMode::Stop);
        EXPECT_EQ(output->Close(), orvane::audio::kAudioOk);
        auto other = orvane::audio::MakeSdlOutput();
        const orvane::audio::StreamId stream = other->Begin({2, 48000, 16}, 4096);
        EXPECT_NE(stream, orvane::audio::kNoStream) << other->Error();
        EXPECT_EQ(other->Close(), orvane::audio::kAudioOk);
    }
}

// The position is what the output has heard, sector by sector: it stands where the sound is,
// and the current track changes once a whole sector of the next one has been heard.
TEST_F(CdPlayTest, PositionFollowsWhatTheOutputHasHeard) {
    const Image image = MakeImage(dir, "position", {{{75}, {60}}});
    ASSERT_FALSE(image.cue.empty());
    out = Manual();
    auto cd = OpenImage(image.cue);
    ASSERT_EQ(cd->Play(1), kCdOk);
    const struct {
        size_t heardFrames;  // in all, when the position is read
        int32_t track;
    } steps[] = {{0, 1},
                 {1, 1},
                 {kSectorFrames * 30 + 7, 1},
                 {kSectorFrames * 76 - 1, 1},
                 {kSectorFrames * 76, 2},
                 {kSectorFrames * 100, 2}};
    size_t taken = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.heardFrames);
        ASSERT_TRUE(Take(*out, step.heardFrames - taken));
        taken = step.heardFrames;
        uint32_t ms = 0;
        int32_t track = 0;
        EXPECT_EQ(cd->PositionMs(ms), kCdOk);
        EXPECT_EQ(ms, HeardMs(0, taken * 4));
        EXPECT_EQ(cd->CurrentTrack(track), kCdOk);
        EXPECT_EQ(track, step.track);
    }
    ASSERT_TRUE(PlayOut(*cd, *out));
    uint32_t ms = 0;
    EXPECT_EQ(cd->PositionMs(ms), kCdOk);
    EXPECT_EQ(ms, LsnToMs(135)) << "the end of the disc, after the end";
    EXPECT_EQ(cd->Close(), kCdOk);
}

}  // namespace
