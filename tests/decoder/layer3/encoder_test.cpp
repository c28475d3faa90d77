// Real encoder output: Layer III files made by lame from sox signals, decoded by orvane-decode
// and by mpg123, compared sample by sample (raw, and below the top subband's reach). lame runs
// with -t, so that no information frame precedes the audio and both decoders see the same
// frames from the first one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "common/pcm_compare.h"
#include "tools/tool_run.h"

using namespace tool_test;

namespace {

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// sox arguments for 1.5 s of each signal (two channels unless the case is mono).
std::string signal(const std::string& kind, int rate, int channels) {
    const std::string top = std::to_string(rate / 2 - 300);
    if (kind == "tones") return "synth 1.5 sine 440 sine 3100 vol 0.5";
    if (kind == "sweep") return "synth 1.5 sine 30-" + top + " sine " + top + "-30 vol 0.5";
    if (kind == "noise") return "synth 1.5 whitenoise pinknoise vol 0.4";
    if (kind == "clicks") return "synth 1.5 square 3 square 5 vol 0.6";  // steps force short blocks
    if (kind == "silence") return "trim 0 1.5";
    if (kind == "wide")
        return channels == 1 ? "synth 1.5 sine 300 vol 0.5"
                             : "synth 1.5 sine 300 pinknoise vol 0.5";
    return "synth 1.5 sine 440 sine 443 vol 0.5";  // narrow: nearly the same in both channels
}

struct Case {
    const char* kind;
    int rate;
    const char* mode;     // lame -m: s stereo, j joint, f forced mid/side, m mono
    const char* quality;  // "-b N" or "-V N"
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.kind << " " << c.rate << " Hz mode " << c.mode << " " << c.quality;
}

std::string case_name(const Case& c) {
    std::string q = c.quality;
    for (char& ch : q)
        if (ch == ' ' || ch == '-') ch = '_';
    return std::string(c.kind) + "_" + std::to_string(c.rate) + "_" + c.mode + q;
}

class Layer3AgainstMpg123 : public testing::TestWithParam<Case> {};

TEST_P(Layer3AgainstMpg123, MatchesBelowTheTopSubband) {
    if (!have("sox") || !have("lame") || !have("mpg123"))
        GTEST_SKIP() << "sox, lame and mpg123 are needed (scripts/install-deps.sh)";
    const Case& c = GetParam();
    Scratch s("l3-vs-mpg123");
    const int channels = std::string(c.mode) == "m" ? 1 : 2;
    const fs::path wav = s / "in.wav", mp3 = s / "in.mp3", ours = s / "ours.raw",
                   theirs = s / "theirs.raw";
    char khz[16];
    std::snprintf(khz, sizeof khz, "%g", c.rate / 1000.0);
    ASSERT_EQ(run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(channels) +
                      " -b 16 " + quote(wav.string()) + " " + signal(c.kind, c.rate, channels),
                  s.dir())
                  .exit_code,
              0);
    ASSERT_EQ(run(std::string("lame --quiet -t --resample ") + khz + " -m " + c.mode + " " +
                      c.quality + " " + quote(wav.string()) + " " + quote(mp3.string()),
                  s.dir())
                  .exit_code,
              0);
    const RunResult r =
        run(decoder() + " " + quote(mp3.string()) + " --raw -o " + quote(ours.string()), s.dir());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(
        run("mpg123 -q --no-gapless -s " + quote(mp3.string()) + " > " + quote(theirs.string()),
            s.dir())
            .exit_code,
        0);
    const auto a = orvane_test::read_pcm16(ours), b = orvane_test::read_pcm16(theirs);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Both decoders start at the first frame without delay (digital silence fits any shift).
    if (std::any_of(b.begin(), b.end(), [](int16_t v) { return v != 0; })) {
        EXPECT_EQ(orvane_test::best_offset(a, b, channels, 1200), 0);
    }
    const auto cmp = orvane_test::compare_pcm(a, b, channels);
    std::printf("| %s | %d | %s | %s | %s |\n", c.kind, c.rate, c.mode, c.quality,
                orvane_test::describe(cmp).c_str());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_LT(cmp.band.rms, 1.0) << orvane_test::describe(cmp);
    EXPECT_LE(cmp.band.max, 4.0) << orvane_test::describe(cmp);
}

INSTANTIATE_TEST_SUITE_P(
    Lame, Layer3AgainstMpg123,
    testing::Values(Case{"tones", 44100, "j", "-b 128"}, Case{"sweep", 48000, "s", "-b 320"},
                    Case{"noise", 32000, "j", "-b 32"}, Case{"clicks", 44100, "j", "-b 192"},
                    Case{"silence", 44100, "j", "-b 128"}, Case{"wide", 44100, "j", "-V 0"},
                    Case{"narrow", 44100, "f", "-b 160"}, Case{"noise", 44100, "s", "-V 2"},
                    Case{"tones", 48000, "m", "-V 6"}, Case{"clicks", 32000, "f", "-b 96"},
                    Case{"clicks", 22050, "j", "-b 64"}, Case{"sweep", 24000, "s", "-b 160"},
                    Case{"noise", 16000, "m", "-b 32"}, Case{"wide", 24000, "j", "-V 2"},
                    Case{"narrow", 16000, "j", "-b 24"}, Case{"silence", 22050, "m", "-V 6"},
                    Case{"clicks", 24000, "f", "-V 0"}, Case{"tones", 16000, "s", "-b 8"}),
    [](const testing::TestParamInfo<Case>& p) { return case_name(p.param); });

}  // namespace
