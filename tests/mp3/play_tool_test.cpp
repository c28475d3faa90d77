// orvane-play as a program: its output is orvane-decode's, byte for byte; Ctrl+C stops with
// exit 0 after the queued blocks; failures exit like orvane-decode with the player's messages.
#include <gtest/gtest.h>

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
