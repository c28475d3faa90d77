// orvane-play as a program: its output is orvane-decode's, byte for byte; Ctrl+C stops with
// exit 0 after the queued blocks; failures exit like orvane-decode with the player's messages;
// several files play one after the other without a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/testdata.h"
#include "engine_fixture.h"
#include "run_tool.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

std::string tool(const char* name) {
    return (orvane_test::bin_dir() / name).string();
}

// A Layer II file of `seconds` of a chord, made with sox and twolame.
fs::path layer2_file(int seconds) {
    const fs::path wav = temp_dir() / ("chord" + std::to_string(seconds) + ".wav");
    const fs::path mp2 = temp_dir() / ("chord" + std::to_string(seconds) + ".mp2");
    if (!fs::exists(mp2)) {
        EXPECT_TRUE(shell("sox -n -r 44100 -c 2 '" + wav.string() + "' synth " +
                          std::to_string(seconds) + " sine 220 sine 330 vol 0.5") &&
                    shell("twolame --quiet -b 192 '" + wav.string() + "' '" + mp2.string() + "'"));
    }
    return mp2;
}

const std::vector<std::string> kDummy = {"SDL_AUDIODRIVER=dummy"};

}  // namespace

// The PCM orvane-play writes is exactly orvane-decode's, for streams of every layer.
TEST(PlayTool, WritesWhatOrvaneDecodeWrites) {
    std::vector<fs::path> files = {layer2_file(3)};
    if (!orvane_test::iso_dir().empty()) {
        for (const char* name : {"l1-fl1.bit", "l1-fl8.bit", "l2-fl10.bit", "l2-fl16.bit",
                                 "l3-compl.bit", "l3-he_mode.bit", "M2L3_bitrate_22_all.bit"}) {
            if (fs::exists(orvane_test::iso_dir() / name))
                files.push_back(orvane_test::iso_dir() / name);
        }
    }
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const fs::path a = temp_dir() / "play.wav", b = temp_dir() / "decode.wav";
        const ToolRun decode = run_tool({tool("orvane-decode"), f.string(), "-o", b.string()});
        const ToolRun play = run_tool({tool("orvane-play"), f.string(), "--wav", a.string()});
        EXPECT_EQ(play.exitCode, decode.exitCode) << play.err << decode.err;
        if (decode.exitCode != 0) continue;
        const auto pa = orvane_test::read_file(a), pb = orvane_test::read_file(b);
        EXPECT_GT(pa.size(), 44u);
        EXPECT_TRUE(pa == pb) << pa.size() << " bytes against " << pb.size();
    }
}

