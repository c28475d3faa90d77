// orvane-play with a disc: the WAV it writes is the disc's sound from the track on, Ctrl+C stops
// at once, and a disc that cannot play gives the device's message (an output that cannot be
// written, its own).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/disc_image.h"
#include "common/testdata.h"
#include "mp3/run_tool.h"
#include "platform/cdaudio/cd_test_util.h"

using namespace cd_test;
using engine_test::run_tool;
using engine_test::ToolRun;

namespace {

std::string Tool() {
    return (orvane_test::bin_dir() / "orvane-play").string();
}

class CdPlayToolTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = orvane_test::FreshTempDir("cdplaytool"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(CdPlayToolTest, WritesTheDiscFromTheTrackOn) {
    const ImageSpec disc{{{75}, {60, 30}, {45, 0, 0, true}}, true};
    const Image image = MakeImage(dir, "tool", disc);
    ASSERT_FALSE(image.cue.empty());
    const auto wav = dir / "out.wav";
    const ToolRun r =
        run_tool({Tool(), "--cd-image", image.cue.string(), "--track", "2", "--wav", wav.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> pcm = ExpectedFrom(image, disc, 2);
    const std::vector<uint8_t> file = orvane_test::read_file(wav);
    ASSERT_EQ(file.size(), 44 + pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
    EXPECT_NE(r.out.find("track 2/3"), std::string::npos) << r.out;
}

TEST_F(CdPlayToolTest, CtrlCStopsAtOnce) {
    const Image image = MakeImage(dir, "long", {{{75 * 30}}});
    ASSERT_FALSE(image.cue.empty());
    // Ctrl+C once the first progress line is out: the disc is playing.
    const ToolRun r = run_tool({Tool(), "--cd-image", image.cue.string()},
                               {"SDL_AUDIODRIVER=dummy"}, -1, "track 1/1  0:00 / 0:30");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.secondsAfterSignal, 1.0);
    EXPECT_NE(r.out.find("track 1/1  0:00 / 0:30"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

TEST_F(CdPlayToolTest, DiscsThatCannotPlaySayWhy) {
    const Image image = MakeImage(dir, "short", {{{75}, {75, 0, 0, true}}});
    ASSERT_FALSE(image.cue.empty());
    const std::string cue = image.cue.string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--cd-image", (dir / "absent.cue").string()},
         1,
         "the disc image (CUE/BIN) cannot be read"},
        {{"--cd-image", cue, "--track", "3"}, 1, "the disc has no such track"},
        {{"--cd-image", cue, "--track", "2"}, 1, "the track is a data track"},
        {{"--cd-image", cue, "--track", "zwei"}, 2, "--track needs a number"},
        {{"--cd-image", cue, "--speed", "4"}, 2, "unknown or repeated disc option --speed"},
        {{"--cd", "--cd-device", (dir / "no-drive").string()}, 1, "the CD drive cannot be used"},
        {{"--cd-image", cue, "--wav", "/dev/full"},
         1,
         "writing /dev/full failed: /dev/full: No space left on device"},
        {{"--cd-image", cue, "--wav", (dir / "no-dir" / "out.wav").string()},
         1,
         "out.wav: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {Tool()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const ToolRun r = run_tool(args, {"SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

// A CP932 sheet of a FLAC rip whose FILE line names a ".wav": the tool says which file it plays
// instead, shows the track's title and performer on its progress line, and writes the FLAC's
// samples.
TEST_F(CdPlayToolTest, PlaysASoundFileRipWithItsTitles) {
    std::vector<uint8_t> pcm = Tone(dir, 40, 1);
    const std::vector<uint8_t> two = Tone(dir, 30, 2);
    pcm.insert(pcm.end(), two.begin(), two.end());
    ASSERT_TRUE(Encode(pcm, dir / "rip.flac"));
    const auto cue = dir / "rip.cue";
    std::ofstream(cue, std::ios::binary)
        << "PERFORMER \"\x83\x5c\x83\x8d\"\nFILE \"rip.wav\" WAVE\n  TRACK 01 AUDIO\n"
           "    TITLE \"First\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
           "    TITLE \"\x8b\xc8\x82\xcc\x88\xea\"\n    PERFORMER \"Duo\"\n    INDEX 01 00:00:40\n";
    const auto wav = dir / "out.wav";
    const ToolRun r = run_tool({Tool(), "--cd-image", cue.string(), "--wav", wav.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("orvane-play: rip.cue line 2: \"rip.wav\" not found; playing "
                         "\"rip.flac\" (the same name with another extension)"),
              std::string::npos)
        << r.err;
    // The WAV output is not paced: the line printed last, at the end, is sure to be there.
    EXPECT_NE(r.out.find("track 2/2  0:00 / 0:00  曲の一 / Duo"), std::string::npos) << r.out;
    const std::vector<uint8_t> file = orvane_test::read_file(wav);
    ASSERT_EQ(file.size(), 44 + pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
}

// A sheet that cannot play: the device's message, then the file and the reason.
TEST_F(CdPlayToolTest, SaysWhyASheetCannotPlay) {
    const auto cue = dir / "bad.cue";
    std::ofstream(cue) << "FILE \"gone.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                          "FILE \"gone2.flac\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";
    const ToolRun r = run_tool({Tool(), "--cd-image", cue.string()}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "orvane-play: " + cue.string() +
                         ": the disc image (CUE/BIN) cannot be read (CD error 3)\n"
                         "orvane-play: bad.cue line 1: \"gone.flac\" not found (tried "
                         "\"gone.flac\", the same name with another extension)\n");
}

// The sheet's texts reach the terminal with their control characters escaped.
TEST_F(CdPlayToolTest, EscapesControlCharactersOfTheSheetsTexts) {
    std::ofstream(dir / "quiet.bin", std::ios::binary) << std::string(75 * 2352, '\0');
    const auto cue = dir / "quiet.cue";
    std::ofstream(cue, std::ios::binary)
        << "FILE \"quiet.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"\x1b]0;owned\x07\"\n"
           "    PERFORMER \"\x1b[2J\x1b[31m\"\n    INDEX 01 00:00:00\n";
    const auto wav = dir / "out.wav";
    const ToolRun r = run_tool({Tool(), "--cd-image", cue.string(), "--wav", wav.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("track 1/1  0:01 / 0:01  \\x1b]0;owned\\x07 / \\x1b[2J\\x1b[31m"),
              std::string::npos)
        << r.out;
}

// Where the disc's sector numbers end (100 minutes): a track that starts past it is refused with
// the limit named, and a file that goes on past it plays up to it, with a warning. The files are
// sparse: they take no room on the disk.
TEST_F(CdPlayToolTest, ADiscPastOneHundredMinutesIsRefusedOrCutWithAWord) {
    const auto bin = dir / "long.bin";
    std::ofstream(bin, std::ios::binary).close();
    constexpr off_t kSecond = 75 * 2352;
    ASSERT_EQ(::truncate(bin.c_str(), 405 * 60 * kSecond), 0);
    const auto past = dir / "past.cue";
    std::ofstream(past) << "FILE \"long.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 400:00:00\n";
    const auto wav = dir / "out.wav";
    for (const char* track : {"1", "2"}) {
        SCOPED_TRACE(track);
        const ToolRun r = run_tool(
            {Tool(), "--cd-image", past.string(), "--track", track, "--wav", wav.string()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("track 2 starts at 400:00:00, past the 100-minute limit of a disc "
                             "image"),
                  std::string::npos)
            << r.err;
    }
    // One track over the whole file: it plays, up to the limit.
    const auto cut = dir / "cut.cue";
    std::ofstream(cut) << "FILE \"long.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const ToolRun r = run_tool({Tool(), "--cd-image", cut.string()}, {"SDL_AUDIODRIVER=dummy"}, -1,
                               "track 1/1  0:00 / ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("track 1/1  0:00 / 1:40:00"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("orvane-play: cut.cue line 1: \"long.bin\" goes on past the 100-minute "
                         "limit of a disc image; the disc ends at 100:00:00, and the last "
                         "305:00:00 of the file is not played"),
              std::string::npos)
        << r.err;
}

// A track that holds no sound is refused with the reason, never played as "0:00".
TEST_F(CdPlayToolTest, ATrackWithoutSoundIsRefused) {
    const auto wave = [&](const std::string& name, uint32_t dataBytes) {
        std::string header = "RIFF____WAVEfmt ";
        const auto le = [&](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) header += static_cast<char>(v >> (8 * i) & 0xFF);
        };
        le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
        header += "data";
        le(dataBytes, 4);
        header += std::string(dataBytes + dataBytes % 2, '\x11');
        const uint32_t riff = static_cast<uint32_t>(header.size() - 8);
        for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(riff >> (8 * i) & 0xFF);
        std::ofstream(dir / name, std::ios::binary) << header;
        const auto cue = dir / (name + ".cue");
        std::ofstream(cue) << "FILE \"" << name
                           << "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        return cue;
    };
    const auto status = dir / "status.cue";
    std::ofstream(status) << "FILE \"/proc/self/status\" BINARY\n  TRACK 01 AUDIO\n"
                             "    INDEX 01 00:00:00\n";
    const struct {
        std::filesystem::path cue;
        std::string says;
    } cases[] = {
        {wave("empty.wav", 0), "empty.wav (empty.wav.cue line 1): WAVE with no sound to play: 0"},
        {wave("seven.wav", 7), "seven.wav (seven.wav.cue line 1): WAVE with no sound to play: 4"},
        {status, "/proc/self/status (status.cue line 1): raw sectors with no sound to play: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cue.string());
        const auto wav = dir / "out.wav";
        const ToolRun r = run_tool({Tool(), "--cd-image", c.cue.string(), "--wav", wav.string()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" bytes, less than one CD sector (2352 bytes, 1/75 s)"),
                  std::string::npos)
            << r.err;
    }
}