// Ctrl+C raises the stop request: the queued blocks (well under a second of sound) play out in
// real time and the program exits 0; the progress line stays one line.
TEST(PlayTool, CtrlCStopsAfterTheQueuedBlocks) {
    const fs::path f = layer2_file(30);
    const ToolRun r = run_tool({tool("orvane-play"), f.string()}, kDummy, 700);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.secondsAfterSignal, 2.0);
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_NE(r.out.find("0:30"), std::string::npos) << r.out;  // the total time
    EXPECT_NE(r.out.find("stopping"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line, ended once
}

TEST(PlayTool, FailuresExitWithTheirMessage) {
    const fs::path dir = temp_dir() / "play-fail";
    fs::create_directories(dir / "folder.mp3");
    write_file(dir / "empty.mp3", {});
    std::vector<uint8_t> free(2000, 0);
    free[0] = 0xFF, free[1] = 0xFB, free[2] = 0x00, free[3] = 0x64;
    write_file(dir / "free.mp3", free);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{(dir / "missing.mp3").string()}, 1, "cannot open"},
        {{(dir / "folder.mp3").string()}, 1, "cannot open"},
        {{(dir / "empty.mp3").string()}, 1, "HeaderErr"},
        {{(dir / "free.mp3").string()}, 1, "DecodeErr"},
        {{layer2_file(3).string(), "--wav", (dir / "no" / "such" / "dir.wav").string()},
         1,
         "WaveDeviceNG"},
        {{}, 2, "usage"},
        {{"--bogus", "x.mp3"}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {tool("orvane-play")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.size() > 1 ? args[1] : "(no arguments)");
        const ToolRun r = run_tool(args, kDummy);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

namespace {

// Samples of the first channel of a canonical WAV file.
std::vector<int16_t> left_channel(const fs::path& wav, int channels) {
    const auto bytes = orvane_test::read_file(wav);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2 * channels)
        s.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return s;
}

// Largest step from one sample to the next in [from, to).
int largest_step(const std::vector<int16_t>& s, size_t from, size_t to) {
    int most = 0;
    for (size_t i = from; i + 1 < to && i + 1 < s.size(); ++i)
        most = std::max(most, std::abs(s[i + 1] - s[i]));
    return most;
}

}  // namespace

// Three tracks cut from one continuous tone at sample counts that are not whole frames, played
// in one call into one WAV file: not a sample of gap, and where lame encoded them as an album
// (--nogap) no step at a join larger than the tone's own. Each track gets its progress line.
TEST(PlayTool, TracksFollowWithoutAGap) {
    const fs::path dir = temp_dir() / "joins";
    fs::create_directories(dir);
    const fs::path tone = dir / "tone.wav";
    const size_t parts[] = {40000, 50001, 42299};
    ASSERT_TRUE(
        shell("sox -r 44100 -c 2 -n -b 16 '" + tone.string() + "' synth 132300s sine 440 vol 0.5"));
    std::vector<std::string> wavs, album, single;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string stem = (dir / ("part" + std::to_string(i))).string();
        ASSERT_TRUE(shell("sox '" + tone.string() + "' '" + stem + ".wav' trim " +
                          std::to_string(start) + "s " + std::to_string(parts[i]) + "s"));
        ASSERT_TRUE(shell("lame --quiet -b 128 '" + stem + ".wav' '" + stem + "-alone.mp3'"));
        wavs.push_back(stem + ".wav");
        album.push_back(stem + ".mp3");
        single.push_back(stem + "-alone.mp3");
        start += parts[i];
    }
    std::string names;
    for (const std::string& w : wavs) names += " '" + w + "'";
    ASSERT_TRUE(shell("lame --quiet --nogaptags --nogap" + names + " 2>/dev/null"));
    const std::vector<int16_t> source = left_channel(tone, 2);

    for (const std::vector<std::string>* list : {&single, &album}) {
        const std::vector<std::string>& files = *list;
        const bool nogap = list == &album;
        SCOPED_TRACE(nogap ? "lame --nogap" : "encoded one by one");
        const fs::path out = dir / "joined.wav";
        std::vector<std::string> args = {tool("orvane-play"), "--wav", out.string()};
        args.insert(args.end(), files.begin(), files.end());
        const ToolRun r = run_tool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& f : files) EXPECT_NE(r.out.find(f + "  0:0"), std::string::npos);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
        const std::vector<int16_t> played = left_channel(out, 2);
        ASSERT_EQ(played.size(), source.size());
        // Lined up with the tone over the whole length, every track in its place: the output
        // differs least from the tone itself, more from the tone a sample earlier or later.
        double err[3] = {};
        for (size_t i = 1000; i + 1001 < played.size(); ++i) {
            for (int lag = -1; lag <= 1; ++lag)
                err[lag + 1] += std::abs(played[i + lag] - source[i]);
        }
        EXPECT_LT(err[1], err[0]);
        EXPECT_LT(err[1], err[2]);
        if (nogap) {
            const int tone = largest_step(played, 2000, 38000);
            EXPECT_LE(largest_step(played, 39990, 40010), tone);
            EXPECT_LE(largest_step(played, 89991, 90011), tone);
        }
    }
}

// A file that cannot start in the middle of the list is reported with its name and passed
// over; the others play, and the exit code says that one failed.
TEST(PlayTool, ABadFileInTheListIsPassedOver) {
    const fs::path good = layer2_file(3);
    const fs::path dir = temp_dir() / "list";
    fs::create_directories(dir);
    write_file(dir / "empty.mp3", {});
    const fs::path out = dir / "list.wav";
    const ToolRun r = run_tool({tool("orvane-play"), "--wav", out.string(), good.string(),
                                (dir / "empty.mp3").string(), good.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find((dir / "empty.mp3").string() + ": HeaderErr"), std::string::npos) << r.err;
    const auto one = orvane_test::read_file(out);
    const ToolRun alone =
        run_tool({tool("orvane-decode"), good.string(), "-o", (dir / "alone.wav").string()});
    ASSERT_EQ(alone.exitCode, 0);
    EXPECT_EQ(one.size() - 44, 2 * (orvane_test::read_file(dir / "alone.wav").size() - 44));
}
